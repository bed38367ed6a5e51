#pragma once
// A whole headless run of the default level asset at 60 frames per second with the seeded simulated child,
// for the benchmarks: `frame` runs each frame (after the child has queued its presses; `pressed` says whether
// it queued any for this one) until the end panel shows or an hour of game time has passed. The tables go to
// a scratch folder, removed afterwards; logs are dropped.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/GameScene.h"
#include "app/LevelAsset.h"
#include "app/SimulatedChild.h"
#include "core/RandomButtonGenerator.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/headless/HeadlessEngine.h"

namespace fishtap {

// Returns the frames run, or -1 when the asset does not load; `ended` says whether the end panel showed.
inline long long RunTheDefaultAsset(const std::function<void(HeadlessEngine&, bool pressed)>& frame,
                                    bool* ended = nullptr) {
    auto asset = LoadLevelAsset(std::string(FISHTAP_SOURCE_DIR) + "/assets/levels.json");
    if (!asset.ok()) return -1;
    auto levels = std::make_shared<LevelsData>(*asset.levels);
    auto dir = std::filesystem::temp_directory_path() / ("fishtap-bench-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    SetPersistentDataPath(dir.string());
    LogSink previous = SetLogSink([](LogLevel, std::string_view) {});
    long long frames = 0;
    bool done = false;
    {
        HeadlessEngine engine;
        engine.fps = 60;
        GameSceneOptions options;
        options.levels = levels;
        engine.RegisterScene(0, "game", [&](Engine& e) { BuildGameScene(e, options); });
        engine.LoadScene(0);
        ChildModel model;
        model.saveAtEnd = false;
        SimulatedChild child(engine, model, 7);
        RandomButtonGenerator* scheduler = RandomButtonGenerator::Instance();
        while (!(done = scheduler->endPanel && scheduler->endPanel->activeSelf()) &&
               engine.gameTime() < 3600) {
            const int presses = child.presses();
            child.BeforeFrame();
            frame(engine, child.presses() != presses);
        }
        frames = engine.frameCount();
    }
    SetLogSink(previous);
    std::filesystem::remove_all(dir);
    if (ended) *ended = done;
    return frames;
}

}  // namespace fishtap

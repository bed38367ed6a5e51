// A whole headless run of the default level asset at 60 frames per second, with the simulated child: frames per
// second of wall time, and the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "app/GameScene.h"
#include "app/LevelAsset.h"
#include "app/SimulatedChild.h"
#include "core/RandomButtonGenerator.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/headless/HeadlessEngine.h"

using namespace fishtap;

static void BM_HeadlessRunOfTheDefaultAsset(benchmark::State& state) {
    auto asset = LoadLevelAsset(std::string(FISHTAP_SOURCE_DIR) + "/assets/levels.json");
    if (!asset.ok()) {
        state.SkipWithError("default asset does not load");
        return;
    }
    auto levels = std::make_shared<LevelsData>(*asset.levels);
    auto dir = std::filesystem::temp_directory_path() / "fishtap-bench-run";
    std::filesystem::create_directories(dir);
    SetPersistentDataPath(dir.string());
    LogSink previous = SetLogSink([](LogLevel, std::string_view) {});
    long long frames = 0;
    for (auto _ : state) {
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
        while (!(scheduler->endPanel && scheduler->endPanel->activeSelf()) && engine.gameTime() < 3600) {
            child.BeforeFrame();
            engine.RunFrames(1);
        }
        frames += engine.frameCount();
    }
    SetLogSink(previous);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HeadlessRunOfTheDefaultAsset)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();

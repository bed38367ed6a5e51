// The default game scene as the child sees it: where the stimulus appears, nothing else is drawn, so the fish
// or the shark is the only thing that changes there.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "app/GameScene.h"
#include "app/LevelAsset.h"
#include "platform/Ui.h"
#include "platform/UiLayout.h"
#include "platform/headless/HeadlessEngine.h"
#include "scoring/ReactionButton.h"

using namespace fishtap;

namespace {

bool Overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

void Press(HeadlessEngine& app, const char* control) {
    GameObject* o = app.Find(control);
    ASSERT_NE(o, nullptr) << control << " is not on the screen";
    app.Tap(*o);
    app.RunFrames(1);
}

TEST(GameSceneTest, WhereTheStimulusAppearsNothingElseIsDrawnDuringTheTrials) {
    LevelAssetResult asset = LoadLevelAsset(std::string(FISHTAP_SOURCE_DIR) + "/assets/levels.json");
    ASSERT_TRUE(asset.ok());
    HeadlessEngine app;
    app.fps = 50;
    GameSceneOptions options;
    options.levels = std::make_shared<LevelsData>(std::move(*asset.levels));
    app.RegisterScene(0, "game", [&](Engine& e) { BuildGameScene(e, options); });
    app.LoadScene(0);
    app.RunFrames(1);

    Press(app, scene::kStartGameButton);
    app.RunFor(1.0);  // the story is ready
    Press(app, scene::kSkipVideo);
    app.RunFor(1.0);  // the first tutorial page comes up
    Press(app, scene::kSkipTutorial);

    const std::array<const char*, 4> stimuli = {scene::kFish, scene::kShark, scene::kFishA, scene::kSharkA};
    const std::vector<ReactionButton*> buttons = app.FindObjectsOfType<ReactionButton>(true);
    ASSERT_FALSE(buttons.empty());
    const Rect area = ui::FrameOf(buttons.front()->gameObject(), 1080, 1920).CanvasRect();

    std::set<std::string> shownThere;
    int stimulusFrames = 0;
    for (int frame = 0; frame < 50 * 30; ++frame) {  // the training trials, visual and auditory
        app.RunFrames(1);
        if (app.Find(scene::kTutorialPanel)) {  // the short tutorial after three misses covers the screen
            Press(app, scene::kSkipTutorial);
            continue;
        }
        for (const ui::LaidOutCanvas& canvas : ui::LayoutScreen(1080, 1920)) {
            for (const ui::LaidOutElement& e : canvas.elements) {
                if (!e.graphic || e.graphic->color.a * e.alpha <= 0 || !Overlaps(e.units, area)) continue;
                const std::string name = e.object->name;
                if (name == "Background") continue;  // the water, the same on every frame
                bool stimulus = false;
                for (const char* s : stimuli) stimulus = stimulus || name == s;
                stimulusFrames += stimulus;
                if (!stimulus) shownThere.insert(name);
            }
        }
    }
    EXPECT_GT(stimulusFrames, 0);  // the trials ran and the check saw them
    EXPECT_TRUE(shownThere.empty()) << "also drawn where the stimulus appears: " << *shownThere.begin();
}

}  // namespace

// The default game scene as the child sees it: where the stimulus appears, nothing else is drawn, so the fish
// or the shark is the only thing that changes there.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "app/GameScene.h"
#include "app/LevelAsset.h"
#include "app/SignUpScene.h"
#include "platform/Particles.h"
#include "platform/Screen.h"
#include "platform/Ui.h"
#include "platform/UiLayout.h"
#include "platform/headless/HeadlessEngine.h"
#include "scoring/ReactionButton.h"
#include "scoring/ReactionManager.h"

using namespace fishtap;

namespace {

bool Overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The default game at 50 frames per second, built and created (no frame run yet).
bool LoadDefaultGame(HeadlessEngine& app, bool debugging = false, bool displayNames = true) {
    LevelAssetResult asset = LoadLevelAsset(std::string(FISHTAP_SOURCE_DIR) + "/assets/levels.json");
    EXPECT_TRUE(asset.ok());
    if (!asset.ok()) return false;
    if (!displayNames)  // as an asset written before levels had them
        for (Level& level : asset.levels->levels) level.displayName.clear();
    app.fps = 50;
    GameSceneOptions options;
    options.levels = std::make_shared<LevelsData>(std::move(*asset.levels));
    options.debugging = debugging;
    app.RegisterScene(0, "game", [options](Engine& e) { BuildGameScene(e, options); });
    app.LoadScene(0);
    return true;
}

void Press(HeadlessEngine& app, const char* control) {
    GameObject* o = app.Find(control);
    ASSERT_NE(o, nullptr) << control << " is not on the screen";
    app.Tap(*o);
    app.RunFrames(1);
}

// Plays the training trials of the default game and returns what else was drawn where the stimulus appears
// (besides the water and the stimulus itself). The child taps the bubble at once for every stimulus it taps.
std::set<std::string> DrawnWhereTheStimulusAppears(bool tapFish, bool tapShark, int& stimulusFrames) {
    HeadlessEngine app;
    if (!LoadDefaultGame(app)) return {};
    app.RunFrames(1);

    Press(app, scene::kStartGameButton);
    app.RunFor(1.0);  // the story is ready
    Press(app, scene::kSkipVideo);
    app.RunFor(1.0);  // the first tutorial page comes up
    Press(app, scene::kSkipTutorial);

    const std::vector<ReactionButton*> buttons = app.FindObjectsOfType<ReactionButton>(true);
    EXPECT_FALSE(buttons.empty());
    if (buttons.empty()) return {};
    const Rect area = ui::FrameOf(buttons.front()->gameObject(), 1080, 1920).CanvasRect();
    const std::array<const char*, 4> stimuli = {scene::kFish, scene::kShark, scene::kFishA, scene::kSharkA};

    std::set<std::string> shownThere;
    std::string up;                                  // the stimulus up in this frame
    for (int frame = 0; frame < 50 * 30; ++frame) {  // the training trials, visual and auditory
        app.RunFrames(1);
        if (app.Find(scene::kTutorialPanel)) {  // the short tutorial after three misses covers the screen
            Press(app, scene::kSkipTutorial);
            continue;
        }
        std::string now;
        for (const char* s : stimuli)
            if (app.Find(s)) now = s;
        const bool fish = now == scene::kFish || now == scene::kFishA;
        if (!now.empty() && now != up && (fish ? tapFish : tapShark)) {
            if (GameObject* bubble = app.Find(scene::kBubble)) app.Tap(*bubble);
        }
        up = now;
        for (const ui::LaidOutCanvas& canvas : ui::LayoutScreen(1080, 1920)) {
            for (const ui::LaidOutElement& e : canvas.elements) {
                if (!e.graphic || e.graphic->color.a * e.alpha <= 0 || !Overlaps(e.units, area)) continue;
                const std::string& name = e.object->name;
                if (name == "Background") continue;  // the water, the same on every frame
                bool stimulus = false;
                for (const char* s : stimuli) stimulus = stimulus || name == s;
                stimulusFrames += stimulus;
                if (!stimulus) shownThere.insert(name);
            }
        }
    }
    return shownThere;
}

TEST(GameSceneTest, WhereTheStimulusAppearsNothingElseIsDrawnDuringTheTrials) {
    // Holding back gives no rewards; tapping everything sends schools of fish, the shark and diamonds flying.
    for (bool taps : {false, true}) {
        SCOPED_TRACE(taps ? "the child taps every stimulus" : "the child holds back");
        int stimulusFrames = 0;
        const std::set<std::string> shown = DrawnWhereTheStimulusAppears(taps, taps, stimulusFrames);
        EXPECT_GT(stimulusFrames, 0);  // the trials ran and the check saw them
        EXPECT_TRUE(shown.empty()) << "also drawn where the stimulus appears: " << *shown.begin();
    }
}

TEST(GameSceneTest, IdleBubblesRiseClearOfTheStimulusAndTheResponseBubble) {
    HeadlessEngine app;
    ASSERT_TRUE(LoadDefaultGame(app));
    auto* emitter = app.FindObjectOfType<ParticleSystem>();
    ASSERT_NE(emitter, nullptr);
    std::vector<Rect> keepClear;
    for (const char* name : {scene::kFish, scene::kBubble, "ProgressBar"})
        for (RectTransform* rt : app.FindObjectsOfType<RectTransform>(true))
            if (rt->gameObject().name == name)
                keepClear.push_back(ui::FrameOf(rt->gameObject(), 1080, 1920).CanvasRect());
    ASSERT_EQ(keepClear.size(), 3u);
    const Vector3 origin = emitter->rectTransform()->position();
    size_t seen = 0;
    for (int frame = 0; frame < 50 * 30; ++frame) {
        app.RunFrames(1);
        for (const Particle& p : emitter->particles()) {
            ++seen;
            Rect r{origin.x + p.position.x - p.size / 2, origin.y + p.position.y - p.size / 2, p.size,
                   p.size};
            for (const Rect& clear : keepClear) ASSERT_FALSE(Overlaps(r, clear)) << frame;
        }
    }
    EXPECT_GT(seen, 1000u);  // they keep coming
}

TEST(GameSceneTest, ALandscapeWindowStillShowsTheWholeGame) {
    HeadlessEngine app;
    ASSERT_TRUE(LoadDefaultGame(app));
    Screen::SetSize(1920, 1080);
    app.RunFrames(1);  // the scaler follows the screen's height from now on
    GameObject* bubble = nullptr;
    for (RectTransform* rt : app.FindObjectsOfType<RectTransform>(true))
        if (rt->gameObject().name == scene::kBubble) bubble = &rt->gameObject();
    ASSERT_NE(bubble, nullptr);
    Rect pixels = ui::FrameOf(*bubble, 1920, 1080).PixelRect();
    EXPECT_FLOAT_EQ(pixels.height, 360 * 1080.0f / 1920);
    EXPECT_GE(pixels.y, 0);  // the bubble near the bottom is on the screen
    EXPECT_FLOAT_EQ(pixels.center().x, 960);
}

// Every control and label of a scene, shown or not yet, in layer units.
std::vector<std::pair<std::string, Rect>> ControlsAndLabels(HeadlessEngine& app, const GameObject* except) {
    std::vector<std::pair<std::string, Rect>> out;
    for (RectTransform* rt : app.FindObjectsOfType<RectTransform>(true)) {
        GameObject& o = rt->gameObject();
        if (&o == except || !(o.GetComponent<Button>() || o.GetComponent<Text>())) continue;
        out.emplace_back(o.name, ui::FrameOf(o, 1080, 1920).CanvasRect());
    }
    return out;
}

TEST(GameSceneTest, ThePersonsScreenHasNoDebugLogAndWhereItIsShownItCoversNoControlOrLabel) {
    for (bool debugging : {false, true}) {
        SCOPED_TRACE(debugging ? "shown" : "a person's screen");
        HeadlessEngine app;
        ASSERT_TRUE(LoadDefaultGame(app, debugging));
        app.RunFrames(1);
        EXPECT_EQ(app.Find("DebugPanel") != nullptr, debugging);
    }
    // Every panel of both scenes: the start, the tutorial, the end, the upload views, the settings page and
    // each page of the sign-up form.
    HeadlessEngine game;
    ASSERT_TRUE(LoadDefaultGame(game, true));
    HeadlessEngine signUp;
    SignUpSceneOptions options;
    options.debugging = true;
    signUp.RegisterScene(0, "signup", [options](Engine& e) { BuildSignUpScene(e, options); });
    signUp.LoadScene(0);
    for (HeadlessEngine* app : {&game, &signUp}) {
        GameObject* strip = app->Find("DebugPanel");
        ASSERT_NE(strip, nullptr);
        const Rect log = ui::FrameOf(*strip, 1080, 1920).CanvasRect();
        const auto others = ControlsAndLabels(*app, strip);
        EXPECT_GT(others.size(), 20u);
        for (const auto& [name, rect] : others) EXPECT_FALSE(Overlaps(log, rect)) << name << " at " << rect.y;
    }
}

TEST(GameSceneTest, TheChildReadsTheLevelsNameAndTheTrialTableKeepsItsDescription) {
    for (bool displayNames : {true, false}) {
        SCOPED_TRACE(displayNames ? "the default asset" : "an asset without display names");
        HeadlessEngine app;
        ASSERT_TRUE(LoadDefaultGame(app, false, displayNames));
        app.RunFrames(1);
        Press(app, scene::kStartGameButton);
        app.RunFor(1.0);
        Press(app, scene::kSkipVideo);
        app.RunFor(1.0);
        Press(app, scene::kSkipTutorial);
        GameObject* label = app.Find("LevelDescription");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetComponent<Text>()->text, displayNames ? "تمرین" : "Training");
        EXPECT_EQ(ReactionManager::Instance()->serverLevelData.levelDescription, "Training");
    }
}

}  // namespace

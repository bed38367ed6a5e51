// The game scene drawn by the desktop backend with the committed art, read back as pixels: what the screens
// promise shows on the screen, not only in the scene's structure. An empty oxygen tank still shows its
// outline against the water, and every switch of the settings page carries its word, dark on either colour.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/GameScene.h"
#include "app/LevelAsset.h"
#include "app/SettingsPage.h"
#include "game/rewards/ProgressBar.h"
#include "platform/headless/SteppedEngine.h"
#include "platform/sdl/Window.h"
#include "platform/services/Files.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"
#include "presentation/ToggleButton.h"
#include "scratch_dir.h"

namespace fishtap {
namespace {

struct Pixel {
    int r, g, b;
    int Min() const { return std::min({r, g, b}); }
    int Max() const { return std::max({r, g, b}); }
};

class ScenePixelsTest : public ::testing::Test {
  protected:
    SteppedEngine engine;
    std::optional<sdl::Window> window;
    std::vector<Uint32> pixels;
    std::filesystem::path data = fishtap::testing::ScratchDir("fishtap-scene-pixels");
    std::string previousData = PersistentDataPath();

    void TearDown() override {
        SetPersistentDataPath(previousData);
        std::filesystem::remove_all(data);
    }
    void SetUp() override {
        SetPersistentDataPath(data.string());
        engine.fps = 60;
        sdl::WindowOptions options;
        options.width = 540;
        options.height = 960;
        options.vsync = false;
        options.assetDir = FISHTAP_SOURCE_ASSETS;
        window.emplace(options);
        LevelAssetResult asset = LoadLevelAsset(std::string(FISHTAP_SOURCE_ASSETS) + "/levels.json");
        ASSERT_TRUE(asset.ok());
        GameSceneOptions scene;
        scene.levels = std::make_shared<LevelsData>(std::move(*asset.levels));
        scene.withVideo = false;
        scene.firstTutorialDelay = 0;
        engine.RegisterScene(0, "game", [scene](Engine& e) { BuildGameScene(e, scene); });
        engine.LoadScene(0);
        Render();
    }
    void Render() {
        window->PumpEvents(engine);
        engine.RunFrames(1);
        window->Draw();
        pixels.assign(static_cast<size_t>(window->width() * window->height()), 0);
        ASSERT_EQ(SDL_RenderReadPixels(window->renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                       window->width() * 4),
                  0);
        window->Present();
    }
    // The pixel at a fraction of an object's laid-out rectangle (0, 0 lower left; 1, 1 upper right).
    Pixel At(const GameObject& object, float fx, float fy) {
        Rect r = ui::FrameOf(object).PixelRect();
        int x = static_cast<int>(r.x + fx * r.width);
        int y = window->height() - 1 - static_cast<int>(r.y + fy * r.height);
        Uint32 v = pixels[static_cast<size_t>(y * window->width() + x)];
        return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                static_cast<int>(v & 255)};
    }
    GameObject* Find(const std::string& name) {
        for (RectTransform* rt : engine.FindObjectsOfType<RectTransform>(true))
            if (rt->gameObject().name == name) return &rt->gameObject();
        return nullptr;
    }
};

TEST_F(ScenePixelsTest, AnEmptyTankShowsItsOutlineAgainstTheWater) {
    GameObject* tank = Find("ProgressBar");
    ASSERT_NE(tank, nullptr);
    // The tank as the run leaves it at its end: shown, and nothing left in it.
    for (GameObject* o = tank; o; o = o->parent()) o->SetActive(true);
    tank->GetComponent<ProgressBar>()->SetEnabled(false);
    tank->GetComponent<Image>()->fillAmount = 0;
    Render();
    // The body's outline lies 4 to 12 units in from each side of the 100-unit box (tank_outline.svg), light
    // on the dark water, which the middle of an empty tank shows.
    const Pixel middle = At(*tank, 0.5f, 0.45f);
    EXPECT_LT(middle.Max(), 110) << "the water shows through an empty tank";
    for (float fx : {0.08f, 0.92f}) {
        SCOPED_TRACE(fx);
        EXPECT_GT(At(*tank, fx, 0.45f).Min(), 200) << "the outline's side";
    }
    EXPECT_GT(At(*tank, 0.5f, 1 - 100.0f / 900).Min(), 200) << "the outline's top";
}

TEST_F(ScenePixelsTest, EverySwitchOfTheSettingsPageCarriesItsWordInDarkInk) {
    GameObject* button = Find(scene::kSettingsButton);
    ASSERT_NE(button, nullptr);
    engine.Tap(*button);
    Render();
    ASSERT_TRUE(engine.Find(scene::kSettingsPage));
    std::vector<ToggleButton*> switches = engine.FindObjectsOfType<ToggleButton>();
    ASSERT_EQ(switches.size(), 10u);
    bool on = false, off = false;
    for (ToggleButton* toggle : switches) {
        SCOPED_TRACE(toggle->gameObject().name);
        (toggle->isOn() ? on : off) = true;
        // Across the middle of the switch: its colour at the ends, the word's ink in between.
        int ink = 0, lit = 0;
        for (int i = 0; i <= 100; ++i) {
            const Pixel p = At(toggle->gameObject(), 0.1f + 0.8f * static_cast<float>(i) / 100, 0.5f);
            ink += p.Max() < 110;
            lit += p.Max() > 150;
        }
        EXPECT_GE(ink, 8) << "no word is seen on the switch";
        EXPECT_GE(lit, 30) << "the switch's own colour is covered";
    }
    EXPECT_TRUE(on && off) << "both states are drawn";
}

}  // namespace
}  // namespace fishtap

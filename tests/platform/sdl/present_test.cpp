// The window draws and presents a frame only when something visible changed, and rasterises a picture once
// for the size it is drawn at.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/headless/SteppedEngine.h"
#include "platform/sdl/Window.h"
#include "platform/ui/Tween.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"

namespace fishtap {
namespace {

class PresentTest : public ::testing::Test {
  protected:
    SteppedEngine engine;
    std::optional<sdl::Window> window;
    GameObject* canvas = nullptr;

    static sdl::WindowOptions Options() {
        sdl::WindowOptions options;
        options.width = 270;
        options.height = 480;
        options.vsync = false;
        options.assetDir = FISHTAP_TEST_DATA;
        return options;
    }
    void SetUp() override {
        window.emplace(Options());
        canvas = &engine.CreateGameObject("Canvas");
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<CanvasScaler>();
    }
    GameObject& Picture(const std::string& name, Vector2 pos, Vector2 size,
                        const std::string& file = "sdl/fish.svg") {
        GameObject& o = engine.CreateGameObject(name, canvas);
        ui::Place(o, pos, size);
        o.AddComponent<Image>()->sprite = std::make_shared<Sprite>(Sprite{name, file});
        return o;
    }
    // One frame as the play loop runs it; true when it was drawn (and would be presented).
    bool Frame() {
        window->PumpEvents(engine);
        engine.RunFrames(1, 60);
        return window->DrawIfChanged();
    }
    int Frames(int n) {
        int drawn = 0;
        for (int i = 0; i < n; ++i) drawn += Frame() ? 1 : 0;
        return drawn;
    }
};

TEST_F(PresentTest, AnUnchangedSceneDrawsNothingAndATweenDrawsEachOfItsFrames) {
    GameObject& fish = Picture("Fish", {0, 0}, {300, 300});
    GameObject& label = engine.CreateGameObject("Label", canvas);
    ui::Place(label, {0, -400}, {600, 100});
    auto text = label.AddComponent<Text>();
    text->text = "7";
    EXPECT_TRUE(Frame()) << "the first frame";
    EXPECT_EQ(Frames(300), 0) << "five seconds of a still screen";

    // Half a second of movement: every frame in which the fish stood somewhere new is drawn, and no other.
    tweens::Move(*fish.GetComponent<RectTransform>(), {0, 300, 0}, 0.5f);
    int moved = 0, drawn = 0;
    Rect before = ui::FrameOf(fish).PixelRect();
    for (int i = 0; i < 60; ++i) {
        drawn += Frame() ? 1 : 0;
        const Rect now = ui::FrameOf(fish).PixelRect();
        if (now.x != before.x || now.y != before.y) ++moved;
        before = now;
    }
    EXPECT_GE(moved, 29);
    EXPECT_EQ(drawn, moved);
    EXPECT_EQ(Frames(120), 0);

    // A new text is a new picture; the same text again is not.
    text->text = "8";
    EXPECT_EQ(Frames(60), 1);
    text->text = "8";
    EXPECT_EQ(Frames(10), 0);
    // Hidden and shown again: two changes.
    fish.SetActive(false);
    EXPECT_EQ(Frames(10), 1);
    fish.SetActive(true);
    EXPECT_EQ(Frames(10), 1);
}

TEST_F(PresentTest, APictureIsRasterisedOncePerSizeItIsDrawnAt) {
    // A square source in a tall rectangle: the raster keeps the source's aspect, so it is smaller than the
    // rectangle, and still it serves every frame.
    GameObject& fish = Picture("Fish", {0, 0}, {300, 540});
    Frames(120);
    EXPECT_EQ(window->rasterised(), 1);
    // Twice as large: made again once; back to the first size: the larger one serves.
    fish.GetComponent<RectTransform>()->sizeDelta = {600, 1080};
    Frames(60);
    EXPECT_EQ(window->rasterised(), 2);
    fish.GetComponent<RectTransform>()->sizeDelta = {300, 540};
    Frames(60);
    EXPECT_EQ(window->rasterised(), 2);
    // A second picture of the same file at a size the raster covers shares it.
    Picture("Fish2", {0, -300}, {200, 200});
    Frames(10);
    EXPECT_EQ(window->rasterised(), 2);
}

TEST_F(PresentTest, APictureOfTheSceneIsRasterisedBeforeItIsFirstShown) {
    Picture("Shown", {0, 300}, {200, 200});
    GameObject& later = Picture("Later", {0, -300}, {400, 400}, "sdl/../sdl/fish.svg");  // a file of its own
    later.SetActive(false);
    Frames(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker has had its time
    Frames(2);
    const int before = window->rasterisedInFrame();
    later.SetActive(true);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(window->rasterisedInFrame(), before) << "made in the frame that showed it";
    EXPECT_EQ(window->rasterised(), 2);
}

TEST_F(PresentTest, AtTheStartThePicturesStreamInBehindTheFirstFrame) {
    sdl::WindowOptions options = Options();
    options.streamFirstPictures = true;
    window.reset();
    window.emplace(options);
    Picture("Backdrop", {0, 0}, {1080, 1920});
    EXPECT_TRUE(Frame()) << "the first frame";
    EXPECT_EQ(window->rasterised(), 0) << "the first frame waited for the picture";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker has had its time
    EXPECT_TRUE(Frame()) << "the picture came in";
    EXPECT_EQ(window->rasterised(), 1);
    EXPECT_EQ(window->rasterisedInFrame(), 0);
    EXPECT_EQ(Frames(30), 0);
    // Once the first pictures are in, a frame shows all of its pictures again.
    Picture("Later", {0, -300}, {400, 400}, "sdl/../sdl/fish.svg");
    EXPECT_TRUE(Frame());
    EXPECT_EQ(window->rasterised(), 2);

    // A screenshot's draw waits for them.
    window.reset();
    window.emplace(options);
    engine.Destroy(engine.Find("Later"));
    window->Draw();
    EXPECT_EQ(window->rasterised(), 1);
}

TEST_F(PresentTest, ASceneLeftTakesItsPicturesAlongButForThoseTheNextOneShows) {
    // Two files of one picture, so that each is a raster of its own.
    const std::string a = "sdl/fish.svg", b = "sdl/../sdl/fish.svg";
    auto scene = [&](std::vector<std::string> files) {
        return [this, files](Engine&) {
            canvas = &engine.CreateGameObject("Canvas");
            canvas->AddComponent<Canvas>();
            canvas->AddComponent<CanvasScaler>();
            for (size_t i = 0; i < files.size(); ++i)
                Picture("Picture" + std::to_string(i), {0, 300.0f * static_cast<float>(i)}, {200, 200},
                        files[i]);
        };
    };
    engine.RegisterScene(1, "both", scene({a, b}));
    engine.RegisterScene(2, "one", scene({b}));
    engine.LoadScene(1);
    Frames(10);
    EXPECT_EQ(window->rasterised(), 2);
    engine.LoadScene(2);
    Frames(10);
    EXPECT_EQ(window->rasterised(), 2) << "the picture both scenes show was made again";
    engine.LoadScene(1);
    Frames(10);
    EXPECT_EQ(window->rasterised(), 3) << "the picture of the scene left was kept";
}

}  // namespace
}  // namespace fishtap

// The window draws and presents a frame only when something visible changed, redraws only where it changed
// (and that is pixel for pixel the whole frame), and rasterises a picture once for the size it is drawn at.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/headless/SteppedEngine.h"
#include "platform/sdl/Window.h"
#include "platform/ui/Effects.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Particles.h"
#include "platform/ui/Tween.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"

namespace fishtap {
namespace {

std::vector<Uint32> Pixels(sdl::Window& window) {
    std::vector<Uint32> pixels(static_cast<size_t>(window.width() * window.height()));
    EXPECT_EQ(SDL_RenderReadPixels(window.renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                   window.width() * 4),
              0);
    return pixels;
}

// Draws a run-time texture in every drawing pass.
class PaintsASquare : public Component {
  public:
    Rect rect;
    TexturePtr texture;
    void OnGUI() override { Gui::DrawTexture(rect, texture); }
};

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

TEST_F(PresentTest, APartlyRedrawnFrameIsPixelForPixelTheFrameDrawnWhole) {
    // The same scene in a second window, every frame drawn whole straight to the screen.
    sdl::WindowOptions wholeOptions = Options();
    wholeOptions.partialRedraw = false;
    sdl::Window whole(wholeOptions);
    ASSERT_TRUE(window->partialRedraw()) << "the renderer " << window->rendererName() << " keeps no frame";
    GameObject& sea = engine.CreateGameObject("Sea", canvas);
    sea.AddComponent<RectTransform>()->Stretch();
    sea.AddComponent<Image>()->color = {0, 0.25f, 0.5f, 1};
    GameObject& a = Picture("A", {-150, 200}, {300, 300});
    GameObject& b = Picture("B", {50, 150}, {300, 300});
    b.GetComponent<Image>()->color = {0.2f, 1, 0.4f, 0.8f};
    GameObject& emitter = engine.CreateGameObject("Bubbles", canvas);
    ui::Place(emitter, {0, -700}, {900, 10});
    auto bubbles = emitter.AddComponent<ParticleSystem>();
    bubbles->ratePerSecond = 12;
    bubbles->lifetime = 2;
    bubbles->speed = 500;
    emitter.AddComponent<ParticleSystemRenderer>();
    bubbles->Play();
    GameObject& label = engine.CreateGameObject("Label", canvas);
    ui::Place(label, {0, -300}, {600, 120});
    auto text = label.AddComponent<Text>();
    text->text = "3";
    text->fontSize = 90;
    // A log shows its last two lines inside its rectangle.
    GameObject& logObject = engine.CreateGameObject("Log", canvas);
    ui::Place(logObject, {0, -550}, {800, 100});
    auto log = logObject.AddComponent<Text>();
    log->maxLines = 2;
    log->fontSize = 40;
    log->text = "one";
    GameObject& tank = engine.CreateGameObject("Tank", canvas);
    ui::Place(tank, {420, 0}, {80, 600});
    tank.AddComponent<Image>()->filled = true;
    auto paint = engine.CreateGameObject("Painter").AddComponent<PaintsASquare>();
    paint->rect = {10, 10, 30, 30};
    paint->texture = std::make_shared<Texture2D>(2, 2);
    paint->texture->Apply();

    // What happens in which frame.
    const std::vector<std::pair<int, std::function<void()>>> script = {
        {5,
         [&] {
             tweens::Move(*a.GetComponent<RectTransform>(), {100, 500, 0}, 0.4f);
         }},
        // Shrinking: a picture grown past what its raster serves would be drawn from whichever raster each
        // window's own worker has made by then.
        {12,
         [&] {
             tweens::Scale(*b.GetComponent<RectTransform>(), {0.6f, 0.6f}, 0.5f);
         }},
        {20, [&] { text->text = "12"; }},
        {30, [&] { log->text += "\ntwo\nthree"; }},
        {40, [&] { a.SetAsLastSibling(); }},  // now over B
        {50, [&] { tweens::Fade(*a.GetComponent<Image>(), 0.3f, 0.3f); }},
        {60, [&] { b.SetActive(false); }},
        {66, [&] { b.SetActive(true); }},
        {70,
         [&] {
             for (int y = 0; y < 2; ++y)
                 for (int x = 0; x < 2; ++x) paint->texture->SetPixel(x, y, {1, 0.5f, 0, 1});
             paint->texture->Apply();
         }},
        {80, [&] { CameraShaker::ShakeOnce(20, 4, 0, 0.2f); }},
    };
    std::vector<Uint32> shown;
    int drawn = 0, inPart = 0;
    for (int frame = 0; frame < 120; ++frame) {
        for (const auto& [at, what] : script)
            if (at == frame) what();
        tank.GetComponent<Image>()->fillAmount = 1 - static_cast<float>(frame % 40) / 40;
        window->PumpEvents(engine);
        whole.PumpEvents(engine);
        engine.RunFrames(1, 60);
        whole.Draw();
        const std::vector<Uint32> expected = Pixels(whole);
        whole.Present();
        if (window->DrawIfChanged()) {
            shown = Pixels(*window);
            ++drawn;
            inPart += window->redrawnShare() < 0.5 ? 1 : 0;
            window->Present();
        }
        ASSERT_EQ(shown.size(), expected.size()) << "frame " << frame;
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            if (shown[i] != expected[i] && differ++ == 0) first = i;
        ASSERT_EQ(differ, 0u) << "frame " << frame << ": " << differ << " pixels differ, the first at ("
                              << first % static_cast<size_t>(whole.width()) << ", "
                              << first / static_cast<size_t>(whole.width()) << ") ";
    }
    EXPECT_GE(drawn, 110) << "the bubbles rise in every frame";
    EXPECT_GE(inPart, 60) << "frames that redrew less than half the screen";
}

TEST_F(PresentTest, APictureIsRasterisedOncePerSizeItIsDrawnAt) {
    // A square source in a tall rectangle: the raster keeps the source's aspect, so it is smaller than the
    // rectangle, and still it serves every frame.
    GameObject& fish = Picture("Fish", {0, 0}, {300, 540});
    Frames(120);
    EXPECT_EQ(window->rasterised(), 1);
    // Twice as large: made again once (on the worker, the smaller one drawn meanwhile); back to the first
    // size: the larger one serves.
    fish.GetComponent<RectTransform>()->sizeDelta = {600, 1080};
    Frames(60);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Frames(2);
    EXPECT_EQ(window->rasterised(), 2);
    fish.GetComponent<RectTransform>()->sizeDelta = {300, 540};
    Frames(60);
    EXPECT_EQ(window->rasterised(), 2);
    // A second picture of the same file at a size the raster covers shares it.
    Picture("Fish2", {0, -300}, {200, 200});
    Frames(10);
    EXPECT_EQ(window->rasterised(), 2);
}

TEST_F(PresentTest, WhatTheSceneCanShowIsMadeBeforeItIsFirstShown) {
    Picture("Shown", {0, 300}, {200, 200});
    GameObject& later = Picture("Later", {0, -300}, {400, 400}, "sdl/../sdl/fish.svg");  // a file of its own
    later.SetActive(false);
    GameObject& popping = Picture("Pops", {0, 0}, {300, 300}, "sdl/./fish.svg");
    popping.SetActive(false);
    GameObject& label = engine.CreateGameObject("Label", canvas);
    ui::Place(label, {0, -600}, {800, 120});
    label.AddComponent<Text>()->text = "آماده‌ای؟ Ready?";
    label.SetActive(false);
    Frames(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker has had its time
    Frames(2);
    const int before = window->loadsInFrame();
    later.SetActive(true);
    label.SetActive(true);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(window->loadsInFrame(), before) << "made in the frame that showed it";
    EXPECT_EQ(window->rasterised(), 2);

    // Popping in from a tenth of its size, past its own size and back: drawn from the raster made for its
    // layout, and past that from the largest there is while a larger one is made.
    RectTransform& pops = *popping.GetComponent<RectTransform>();
    pops.localScale = {0.1f, 0.1f};
    popping.SetActive(true);
    tweens::Scale(pops, {1.6f, 1.6f}, 0.5f);
    Frames(40);
    tweens::Scale(pops, {1, 1}, 0.2f);
    Frames(20);
    EXPECT_EQ(window->loadsInFrame(), before);

    // A label's pulse is drawn from the size rendered for its layout, not rendered at each size it passes.
    RectTransform& pulse = *label.GetComponent<RectTransform>();
    tweens::Scale(pulse, {1.4f, 1.4f}, 0.2f);
    Frames(12);
    tweens::Scale(pulse, {1, 1}, 0.2f);
    Frames(30);
    EXPECT_EQ(window->loadsInFrame(), before);
    // Kept at a new size, it is rendered at that size once.
    pulse.localScale = {1.5f, 1.5f};
    Frames(30);
    EXPECT_EQ(window->loadsInFrame(), before + 1);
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

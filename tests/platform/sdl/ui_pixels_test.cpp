// A known frame drawn by the desktop backend on the offscreen driver: pixels where the fish must be, and
// where it must not be, on screens of several shapes.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "platform/headless/SteppedEngine.h"
#include "platform/sdl/Window.h"
#include "platform/ui/Effects.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Particles.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/World.h"

namespace fishtap {
namespace {

struct Pixel {
    int r, g, b;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << p.r << "," << p.g << "," << p.b << ")";
}

class UiPixelsTest : public ::testing::Test {
  protected:
    std::optional<SteppedEngine> engine;
    std::optional<sdl::Window> window;
    std::vector<Uint32> pixels;

    // A fresh app with a window of w x h pixels.
    void Open(int w, int h) {
        window.reset();
        engine.reset();
        engine.emplace();
        sdl::WindowOptions options;
        options.width = w;
        options.height = h;
        options.vsync = false;
        options.assetDir = FISHTAP_TEST_DATA;
        window.emplace(options);
    }
    // One frame, drawn, and read back from the renderer.
    void Render() {
        window->PumpEvents(*engine);
        engine->RunFrames(1);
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
    // One particle, born at `at` on the layer and staying there.
    ParticleSystem* StillParticle(GameObject& canvas, Vector2 at) {
        GameObject& emitter = engine->CreateGameObject("Emitter", &canvas);
        ui::Place(emitter, at, {0, 0});
        auto particles = emitter.AddComponent<ParticleSystem>();
        particles->burstCount = 1;
        particles->lifetime = 100;
        particles->speed = 0;
        particles->startSize = 60;
        emitter.AddComponent<ParticleSystemRenderer>();
        particles->Play();
        return particles.get();
    }
    GameObject& Add(const std::string& name, GameObject* parent, Vector2 pos, Vector2 size,
                    const std::string& file, Color color) {
        GameObject& o = engine->CreateGameObject(name, parent);
        ui::Place(o, pos, size);
        auto image = o.AddComponent<Image>();
        image->color = color;
        if (!file.empty()) image->sprite = std::make_shared<Sprite>(Sprite{name, file});
        return o;
    }
};

TEST_F(UiPixelsTest, TheFishIsDrawnWhereTheLayoutPutsItAndNowhereElse) {
    const Pixel sea{0, 64, 128}, fish{255, 128, 0}, tank{0, 200, 0};
    // A portrait phone, a 16:9 landscape screen and a 4:3 tablet.
    for (auto [w, h] : {std::pair{540, 960}, {1280, 720}, {768, 1024}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Open(w, h);
        GameObject& canvas = engine->CreateGameObject("Canvas");
        canvas.AddComponent<Canvas>();
        canvas.AddComponent<CanvasScaler>()->screenMatchMode = ScreenMatchMode::Expand;
        GameObject& back = Add("Sea", &canvas, {0, 0}, {0, 0}, "", {0, 64.0f / 255, 128.0f / 255, 1});
        back.GetComponent<RectTransform>()->Stretch();
        // The fish picture: a disc filling 80 % of its square.
        GameObject& fishObject = Add("Fish", &canvas, {0, 300}, {400, 400}, "sdl/fish.svg", {1, 1, 1, 1});
        // A hidden fish draws nothing.
        GameObject& hidden = Add("Hidden", &canvas, {0, -500}, {400, 400}, "sdl/fish.svg", {1, 1, 1, 1});
        hidden.SetActive(false);
        // A tank filled to one half shows its lower half.
        GameObject& bar = Add("Tank", &canvas, {400, -300}, {100, 400}, "", {0, 200.0f / 255, 0, 1});
        bar.GetComponent<Image>()->filled = true;
        bar.GetComponent<Image>()->fillAmount = 0.5f;
        Render();

        struct Probe {
            const GameObject& object;
            float fx, fy;
            Pixel expected;
            const char* what;
        };
        const Probe probes[] = {
            {fishObject, 0.5f, 0.5f, fish, "centre of the fish"},
            {fishObject, 0.15f, 0.5f, fish, "inside the disc, left"},
            {fishObject, 0.5f, 0.85f, fish, "inside the disc, top"},
            {fishObject, 0.04f, 0.96f, sea, "corner of the fish's square, outside the disc"},
            {fishObject, 0.5f, -0.1f, sea, "just below the fish's square"},
            {fishObject, 1.1f, 0.5f, sea, "just right of the fish's square"},
            {hidden, 0.5f, 0.5f, sea, "where the hidden fish would be"},
            {bar, 0.5f, 0.25f, tank, "lower half of the tank"},
            {bar, 0.5f, 0.75f, sea, "upper half of the tank, drained"},
            {back, 0.01f, 0.01f, sea, "lower-left corner of the screen"},
        };
        for (const Probe& p : probes) EXPECT_EQ(At(p.object, p.fx, p.fy), p.expected) << p.what;
    }
}

// A label half a pixel further along is the same picture one pixel further or not at all: the text lands on
// whole pixels, never filtered between two (which smeared every letter of small English text).
TEST_F(UiPixelsTest, ALabelIsDrawnOnWholePixelsWhereverItsRectangleFalls) {
    Open(540, 960);
    GameObject& canvas = engine->CreateGameObject("Canvas");
    canvas.AddComponent<Canvas>();
    GameObject& back = Add("Back", &canvas, {0, 0}, {0, 0}, "", {0, 0, 0, 1});
    back.GetComponent<RectTransform>()->Stretch();
    const std::string words = "cannot be loaded from";
    GameObject* labels[2];
    for (int i = 0; i < 2; ++i) {
        GameObject& o = engine->CreateGameObject("Label" + std::to_string(i), &canvas);
        ui::Place(o, {0.5f * static_cast<float>(i), 200.0f - 100.0f * static_cast<float>(i)}, {400, 60});
        auto text = o.AddComponent<Text>();
        text->text = words;
        text->font = "NotoSans-Regular.ttf";
        text->fontSize = 15;
        text->color = {1, 1, 1, 1};
        labels[i] = &o;
    }
    Render();
    // The rows of each label's rectangle, as brightness.
    auto rows = [&](const GameObject& o, int shift) {
        Rect r = ui::FrameOf(o).PixelRect();
        std::vector<int> values;
        for (int y = static_cast<int>(r.y) + 5; y < static_cast<int>(r.y + r.height) - 5; ++y)
            for (int x = static_cast<int>(r.x) + 20; x < static_cast<int>(r.x + r.width) - 20; ++x) {
                Uint32 v =
                    pixels[static_cast<size_t>((window->height() - 1 - y) * window->width() + x + shift)];
                values.push_back(static_cast<int>((v >> 8) & 255));
            }
        return values;
    };
    const std::vector<int> first = rows(*labels[0], 0);
    int lit = 0;
    for (int v : first) lit += v > 0;
    ASSERT_GT(lit, 100) << "the words are drawn";
    EXPECT_TRUE(rows(*labels[1], 0) == first || rows(*labels[1], 1) == first);
}

// Draws a texture of one colour in a window rectangle in every drawing pass.
class PaintsASquare : public Component {
  public:
    Rect rect;
    TexturePtr texture;
    void OnGUI() override { Gui::DrawTexture(rect, texture); }
};

TEST_F(UiPixelsTest, TheWorldTheDrawingPassParticlesAndTheShakeAreDrawnAndAResizeReachesTheLayout) {
    Open(540, 960);
    const Pixel black{0, 0, 0}, fish{255, 128, 0}, green{0, 255, 0}, blue{0, 0, 255};
    auto window_pixel = [&](int x, int y) {  // window coordinates, origin upper left
        Uint32 v = pixels[static_cast<size_t>(y * window->width() + x)];
        return Pixel{static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                     static_cast<int>(v & 255)};
    };
    // The world: a camera showing 20 units of height, the fish picture 5 units across at the origin.
    engine->CreateGameObject("Camera").AddComponent<Camera>()->orthographicSize = 10;
    auto sprite = engine->CreateGameObject("Picture").AddComponent<SpriteRenderer>();
    sprite->sprite = std::make_shared<Sprite>(Sprite{"fish", "sdl/fish.svg"});
    sprite->spriteSize = {5, 5};
    // The drawing pass: a green square in the upper-left corner.
    auto paint = engine->CreateGameObject("Painter").AddComponent<PaintsASquare>();
    paint->rect = {10, 10, 40, 40};
    paint->texture = std::make_shared<Texture2D>(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) paint->texture->SetPixel(x, y, {0, 1, 0, 1});
    paint->texture->Apply();
    // A layer at one pixel a unit: a blue block low on the screen and one particle that stays where it is
    // born.
    GameObject& canvas = engine->CreateGameObject("Canvas");
    canvas.AddComponent<Canvas>();
    Add("Block", &canvas, {0, -300}, {100, 100}, "", {0, 0, 1, 1});
    ParticleSystem* particles = StillParticle(canvas, {0, 300});
    Render();

    EXPECT_EQ(window_pixel(270, 480), fish) << "the world's picture in the middle of the screen";
    EXPECT_EQ(window_pixel(270, 480 + 110), black) << "outside the picture's disc, 120 px from its centre";
    EXPECT_EQ(window_pixel(30, 30), green) << "the drawing pass, above everything";
    EXPECT_EQ(window_pixel(270, 480 + 300), blue) << "the block";
    ASSERT_EQ(particles->particles().size(), 1u);
    const Vector2 p = particles->particles()[0].position;
    const Pixel particle = window_pixel(270 + static_cast<int>(p.x), 480 - 300 - static_cast<int>(p.y));
    EXPECT_GT(particle.r, 120) << "the particle's soft white disc";
    EXPECT_EQ(particle.r, particle.b);

    // A strong shake moves the layer (and the world) by the shake's offset.
    CameraShaker::ShakeOnce(40, 2, 0, 10);
    engine->RunFrames(6);
    Render();
    const Vector2 off = CameraShaker::Offset(engine->realtime());
    ASSERT_GT(std::abs(off.x), 4.0f);
    const int shiftedX = 270 + static_cast<int>(std::lround(off.x)) + (off.x > 0 ? 48 : -48);
    const int shiftedY = 480 + 300 - static_cast<int>(std::lround(off.y));
    EXPECT_EQ(window_pixel(shiftedX, shiftedY), blue) << "the block's shaken edge, offset " << off.x;
    const int unshaken = 270 + (off.x > 0 ? -48 : 48);
    if (std::abs(off.x) > 6) {
        EXPECT_NE(window_pixel(unshaken, shiftedY), blue) << "its other edge moved in";
    }

    // The window is made smaller: the screen and what is drawn follow at the next frame.
    SDL_SetWindowSize(SDL_RenderGetWindow(window->renderer()), 600, 800);
    Render();
    EXPECT_EQ(Screen::width(), window->width());
    EXPECT_EQ(Screen::height(), window->height());
    EXPECT_EQ(window->width(), 600);
    EXPECT_EQ(window_pixel(300, 400), fish) << "the world's picture in the middle of the new screen";
}

TEST_F(UiPixelsTest, WhatTheLayerDrawsAfterAnEmitterCoversItsParticles) {
    Open(540, 960);
    const Pixel blue{0, 0, 255};
    // A layer at one pixel a unit: a particle that stays where it is born, then a page over it.
    GameObject& canvas = engine->CreateGameObject("Canvas");
    canvas.AddComponent<Canvas>();
    ParticleSystem* particles = StillParticle(canvas, {0, 300});
    GameObject& page = Add("Page", &canvas, {0, 300}, {300, 300}, "", {0, 0, 1, 1});
    Render();
    ASSERT_EQ(particles->particles().size(), 1u);
    const Vector2 p = particles->particles()[0].position;
    EXPECT_EQ(At(page, 0.5f + p.x / 300, 0.5f + p.y / 300), blue) << "the page, over the particle";
}

// A picture drawn at its own size, as 8-bit RGB.
struct Raster {
    SDL_Surface* surface = nullptr;
    explicit Raster(const std::string& file) {
        if (SDL_Surface* loaded = IMG_Load(file.c_str())) {
            surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
            SDL_FreeSurface(loaded);
        }
    }
    ~Raster() { SDL_FreeSurface(surface); }
    Pixel At(int x, int y) const {
        const auto* p = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 3;
        return {p[0], p[1], p[2]};
    }
};

TEST(FullScreenPictures, MeetTheSeaAroundThemWithoutASeam) {
    // The background is 4160 x 2400 with the 1080 x 1920 layer in its middle; a full-screen page lies over
    // the layer, and on a screen of another shape the background shows around it.
    const Raster sea(FISHTAP_SOURCE_ASSETS "/images/sea_background.svg");
    ASSERT_NE(sea.surface, nullptr) << IMG_GetError();
    ASSERT_EQ(sea.surface->w, 4160);
    const int ox = (4160 - 1080) / 2, oy = (2400 - 1920) / 2;
    // Along the pages' edges, clear of what they draw over the water: the light from above, the weed, the
    // seabed.
    const std::pair<int, int> edge[] = {{3, 3},    {40, 20},     {300, 2},   {900, 4},    {1076, 3},
                                        {2, 400},  {1077, 700},  {3, 1300},  {3, 1790},   {1076, 1790},
                                        {3, 1850}, {1076, 1850}, {30, 1910}, {540, 1915}, {1050, 1912}};
    for (const char* page :
         {"tutorial", "tutorial_visual", "tutorial_auditory", "tutorial_mixed", "tutorial_training_1",
          "tutorial_training_2", "tutorial_training_short", "end_panel", "upload_panel", "instructions_1",
          "instructions_2", "instructions_3"}) {
        SCOPED_TRACE(page);
        const Raster picture(std::string(FISHTAP_SOURCE_ASSETS) + "/images/" + page + ".svg");
        ASSERT_NE(picture.surface, nullptr) << IMG_GetError();
        ASSERT_EQ(picture.surface->w, 1080);
        for (auto [x, y] : edge) {
            const Pixel a = picture.At(x, y), b = sea.At(x + ox, y + oy);
            EXPECT_TRUE(std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3)
                << "at " << x << "," << y << ": " << a << " on the page, " << b << " around it";
        }
    }
}

}  // namespace
}  // namespace fishtap

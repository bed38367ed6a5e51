#include "platform/sdl/Window.h"

#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "platform/runtime/Log.h"
#include "platform/sdl/ServerTime.h"
#include "platform/sdl/TextRenderer.h"
#include "platform/sdl/UiRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Ui.h"

namespace fishtap::sdl {

Window::Window(const WindowOptions& options) {
    // Ctrl+C in the terminal ends the program as usual; only the window's close control asks the app.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A touch is a finger, never also a mouse click.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // With the pointer captured on a press, X delivers a quick click's release a frame after its press; the
    // window needs no capture, since a release outside it only has to end the press.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("no display: ") + SDL_GetError());
    if (TTF_WasInit() == 0 && TTF_Init() != 0)
        throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
    IMG_Init(IMG_INIT_PNG);

    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = options.width, h = options.height;
    if (options.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Made at the screen's size from the start: without a window manager nobody resizes the window to
        // the screen, and the renderer, told it is full screen, drew the screen's size into the smaller
        // window, so that only a corner of the scene showed.
        SDL_Rect screen;
        if (SDL_GetDisplayBounds(0, &screen) == 0 && screen.w > 0 && screen.h > 0) {
            x = screen.x;
            y = screen.y;
            w = screen.w;
            h = screen.h;
        }
    }
    window_ = SDL_CreateWindow(options.title.c_str(), x, y, w, h, flags);
    if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    // Whatever renderer the driver offers first, with vsync where asked; the software one where none loads.
    Uint32 rendererFlags = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_ = SDL_CreateRenderer(window_, -1, rendererFlags);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        SDL_DestroyWindow(window_);
        throw std::runtime_error(std::string("cannot make a renderer: ") + SDL_GetError());
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    // The screen stays on while a test runs.
    SDL_DisableScreenSaver();
    SDL_StartTextInput();
    // The window-system events carry the X server's time of each mouse button event, which SDL's own
    // timestamp (taken when the event is read) does not.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

    text_ = std::make_unique<TextRenderer>(renderer_, options.fontDir, "NotoSans-Regular.ttf");
    ui_ = std::make_unique<UiRenderer>(renderer_, options.assetDir, *text_, options.partialRedraw);
    if (options.streamFirstPictures) ui_->StreamFirstPictures();
}

Window::~Window() {
    ui_.reset();
    text_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

std::string Window::rendererName() const {
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer_, &info) == 0 ? info.name : "unknown";
}

int Window::refreshRate() const {
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate >= 24) return mode.refresh_rate;
    return 60;
}

int Window::width() const {
    int w = 1, h = 1;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return std::max(w, 1);
}

int Window::height() const {
    int w = 1, h = 1;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return std::max(h, 1);
}

Vector2 Window::ScreenPoint(float windowX, float windowY) const {
    // Window coordinates to output pixels (they differ on high-density screens), y turned upwards.
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    float px = windowX * static_cast<float>(width()) / static_cast<float>(std::max(ww, 1));
    float py = windowY * static_cast<float>(height()) / static_cast<float>(std::max(wh, 1));
    return {px, static_cast<float>(height()) - py};
}

namespace {
double MonotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void Window::SetClockOrigin(double monotonicAtZero) {
    clockOrigin_ = monotonicAtZero;
    ticksOffset_ = (MonotonicNow() - monotonicAtZero) - static_cast<double>(SDL_GetTicks()) / 1000.0;
}

double Window::TimeOfTicks(Uint32 ticks) const { return static_cast<double>(ticks) / 1000.0 + ticksOffset_; }

void Window::QueuePointer(Engine& engine, bool down, Vector2 point, std::optional<double> time,
                          double polled) {
    if (!clockOrigin_) {
        down ? engine.QueuePointerDown(point.x, point.y) : engine.QueuePointerUp(point.x, point.y);
        return;
    }
    // An event cannot have happened after the poll that read it.
    const double at = std::min(*time, polled);
    delays_.push_back(polled - at);
    down ? engine.QueuePointerDown(point.x, point.y, at) : engine.QueuePointerUp(point.x, point.y, at);
}

std::string Window::InputKind() const {
    if (mousePresses_ > 0 && fingerPresses_ > 0) return "mouse and touch";
    if (mousePresses_ > 0) return "mouse";
    if (fingerPresses_ > 0) return "touch";
    return "none";
}

std::optional<float> Window::PixelDensity() const {
    float diagonal = 0;
    const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : -1;
    if (display < 0 || SDL_GetDisplayDPI(display, &diagonal, nullptr, nullptr) != 0 || !(diagonal > 0))
        return std::nullopt;
    return diagonal;
}

void Window::PumpEvents(Engine& engine) {
    const int ow = width(), oh = height();
    if (Screen::width() != ow || Screen::height() != oh) Screen::SetSize(ow, oh);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        const double monotonic = MonotonicNow();
        const double polled = clockOrigin_ ? monotonic - *clockOrigin_ : 0;
        if (e.type != SDL_SYSWMEVENT && e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP)
            serverTime_.reset();
        switch (e.type) {
            case SDL_QUIT:
                engine.Quit();
                break;
            case SDL_SYSWMEVENT:
                serverTime_ = ServerTimeOfButton(e);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                std::optional<unsigned long> server = std::exchange(serverTime_, std::nullopt);
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
                std::optional<double> at;
                if (e.type == SDL_MOUSEBUTTONDOWN) ++mousePresses_;
                if (server && clockOrigin_)
                    if (auto m = MonotonicOfServerMs(*server, monotonic)) at = *m - *clockOrigin_;
                QueuePointer(
                    engine, e.type == SDL_MOUSEBUTTONDOWN,
                    ScreenPoint(static_cast<float>(e.button.x) + 0.5f, static_cast<float>(e.button.y) + 0.5f),
                    at ? *at : TimeOfTicks(e.button.timestamp), polled);
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
                if (e.type == SDL_FINGERDOWN) ++fingerPresses_;
                // Fingers come normalised to the window.
                QueuePointer(
                    engine, e.type == SDL_FINGERDOWN,
                    {e.tfinger.x * static_cast<float>(ow), (1 - e.tfinger.y) * static_cast<float>(oh)},
                    TimeOfTicks(e.tfinger.timestamp), polled);
                break;
            case SDL_TEXTINPUT:
                engine.QueueTextInput(e.text.text);
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_BACKSPACE) engine.QueueKey(KeyCode::Backspace);
                if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
                    engine.QueueKey(KeyCode::Return);
                if (e.key.keysym.sym == SDLK_ESCAPE) engine.QueueKey(KeyCode::Escape);
                break;
            case SDL_APP_WILLENTERBACKGROUND:
                engine.SetApplicationPaused(true);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                engine.SetApplicationPaused(false);
                break;
            default:
                break;
        }
    }
}

void Window::InjectTap(Vector2 screenPoint, Uint32 timestampMs) {
    const int ow = width(), oh = height();
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < ow && y < oh; };
    // No finger or mouse presses outside the window: such a tap is lost, as it would be on a device, and the
    // first one says where it fell, since it points at a layout that leaves a control off the screen.
    if (!(screenPoint.x >= 0 && screenPoint.y >= 0 && screenPoint.x < static_cast<float>(ow) &&
          screenPoint.y < static_cast<float>(oh))) {
        if (!tapOutsideReported_)
            Debug::LogWarning(
                fmt::format("A tap at ({0:.0f}, {1:.0f}) lies outside the {2}x{3} window: it presses "
                            "nothing (further ones are not reported)",
                            screenPoint.x, screenPoint.y, ow, oh));
        tapOutsideReported_ = true;
        return;
    }
    // The window pixel (origin upper left) the point lies in.
    int px = static_cast<int>(std::floor(screenPoint.x));
    int py = static_cast<int>(std::floor(static_cast<float>(oh) - screenPoint.y));
    // The pixel's centre may lie across an edge from the point itself; look at the neighbours for one that
    // hits what the point hits.
    Graphic* wanted = ui::HitTest(screenPoint.x, screenPoint.y);
    auto hits = [&](int x, int y) {
        return ui::HitTest(static_cast<float>(x) + 0.5f, static_cast<float>(oh - y) - 0.5f) == wanted;
    };
    if (!hits(px, py)) {
        for (auto [dx, dy] :
             {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}}) {
            if (inside(px + dx, py + dy) && hits(px + dx, py + dy)) {
                px += dx;
                py += dy;
                break;
            }
        }
    }
    // Output pixels back to window coordinates.
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_Event events[2] = {};
    for (int i = 0; i < 2; ++i) {
        SDL_MouseButtonEvent& b = events[i].button;
        b.type = i == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.timestamp = timestampMs;
        b.windowID = SDL_GetWindowID(window_);
        b.which = 0;
        b.button = SDL_BUTTON_LEFT;
        b.state = i == 0 ? SDL_PRESSED : SDL_RELEASED;
        b.clicks = 1;
        b.x = px * ww / std::max(ow, 1);
        b.y = py * wh / std::max(oh, 1);
    }
    // Added as they stand: pushing them would overwrite the timestamps.
    SDL_PeepEvents(events, 2, SDL_ADDEVENT, 0, 0);
}

void Window::InjectText(const std::string& utf8) {
    size_t at = 0;
    while (at < utf8.size()) {
        SDL_Event e{};
        e.text.type = SDL_TEXTINPUT;
        e.text.timestamp = SDL_GetTicks();
        e.text.windowID = SDL_GetWindowID(window_);
        // Whole characters only: the event holds 31 bytes of text.
        size_t n = SDL_utf8strlcpy(e.text.text, utf8.c_str() + at, sizeof e.text.text);
        if (n == 0) break;
        at += n;
        SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0);
    }
}

void Window::InjectKey(KeyCode key) {
    SDL_Event e{};
    e.key.type = SDL_KEYDOWN;
    e.key.timestamp = SDL_GetTicks();
    e.key.windowID = SDL_GetWindowID(window_);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key == KeyCode::Return   ? SDLK_RETURN
                       : key == KeyCode::Escape ? SDLK_ESCAPE
                                                : SDLK_BACKSPACE;
    SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0);
}

void Window::Draw() { ui_->Draw(); }

bool Window::DrawIfChanged() { return ui_->DrawIfChanged(); }

int Window::rasterised() const { return ui_->rasterised(); }

int Window::rasterisedInFrame() const { return ui_->rasterisedInFrame(); }

int Window::loadsInFrame() const { return ui_->rasterisedInFrame() + text_->madeInFrame(); }

bool Window::partialRedraw() const { return ui_->partial(); }

double Window::redrawnShare() const { return ui_->redrawnShare(); }

std::optional<std::string> Window::PictureProblem(const std::string& name, const std::string& file) {
    return ui_->LoadProblem(name, file);
}

std::optional<std::string> Window::WritePng(const std::string& path) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!shot) return std::string(SDL_GetError());
    std::optional<std::string> error;
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) != 0)
        error = std::string(SDL_GetError());
    else if (IMG_SavePNG(shot, path.c_str()) != 0)
        error = std::string(IMG_GetError());
    SDL_FreeSurface(shot);
    return error;
}

void Window::Present() { SDL_RenderPresent(renderer_); }

}  // namespace fishtap::sdl

#pragma once
// The desktop window: SDL's video and events, one window with its renderer (vsync where the display has it),
// the text and UI renderers, screenshots, and the translation of window events into the engine's input.
//
// Input: a mouse button or a finger becomes the engine's pointer down or up at the screen pixel under it
// (origin lower left, as the layout takes touches); nothing lies under a point outside the window. Every
// event a poll reads goes to the engine at once, in the order they came, stamped with the time it happened on
// the engine's clock (SetClockOrigin): a mouse button on X11 from the X server's own time of the event,
// anything else from SDL's timestamp. Typed text and the editing keys go to the engine's selected object (an
// input field). Mouse events that SDL makes up from touches are dropped, so a finger counts once. Closing the
// window is a quit request (the quit handlers may refuse it).
#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Engine.h"
#include "platform/runtime/Math.h"

namespace fishtap::sdl {

class TextRenderer;
class UiRenderer;

struct WindowOptions {
    int width = 540, height = 960;
    bool fullscreen = false;
    bool vsync = true;
    std::string title = "fishtap";
    std::string assetDir;  // where the scene's pictures are
    std::string fontDir = "/usr/share/fonts/truetype/noto";
    // The first scene's pictures show as the worker finishes them, each from the frame after, rather than
    // the first frame waiting for them: the window shows sooner after the app starts. A screenshot's draw
    // (Draw) still waits.
    bool streamFirstPictures = false;
    // A changed frame redraws only where it changed (false: it is drawn whole).
    bool partialRedraw = true;
};

class Window {
  public:
    // Throws std::runtime_error when no window can be made (no display, no renderer).
    explicit Window(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Where the engine's real-time clock stands: the monotonic clock (std::chrono::steady_clock, seconds)
    // reads `monotonicAtZero` when the engine's realtime() reads 0. Until it is set, pointer events are
    // stamped with the engine's time when they are queued (for a clock that moves in fixed steps).
    void SetClockOrigin(double monotonicAtZero);
    // Takes the window's pending events: pointer events, typed text and keys go to the engine queue, in
    // order; window closing asks the engine to quit. Tells the screen facility the output size first, so the
    // frame lays out for it.
    void PumpEvents(Engine& engine);
    // Draws the UI model (not yet shown).
    void Draw();
    // Draws the UI model only when something visible differs from the frame drawn last (a tween, a particle,
    // a video picture, the shake, a label's text, the layout); returns whether it drew. A frame that did not
    // draw needs no present: the screen already shows it.
    bool DrawIfChanged();
    // Pictures rasterised so far, for the renderer's cache; and those made in the frame that drew them first.
    int rasterised() const;
    int rasterisedInFrame() const;
    // First-use loads done in a frame so far: pictures rasterised and labels rendered by the frame that first
    // drew them.
    int loadsInFrame() const;
    // Whether changed frames are redrawn in part, and the share of the screen the frame drawn last redrew.
    bool partialRedraw() const;
    double redrawnShare() const;
    // Loads a picture of the asset folder as drawing would; nothing when it loads, else why not.
    std::optional<std::string> PictureProblem(const std::string& name, const std::string& file);
    // Writes the drawn frame as a PNG; call between Draw and Present. Returns the error text on failure.
    std::optional<std::string> WritePng(const std::string& path);
    void Present();

    // Puts a press and release at the window pixel under a screen point (origin lower left) into the event
    // queue, as a mouse would, stamped `timestampMs`. The pixel is chosen so that the press lands on the same
    // graphic as the point itself. A point outside the window presses nothing (the first such is logged).
    void InjectTap(Vector2 screenPoint, Uint32 timestampMs);
    // Typed text and editing keys into the event queue, as a keyboard would (text in pieces that fit an
    // event).
    void InjectText(const std::string& utf8);
    void InjectKey(KeyCode key);

    // The output size in pixels (larger than the window's size on high-density screens).
    int width() const;
    int height() const;
    bool hasVsync() const { return vsync_; }
    // Frames a second of the window's display; 60 where the display does not say.
    int refreshRate() const;
    SDL_Renderer* renderer() const { return renderer_; }
    std::string rendererName() const;

    // Delays of queued pointer events: the time of the poll that read each minus the event's own time,
    // seconds (with a clock origin only).
    const std::vector<double>& deliveryDelays() const { return delays_; }

    // The time on the engine's clock of an SDL timestamp (milliseconds since SDL started).
    double TimeOfTicks(Uint32 ticks) const;

    // The presses delivered so far, by where they came from: "mouse", "touch", "mouse and touch", or "none".
    std::string InputKind() const;
    // The display's density in dots per inch as SDL tells it (diagonal); none where it does not.
    std::optional<float> PixelDensity() const;

  private:
    Vector2 ScreenPoint(float windowX, float windowY) const;
    void QueuePointer(Engine& engine, bool down, Vector2 point, std::optional<double> time, double polled);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool vsync_ = false;
    std::unique_ptr<TextRenderer> text_;
    std::unique_ptr<UiRenderer> ui_;
    std::optional<double> clockOrigin_;
    double ticksOffset_ = 0;  // engine seconds minus SDL seconds
    // The X server's time of the mouse button event SDL is about to report, from the window-system event
    // that comes just before it.
    std::optional<unsigned long> serverTime_;
    std::vector<double> delays_;
    long long mousePresses_ = 0, fingerPresses_ = 0;
    bool tapOutsideReported_ = false;
};

}  // namespace fishtap::sdl

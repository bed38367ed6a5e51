#pragma once
// The page the app runs in, as the module sees it: what its script reported since the last frame (pointer
// presses with their own times, typed text and keys, the page's size, pixel ratio and safe area, whether it
// can be seen, motion readings) and the clock both sides share. The script calls the exported functions at
// the end of Page.cpp; a frame hands what arrived to the engine with Deliver.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/Engine.h"
#include "platform/runtime/Input.h"
#include "platform/runtime/Math.h"

namespace fishtap::web {

class Page {
  public:
    static Page& Get();

    // The page's clock, performance.now(), in milliseconds.
    static double NowMs();
    // Milliseconds of the page's clock at the zero of the engine's real time: the page's start-up until the
    // run sets it, one frame before its first frame, as the desktop does.
    double startMs() const { return startMs_; }
    void SetClockOrigin(double pageMs) { startMs_ = pageMs; }
    // A page time as seconds of the engine's real-time clock.
    double EngineTime(double pageMs) const { return (pageMs - startMs_) / 1000.0; }

    // From the script. Positions in CSS pixels from the canvas's upper left, times as event.timeStamp.
    void Pointer(bool down, float cssX, float cssY, double timeStampMs);
    // How many presses, releases, texts and keys the page has reported since start-up.
    long long inputsSeen() const { return inputsSeen_; }
    void Text(std::string utf8) {
        texts_.push_back(std::move(utf8));
        ++inputsSeen_;
    }
    void Key(KeyCode key) {
        keys_.push_back(key);
        ++inputsSeen_;
    }
    void Resize(int cssWidth, int cssHeight, double pixelRatio, float insetTop, float insetRight,
                float insetBottom, float insetLeft);
    void Visibility(bool hidden) {
        hidden_ = hidden;
        awayUnread_ = awayUnread_ || hidden;
    }
    void AudioInterrupted(bool interrupted) {
        audioInterrupted_ = interrupted;
        awayUnread_ = awayUnread_ || interrupted;
    }
    void Motion(Vector3 userAcceleration, Vector3 acceleration, bool present);

    // Hands the engine, in the order they happened, the presses stamped at or before `frameStartMs` (a frame
    // delivers what happened before it began; a later one waits for the next frame), each with its own time
    // on the engine's clock, and all text and keys. Sets the screen's size and safe area first.
    void Deliver(Engine& engine, double frameStartMs);
    // The same for a run on a fixed step, whose clock is not the page's: every press so far, stamped as the
    // frame takes it, as the headless backend stamps a queued tap.
    void DeliverAll(Engine& engine);

    // The size of the drawing buffer in device pixels.
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double pixelRatio() const { return pixelRatio_; }

    // A call, as a page sees one: it cannot be seen, or its sound was taken away, now or at any moment since
    // the last time this was asked. A hidden page gets no animation frames, so the guard that asks in a frame
    // would otherwise only ever see a page that is back.
    bool TakeCallLike() {
        const bool away = hidden_ || audioInterrupted_ || awayUnread_;
        awayUnread_ = false;
        return away;
    }

    bool motionPresent() const { return motionPresent_; }
    Vector3 userAcceleration() const { return userAcceleration_; }
    Vector3 acceleration() const { return acceleration_; }

  private:
    Page();
    void Hand(Engine& engine, double untilMs, bool ownTimes);
    struct Press {
        bool down;
        Vector2 point;  // screen pixels, origin lower left
        double timeMs;
    };
    double startMs_;
    std::vector<Press> presses_;
    long long inputsSeen_ = 0;
    std::vector<std::string> texts_;
    std::vector<KeyCode> keys_;
    int pixelWidth_ = 390, pixelHeight_ = 844;
    double pixelRatio_ = 1;
    Rect safeArea_{0, 0, 390, 844};
    bool sized_ = false;
    bool hidden_ = false;
    bool audioInterrupted_ = false;
    bool awayUnread_ = false;  // hidden or interrupted since TakeCallLike last asked
    bool motionPresent_ = false;
    Vector3 userAcceleration_{}, acceleration_{};
};

}  // namespace fishtap::web

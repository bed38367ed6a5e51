#include "platform/web/Page.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/Screen.h"

namespace fishtap::web {

Page& Page::Get() {
    static Page page;
    return page;
}

double Page::NowMs() { return emscripten_get_now(); }

Page::Page() : startMs_(NowMs()) {
    presses_.reserve(64);
    texts_.reserve(16);
}

void Page::Pointer(bool down, float cssX, float cssY, double timeStampMs) {
    // CSS pixels to drawing-buffer pixels, y turned upwards as touches are given to the app.
    const float x = static_cast<float>(cssX * pixelRatio_);
    const float y = static_cast<float>(pixelHeight_) - static_cast<float>(cssY * pixelRatio_);
    presses_.push_back({down, {x, y}, timeStampMs});
    ++inputsSeen_;
}

void Page::Resize(int cssWidth, int cssHeight, double pixelRatio, float insetTop, float insetRight,
                  float insetBottom, float insetLeft) {
    pixelRatio_ = pixelRatio > 0 ? pixelRatio : 1;
    pixelWidth_ = std::max(1, static_cast<int>(std::lround(cssWidth * pixelRatio_)));
    pixelHeight_ = std::max(1, static_cast<int>(std::lround(cssHeight * pixelRatio_)));
    const float r = static_cast<float>(pixelRatio_);
    safeArea_ = {insetLeft * r, insetBottom * r,
                 static_cast<float>(pixelWidth_) - (insetLeft + insetRight) * r,
                 static_cast<float>(pixelHeight_) - (insetTop + insetBottom) * r};
    sized_ = true;
}

void Page::Motion(Vector3 userAcceleration, Vector3 acceleration, bool present) {
    motionPresent_ = present;
    userAcceleration_ = userAcceleration;
    acceleration_ = acceleration;
}

void Page::Deliver(Engine& engine, double frameStartMs) { Hand(engine, frameStartMs, true); }

void Page::DeliverAll(Engine& engine) { Hand(engine, std::numeric_limits<double>::infinity(), false); }

void Page::Hand(Engine& engine, double untilMs, bool ownTimes) {
    if (sized_ && (Screen::width() != pixelWidth_ || Screen::height() != pixelHeight_ ||
                   Screen::safeArea().x != safeArea_.x || Screen::safeArea().width != safeArea_.width ||
                   Screen::safeArea().y != safeArea_.y || Screen::safeArea().height != safeArea_.height)) {
        Screen::SetSize(pixelWidth_, pixelHeight_);
        Screen::SetSafeArea(safeArea_);
    }
    size_t due = 0;
    while (due < presses_.size() && presses_[due].timeMs <= untilMs) {
        const Press& p = presses_[due];
        const double time = ownTimes ? EngineTime(p.timeMs) : engine.realtime();
        if (p.down)
            engine.QueuePointerDown(p.point.x, p.point.y, time);
        else
            engine.QueuePointerUp(p.point.x, p.point.y, time);
        ++due;
    }
    presses_.erase(presses_.begin(), presses_.begin() + static_cast<long>(due));
    for (std::string& text : texts_) engine.QueueTextInput(std::move(text));
    texts_.clear();
    for (KeyCode key : keys_) engine.QueueKey(key);
    keys_.clear();
}

}  // namespace fishtap::web

// What the page's script reports. Kinds of key: 0 Return, 1 Escape, 2 Backspace.
extern "C" {
EMSCRIPTEN_KEEPALIVE void fishtap_pointer(int down, float x, float y, double timeStampMs) {
    fishtap::web::Page::Get().Pointer(down != 0, x, y, timeStampMs);
}
EMSCRIPTEN_KEEPALIVE void fishtap_text(const char* utf8) { fishtap::web::Page::Get().Text(utf8); }
EMSCRIPTEN_KEEPALIVE void fishtap_key(int key) {
    if (key >= 0 && key <= 2) fishtap::web::Page::Get().Key(static_cast<fishtap::KeyCode>(key));
}
EMSCRIPTEN_KEEPALIVE void fishtap_resize(int cssWidth, int cssHeight, double ratio, float top, float right,
                                         float bottom, float left) {
    fishtap::web::Page::Get().Resize(cssWidth, cssHeight, ratio, top, right, bottom, left);
}
EMSCRIPTEN_KEEPALIVE void fishtap_visibility(int hidden) {
    fishtap::web::Page::Get().Visibility(hidden != 0);
}
EMSCRIPTEN_KEEPALIVE void fishtap_audio_interrupted(int interrupted) {
    fishtap::web::Page::Get().AudioInterrupted(interrupted != 0);
}
EMSCRIPTEN_KEEPALIVE void fishtap_motion(int present, float ux, float uy, float uz, float ax, float ay,
                                         float az) {
    fishtap::web::Page::Get().Motion({ux, uy, uz}, {ax, ay, az}, present != 0);
}
}

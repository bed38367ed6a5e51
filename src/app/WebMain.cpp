// The app in a web page: the page's script (src/platform/web/page/page.js) starts a run with the options its
// address gives, then calls fishtap_frame from each animation-frame callback. The run is the simulation's, a
// frame at a time, on the page's backend: its clock, its touches, its canvas, its sound, its motion readings,
// the data server that served the page, and the page's own storage as the persistent data folder.
#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/Simulation.h"
#include "platform/runtime/Engine.h"
#include "platform/services/Audio.h"
#include "platform/services/BackgroundSync.h"
#include "platform/services/Browser.h"
#include "platform/services/Motion.h"
#include "platform/services/PhoneAudio.h"
#include "platform/ui/InputField.h"
#include "platform/web/CanvasRenderer.h"
#include "platform/web/Page.h"
#include "platform/web/PageAudio.h"
#include "platform/web/PageSensors.h"

namespace fishtap {
namespace {

EM_JS(void, request_tap, (float x, float y), { Module.requestTap(x, y); });
EM_JS(void, request_type, (const char* text), { Module.requestType(UTF8ToString(text)); });
EM_JS(void, request_key, (int key), { Module.requestKey(key); });
EM_JS(void, persist_files, (), { Module.persist(); });
EM_JS(void, open_guide, (const char* url), { Module.openGuide(UTF8ToString(url)); });

// Frames on the page's clock (or, with a fixed step, 1/fps each), the person's or the simulated child's
// touches through the page's events, and a painted canvas after every frame.
class PageDriver : public RunDriver {
  public:
    PageDriver(bool childPlays, double fixedFps, std::shared_ptr<web::PageAudio> audio)
        : childPlays_(childPlays), fixedFps_(fixedFps), audio_(std::move(audio)) {}

    void Begin(SteppedEngine& engine) override {
        engine.platformName = "Web";
        drawnScene_ = engine.activeSceneIndex();
        // The engine's real time is the page's clock from one frame before the first frame starts, so a
        // press's event.timeStamp and a frame's animation-frame time read on the engine's clock as they are.
        if (fixedFps_ <= 0) web::Page::Get().SetClockOrigin(web::Page::NowMs() - 1000.0 / 60);
    }
    bool childPlays() const override { return childPlays_; }
    std::shared_ptr<MotionSensors> Sensors(uint64_t) override { return std::make_shared<web::PageMotion>(); }
    // The page's own moments of being away stand for the phone's calls.
    std::shared_ptr<PhoneBridge> Phone(std::shared_ptr<ScriptedPhoneAudio>) override {
        return std::make_shared<web::PageAudioMode>();
    }
    // The page does not yet tell the app which kind of pointer pressed.
    std::string InputKind() const override { return childPlays_ ? "simulated" : "unknown"; }
    // A CSS pixel is a 96th of an inch: the page's pixel ratio gives the nominal density.
    std::optional<float> PixelDensity() const override {
        return static_cast<float>(96.0 * web::Page::Get().pixelRatio());
    }

    // The simulated child's press: the page presses its canvas there (or lets a test harness do it with real
    // touch events), and the press comes back as the page's own events.
    void Tap(SteppedEngine& engine, Vector2 point) override {
        const double ratio = web::Page::Get().pixelRatio();
        const float height = static_cast<float>(web::Page::Get().pixelHeight());
        request_tap(static_cast<float>(point.x / ratio), static_cast<float>((height - point.y) / ratio));
        awaited_ += 2;
        (void)engine;
    }

    // The simulated examiner's typing and keys go through the page's hidden input as a keyboard's would (a
    // test harness may type them with an input method's composition).
    void Type(SteppedEngine&, const std::string& text) override {
        if (text.empty()) return;
        request_type(text.c_str());
        awaited_ += 1;
    }
    void Key(SteppedEngine&, KeyCode key) override {
        request_key(static_cast<int>(key));
        awaited_ += 1;
    }

    // With a fixed step, a frame waits for the presses, texts and keys asked for, so it delivers what the
    // headless run delivers in the same frame.
    bool ready() const { return fixedFps_ <= 0 || web::Page::Get().inputsSeen() >= awaited_; }

    void SetFrameStart(double pageMs) { frameStartMs_ = pageMs; }
    bool fixed() const { return fixedFps_ > 0; }
    void Repaint() { renderer_.Draw(); }
    void SetPainting(bool painting) { painting_ = painting; }
    // The wall time the engine's steps took, all frames together (ms).
    double logicMs() const { return logicMs_; }

    // Whether a frame waits for the presses asked for before it; RunDeferred runs it once they are in.
    bool deferred() const { return deferred_; }
    void RunDeferred(SteppedEngine& engine) {
        deferred_ = false;
        RunFrame(engine);
    }

    void Frame(SteppedEngine& engine) override {
        if (!ready()) {
            deferred_ = true;
            return;
        }
        RunFrame(engine);
    }

  private:
    void RunFrame(SteppedEngine& engine) {
        web::Page& page = web::Page::Get();
        double stepStart = 0;
        if (fixedFps_ > 0) {
            page.DeliverAll(engine);
            stepStart = web::Page::NowMs();
            engine.RunFrames(1, fixedFps_);
        } else {
            // A frame starts at its animation-frame time; the presses it takes happened before that.
            const double dt = std::max(0.0, page.EngineTime(frameStartMs_) - engine.realtime());
            page.Deliver(engine, frameStartMs_);
            stepStart = web::Page::NowMs();
            engine.Step(dt, dt);
        }
        logicMs_ += web::Page::NowMs() - stepStart;
        if (audio_) audio_->Sync();
        // A scene loaded at the end of this step has not started: the screen keeps the last frame until its
        // first frame is done, as on the desktop.
        if (engine.activeSceneIndex() != drawnScene_) {
            drawnScene_ = engine.activeSceneIndex();
            return;
        }
        if (!painting_) return;
        renderer_.Draw();
        // The picture is handed to the browser when the painter ends; the page's compositor shows it at its
        // next refresh, which no script sees.
        if (fixedFps_ <= 0) engine.NotePresented(page.EngineTime(web::Page::NowMs()));
    }

    bool childPlays_;
    bool deferred_ = false;
    bool painting_ = true;
    double fixedFps_;
    std::shared_ptr<web::PageAudio> audio_;
    web::CanvasRenderer renderer_;
    long long awaited_ = 0;
    double frameStartMs_ = 0;
    double logicMs_ = 0;
    int drawnScene_ = -1;
};

struct PageRun {
    std::shared_ptr<web::PageAudio> audio;
    std::optional<PageDriver> driver;
    std::optional<Simulation> run;
    bool going = false;
    double persistedAt = 0;
    long long holdAt = 0;  // with a fixed step, no frame after this one until it is cleared (0)
    std::string outcome;
};

PageRun& Current() {
    static PageRun run;
    return run;
}

}  // namespace
}  // namespace fishtap

using fishtap::Current;

extern "C" {

// Starts the run; options as JSON: {"base": origin, "seed": "N", "child": bool, "fps": "N"}. 0 when it runs.
EMSCRIPTEN_KEEPALIVE int fishtap_start(const char* json) {
    using namespace fishtap;
    PageRun& page = Current();
    nlohmann::json options = nlohmann::json::parse(json, nullptr, false);
    if (!options.is_object()) return 2;
    SimulationOptions run;
    run.levelsPath = "/assets/levels.json";
    run.dataDir = "/data";
    run.settingsPath = "/config/deployment.json";
    run.baseUrl = options.value("base", std::string());
    try {
        run.seed = std::stoull(options.value("seed", std::string("1")));
    } catch (const std::exception&) {
        page.outcome = "seed: expected a whole number";
        return 2;
    }
    const bool child = options.value("child", false);
    if (child) run.childPath = "/config/child.json";
    double fps = 0;
    try {
        fps = std::stod(options.value("fps", std::string("0")));
    } catch (const std::exception&) {
        fps = 0;
    }
    if (fps > 0) run.fps = fps;
    if (!child) run.maxSeconds = 1e9;  // a person takes the time they take
    // Each completed row's flush reaches the browser's storage one sync round later.
    BackgroundSync::SetRoundTimer([](std::chrono::milliseconds delay, std::function<void()> round) {
        auto* call = new std::function<void()>(std::move(round));
        emscripten_set_timeout(
            [](void* data) {
                auto* round = static_cast<std::function<void()>*>(data);
                (*round)();
                delete round;
                persist_files();
            },
            static_cast<double>(delay.count()), call);
    });
    page.audio = std::make_shared<web::PageAudio>();
    SetAudioOutput(page.audio);
    Browser::SetOpener([](const std::string& url) { open_guide(url.c_str()); });
    page.driver.emplace(child, fps, page.audio);
    run.driver = &*page.driver;
    page.run.emplace(run);
    if (int code = page.run->Start()) {
        page.outcome = "the run could not start (exit " + std::to_string(code) + ")";
        return code;
    }
    page.going = true;
    return 0;
}

// One animation frame at the page's time `timeMs`: the number of the engine's last frame, 0 once the run has
// ended. With a fixed step, frames run back to back for a few milliseconds (the frame loop of a browser runs
// at the display's rate).
EMSCRIPTEN_KEEPALIVE int fishtap_frame(double timeMs) {
    using namespace fishtap;
    PageRun& page = Current();
    if (!page.going) return 0;
    page.driver->SetFrameStart(timeMs);
    const double until = web::Page::NowMs() + 8;
    do {
        SteppedEngine& engine = *page.run->engine();
        // A held frame is painted again, so pictures that were still loading when it ran show.
        if (page.driver->fixed() && page.holdAt > 0 && engine.frameCount() >= page.holdAt) {
            page.driver->Repaint();
            break;
        }
        // On the way to a held frame nothing is painted: only that frame is looked at.
        page.driver->SetPainting(!(page.driver->fixed() && engine.frameCount() + 1 < page.holdAt));
        if (page.driver->deferred()) {
            if (!page.driver->ready()) break;
            page.driver->RunDeferred(engine);
        }
        // What the frames wrote reaches the browser's storage within a fifth of a second.
        if (web::Page::NowMs() - page.persistedAt > 200) {
            page.persistedAt = web::Page::NowMs();
            persist_files();
        }
        if (!page.run->Step()) {
            page.going = false;
            const int code = page.run->Finish();
            page.outcome = "exit " + std::to_string(code);
            std::cout.flush();
            persist_files();
            return 0;
        }
    } while (page.driver->fixed() && web::Page::NowMs() < until);
    return static_cast<int>(std::max<long long>(1, page.run->engine()->frameCount()));
}

// With a fixed step, holds the run after frame `frame` until it is called with 0: the canvas keeps showing
// that frame, for a screenshot taken at a frame of the run as the desktop's --screenshot-at takes one at a
// time.
EMSCRIPTEN_KEEPALIVE void fishtap_hold_at(double frame) { Current().holdAt = static_cast<long long>(frame); }

// The page's time (performance.now(), ms) at which the engine's real-time clock reads zero: what turns the
// times of the run's own files (timing.csv) back into the page's.
EMSCRIPTEN_KEEPALIVE double fishtap_clock_origin() { return fishtap::web::Page::Get().startMs(); }

// Whether the app has a text box focused (the page then focuses its hidden input, for the keyboard).
EMSCRIPTEN_KEEPALIVE int fishtap_typing() {
    using namespace fishtap;
    Engine* engine = Engine::Current();
    if (!engine) return 0;
    for (InputField* field : engine->FindObjectsOfType<InputField>())
        if (field->isFocused()) return 1;
    return 0;
}

// Whether the app keeps the screen from sleeping.
EMSCRIPTEN_KEEPALIVE int fishtap_keep_awake() {
    fishtap::Engine* engine = fishtap::Engine::Current();
    return engine && engine->sleepTimeout < 0 ? 1 : 0;
}

// The page is about to close: asks the app to quit, as a phone's back control does; 0 when it refused (the
// quit guard logs the refusal), and the page then asks the person whether to leave.
EMSCRIPTEN_KEEPALIVE int fishtap_quit_requested() {
    fishtap::Engine* engine = fishtap::Engine::Current();
    if (!engine || !Current().going) return 1;
    return engine->Quit() ? 1 : 0;
}

// The page is being hidden or closed: what waits for the disk is written now and handed to the browser's
// storage.
EMSCRIPTEN_KEEPALIVE void fishtap_flush() {
    fishtap::BackgroundSync::Shared().Flush(fishtap::BackgroundSync::kExitFlush);
    fishtap::persist_files();
}

// The wall time the engine's steps have taken so far, all frames together (ms), drawing left out: the
// per-frame logic that the benchmark holds against the native build's.
EMSCRIPTEN_KEEPALIVE double fishtap_logic_ms() { return Current().driver ? Current().driver->logicMs() : 0; }

EMSCRIPTEN_KEEPALIVE const char* fishtap_outcome() { return Current().outcome.c_str(); }

int main() { return 0; }
}

#include "app/Play.h"

#include <SDL.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "app/AssetLocator.h"
#include "app/GameScene.h"
#include "app/SceneKit.h"
#include "core/NumberFormat.h"
#include "platform/headless/SteppedEngine.h"
#include "platform/sdl/MixerAudio.h"
#include "platform/sdl/SdlMotion.h"
#include "platform/sdl/Window.h"
#include "platform/services/Audio.h"
#include "platform/services/Browser.h"
#include "platform/services/Files.h"

namespace fishtap {
namespace {

// One frame of the frame log: when it began (wall clock, ms since the epoch), the process's processor time
// until then (all threads, ms), how long it took to the next one (ms), whether it was drawn, what showed, the
// share of the screen it redrew (per cent) and the loads it did itself (a picture, label or clip made for
// its first use instead of ahead of it).
struct FrameRecord {
    double wallMs, cpuMs, frameMs;
    bool drawn;
    PlayPhase phase;
    double redrawn;
    int loads;
};

double NowMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Screenshot {
    double at;  // < 0: the last frame of the run ("end:FILE")
    std::string spec;
    std::string file;
    bool taken = false;
};

class WindowDriver : public RunDriver {
  public:
    WindowDriver(const PlayOptions& options, sdl::Window& window, sdl::MixerAudio* audio,
                 std::vector<Screenshot> shots)
        : options_(options), window_(window), audio_(audio), shots_(std::move(shots)) {}

    void Begin(SteppedEngine& engine) override {
        engine.platformName = "Desktop";
        drawnScene_ = engine.activeSceneIndex();
        // The engine's real time is the monotonic clock's, from one frame before the first frame starts;
        // the window stamps events on it.
        origin_ = Monotonic() - 1.0 / 60;
        last_ = origin_;
        if (options_.fixedFps <= 0) window_.SetClockOrigin(origin_);
    }

    bool childPlays() const override { return options_.simulatedChild; }

    std::shared_ptr<MotionSensors> Sensors(uint64_t) override { return std::make_shared<sdl::SdlMotion>(); }
    // The simulated child presses through the window's own event queue, as a mouse would.
    std::string InputKind() const override {
        return options_.simulatedChild ? "simulated (" + window_.InputKind() + ")" : window_.InputKind();
    }
    std::optional<float> PixelDensity() const override { return window_.PixelDensity(); }

    void Tap(SteppedEngine&, Vector2 point) override { window_.InjectTap(point, SDL_GetTicks()); }
    void Type(SteppedEngine&, const std::string& text) override { window_.InjectText(text); }
    void Key(SteppedEngine&, KeyCode key) override { window_.InjectKey(key); }

    void Frame(SteppedEngine& engine) override {
        // What sounded until this frame is mixed before the frame starts or stops anything, so that a sound
        // begins in a recording at the time of the frame that started it.
        double start = 0;
        if (options_.fixedFps > 0) {
            // Every pending event is for this frame: the simulated child put it there just before.
            window_.PumpEvents(engine);
            start = Monotonic();
            if (audio_) audio_->RecordUntil(engine.realtime() + 1.0 / options_.fixedFps);
            engine.RunFrames(1, options_.fixedFps);
        } else {
            // The frame starts when its poll is done, so every event it delivers happened before its start.
            window_.PumpEvents(engine);
            start = Monotonic();
            double dt = (start - origin_) - engine.realtime();
            if (audio_) audio_->RecordUntil(engine.realtime() + dt);
            engine.Step(dt, dt);
        }
        if (options_.frameTimes && engine.frameCount() > 1) options_.frameTimes->push_back(start - last_);
        last_ = start;
        if (audio_) audio_->Sync();
        // A scene loaded at the end of this step has not started: it would show for a frame what its
        // components' first frame hides (the play area before the game, the touch regions' counts, the
        // templates of the flying pictures). The screen keeps the last frame until that first frame is done.
        if (engine.activeSceneIndex() != drawnScene_) {
            drawnScene_ = engine.activeSceneIndex();
            return;
        }
        // A frame that shows what the screen shows already is neither drawn nor presented; the logic above
        // still ran at the display's rate. A screenshot due draws it anyway, since it reads the drawn pixels.
        bool shotDue = false;
        for (const Screenshot& s : shots_)
            if (!s.taken && s.at >= 0 && engine.realtime() + 1e-9 >= s.at) shotDue = true;
        bool drawn = true;
        if (shotDue)
            window_.Draw();
        else
            drawn = window_.DrawIfChanged();
        for (Screenshot& s : shots_)
            if (!s.taken && s.at >= 0 && engine.realtime() + 1e-9 >= s.at) Take(s);
        if (drawn) {
            window_.Present();
            ++presented_;
            if (options_.fixedFps <= 0) engine.NotePresented(Monotonic() - origin_);
        }
        if (!options_.frameLog.empty()) {
            if (!log_.empty()) log_.back().frameMs = (start - logLast_) * 1000;
            logLast_ = start;
            const int loads = window_.loadsInFrame() + (audio_ ? audio_->decodedInFrame() : 0);
            log_.push_back({NowMs(CLOCK_REALTIME), NowMs(CLOCK_PROCESS_CPUTIME_ID), 0, drawn, Phase(engine),
                            drawn ? 100 * window_.redrawnShare() : 0, loads - loads_});
            loads_ = loads;
        }
        // The loop keeps to the display's rate itself: where vsync works the present has waited already,
        // where it does not (no display, a driver that ignores it) this wait does. A fixed step runs flat
        // out.
        // It sleeps to a moment before the frame is due and waits the rest out, which a sleep alone would
        // overshoot.
        if (options_.fixedFps <= 0) {
            double next = start + 1.0 / window_.refreshRate();
            double now = Monotonic();
            if (next > now + 0.0005)
                std::this_thread::sleep_for(std::chrono::duration<double>(next - now - 0.0003));
            while (Monotonic() < next) {
            }
        }
    }

    // The last frame, drawn again as it stands, for the shots of the run's end; a shot timed past it is
    // said, since its file is not written.
    void End(SteppedEngine& engine) override {
        window_.Draw();
        for (Screenshot& s : shots_)
            if (s.at < 0) Take(s);
        window_.Present();
        for (const Screenshot& s : shots_)
            if (!s.taken)
                std::cerr << "fishtap: warning: --screenshot-at " << s.spec << " is past the run's end (at "
                          << FormatFloat(static_cast<float>(engine.realtime())) << " s); " << s.file
                          << " was not written\n";
    }

    const std::vector<FrameRecord>& log() const { return log_; }

  private:
    void Take(Screenshot& s) {
        s.taken = true;
        if (auto error = window_.WritePng(s.file))
            std::cerr << "fishtap: screenshot " << s.file << ": " << *error << "\n";
    }

    const PlayOptions& options_;
    sdl::Window& window_;
    sdl::MixerAudio* audio_;
    std::vector<Screenshot> shots_;
    static double Monotonic() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    double origin_ = 0;
    double last_ = 0;
    int drawnScene_ = -1;
    int presented_ = 0;
    std::vector<FrameRecord> log_;
    double logLast_ = 0;  // the start of the frame logged last
    int loads_ = 0;       // loads done in frames until the frame logged last
    PlayPhase phase_ = PlayPhase::SignUp;

    // Looked up only for the frame log: a few searches by name a frame.
    PlayPhase Phase(SteppedEngine& engine) {
        if (engine.activeSceneIndex() == 0) return phase_ = PlayPhase::SignUp;
        if (engine.Find(scene::kEndPanel) || engine.Find(scene::kUploadPanel))
            return phase_ = PlayPhase::Upload;
        if (engine.Find(scene::kTutorialPanel)) return phase_ = PlayPhase::Tutorials;
        if (engine.Find(scene::kBubble)) return phase_ = PlayPhase::Trials;
        // Between two trials or two pages the phase goes on; the game scene begins with the story.
        if (phase_ == PlayPhase::SignUp) phase_ = PlayPhase::Story;
        return phase_;
    }
};

void WriteFrameLog(const std::string& path, const std::vector<FrameRecord>& log) {
    std::ofstream out(path);
    out << "wall_ms cpu_ms frame_ms drawn phase redrawn_pct loads\n";
    char line[160];
    for (const FrameRecord& r : log) {
        std::snprintf(line, sizeof line, "%.3f %.3f %.3f %d %s %.1f %d\n", r.wallMs, r.cpuMs, r.frameMs,
                      r.drawn ? 1 : 0, PhaseName(r.phase), r.redrawn, r.loads);
        out << line;
    }
    if (!out) std::cerr << "fishtap: --frame-log " << path << ": cannot be written\n";
}

// What keeps the stimuli from being shown and heard: one line per picture or sound that does not load.
std::vector<std::string> StimulusProblems(sdl::Window& window, sdl::MixerAudio* audio,
                                          const std::string& assetDir) {
    std::vector<std::string> problems;
    for (const SpritePtr& picture : StimulusPictures())
        if (auto why = window.PictureProblem(picture->name, picture->file))
            problems.push_back("picture " + picture->file + " " + *why);
    // Without even the dummy sound driver nothing can be played anyway; the files must still be there.
    for (const AudioClipPtr& clip : StimulusSounds()) {
        std::optional<std::string> why;
        if (audio)
            why = audio->ClipProblem(*clip);
        else if (!FileExists(PathCombine(assetDir, clip->file)))
            why = "is missing";
        if (why) problems.push_back("sound " + clip->file + " " + *why);
    }
    return problems;
}

// The refusal on the screen, in the examiner's language and with the files named: until the window is closed,
// or for one frame when a simulated child plays (then each screenshot asked for shows it).
void ShowRefusal(sdl::Window& window, const std::string& assetDir, const std::vector<std::string>& problems,
                 const PlayOptions& options) {
    SteppedEngine engine;
    GameObject& canvas = kit::ScreenLayer(engine);
    // A plain colour: the pictures the screen would use may be the ones that are missing.
    canvas.AddComponent<Image>()->color = {0.05f, 0.12f, 0.2f, 1};
    kit::AddLabel(engine, "Refusal", &canvas, {0, 360}, {960, 400},
                  "تصویرها و صداهای آزمون بار نشدند؛ آزمون شروع نشد.", 54);
    std::string details = "The test's pictures and sounds cannot be loaded from " + assetDir + ":";
    for (const std::string& p : problems) details += "\n" + p;
    details += "\nNo test was started. Close this window.";
    auto text = kit::AddLabel(engine, "Details", &canvas, {0, -200}, {980, 900}, details, 30);
    text->font = "NotoSans-Regular.ttf";
    text->rightToLeft = false;
    text->persianDigits = false;  // English, in a face without Persian digits ("first 12 bytes")
    bool first = true;
    do {
        window.PumpEvents(engine);
        engine.RunFrames(1);
        window.Draw();
        for (const std::string& shot : first ? options.screenshots : std::vector<std::string>{}) {
            const std::string file = shot.substr(shot.find(':') + 1);
            if (auto error = window.WritePng(file))
                std::cerr << "fishtap: screenshot " << file << ": " << *error << "\n";
        }
        first = false;
        window.Present();
        if (options.simulatedChild) return;
        SDL_Delay(50);
    } while (!engine.quitting());
}

// The window's large blocks (pictures rasterised ahead, the software renderer's textures, the story's
// decoded pictures and sound) come and go by the megabyte. The C library maps a large block of its own and
// gives it back when it is freed, but once one is freed it raises that limit to the block's size, so that
// the next ones go into the heap, which cannot give back what lies below its top: the story's buffers stayed
// for the rest of the run (about 25 MB of peak memory). A fixed limit keeps them apart, and what the heap
// has free beyond a megabyte goes back.
void KeepLargeBlocksApart() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

}  // namespace

const char* PhaseName(PlayPhase phase) {
    switch (phase) {
        case PlayPhase::SignUp:
            return "signup";
        case PlayPhase::Story:
            return "story";
        case PlayPhase::Tutorials:
            return "tutorials";
        case PlayPhase::Trials:
            return "trials";
        case PlayPhase::Upload:
            return "upload";
    }
    return "";
}

int RunPlay(const PlayOptions& options) {
    KeepLargeBlocksApart();
    std::vector<Screenshot> shots;
    for (const std::string& text : options.screenshots) {
        auto colon = text.find(':');
        char* end = nullptr;
        const bool atEnd = text.rfind("end:", 0) == 0;
        double at = atEnd ? -1 : colon == std::string::npos ? -1 : std::strtod(text.c_str(), &end);
        if (colon == std::string::npos || (!atEnd && (end != text.c_str() + colon || !(at >= 0))) ||
            colon + 1 == text.size()) {
            std::cerr << "fishtap: --screenshot-at " << text
                      << ": expected SECONDS:FILE or end:FILE, for example 12.5:tutorial.png\n";
            return 2;
        }
        shots.push_back({at, text, text.substr(colon + 1)});
    }
    // The pictures and sounds come with the level asset: from the folder it is found in, wherever the program
    // was started, unless --assets names one.
    std::string assetDir = options.assetDir;
    if (assetDir.empty()) {
        AssetLookup lookup = FindAsset("levels.json", DefaultAssetDirectories());
        if (!lookup.path) {
            std::cerr << "fishtap: " << lookup.Problem("assets folder (with levels.json)")
                      << "; give one with --assets DIR\n";
            return 2;
        }
        assetDir = ParentDirectory(*lookup.path);
    }
    sdl::WindowOptions windowOptions;
    windowOptions.width = options.width;
    windowOptions.height = options.height;
    windowOptions.fullscreen = options.fullscreen;
    windowOptions.vsync = options.fixedFps <= 0;
    windowOptions.assetDir = assetDir;
    // The sign-up page shows at once, its pictures a few frames later as they are made.
    windowOptions.streamFirstPictures = true;
    std::optional<sdl::Window> window;
    try {
        window.emplace(windowOptions);
    } catch (const std::exception& e) {
        std::cerr << "fishtap: " << e.what() << "\n";
        return 2;
    }
    std::cerr << "fishtap: window " << options.width << "x" << options.height << ", renderer "
              << window->rendererName() << (window->hasVsync() ? ", vsync" : ", paced by the loop")
              << ", pictures and sounds from " << assetDir << "\n";
    std::shared_ptr<sdl::MixerAudio> audio;
    try {
        audio = std::make_shared<sdl::MixerAudio>(assetDir, options.recordAudio);
    } catch (const std::exception& e) {
        if (!options.recordAudio.empty()) {
            std::cerr << "fishtap: --record-audio " << options.recordAudio << ": " << e.what() << "\n";
            return 2;
        }
        std::cerr << "fishtap: " << e.what() << "; the test runs without sound\n";
    }
    if (std::vector<std::string> problems = StimulusProblems(*window, audio.get(), assetDir);
        !problems.empty()) {
        SetAudioOutput(nullptr);
        std::cerr << "fishtap: the test's stimuli cannot be loaded from " << assetDir << ":\n";
        for (const std::string& p : problems) std::cerr << "  " << p << "\n";
        std::cerr << "fishtap: no test was started (give the assets folder with --assets DIR)\n";
        ShowRefusal(*window, assetDir, problems, options);
        return 2;
    }
    SetAudioOutput(audio);
    // The guide page opens in the desktop's browser: SDL starts it directly, with the address as its
    // argument.
    Browser::SetOpener([](const std::string& url) {
        if (SDL_OpenURL(url.c_str()) != 0)
            std::cerr << "fishtap: cannot open " << url << ": " << SDL_GetError() << "\n";
    });
    WindowDriver driver(options, *window, audio.get(), std::move(shots));
    SimulationOptions run = options.run;
    run.driver = &driver;
    if (options.fixedFps > 0) run.fps = options.fixedFps;
    if (!options.simulatedChild && !options.maxTimeGiven) run.maxSeconds = 1e9;
    // The window's loop: a frame of the run per turn, each drawn and presented by the driver.
    int code = 0;
    {
        Simulation simulation(run);
        code = simulation.Start();
        if (code == 0) {
            while (simulation.Step()) {
            }
            code = simulation.Finish();
        }
    }
    SetAudioOutput(nullptr);
    Browser::SetOpener(nullptr);
    if (options.inputDelays)
        options.inputDelays->assign(window->deliveryDelays().begin(), window->deliveryDelays().end());
    if (!options.frameLog.empty()) WriteFrameLog(options.frameLog, driver.log());
    // The window goes first: a video still showing (a run that ends during the story) lets go of its sound
    // while the mixer is open.
    window.reset();
    return code;
}

}  // namespace fishtap

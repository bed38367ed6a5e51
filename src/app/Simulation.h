#pragma once
// The headless main job: build the sign-up scene and the game scene, let a simulated examiner sign the child
// up and a simulated child play a whole run on the headless clock, save (and, with a data server, upload) the
// results, and print a summary.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/GameScene.h"
#include "app/SettingsPage.h"
#include "app/SignUpScene.h"
#include "app/SimulatedChild.h"
#include "app/SimulatedExaminer.h"
#include "net/DeploymentSettings.h"
#include "platform/headless/ScriptedPhoneAudio.h"
#include "platform/headless/SteppedEngine.h"
#include "platform/runtime/Engine.h"
#include "platform/runtime/Math.h"

namespace fishtap {

class MotionSensors;
class CSVBuilder;
class RandomButtonGenerator;

// What runs the frames of a run. The default steps the headless clock and lets the simulated child press
// straight into the engine's input; the desktop window puts itself here (its own clocks, its events,
// drawing).
class RunDriver {
  public:
    virtual ~RunDriver() = default;
    // Once the scene is up, before the first frame.
    virtual void Begin(SteppedEngine&) {}
    // One frame: input, one engine step, and whatever the backend shows.
    virtual void Frame(SteppedEngine& engine);
    // Once the game's loop has ended (the run over, stuck or closed), before the results are reported.
    virtual void End(SteppedEngine&) {}
    // Whether the simulated child plays (else a person does, and the run goes on until the app quits).
    virtual bool childPlays() const { return true; }
    // The simulated child's press at a canvas point, pressed and released in the next frame.
    virtual void Tap(SteppedEngine& engine, Vector2 point);
    // The simulated examiner's typing and keys, delivered in the next frame.
    virtual void Type(SteppedEngine& engine, const std::string& text);
    virtual void Key(SteppedEngine& engine, KeyCode key);
    // The motion sensors of the run (made for each run's engine).
    virtual std::shared_ptr<MotionSensors> Sensors(uint64_t seed);
    // The phone's audio mode that the call guard reads from start-up on: the scripted phone, which rings as
    // the run's calls say, or the backend's own.
    virtual std::shared_ptr<PhoneBridge> Phone(std::shared_ptr<ScriptedPhoneAudio> scripted) {
        return scripted;
    }
    // For the run's record: what the presses came from ("touch", "mouse", ...; headless: "simulated"), asked
    // when the examiner saves, and the screen's density in dots per inch where the backend tells it.
    virtual std::string InputKind() const { return "simulated"; }
    virtual std::optional<float> PixelDensity() const { return std::nullopt; }
};

struct SimulationOptions {
    std::string levelsPath;  // empty: the default asset (see app/AssetLocator.h)
    std::string dataDir = "var/data";
    double fps = 60.0;
    uint64_t seed = 1;
    std::string childPath;           // empty: the built-in model
    std::string answersPath;         // the examiner's sign-up answers (JSON); empty: the built-in ones
    std::string baseUrl;             // empty: the deployment settings' data server
    bool upload = true;              // false: no registration, no upload; both tables are still saved
    bool goOnWithoutServer = false;  // the examiner goes on without the server once a registration try failed
    std::vector<std::string> calls;  // "AT:DURATION", seconds of real time after the game scene started
    std::string settingsPath = "config/deployment.json";
    bool progress = false;           // level and trial on standard error while running
    double maxSeconds = 4 * 3600.0;  // simulated time (of the sign-up, then of the game) after which the run
                                     // counts as stuck
    bool debugLog = false;           // the on-screen debug log shown (its lines are printed either way)
    RunDriver* driver = nullptr;     // null: the headless clock
};

// One run, a frame at a time, so that whatever drives the frames can own the loop (a browser cannot block):
//
//   Simulation run(options);
//   if (int code = run.Start()) return code;  // reads the inputs, builds the scenes; 2 for bad input
//   while (run.Step()) {}                     // one frame of the sign-up or of the game per call
//   return run.Finish();                      // prints the summary, gives the exit code
//
// Step runs exactly one frame through the driver while the run goes on and returns false once it has ended
// (the export finished, the time limit passed, or the app quit).
class Simulation {
  public:
    explicit Simulation(SimulationOptions options);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    int Start();
    bool Step();
    // The process exit code: 0 when the run ended (and the export finished), 1 when it could not end within
    // maxSeconds, 3 when the trial table's rows do not match the trials presented and expected, 4 when a
    // result table could not be written. Start gives 2 for bad input or a data folder that cannot hold a
    // file.
    int Finish();

    SteppedEngine* engine() { return engine_ ? &*engine_ : nullptr; }

  private:
    enum class Phase { NotStarted, SignUp, Game, Ended };
    struct Call {
        double at, duration;
    };
    static constexpr int kSignUpScene = 0, kGameScene = 1;

    int LoadInputs();
    int BuildRun();
    void SignUpFrame();
    void EndSignUp();
    void GameFrame();
    void EndGame(bool finished);
    bool ExportEnded() const;

    SimulationOptions options_;
    ChildModel model_;
    std::vector<Call> calls_;
    std::optional<DeploymentSettings> settings_;
    SignUpSceneOptions signUpOptions_;
    GameSceneOptions sceneOptions_;
    ExaminerAnswers answers_;

    std::optional<SteppedEngine> engine_;
    RunDriver headless_;
    RunDriver* driver_ = nullptr;
    std::shared_ptr<ScriptedPhoneAudio> phone_;
    std::optional<SettingsPageExaminer> settingsExaminer_;
    bool settingsSet_ = true;
    std::optional<SimulatedChild> child_;
    std::optional<SimulatedExaminer> examiner_;

    Phase phase_ = Phase::NotStarted;
    double gameStart_ = 0, gameStartGameTime_ = 0;
    CSVBuilder* csv_ = nullptr;
    RandomButtonGenerator* scheduler_ = nullptr;
    std::chrono::steady_clock::time_point lastProgress_;
    bool summarise_ = false;
    int exitCode_ = 0;
};

// A whole run on the driver's loop: Start, Step until the end, Finish.
int RunSimulation(const SimulationOptions& options);

}  // namespace fishtap

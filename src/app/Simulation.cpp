#include "app/Simulation.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <tuple>

#include "app/AssetLocator.h"
#include "app/GameScene.h"
#include "app/LevelAsset.h"
#include "app/NetworkClient.h"
#include "app/OutboxCommand.h"
#include "app/Report.h"
#include "app/SettingsPage.h"
#include "app/SignUpScene.h"
#include "app/SimulatedChild.h"
#include "app/SimulatedExaminer.h"
#include "common/Sha256.h"
#include "core/NumberFormat.h"
#include "core/ScreenDebug.h"
#include "export/OutboxRecovery.h"
#include "export/RunArchive.h"
#include "game/scheduler/RandomButtonGenerator.h"
#include "game/scoring/ReactionManager.h"
#include "game/table/CSVBuilder.h"
#include "net/Backend.h"
#include "net/DeploymentSettings.h"
#include "net/UserCreator.h"
#include "platform/headless/ScriptedPhoneAudio.h"
#include "platform/headless/SteppedEngine.h"
#include "platform/runtime/Log.h"
#include "platform/services/Files.h"
#include "platform/services/Motion.h"
#include "platform/services/PhoneAudio.h"
#include "protection/CallInterruptionGuard.h"
#include "protection/SessionGuard.h"

namespace fishtap {
namespace {

bool Active(const Ref<GameObject>& o) { return o && o->activeInHierarchy(); }

// Why a run that reached its time limit did not end, as the examiner would see it.
std::string StuckReason(const RandomButtonGenerator* scheduler, const CSVBuilder* csv, bool saveAtEnd,
                        bool pressedSave) {
    if (CallInterruptionGuard::Paused) return "a phone call still holds the test (the call overlay is up)";
    if (!scheduler) return "the game scene is gone";
    if (!scheduler->GameIsPlaying()) return "the game never started";
    if (scheduler->TutorialPanelShowing()) return "the tutorial panel is still up";
    if (!Active(scheduler->endPanel) && !(csv && Active(csv->panel))) {
        int levels = scheduler->levelsData ? static_cast<int>(scheduler->levelsData->levels.size()) : 0;
        return "the run is still in level " + std::to_string(std::min(scheduler->currentLevel + 1, levels)) +
               " of " + std::to_string(levels) + " after " + std::to_string(scheduler->trialsPresented) +
               " of " + std::to_string(scheduler->ExpectedTrials()) + " trials";
    }
    if (saveAtEnd && (!pressedSave || !(csv && Active(csv->panel))))
        return "the end panel is up and the results were never saved";
    return "saving and sending the results did not finish";
}

}  // namespace

void RunDriver::Frame(SteppedEngine& engine) { engine.RunFrames(1); }
void RunDriver::Tap(SteppedEngine& engine, Vector2 point) { engine.QueueTap(point.x, point.y); }
void RunDriver::Type(SteppedEngine& engine, const std::string& text) { engine.QueueTextInput(text); }
void RunDriver::Key(SteppedEngine& engine, KeyCode key) { engine.QueueKey(key); }
std::shared_ptr<MotionSensors> RunDriver::Sensors(uint64_t seed) {
    // A device held by a child: still, with a seeded tremor.
    return std::make_shared<ScriptedMotion>(seed ^ 0x6d6f74696f6eULL);
}

Simulation::Simulation(SimulationOptions options) : options_(std::move(options)) {}
Simulation::~Simulation() = default;

int Simulation::LoadInputs() {
    std::string levelsPath = options_.levelsPath;
    if (levelsPath.empty()) {
        AssetLookup lookup = FindAsset("levels.json", DefaultAssetDirectories());
        if (!lookup.path) {
            std::cerr << "fishtap: " << lookup.Problem("level asset") << "; give one with --levels FILE\n";
            return 2;
        }
        levelsPath = *lookup.path;
    }
    LevelAssetResult asset = LoadLevelAsset(levelsPath);
    for (const auto& w : asset.warnings) std::cerr << "warning: " << w << "\n";
    if (!asset.ok()) {
        for (const auto& e : asset.errors) std::cerr << "error: " << e << "\n";
        std::cerr << "fishtap: the level asset " << levelsPath << " is broken; no run was started\n";
        return 2;
    }
    sceneOptions_.levels = std::make_shared<LevelsData>(std::move(*asset.levels));
    // The run's record names the exact asset it was played with.
    try {
        sceneOptions_.levelAssetSha256 = Sha256Hex(ReadAllBytes(levelsPath));
    } catch (const std::exception& e) {
        std::cerr << "fishtap: warning: the level asset's digest was not taken: " << e.what() << "\n";
    }

    if (!options_.childPath.empty()) {
        std::string text;
        try {
            text = ReadAllText(options_.childPath);
        } catch (const std::exception& e) {
            std::cerr << "fishtap: --child: " << e.what() << "\n";
            return 2;
        }
        if (auto error = ChildModel::FromJson(text, model_)) {
            std::cerr << "fishtap: --child " << options_.childPath << ": " << *error << "\n";
            return 2;
        }
    }

    // Under 20 frames a second a frame is longer than a twentieth of a second: the motion windows hold fewer
    // samples than the device's 25, and display and reaction times are measured in steps that coarse.
    if (options_.fps < 20)
        std::cerr << "fishtap: warning: --fps " << FormatFloat(static_cast<float>(options_.fps))
                  << " is under 20: a frame lasts " << FormatFloat(static_cast<float>(1000 / options_.fps))
                  << " ms, so times are measured that coarsely and the motion table holds fewer than 25 "
                     "samples a window\n";

    for (const std::string& text : options_.calls) {
        auto colon = text.find(':');
        char* end = nullptr;
        Call c{-1, -1};
        if (colon != std::string::npos) {
            c.at = std::strtod(text.c_str(), &end);
            bool atOk = end == text.c_str() + colon;
            c.duration = std::strtod(text.c_str() + colon + 1, &end);
            if (!atOk || *end != '\0' || colon + 1 == text.size()) c.at = -1;
        }
        if (!(c.at >= 0 && c.duration > 0 && c.at < 1e6 && c.duration < 1e6)) {
            std::cerr << "fishtap: --call " << text
                      << ": expected AT:DURATION in seconds, for example 95:20 (a call 95 s into the game, "
                         "lasting 20 s)\n";
            return 2;
        }
        calls_.push_back(c);
    }

    settings_ = LoadSettingsForCommand(options_.settingsPath, options_.baseUrl);
    if (!settings_) return 2;

    signUpOptions_.form = settings_->signUpForm == "list" ? SignUpForm::List : SignUpForm::Widgets;
    signUpOptions_.sendAnswers = options_.upload;
    signUpOptions_.debugging = options_.debugLog;
    std::string text = ExaminerAnswers::DefaultJson(signUpOptions_.form);
    if (!options_.answersPath.empty()) {
        try {
            text = ReadAllText(options_.answersPath);
        } catch (const std::exception& e) {
            std::cerr << "fishtap: --answers: " << e.what() << "\n";
            return 2;
        }
    }
    if (auto error = ExaminerAnswers::FromJson(text, signUpOptions_.form, answers_)) {
        std::cerr << "fishtap: --answers " << options_.answersPath << ": " << *error << "\n";
        return 2;
    }

    try {
        EnsureDirectory(options_.dataDir);
    } catch (const std::exception& e) {
        std::cerr << "fishtap: --data-dir: " << e.what() << "\n";
        return 2;
    }
    // A folder that cannot hold the results would lose the whole run, and the child's time with it.
    try {
        CheckCanHoldFiles(options_.dataDir);
    } catch (const std::exception& e) {
        std::cerr << "fishtap: the data folder " << options_.dataDir << " cannot hold the results ("
                  << e.what() << "); no test was started\n";
        return 2;
    }
    return 0;
}

int Simulation::BuildRun() {
    SetPersistentDataPath(options_.dataDir);
    engine_.emplace();
    SteppedEngine& engine = *engine_;
    engine.fps = options_.fps;
    driver_ = options_.driver ? options_.driver : &headless_;
    SetMotionSensors(driver_->Sensors(options_.seed));
    sceneOptions_.sendResults = options_.upload;
    sceneOptions_.debugging = options_.debugLog;
    sceneOptions_.guideUrl = settings_->GuideUrl();
    sceneOptions_.pixelDensity = driver_->PixelDensity();
    sceneOptions_.inputKind = [driver = driver_] { return driver->InputKind(); };
    if (!settings_->settingsPage.empty()) {
        SettingsPageChoice choice;
        if (auto problem = SettingsPageChoice::FromJson(settings_->settingsPage, choice)) {
            std::cerr << "error: " << options_.settingsPath << ": " << *problem << "\n";
            return 2;
        }
        settingsExaminer_.emplace(engine, std::move(choice));
    }
    settingsSet_ = !settingsExaminer_;
    Backend::Configure(*settings_);
    engine.SetHttp(MakeNetworkHttpClient(settings_->caFile));
    phone_ = std::make_shared<ScriptedPhoneAudio>();
    SetPhoneBridge(driver_->Phone(phone_));
    engine.RegisterScene(kSignUpScene, "signup", [this](Engine& e) { BuildSignUpScene(e, signUpOptions_); });
    engine.RegisterScene(kGameScene, "game", [this](Engine& e) { BuildGameScene(e, sceneOptions_); });
    engine.LoadScene(kSignUpScene);
    // The guards come up once the first scene has loaded.
    CallInterruptionGuard::Bootstrap();
    SessionGuard::Bootstrap();
    MirrorScreenDebug();

    // What an earlier run could not deliver goes first, through the same uploader; so do the tables of a run
    // that ended before its save step, which only its autosaves hold.
    KeepInterruptedRun();
    if (options_.upload && OutboxWaiting()) SendOutbox(engine);

    auto tap = [this](Vector2 point) { driver_->Tap(*engine_, point); };
    child_.emplace(engine, model_, options_.seed);
    child_->callOver = [this] { return phone_->ModeAt(engine_->realtime()) == 0; };
    child_->tap = tap;
    child_->examinerBusy = [this] { return !settingsSet_; };
    if (settingsExaminer_) settingsExaminer_->tap = tap;
    driver_->Begin(engine);

    // The examiner reads the instructions and fills in the form; its submission registers the test user and
    // the game scene follows once the form's upload has answered. The child is there already (a call may
    // come).
    examiner_.emplace(engine, std::move(answers_));
    examiner_->goesOnWithoutServer = options_.goOnWithoutServer;
    examiner_->tap = tap;
    examiner_->type = [this](const std::string& text) { driver_->Type(*engine_, text); };
    examiner_->key = [this](KeyCode key) { driver_->Key(*engine_, key); };
    return 0;
}

int Simulation::Start() {
    if (int code = LoadInputs()) return code;
    if (int code = BuildRun()) return code;
    phase_ = Phase::SignUp;
    return 0;
}

bool Simulation::Step() {
    switch (phase_) {
        case Phase::SignUp:
            SignUpFrame();
            return true;
        case Phase::Game:
            GameFrame();
            return true;
        default:
            return false;
    }
}

void Simulation::SignUpFrame() {
    SteppedEngine& engine = *engine_;
    if (engine.activeSceneIndex() != kSignUpScene || engine.gameTime() >= options_.maxSeconds ||
        engine.quitting()) {
        EndSignUp();
        return;
    }
    if (driver_->childPlays()) {
        examiner_->BeforeFrame();
        child_->BeforeFrame();
    }
    driver_->Frame(engine);
}

void Simulation::EndSignUp() {
    SteppedEngine& engine = *engine_;
    if (engine.activeSceneIndex() == kSignUpScene) {
        if (engine.quitting())
            std::cerr << "fishtap: the window was closed before the sign-up form was sent\n";
        else
            std::cerr << "fishtap: the sign-up form was not done within " << options_.maxSeconds
                      << " simulated seconds"
                      << (examiner_->problem().empty() ? std::string() : ": " + examiner_->problem()) << "\n";
        exitCode_ = 1;
        phase_ = Phase::Ended;
        return;
    }
    MirrorScreenDebug();  // the game scene's own log
    // Calls are timed from the start of the game: how long signing up took depends on the data server.
    gameStart_ = engine.realtime();
    gameStartGameTime_ = engine.gameTime();
    for (const Call& c : calls_) phone_->Call(gameStart_ + c.at, c.duration);
    csv_ = CSVBuilder::Instance();
    scheduler_ = RandomButtonGenerator::Instance();
    lastProgress_ = std::chrono::steady_clock::now();
    phase_ = Phase::Game;
    GameFrame();
}

bool Simulation::ExportEnded() const {
    return Active(csv_->completed) || Active(csv_->failed) || Active(csv_->saved);
}

void Simulation::GameFrame() {
    SteppedEngine& engine = *engine_;
    if (engine.gameTime() - gameStartGameTime_ >= options_.maxSeconds || engine.quitting()) {
        EndGame(false);
        return;
    }
    if (driver_->childPlays()) {
        // The examiner sets the settings page before starting the game.
        if (!settingsSet_) settingsSet_ = settingsExaminer_->Step();
        child_->BeforeFrame();
    }
    driver_->Frame(engine);
    scheduler_ = RandomButtonGenerator::Existing();
    if (!scheduler_) {
        EndGame(false);
        return;
    }
    // A person plays until the app quits.
    bool done = !driver_->childPlays() ? false
                : model_.saveAtEnd     ? child_->pressedSave() && ExportEnded()
                                       : Active(scheduler_->endPanel);
    if (done) {
        EndGame(true);
        return;
    }
    if (options_.progress) {
        auto now = std::chrono::steady_clock::now();
        if (now - lastProgress_ > std::chrono::milliseconds(250)) {
            lastProgress_ = now;
            int levels = scheduler_->levelsData ? static_cast<int>(scheduler_->levelsData->levels.size()) : 0;
            std::fprintf(stderr, "\rlevel %d/%d, trial %d/%d   ",
                         std::min(scheduler_->currentLevel + 1, levels), levels, scheduler_->trialsPresented,
                         scheduler_->ExpectedTrials());
            std::fflush(stderr);
        }
    }
}

void Simulation::EndGame(bool finished) {
    phase_ = Phase::Ended;
    SteppedEngine& engine = *engine_;
    if (options_.progress) std::fprintf(stderr, "\r%60s\r", "");
    driver_->End(engine);
    // A call timed after the game's end never rang: the run has no interrupted trial the command asked for.
    const double gameLength = engine.realtime() - gameStart_;
    for (size_t k = 0; k < calls_.size(); ++k)
        if (calls_[k].at >= gameLength)
            std::cerr << "fishtap: warning: --call " << options_.calls[k]
                      << " is past the run's end (the game ended "
                      << FormatFloat(static_cast<float>(gameLength))
                      << " s after it started); it never rang\n";
    if (!finished && !driver_->childPlays() && engine.quitting()) {
        std::cerr << "fishtap: the window was closed\n";
        exitCode_ = 0;
        summarise_ = scheduler_ != nullptr;
        return;
    }
    if (!finished) {
        const std::string limit = "the run did not end within " +
                                  FormatFloat(static_cast<float>(options_.maxSeconds)) + " simulated seconds";
        std::cerr << "fishtap: " << limit << ": "
                  << StuckReason(scheduler_, csv_, model_.saveAtEnd, child_->pressedSave()) << "\n";
        // What the run has is kept all the same, under the final names and in the run's own folder.
        for (const auto& [name, text] :
             {std::pair{"export.txt", &csv_->allData}, {"gyro.txt", &csv_->gyroDataString}}) {
            std::string path = PathCombine(options_.dataDir, name);
            try {
                WriteAllText(path, *text);
                std::cerr << "fishtap: saved what the run has in " << path << "\n";
            } catch (const std::exception& e) {
                std::cerr << "fishtap: " << path << ": " << e.what() << "\n";
            }
        }
        csv_->KeepStoppedRun(limit + ", not sent");
        if (!csv_->runStart.empty() && DirectoryExists(RunArchive::Folder(csv_->runStart)))
            std::cerr << "fishtap: run folder: " << RunArchive::Folder(csv_->runStart) << "\n";
        exitCode_ = 1;
        return;
    }
    summarise_ = true;
}

int Simulation::Finish() {
    if (phase_ != Phase::Ended) return exitCode_;
    if (!summarise_) return exitCode_;
    SteppedEngine& engine = *engine_;
    // The scores of the run as the examiner reads them with `fishtap report`.
    std::cout << RunReportText(csv_->allData, csv_->gyroDataString, TrainingLevels(*sceneOptions_.levels));
    std::cout << "trial table autosave: " << PathCombine(options_.dataDir, "export_autosave.txt") << "\n";
    std::cout << "motion table autosave: " << PathCombine(options_.dataDir, "gyro_autosave.txt") << "\n";
    // A table is named as written only when its file was read back holding it.
    bool lostTable = false;
    if (model_.saveAtEnd) {
        bool uploaded = Active(csv_->completed);
        for (const auto& [title, name, state] : {std::tuple{"trial table", "export.txt", csv_->trialFile},
                                                 std::tuple{"motion table", "gyro.txt", csv_->motionFile}}) {
            if (state == CSVBuilder::FileState::Written) {
                std::cout << title << ": " << PathCombine(options_.dataDir, name) << "\n";
            } else if (state == CSVBuilder::FileState::Failed) {
                std::cout << title << ": NOT WRITTEN (" << csv_->saveFailure << ")\n";
                lostTable = true;
            }
        }
        if (DirectoryExists(RunArchive::Folder(csv_->runStart)))
            std::cout << "run folder: " << RunArchive::Folder(csv_->runStart) << "\n";
        if (!options_.upload) {
            std::cout << "upload: not sent (--no-upload)\n";
        } else {
            const UserCreator* users = UserCreator::Existing();
            std::cout << "upload: " << (uploaded ? "completed" : "failed") << " (" << Backend::BaseUrl()
                      << ", user " << (users ? users->userid.value_or("none") : std::string("none")) << ")\n";
        }
    }
    std::cout << "simulated time: " << FormatFloat(static_cast<float>(engine.realtime())) << " s, the game "
              << FormatFloat(static_cast<float>(engine.realtime() - gameStart_)) << " s\n";
    // Every presented trial must have its row, and the run must have presented what its levels define.
    int rows = csv_->RowsWritten(), presented = scheduler_->trialsPresented,
        expected = scheduler_->ExpectedTrials();
    if (rows != presented || rows != expected) {
        std::cerr << "fishtap: the trial table does not match the run: " << rows << " rows, " << presented
                  << " trials presented, " << expected << " expected\n";
        return 3;
    }
    if (lostTable) {
        std::cerr << "fishtap: a result table could not be written to " << options_.dataDir << "\n";
        return 4;
    }
    return 0;
}

int RunSimulation(const SimulationOptions& options) {
    Simulation run(options);
    if (int code = run.Start()) return code;
    while (run.Step()) {
    }
    return run.Finish();
}

}  // namespace fishtap

// The export chain on the real game scene: save → upload "export" → motion table → upload "gyro" → (where the
// deployment sends them) the timing audit "timing" and the run's record "run" → result view, with quitting
// refused until the tables have arrived, whatever the outcome. The data server is scripted on
// virtual time here; the real one is in e2e_server_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/GameScene.h"
#include "core/ScreenDebug.h"
#include "export/Outbox.h"
#include "export/OutboxRecovery.h"
#include "export/OutboxRun.h"
#include "game/scheduler/RandomButtonGenerator.h"
#include "game/scoring/SettingsManager.h"
#include "game/table/CSVBuilder.h"
#include "net/Backend.h"
#include "net/DeploymentSettings.h"
#include "net/FileUploader.h"
#include "net/UserCreator.h"
#include "platform/headless/ScriptedHttpClient.h"
#include "platform/headless/SteppedEngine.h"
#include "platform/runtime/Log.h"
#include "platform/services/Files.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"
#include "protection/SessionGuard.h"
#include "results/Tables.h"
#include "scratch_dir.h"

using namespace fishtap;
namespace fs = std::filesystem;

namespace {

struct ExportChainTest : ::testing::Test {
    SteppedEngine engine;
    fs::path dir;
    LogSink previous;
    ScriptedHttpClient* http = nullptr;
    std::vector<std::string> uploads;  // file names, in the order they reached the server
    long uploadStatus = 201;
    std::map<std::string, long> statusOf;   // by file name, over uploadStatus
    std::map<std::string, double> delayOf;  // by file name, over the 0.2 s every answer takes

    void SetUp() override {
        previous = SetLogSink([](LogLevel, std::string_view) {});
        dir = fishtap::testing::ScratchDir("fishtap-chain");
        SetPersistentDataPath(dir.string());
        Backend::Configure(DeploymentSettings{});
        auto client = std::make_unique<ScriptedHttpClient>([this] { return engine.realtime(); },
                                                           [this](const WebRequest& request) {
                                                               ScriptedResponse r;
                                                               r.delay = 0.2;
                                                               if (request.url() == Backend::UsersUrl())
                                                                   return r.status = 201, r;
                                                               r.status = uploadStatus;
                                                               for (const FormPart& part : request.form())
                                                                   if (part.name == "fileName") {
                                                                       uploads.push_back(part.data);
                                                                       if (statusOf.count(part.data))
                                                                           r.status = statusOf[part.data];
                                                                       if (delayOf.count(part.data))
                                                                           r.delay = delayOf[part.data];
                                                                   }
                                                               return r;
                                                           });
        http = client.get();
        engine.SetHttp(std::move(client));
        auto data = std::make_shared<LevelsData>();
        Level l;
        l.states = {StateData{true, false, false, false}, StateData{false, false, true, false}};
        l.timeBetweenStimulus = l.otherTime = 1.0f;
        l.visualTimer = l.audioTimer = 0.5f;
        data->levels = {l};
        GameSceneOptions o;
        o.levels = data;
        o.withVideo = false;
        o.firstTutorialDelay = 0;
        o.endClipLength = 1.0f;
        o.levelAssetSha256 = std::string(64, 'a');
        o.inputKind = [] { return std::string("touch"); };
        o.pixelDensity = 401.5f;
        engine.RegisterScene(0, "game", [o](Engine& e) { BuildGameScene(e, o); });
        engine.LoadScene(0);
        engine.RunFrames(1, 64);  // the scene has started before anything is pressed, as on a screen
        SessionGuard::Bootstrap();
        UserCreator::Instance()->CreateUser();
    }
    void TearDown() override {
        SetLogSink(previous);
        fs::remove_all(dir);
    }
    void Press(const char* name) {
        engine.Tap(*engine.Find(name));
        engine.RunFrames(1, 64);
    }
    bool Visible(const Ref<GameObject>& o) { return o && o->activeInHierarchy(); }
    void PlayToTheEnd() {
        Press(scene::kStartGameButton);
        Press(scene::kStartMission);
        ASSERT_TRUE(engine.RunUntil([&] { return engine.Find(scene::kEndPanel) != nullptr; }, 60));
        // Every row is one of the level's two trials, none a record of a bubble that was never armed.
        const auto rows = results::ParseTrialTable(CSVBuilder::Instance()->allData.str());
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) EXPECT_NE(row.modality, results::Modality::None);
    }
    std::string DebugText() { return ScreenDebug::Instance()->debug->text; }
};

TEST_F(ExportChainTest, QuitIsRefusedUntilBothTablesAreUploadedThenAllowed) {
    PlayToTheEnd();
    EXPECT_FALSE(engine.Quit());
    EXPECT_NE(DebugText().find("\nQuit blocked - test in progress"), std::string::npos);

    Press(scene::kSaveButton);
    engine.RunFrames(1, 64);  // the write is taken up on the next frame, then the wait view shows
    CSVBuilder* csv = CSVBuilder::Instance();
    EXPECT_TRUE(Visible(csv->wait));
    EXPECT_TRUE(Visible(csv->spinner));
    EXPECT_FALSE(engine.Find(scene::kEndPanel));
    EXPECT_FALSE(engine.Quit());  // still uploading

    ASSERT_TRUE(engine.RunUntil([&] { return Visible(csv->completed); }, 30));
    EXPECT_EQ(uploads, (std::vector<std::string>{"export", "gyro", "timing", "run"}));
    EXPECT_TRUE(Outbox::InDataDirectory().List().empty());
    EXPECT_FALSE(Visible(csv->wait));
    EXPECT_FALSE(Visible(csv->spinner));
    EXPECT_EQ(ReadAllText((dir / "export.txt").string()), csv->allData);
    EXPECT_TRUE(fs::exists(dir / "gyro.txt"));
    EXPECT_TRUE(SessionGuard::AllowQuit);
    EXPECT_TRUE(engine.Quit());
    EXPECT_TRUE(engine.quitting());
}

// A deployment whose data server takes the answers and the tables alone: the chain sends those two, as it
// always did, and the audit and the record stay on the device.
TEST_F(ExportChainTest, WithTheTimingAuditSwitchedOffOnlyTheTablesGo) {
    DeploymentSettings tablesOnly;
    tablesOnly.uploadTimingAudit = false;
    ASSERT_TRUE(Backend::Configure(tablesOnly));
    PlayToTheEnd();
    Press(scene::kSaveButton);
    CSVBuilder* csv = CSVBuilder::Instance();
    ASSERT_TRUE(engine.RunUntil([&] { return Visible(csv->completed); }, 30));
    engine.RunFor(2);
    EXPECT_EQ(uploads, (std::vector<std::string>{"export", "gyro"}));
    EXPECT_TRUE(Outbox::InDataDirectory().List().empty());
    EXPECT_TRUE(fs::exists(dir / "timing.csv"));
    EXPECT_TRUE(fs::exists(dir / "run.json"));
}

// "run.json" as the save writes it: what the run was played on and with, the settings page as the test began,
// and the run's own frames (here every one 1/64 s).
TEST_F(ExportChainTest, TheRunsRecordSaysWhatTheRunWasPlayedOnAndWith) {
    engine.fps = 64;
    SettingsManager::Instance()->useDiamondPrize = true;  // as the examiner set it before the start
    PlayToTheEnd();
    SettingsManager::Instance()->useCombo = false;  // after the test began: not what the run used
    const long long framesBeforeSave = engine.frameCount();
    Press(scene::kSaveButton);
    const auto run = nlohmann::ordered_json::parse(ReadAllText((dir / "run.json").string()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : run.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"program", "levelAssetSha256", "settingsPage", "deployment",
                                              "sendsResults", "backend", "screen", "refreshRateHz", "input",
                                              "audioOutputLatency", "frames", "startUtc", "endUtc"}));
    EXPECT_EQ(run["program"]["version"], "0.1.0");
    EXPECT_TRUE(std::regex_match(run["program"]["commit"].get<std::string>(),
                                 std::regex("[0-9a-f]{40}(-modified)?|unknown")))
        << run["program"];
    EXPECT_EQ(run["levelAssetSha256"], std::string(64, 'a'));
    EXPECT_EQ(run["settingsPage"]["useDiamondPrize"], true);
    EXPECT_EQ(run["settingsPage"]["useCombo"], true);
    EXPECT_EQ(run["settingsPage"].size(), 12u);  // the ten switches and the two display times
    EXPECT_EQ(run["deployment"], nlohmann::ordered_json::parse(R"({"baseUrl": "http://127.0.0.1:8470",
                "appId": "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12", "guideHost": "http://127.0.0.1:8470",
                "signUpForm": "widgets", "caFile": "", "registrationTimeout": 20.0, "retryDelaySeconds": 3.0,
                "uploadTimingAudit": true})"));
    EXPECT_EQ(run["sendsResults"], true);
    EXPECT_EQ(run["backend"], "Headless");
    EXPECT_EQ(run["screen"],
              nlohmann::ordered_json::parse(R"({"width": 1080, "height": 1920, "pixelDensity": 401.5})"));
    EXPECT_EQ(run["refreshRateHz"], 64.0);
    EXPECT_EQ(run["input"], "touch");
    EXPECT_EQ(run["audioOutputLatency"], 0.0);
    const auto& frames = run["frames"];
    EXPECT_GT(frames["count"].get<long long>(), 100);
    EXPECT_LT(frames["count"].get<long long>(), framesBeforeSave);  // not the frames before the test began
    EXPECT_EQ(frames["median"], 0.015625);
    EXPECT_EQ(frames["p99"], 0.015625);
    EXPECT_EQ(frames["worst"], 0.015625);
    EXPECT_EQ(frames["lateFrames"], 0);
    for (const char* time : {"startUtc", "endUtc"})
        EXPECT_TRUE(
            std::regex_match(run[time].get<std::string>(),
                             std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z")))
            << run[time];
    EXPECT_LE(run["startUtc"].get<std::string>(), run["endUtc"].get<std::string>());
}

TEST_F(ExportChainTest, ARefusedTrialTableEndsTheChainWithoutTheMotionTableAndAllowsQuitting) {
    uploadStatus = 404;
    PlayToTheEnd();
    Press(scene::kSaveButton);
    CSVBuilder* csv = CSVBuilder::Instance();
    ASSERT_TRUE(engine.RunUntil([&] { return Visible(csv->failed); }, 30));
    EXPECT_EQ(uploads, (std::vector<std::string>{"export"}));  // 404 is not retried
    EXPECT_NE(DebugText().find("\nUpload not retried - the server rejected the request itself"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "gyro.txt"));
    EXPECT_TRUE(fs::exists(dir / "export.txt"));
    EXPECT_TRUE(engine.Quit());

    // The run waits in the outbox, marked as refused, and sending it again sends nothing.
    Outbox outbox = Outbox::InDataDirectory();
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.List()[0].refused.value_or(""),
              "The server refused the export table for good (status 404); kept, not sent again.\n");
    Press(scene::kSendAgainButton);
    ASSERT_TRUE(engine.RunUntil([&] { return Visible(csv->failed); }, 30));
    EXPECT_EQ(uploads, (std::vector<std::string>{"export"}));
}

TEST_F(ExportChainTest, AFailedUploadKeepsTheRunInTheOutboxAndSendAgainDeliversIt) {
    uploadStatus = 503;
    FileUploader::Instance()->uploadAttempts = 1;
    PlayToTheEnd();
    Press(scene::kSaveButton);
    CSVBuilder* csv = CSVBuilder::Instance();
    ASSERT_TRUE(engine.RunUntil([&] { return Visible(csv->failed); }, 30));
    const std::string exportTable = ReadAllText((dir / "export.txt").string());
    Outbox outbox = Outbox::InDataDirectory();
    ASSERT_EQ(outbox.List().size(), 1u);
    const OutboxEntry entry = outbox.List()[0];
    EXPECT_EQ(entry.name, csv->runStart + "_" + *UserCreator::Instance()->userid);
    EXPECT_TRUE(entry.registered);
    EXPECT_FALSE(entry.refused);
    EXPECT_EQ(outbox.Read(entry, "export"), exportTable);
    EXPECT_EQ(outbox.Read(entry, "gyro"), csv->gyroDataString);  // never written as gyro.txt
    EXPECT_FALSE(fs::exists(dir / "gyro.txt"));
    // The timing audit and the run's record wait with the tables, as the device holds them.
    EXPECT_EQ(outbox.Read(entry, "timing"), ReadAllText((dir / "timing.csv").string()));
    EXPECT_EQ(outbox.Read(entry, "run"), ReadAllText((dir / "run.json").string()));

    uploadStatus = 201;
    Press(scene::kSendAgainButton);
    EXPECT_TRUE(Visible(csv->wait));
    ASSERT_TRUE(engine.RunUntil([&] { return Visible(csv->completed); }, 30));
    EXPECT_EQ(uploads, (std::vector<std::string>{"export", "export", "gyro", "timing", "run"}));
    EXPECT_TRUE(outbox.List().empty());
    EXPECT_EQ(ReadAllText((dir / "export.txt").string()), exportTable);
    EXPECT_FALSE(fs::exists(dir / "gyro.txt"));  // the device's files are left as they were
}

// The server does not take the trial table: the wait says so, attempt by attempt, inside the panel, and
// offers to go on without the server; a tap shows the failed outcome at once, with the run in the outbox, and
// sending it again later goes as ever.
TEST_F(ExportChainTest, WhileATableIsTriedAgainTheWaitSaysSoAndTheExaminerCanGoOn) {
    uploadStatus = 503;
    PlayToTheEnd();
    Press(scene::kSaveButton);
    CSVBuilder* csv = CSVBuilder::Instance();
    GameObject* goOn = csv->wait->FindChild(scene::kGoOnWithoutServer);
    ASSERT_TRUE(goOn);
    auto status = csv->wait->FindChild(scene::kUploadWaitStatus)->GetComponentRef<Text>();
    engine.RunFrames(1, 64);  // the table is written
    EXPECT_TRUE(Visible(csv->wait));
    EXPECT_EQ(status->text, "");
    EXPECT_FALSE(goOn->activeSelf());
    ASSERT_TRUE(engine.RunUntil([&] { return !status->text.empty(); }, 5));
    EXPECT_EQ(status->text, "سرور نتیجه‌ها را نگرفت (کد ۵۰۳)، تلاش ۲ از ۵");
    EXPECT_TRUE(goOn->activeInHierarchy());
    ASSERT_TRUE(engine.RunUntil([&] { return uploads.size() == 2; }, 5));
    engine.RunFrames(20, 64);
    EXPECT_EQ(status->text, "سرور نتیجه‌ها را نگرفت (کد ۵۰۳)، تلاش ۳ از ۵");

    Press(scene::kGoOnWithoutServer);
    engine.RunFrames(1, 64);
    EXPECT_TRUE(Visible(csv->failed));
    EXPECT_TRUE(SessionGuard::AllowQuit);
    engine.RunFor(20, 64);
    EXPECT_EQ(uploads.size(), 2u);  // no further attempt
    Outbox outbox = Outbox::InDataDirectory();
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "export"), ReadAllText((dir / "export.txt").string()));

    uploadStatus = 201;
    Press(scene::kSendAgainButton);
    ASSERT_TRUE(engine.RunUntil([&] { return Visible(csv->completed); }, 30));
    EXPECT_TRUE(outbox.List().empty());
}

// The run's sign-up answers wait in the outbox (their upload at sign-up failed): once both tables have
// arrived they go too, and the view says completed only when they have (here with the answers' upload
// answered 201, then 503); quitting is allowed as soon as the tables are there, since the answers are safe in
// the outbox.
struct AnswersWaitingTest : ExportChainTest, ::testing::WithParamInterface<long> {};

TEST_P(AnswersWaitingTest, TheyGoOnceTheTablesArrivedAndTheViewSaysHowThatWent) {
    const long answersStatus = GetParam();
    FileUploader::Instance()->uploadAttempts = 1;
    OutboxRun::Instance()->Open("A\n\n", std::string("سارا"), UserCreator::Instance()->userid, false);
    statusOf["SignUp"] = answersStatus;
    PlayToTheEnd();
    Press(scene::kSaveButton);
    CSVBuilder* csv = CSVBuilder::Instance();
    ASSERT_TRUE(engine.RunUntil([&] { return uploads.size() == 3; }, 30));
    EXPECT_TRUE(SessionGuard::AllowQuit);
    EXPECT_TRUE(Visible(csv->wait));
    ASSERT_TRUE(engine.RunUntil([&] { return Visible(csv->completed) || Visible(csv->failed); }, 30));
    // The answers go first, the timing audit and the record after them; a failure ends the sending there.
    EXPECT_EQ(uploads, answersStatus == 201
                           ? (std::vector<std::string>{"export", "gyro", "SignUp", "timing", "run"})
                           : (std::vector<std::string>{"export", "gyro", "SignUp"}));
    EXPECT_EQ(Visible(csv->completed), answersStatus == 201);
    const auto entries = Outbox::InDataDirectory().List();
    if (answersStatus == 201) {
        EXPECT_TRUE(entries.empty());
    } else {
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Tables(), (std::vector<std::string>{"SignUp", "timing", "run"}));
    }
}

INSTANTIATE_TEST_SUITE_P(AnswersUpload, AnswersWaitingTest, ::testing::Values(201L, 503L));

// How far the export got when the app was killed, and what the next start keeps of the run from its
// autosaves: everything before the save; only the motion table while its upload was under way, as it was
// uploaded (so that a second upload of one that did arrive is the same bytes), though the autosave has grown
// since; nothing once the tables arrived or a failed upload kept them in the outbox.
enum class KilledWhen { BeforeSaving, MotionTableUnderWay, AfterBothArrived, AfterTheMotionTableFailed };

struct KilledRunTest : ExportChainTest, ::testing::WithParamInterface<KilledWhen> {};

TEST_P(KilledRunTest, TheNextStartKeepsWhatHadNotArrivedOnce) {
    const KilledWhen when = GetParam();
    FileUploader::Instance()->uploadAttempts = 1;
    if (when == KilledWhen::AfterTheMotionTableFailed) statusOf["gyro"] = 503;
    PlayToTheEnd();
    CSVBuilder* csv = CSVBuilder::Instance();
    if (when != KilledWhen::BeforeSaving) {
        Press(scene::kSaveButton);
        if (when == KilledWhen::MotionTableUnderWay) {
            delayOf["gyro"] = 60;
            ASSERT_TRUE(engine.RunUntil([&] { return uploads.size() == 2; }, 30));
            engine.RunFor(3);  // windows close and the motion autosave grows past what is being uploaded
        } else
            ASSERT_TRUE(engine.RunUntil([&] { return Visible(csv->completed) || Visible(csv->failed); }, 30));
    }
    // What the disk holds when the app dies here.
    const std::string trialTable = ReadAllText((dir / "export_autosave.txt").string());
    const std::string motionTable = ReadAllText((dir / "gyro_autosave.txt").string());
    ASSERT_EQ(trialTable, csv->allData);
    const auto before = Outbox::InDataDirectory().List();

    const std::optional<std::string> kept = KeepInterruptedRun();
    EXPECT_FALSE(KeepInterruptedRun());  // never twice
    const auto entries = Outbox::InDataDirectory().List();
    switch (when) {
        case KilledWhen::BeforeSaving:
        case KilledWhen::MotionTableUnderWay: {
            ASSERT_TRUE(kept);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].runStart, csv->runStart);
            EXPECT_EQ(entries[0].userId, UserCreator::Instance()->userid);
            const bool both = when == KilledWhen::BeforeSaving;
            const std::vector<std::string> tables =
                both ? std::vector<std::string>{"export", "gyro"} : std::vector<std::string>{"gyro"};
            EXPECT_EQ(entries[0].Tables(), tables);
            if (both) {
                EXPECT_EQ(Outbox::InDataDirectory().Read(entries[0], "export"), trialTable);
            }
            if (both) {
                EXPECT_EQ(Outbox::InDataDirectory().Read(entries[0], "gyro"), motionTable);
            } else {
                const std::string uploaded = ReadAllText((dir / "gyro.txt").string());
                EXPECT_EQ(Outbox::InDataDirectory().Read(entries[0], "gyro"), uploaded);
                EXPECT_GT(motionTable.size(), uploaded.size());
                EXPECT_EQ(motionTable.rfind(uploaded, 0), 0u);
            }
            break;
        }
        case KilledWhen::AfterBothArrived:
        case KilledWhen::AfterTheMotionTableFailed:
            EXPECT_FALSE(kept);
            ASSERT_EQ(entries.size(), before.size());
            if (!entries.empty()) {  // as its failure kept it
                EXPECT_EQ(entries[0].Tables(), (std::vector<std::string>{"gyro", "timing", "run"}));
            }
            EXPECT_EQ(entries.size(), when == KilledWhen::AfterTheMotionTableFailed ? 1u : 0u);
            break;
    }
}

std::string KilledWhenName(const ::testing::TestParamInfo<KilledWhen>& info) {
    switch (info.param) {
        case KilledWhen::BeforeSaving:
            return "BeforeSaving";
        case KilledWhen::MotionTableUnderWay:
            return "MotionTableUnderWay";
        case KilledWhen::AfterBothArrived:
            return "AfterBothArrived";
        case KilledWhen::AfterTheMotionTableFailed:
            return "AfterTheMotionTableFailed";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Export, KilledRunTest,
                         ::testing::Values(KilledWhen::BeforeSaving, KilledWhen::MotionTableUnderWay,
                                           KilledWhen::AfterBothArrived,
                                           KilledWhen::AfterTheMotionTableFailed),
                         KilledWhenName);

TEST_F(ExportChainTest, TheRunsFirstAutosaveKeepsTheTablesOfTheRunBeforeThatWasKilled) {
    AutosaveOwner killed;
    killed.run = "20261223T080000Z-0a1b2c3d";
    killed.userId = "0b7e2f4c-9a61-4d3e-8c55-2f1a6b9d0e77";
    killed.registered = true;
    ClaimAutosaves(killed);
    const std::string trialTable =
        std::string(CSVBuilder::kHeader) +
        "\nTest  ,  Fish Visual  ,  1.6  ,  0.5  ,  Hit  ,  1  ,  0  ,  0  ,  0  ,  0  "
        ",  0  ,  0  ,  0  ,  0  ,  0  ,  0  ,  0";
    WriteAllText((dir / "export_autosave.txt").string(), trialTable);
    WriteAllText((dir / "gyro_autosave.txt").string(),
                 std::string(CSVBuilder::kGyroHeader) + "\n1  ,  1  ,  0  ,  0  ,  0  ,  0  ,  -1  ,  0");
    Press(scene::kStartGameButton);
    Press(scene::kStartMission);
    CSVBuilder* csv = CSVBuilder::Instance();
    ASSERT_TRUE(engine.RunUntil([&] { return !csv->gyroDataString.empty(); }, 30));
    const auto entries = Outbox::InDataDirectory().List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "20261223T080000Z-0a1b2c3d_0b7e2f4c-9a61-4d3e-8c55-2f1a6b9d0e77");
    EXPECT_EQ(Outbox::InDataDirectory().Read(entries[0], "export"), trialTable);
    // The autosaves are this run's now: the motion table's, and the trial table's from its first row on.
    EXPECT_EQ(ReadAllText((dir / "gyro_autosave.txt").string()), csv->gyroDataString);
    EXPECT_EQ(ReadAllText((dir / "export_autosave.txt").string()),
              csv->RowsWritten() > 0 ? csv->allData.str() : trialTable);
}

TEST_F(ExportChainTest, TheSendAgainControlIsNamedInWordsClearOfEverythingOnEveryScreenShape) {
    uploadStatus = 503;
    FileUploader::Instance()->uploadAttempts = 1;
    PlayToTheEnd();
    Press(scene::kSaveButton);
    ASSERT_TRUE(engine.RunUntil([&] { return Visible(CSVBuilder::Instance()->failed); }, 30));
    auto overlaps = [](const Rect& a, const Rect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    auto inside = [](const Rect& a, float w, float h) {
        return a.x >= 0 && a.y >= 0 && a.x + a.width <= w && a.y + a.height <= h;
    };
    auto inView = [](const GameObject* o) {
        for (; o; o = o->parent())
            if (o->name == scene::kUploadPanel) return true;
        return false;
    };
    // Phones and tablets, upright: 16:9, 4:3 and 19.5:9.
    for (auto [w, h] : std::vector<std::pair<float, float>>{{1080, 1920}, {1440, 1920}, {886, 1920}}) {
        SCOPED_TRACE(std::to_string(int(w)) + "x" + std::to_string(int(h)));
        std::vector<ui::LaidOutElement> drawn;
        for (const ui::LaidOutCanvas& canvas : ui::LayoutScreen(w, h))
            for (const ui::LaidOutElement& e : canvas.elements)
                if (e.graphic && e.graphic->color.a * e.alpha > 0) drawn.push_back(e);
        auto find = [&](const std::string& name) -> const ui::LaidOutElement* {
            for (const ui::LaidOutElement& e : drawn)
                if (e.object->name == name) return &e;
            return nullptr;
        };
        const ui::LaidOutElement* label = find("SendAgainLabel");
        const ui::LaidOutElement* button = find(scene::kSendAgainButton);
        ASSERT_TRUE(label && button);
        EXPECT_EQ(static_cast<Text*>(label->graphic)->text, "ارسال دوباره");
        EXPECT_TRUE(inside(label->pixels, w, h));
        EXPECT_TRUE(inside(button->pixels, w, h));
        for (const ui::LaidOutElement& e : drawn) {
            const std::string& name = e.object->name;
            if (!inView(e.object) || name == "SendAgainLabel" || name == scene::kUploadPanel) continue;
            EXPECT_FALSE(overlaps(e.pixels, label->pixels)) << name << " is drawn over the label";
        }
    }
}

}  // namespace

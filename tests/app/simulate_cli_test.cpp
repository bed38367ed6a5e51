// `fishtap simulate` as a program: its exit codes and messages, and a whole small run with files on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/AssetLocator.h"
#include "app/LevelAsset.h"
#include "process.h"
#include "scratch_dir.h"

using namespace fishtap::testing;
namespace fs = std::filesystem;

namespace {

const char* kTinyLevels = R"({
  "formatVersion": 1,
  "levels": [
    {"levelDescription": "Training", "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.0,
     "otherTime": 1.0, "isTraining": true, "states": "FV SV FV"},
    {"levelDescription": "Test", "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.0,
     "otherTime": 1.5, "useTutorial": true, "useTank": true, "states": "FV FA SA FV"}
  ]
})";

struct SimulateCliTest : ::testing::Test {
    fs::path dir;
    void SetUp() override { dir = fishtap::testing::ScratchDir("fishtap-cli"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    ProcessResult Simulate(std::vector<std::string> args) {
        std::vector<std::string> argv{FISHTAP_BINARY, "simulate"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, dir / "run");
    }
};

TEST_F(SimulateCliTest, BadArgumentsAndBrokenInputsGiveAClearMessageAndExitCodeTwo) {
    auto broken = Write("broken.json", R"({"formatVersion": 1, "levels": [{"visualTimer": "fast"}]})");
    auto badChild = Write("child.json", R"({"pTapFish": 2})");
    auto levels = Write("levels.json", kTinyLevels);
    auto badAnswers = Write("answers.json", R"({"Sex": "x"})");
    auto badPage = Write("page.json", R"({"settingsPage": {"useCombo": "yes"}})");
    struct Case {
        std::vector<std::string> args;
        std::string inStderr;
    };
    const Case cases[] = {
        {{"--levels", levels.string(), "--answers", badAnswers.string()}, R"(Sex: "x" is not an option)"},
        {{"--levels", levels.string(), "--answers", (dir / "none.json").string()}, "--answers"},
        {{"--fps", "0"}, "--fps"},
        {{"--max-time", "0"}, "--max-time: 0: expected a number of seconds above 0"},
        {{"--seed", "-1"}, "--seed: -1: expected a whole number from 0 to 18446744073709551615"},
        {{"--seed", "99999999999999999999"}, "expected a whole number"},
        {{"--levels", levels.string(), "--settings", (dir / "none.json").string()}, "none.json"},
        {{"--no-such-flag"}, "no-such-flag"},
        {{"--levels", (dir / "missing.json").string()}, "missing.json"},
        {{"--levels", broken.string()}, "levels[0].visualTimer"},
        {{"--levels", levels.string(), "--child", badChild.string()}, "pTapFish"},
        {{"--levels", levels.string(), "--data-dir", (broken / "sub").string()}, "--data-dir"},
        {{"--levels", levels.string(), "--call", "95"}, "expected AT:DURATION"},
        {{"--levels", levels.string(), "--call", "95:-3"}, "expected AT:DURATION"},
        {{"--levels", levels.string(), "--base-url", "ftp://example.org/x"}, "--base-url"},
        {{"--levels", levels.string(), "--no-upload", "--base-url", "http://127.0.0.1:9"}, "excludes"},
        {{"--levels", levels.string(), "--settings", badPage.string()},
         "settingsPage: useCombo must be true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        ProcessResult r = Simulate(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.inStderr), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "data" / "export.txt"));
    }
}

TEST_F(SimulateCliTest, TheExaminerFillsInTheFormTheDeploymentPicksFromTheAnswersFile) {
    auto levels = Write("levels.json", kTinyLevels);
    struct Case {
        std::string form;
        std::string answers;
        fs::path file;  // relative to the run's folder
        std::string text;
    };
    const Case cases[] = {
        {"widgets", R"({"Session": ["1403/09/01", "", "school"], "Name": "Ali", "Sex": "پسر"})",
         "data/SignUp.txt", "نام و نام خانوادگی کودک    Ali\n\nجنسیت    پسر\n\n"},
        {"list", R"({"time": "10:30", "firstLastName": "Ali"})", "data/signup/signup.txt",
         "Ali : نام و نام خانوادگی\n\n : جنسیت\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        fs::remove_all(dir / "data");
        auto settings = Write("deployment.json", R"({"signUpForm": ")" + c.form + R"("})");
        auto answers = Write("answers.json", c.answers);
        ProcessResult r =
            Simulate({"--levels", levels.string(), "--data-dir", (dir / "data").string(), "--answers",
                      answers.string(), "--settings", settings.string(), "--no-upload"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string file = Slurp(dir / c.file);
        EXPECT_EQ(file.rfind(c.text, 0), 0u) << file;
        if (c.form == "widgets") {
            EXPECT_NE(file.find("\n\nآزمون   1403/09/01  تاریخ      ساعت    school  مکان    \n\n"),
                      std::string::npos)
                << file;
        } else {
            EXPECT_NE(file.find("\n\n10:30 : ساعت آزمون\n\n"), std::string::npos) << file;
            EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 38);
        }
        // The run's folder keeps the answers as written, beside its tables, under the child's name.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nrun folder: ([^\n]+)\n"))) << r.out;
        const fs::path folder = std::string(m[1]);
        const std::string kept = c.form == "widgets" ? "SignUp.txt" : "signup.txt";
        EXPECT_EQ(Slurp(folder / kept), file);
        EXPECT_EQ(Slurp(folder / "export.txt"), Slurp(dir / "data" / "export.txt"));
        EXPECT_NE(Slurp(folder / "run.txt").find("; name Ali; "), std::string::npos)
            << Slurp(folder / "run.txt");
    }
}

TEST_F(SimulateCliTest, AWholeRunWritesBothTablesPrintsTheDebugLinesAndASummary) {
    auto levels = Write("levels.json", kTinyLevels);
    auto child = Write("child.json", R"({"pTapFish": 1, "pTapShark": 0, "pTapPicture": 0,
        "touchesPerTrial": 0, "earlyPresses": 0})");
    auto data = dir / "data";
    ProcessResult r = Simulate({"--levels", levels.string(), "--child", child.string(), "--data-dir",
                                data.string(), "--fps", "50", "--seed", "4", "--no-upload"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("warning: --"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("upload: not sent (--no-upload)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ApiUser"), std::string::npos);  // nobody was registered
    EXPECT_NE(r.out.find("Export rows=7 presented=7 expected=7\n"), std::string::npos) << r.out;
    // The scores table: the training level's line, and the run without it (FV FA SA FV, every fish caught).
    EXPECT_NE(r.out.find("\nTraining (training)            3     2          0            0             1"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nrun, without training          4     3          0            0             1"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("[info] End\n"), std::string::npos);
    std::string table = Slurp(data / "export.txt");
    EXPECT_EQ(table, Slurp(data / "export_autosave.txt"));
    EXPECT_EQ(table.rfind("Type,Mode,StartingTime,ReactionTime,Response,Trial,", 0), 0u);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 7);
    EXPECT_NE(table.back(), '\n');
    EXPECT_NE(table.find("\nTest  ,  Shark Auditory  ,  2  ,  "), std::string::npos);
    std::string motion = Slurp(data / "gyro.txt");
    EXPECT_EQ(motion, Slurp(data / "gyro_autosave.txt"));
    EXPECT_EQ(motion.rfind("Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z\n1  ,  1  ,  ", 0), 0u);

    // `fishtap report` reads the same files back: per level in play order, the run without training.
    ProcessResult report =
        RunProgram({FISHTAP_BINARY, "report", (data / "export.txt").string(),
                    (data / "gyro_autosave.txt").string(), "--json", "--levels", levels.string()},
                   dir / "report");
    ASSERT_EQ(report.exitCode, 0) << report.err;
    auto scores = nlohmann::json::parse(report.out);
    ASSERT_EQ(scores["levels"].size(), 2u);
    EXPECT_EQ(scores["levels"][0]["description"], "Training");
    EXPECT_EQ(scores["levels"][0]["training"], true);
    EXPECT_EQ(scores["levels"][1]["description"], "Test");
    EXPECT_EQ(scores["levels"][1]["hits"], 3);
    EXPECT_EQ(scores["levels"][1]["auditory"]["correctRejections"], 1);
    EXPECT_EQ(scores["run"]["trials"], 4);
    EXPECT_EQ(scores["run"]["omissionPercent"], 0.0);
    EXPECT_EQ(scores["run"]["visual"]["hits"], 2);
    EXPECT_GT(scores["run"]["hitRtMean"].get<double>(), 0.1);
    EXPECT_GT(scores["run"]["activity"]["samples"].get<int>(), 0);
    EXPECT_EQ(scores["run"]["activity"]["perSecond"].size(), scores["run"]["activity"]["windows"]);
    // The timing audit beside the table times the same hits: the table's mean is the scores' own, and the
    // headless clock's error stays inside a frame (1/50 s).
    const auto& timing = scores["timing"];
    EXPECT_EQ(timing["hits"], scores["run"]["hitRtCount"]);
    EXPECT_DOUBLE_EQ(timing["tableRtMean"].get<double>(), scores["run"]["hitRtMean"].get<double>());
    EXPECT_LT(std::abs(timing["errorMean"].get<double>()), 0.02) << timing;
    EXPECT_EQ(timing["visual"]["hits"], 2);
    ProcessResult noAudit = RunProgram({FISHTAP_BINARY, "report", (data / "export.txt").string(), "--timing",
                                        (dir / "no-such.csv").string(), "--levels", levels.string()},
                                       dir / "no-audit");
    EXPECT_EQ(noAudit.exitCode, 2);
    EXPECT_NE(noAudit.err.find("no-such.csv"), std::string::npos) << noAudit.err;
    ProcessResult text =
        RunProgram({FISHTAP_BINARY, "report", (data / "export.txt").string(), "--levels", levels.string()},
                   dir / "text");
    EXPECT_NE(text.out.find("\n\nhit RT by the table and by the presses' own times (timing audit), error = "
                            "table - event:\n  run         3 hits table "),
              std::string::npos)
        << text.out;

    // The same seed plays the same run.
    ProcessResult again = Simulate({"--levels", levels.string(), "--child", child.string(), "--data-dir",
                                    (dir / "data2").string(), "--fps", "50", "--seed", "4", "--no-upload"});
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(Slurp(dir / "data2" / "export.txt"), table);
}

// A data folder that cannot hold a file: a read-only bind mount where the test runs as root (who writes
// anywhere else), else a folder without write permission. The test is refused before it starts, with the
// folder and the reason, and nothing of the run is attempted.
TEST_F(SimulateCliTest, ADataFolderThatCannotHoldAFileRefusesTheTestWithThePathAndTheReason) {
    auto levels = Write("levels.json", kTinyLevels);
    const fs::path source = dir / "source", data = dir / "readonly";
    fs::create_directories(source);
    fs::create_directories(data);
    bool mounted = false;
    std::string reason = "Permission denied";
    if (::geteuid() == 0) {
        const std::string bind = "mount --bind '" + source.string() + "' '" + data.string() + "' 2>/dev/null";
        const std::string ro = "mount -o remount,bind,ro '" + data.string() + "' 2>/dev/null";
        mounted = std::system(bind.c_str()) == 0;
        if (mounted && std::system(ro.c_str()) != 0) {
            std::system(("umount '" + data.string() + "'").c_str());
            mounted = false;
        }
        if (!mounted) GTEST_SKIP() << "root without mount: a folder's permissions do not hold root back";
        reason = "Read-only file system";
    } else {
        fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ProcessResult r =
        Simulate({"--levels", levels.string(), "--data-dir", data.string(), "--fps", "50", "--no-upload"});
    if (mounted) std::system(("umount '" + data.string() + "'").c_str());
    fs::permissions(data, fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("fishtap: the data folder " + data.string() +
                         " cannot hold the results (Could not write " + data.string() + "/.fishtap-probe-"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(reason + "); no test was started\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");  // no sign-up, no run, no summary
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(source));
}

// A table whose file cannot be written in the save step (a folder in its place that cannot be removed) is
// not named as written, the summary says the run was not sent, and the exit code says a table was lost.
TEST_F(SimulateCliTest, ATableThatCouldNotBeWrittenIsNotReportedAsWrittenAndTheExitCodeSaysSo) {
    auto levels = Write("levels.json", kTinyLevels);
    auto data = dir / "data";
    fs::create_directories(data / "export.txt" / "keep");
    ProcessResult r =
        Simulate({"--levels", levels.string(), "--data-dir", data.string(), "--fps", "50", "--no-upload"});
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    EXPECT_NE(r.out.find("trial table: NOT WRITTEN (Export write failed: Could not delete directory " +
                         (data / "export.txt").string()),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("trial table: " + (data / "export.txt").string()), std::string::npos);
    EXPECT_EQ(r.out.find("motion table: "), std::string::npos);  // the save step stopped before it
    EXPECT_NE(r.out.find("upload: not sent (--no-upload)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("fishtap: a result table could not be written to " + data.string() + "\n"),
              std::string::npos)
        << r.err;
}

TEST_F(SimulateCliTest, ACoarseFrameRateAndACallPastTheRunsEndAreWarnedAbout) {
    auto levels = Write("levels.json", kTinyLevels);
    ProcessResult r = Simulate({"--levels", levels.string(), "--data-dir", (dir / "data").string(), "--fps",
                                "10", "--call", "5:1", "--call", "99999:5", "--no-upload"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.err.find("fishtap: warning: --fps 10 is under 20: a frame lasts 100 ms, so times are measured "
                   "that coarsely and the motion table holds fewer than 25 samples a window\n"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("fishtap: warning: --call 99999:5 is past the run's end (the game ended "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("--call 5:1 is past"), std::string::npos) << r.err;
}

// Each run's files stay on the device in a folder of their own, as they were written, after the next run
// has replaced the device's own files; `fishtap runs` lists them.
TEST_F(SimulateCliTest, EveryRunIsKeptInItsOwnFolderAndTheRunsCommandListsThem) {
    auto levels = Write("levels.json", kTinyLevels);
    auto data = dir / "data";
    std::vector<std::string> folders;
    std::vector<std::string> tables, answers;
    for (const char* seed : {"4", "5"}) {
        ProcessResult r = Simulate({"--levels", levels.string(), "--data-dir", data.string(), "--fps", "50",
                                    "--seed", seed, "--no-upload"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nrun folder: ([^\n]+)\n"))) << r.out;
        folders.push_back(m[1]);
        tables.push_back(Slurp(data / "export.txt"));
        answers.push_back(Slurp(data / "SignUp.txt"));
    }
    ASSERT_NE(folders[0], folders[1]);
    ASSERT_NE(tables[0], tables[1]);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(folders[i]);
        const fs::path folder = folders[i];
        EXPECT_EQ(folder.parent_path(), data / "runs");
        EXPECT_EQ(Slurp(folder / "export.txt"), tables[i]);
        EXPECT_EQ(Slurp(folder / "SignUp.txt"), answers[i]);
        EXPECT_FALSE(Slurp(folder / "gyro.txt").empty());
        EXPECT_NE(Slurp(folder / "run.json").find("\"sendsResults\": false"), std::string::npos);
        const std::string timing = Slurp(folder / "timing.csv");
        EXPECT_EQ(std::count(timing.begin(), timing.end(), '\n'), 8);  // the header and the seven trials
        EXPECT_TRUE(std::regex_match(Slurp(folder / "run.txt"),
                                     std::regex("run " + folder.filename().string() +
                                                "; name سارا رضایی; 7 trials; saved \\d{4}-\\d\\d-\\d\\d "
                                                "\\d\\d:\\d\\d:\\d\\d UTC; not sent\n")))
            << Slurp(folder / "run.txt");
    }
    EXPECT_EQ(Slurp(fs::path(folders[1]) / "export.txt"),
              Slurp(data / "export.txt"));  // the latest, as is

    ProcessResult listed = RunProgram({FISHTAP_BINARY, "runs", "--data-dir", data.string()}, dir / "list");
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    std::string expected = "runs: " + (data / "runs").string() + " (2 runs)\n";
    std::sort(folders.begin(), folders.end());  // two runs in one second: in the order of their keys
    for (const std::string& folder : folders)
        expected += "  " + fs::path(folder).filename().string() +
                    "  SignUp.txt, export.txt, gyro.txt, run.json, timing.csv\n    " +
                    Slurp(fs::path(folder) / "run.txt");
    EXPECT_EQ(listed.out, expected);
    ProcessResult typo =
        RunProgram({FISHTAP_BINARY, "runs", "--data-dir", (dir / "no-such").string()}, dir / "typo");
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_NE(typo.err.find("no data directory " + (dir / "no-such").string()), std::string::npos)
        << typo.err;
}

TEST_F(SimulateCliTest, TheDefaultLevelAssetIsFoundWhereverTheProgramIsStarted) {
    fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    auto run = [&](const std::string& binary, const std::string& scratch) {
        return RunProgram(
            {binary, "simulate", "--data-dir", (dir / scratch).string(), "--no-upload", "--fps", "20"},
            dir / scratch, {}, elsewhere);
    };

    // An installed copy: its own assets folder beside it comes first.
    fs::path bin = dir / "bin";
    fs::create_directories(bin / "assets");
    fs::copy_file(FISHTAP_BINARY, bin / "fishtap");
    std::ofstream(bin / "assets" / "levels.json") << kTinyLevels;
    ProcessResult installed = run((bin / "fishtap").string(), "installed");
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_NE(installed.out.find("Export rows=7 presented=7 expected=7\n"), std::string::npos)
        << installed.out;

    // The build's own program, started away from the checkout, finds the source tree's asset.
    auto shipped = fishtap::LoadLevelAsset(std::string(FISHTAP_SOURCE_DIR) + "/assets/levels.json");
    ASSERT_TRUE(shipped.ok());
    size_t trials = 0;
    for (const auto& level : shipped.levels->levels) trials += level.states.size();
    ProcessResult built = run(FISHTAP_BINARY, "built");
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.out.find("expected=" + std::to_string(trials) + "\n"), std::string::npos) << built.out;

    // Where nothing is found, the message says where it looked, in order.
    fishtap::AssetLookup none =
        fishtap::FindAsset("levels.json", {(dir / "a").string(), (dir / "b").string()});
    EXPECT_FALSE(none.path);
    EXPECT_EQ(none.Problem("level asset"),
              "no level asset found; looked in: " + (dir / "a" / "levels.json").string() + ", " +
                  (dir / "b" / "levels.json").string());
}

// Without --settings, the working folder's config/deployment.json counts, else the program's own: an
// installed copy started from another folder uses the deployment beside it (here: the fixed-list form), not
// the built-in defaults (the widget form).
TEST_F(SimulateCliTest, TheDefaultSettingsAreTheProgramsOwnWhereverItIsStarted) {
    fs::path bin = dir / "bin", elsewhere = dir / "elsewhere";
    fs::create_directories(bin / "assets");
    fs::create_directories(bin / "config");
    fs::create_directories(elsewhere);
    fs::copy_file(FISHTAP_BINARY, bin / "fishtap");
    std::ofstream(bin / "assets" / "levels.json") << kTinyLevels;
    std::ofstream(bin / "config" / "deployment.json") << R"({"signUpForm": "list"})";
    auto run = [&](const std::string& data) {
        return RunProgram({(bin / "fishtap").string(), "simulate", "--data-dir", (dir / data).string(),
                           "--no-upload", "--fps", "20"},
                          dir / data, {}, elsewhere);
    };
    ProcessResult own = run("own");
    ASSERT_EQ(own.exitCode, 0) << own.err;
    EXPECT_TRUE(fs::exists(dir / "own" / "signup" / "signup.txt"));
    EXPECT_FALSE(fs::exists(dir / "own" / "SignUp.txt"));

    fs::create_directories(elsewhere / "config");
    std::ofstream(elsewhere / "config" / "deployment.json") << R"({"signUpForm": "widgets"})";
    ProcessResult local = run("local");
    ASSERT_EQ(local.exitCode, 0) << local.err;
    EXPECT_TRUE(fs::exists(dir / "local" / "SignUp.txt"));
    EXPECT_FALSE(fs::exists(dir / "local" / "signup"));
}

TEST_F(SimulateCliTest, ReportRefusesAMissingOrDamagedTableWithExitCodeTwo) {
    auto levels = Write("levels.json", kTinyLevels);
    auto damaged =
        Write("export.txt",
              "Type,Mode,StartingTime,ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,"
              "upperMiddle,middleMiddle,lowerMiddle,upperRight,middleRight,lowerRight,starTaps,Interrupted\n"
              "Test  ,  Fish Visual  ,  1.6  ,  0.5  ,  Hit  ,  1  ,  0  ,  0  ,  0  ,  0  ,  0  ,  0  ,  0  "
              ",  0  ,  0  ,  0  ,  0\n"
              "Test  ,  Fish Visual  ,  1.6  ,  0.5  ,  Hit  ,  x  ,  0  ,  0  ,  0  ,  0  ,  0  ,  0  ,  0  "
              ",  0  ,  0  ,  0  ,  0");
    auto good = Write("good.txt", Slurp(damaged).substr(0, Slurp(damaged).rfind('\n')));
    auto empty = Write("empty.txt", "");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{damaged.string()}, "export.txt: line 3, Trial: \"x\" is not a whole number"},
        {{(dir / "missing.txt").string()}, "missing.txt"},
        {{good.string(), damaged.string()}, "line 1: the header is not that of a motion table"},
        {{empty.string()}, "empty.txt: the trial table is empty (not even its header)"},
        {{good.string(), empty.string()}, "empty.txt: the motion table is empty"},
        {{}, "FILE"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> argv{FISHTAP_BINARY, "report", "--levels", levels.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessResult r = RunProgram(argv, dir / "run");
        EXPECT_EQ(r.exitCode, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// What a crash leaves in the autosaves: the last row cut short. The rows before it are the run so far.
TEST_F(SimulateCliTest, ReportScoresAnAutosaveCutInsideItsLastRowAndSaysSo) {
    auto levels = Write("levels.json", kTinyLevels);
    const std::string header =
        "Type,Mode,StartingTime,ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,upperMiddle,"
        "middleMiddle,lowerMiddle,upperRight,middleRight,lowerRight,starTaps,Interrupted\n";
    const std::string row =
        "Test  ,  Fish Visual  ,  1.6  ,  0.5  ,  Hit  ,  1  ,  0  ,  0  ,  0  ,  0  ,  0  ,  0  "
        ",  0  ,  0  ,  0  ,  0  ,  0";
    auto trials = Write("export_autosave.txt", header + row + "\nTest  ,  Shark Visual  ,  1.6  ,  0.3");
    auto motion =
        Write("gyro_autosave.txt",
              "Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z\n1  ,  1  ,  0.5  ,  0  ,  0  ,  "
              "0.5  ,  0  ,  -1\n1  ,  2  ,  0.0");
    ProcessResult r = RunProgram(
        {FISHTAP_BINARY, "report", "--levels", levels.string(), trials.string(), motion.string(), "--json"},
        dir / "run");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("export_autosave.txt: line 3 is a row cut short (the file ends inside it), so it is "
                         "left out\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("gyro_autosave.txt: line 3 is a row cut short"), std::string::npos) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["run"]["trials"], 1);
    EXPECT_EQ(json["run"]["hits"], 1);
    EXPECT_EQ(json["run"]["activity"]["samples"], 1);
    EXPECT_DOUBLE_EQ(json["run"]["activity"]["meanMagnitude"].get<double>(), 0.5);
}

TEST_F(SimulateCliTest, TheExaminerPressesAgainWhatTheCallOverlaySwallowedAndAStuckRunSaysWhyAndSaves) {
    auto levels = Write("levels.json", kTinyLevels);
    auto child = Write("child.json", R"({"pTapFish": 1, "pTapShark": 0, "pTapPicture": 0,
        "touchesPerTrial": 0, "earlyPresses": 0})");
    auto run = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args{"--levels",   levels.string(),       "--child", child.string(),
                                      "--data-dir", (dir / name).string(), "--fps",   "20",
                                      "--no-upload"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Simulate(args);
    };
    // Without a call, to learn when the save press lands: just before the run ends.
    ProcessResult plain = run("plain", {});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    std::smatch m;
    // Calls are timed from the start of the game, after the sign-up.
    ASSERT_TRUE(
        std::regex_search(plain.out, m, std::regex("simulated time: [0-9.]+ s, the game ([0-9.]+) s\n")))
        << plain.out;
    const double end = std::stod(m[1]);

    // The start press lands on the overlay in the first three, the save press in the last.
    const std::string calls[] = {"0.5:2", "0:10", "1:100", std::to_string(end - 1) + ":4"};
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        ProcessResult r = run("call", {"--call", call});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("Export rows=7 presented=7 expected=7\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("upload: not sent (--no-upload)\n"), std::string::npos);
        fs::remove_all(dir / "call");
    }

    // A call that outlasts the time limit: the run stops, says why, and keeps what it has under the final
    // names.
    ProcessResult stuck = run("stuck", {"--call", std::to_string(end - 6) + ":1000", "--max-time", "60"});
    EXPECT_EQ(stuck.exitCode, 1);
    EXPECT_NE(stuck.err.find("did not end within 60 simulated seconds: a phone call still holds the test"),
              std::string::npos)
        << stuck.err;
    std::string table = Slurp(dir / "stuck" / "export.txt");
    EXPECT_EQ(table, Slurp(dir / "stuck" / "export_autosave.txt"));
    EXPECT_GE(std::count(table.begin(), table.end(), '\n'), 1);
    EXPECT_TRUE(fs::exists(dir / "stuck" / "gyro.txt"));
    // Its own folder keeps the same tables, with a line that says it was stopped, and the listing shows it.
    ASSERT_TRUE(std::regex_search(stuck.err, m, std::regex("\nfishtap: run folder: ([^\n]+)\n")))
        << stuck.err;
    const fs::path folder = std::string(m[1]);
    EXPECT_EQ(folder.parent_path(), dir / "stuck" / "runs");
    EXPECT_EQ(Slurp(folder / "export.txt"), table);
    EXPECT_EQ(Slurp(folder / "gyro.txt"), Slurp(dir / "stuck" / "gyro.txt"));
    const std::string rows = std::to_string(std::count(table.begin(), table.end(), '\n'));
    const std::string line = Slurp(folder / "run.txt");
    EXPECT_TRUE(
        std::regex_match(line, std::regex("run " + folder.filename().string() + "; name سارا رضایی; " + rows +
                                          " trials; stopped \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
                                          "UTC; the run did not end within 60 simulated seconds, not "
                                          "sent\n")))
        << line;
    ProcessResult listed =
        RunProgram({FISHTAP_BINARY, "runs", "--data-dir", (dir / "stuck").string()}, dir / "list");
    EXPECT_EQ(listed.out, "runs: " + (dir / "stuck" / "runs").string() + " (1 run)\n  " +
                              folder.filename().string() + "  SignUp.txt, export.txt, gyro.txt\n    " + line);
}

}  // namespace

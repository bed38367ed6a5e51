// The outbox end to end, with real fishtap-server processes: a run played while the server is down is sent at
// the next start, its sign-up answers first, and arrives exactly once under one user with its child's name;
// so do the tables of a run killed in the middle of its game, as its autosaves held them, while those of a
// killed run that sends nothing are held, once, and never sent; answers sent again after they arrived are not
// stored twice; an entry the server refuses for good is kept, marked, and not sent again.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "export/Outbox.h"
#include "platform/services/Files.h"
#include "results/Tables.h"
#include "server_fixture.h"

using namespace fishtap::testing;
namespace fs = std::filesystem;

namespace {

const char* kLevels = R"({
  "formatVersion": 1,
  "levels": [
    {"levelDescription": "Test", "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.0,
     "otherTime": 1.0, "states": "FV SV FA SA FV"}
  ]
})";
const std::string kName = "سارا رضایی";  // the built-in examiner's answer to the name question

struct OutboxEndToEndTest : ServerFixture {
    OutboxEndToEndTest() : ServerFixture("fishtap-outbox", kLevels) {}
    // A run with these deployment settings: by default a deployment that sends the answers and the two
    // tables alone, the outbox's subject here; the timing audit's own way through the outbox has a test of
    // its own.
    std::vector<std::string> Simulate(const fs::path& data,
                                      const std::string& settings = R"({"uploadTimingAudit": false})") {
        const fs::path file = dir / ("settings-" + std::to_string(++settingsFiles_) + ".json");
        std::ofstream(file) << settings;
        return {"simulate",   "--levels",    (dir / "levels.json").string(),
                "--data-dir", data.string(), "--base-url",
                Url(),        "--fps",       "50",
                "--settings", file.string()};
    }
    int settingsFiles_ = 0;
    // A run of a long level with these arguments, killed once its trial autosave holds six rows, well inside
    // its game; what its autosaves held then.
    struct Killed {
        std::string trialTable, motionTable;
    };
    Killed KillInItsGame(std::vector<std::string> args, const fs::path& data) {
        std::string states;
        for (int i = 0; i < 100; ++i) states += "FV SV FA SA ";
        std::ofstream(dir / "long.json") << R"({"formatVersion": 1, "levels": [{"levelDescription": "Long",
        "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.0, "otherTime": 1.0,
        "states": ")" + states + R"("}]})";
        args[2] = (dir / "long.json").string();
        args.insert(args.begin(), FISHTAP_BINARY);
        fishtap::testing::BackgroundProgram game(args, dir / "killed");
        const fs::path trialAutosave = data / "export_autosave.txt";
        auto rows = [&] {
            const std::string text = Slurp(trialAutosave);
            return std::count(text.begin(), text.end(), '\n');
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rows() < 6 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_EQ(game.Kill(), 128 + SIGKILL) << game.err();
        Killed killed{Slurp(trialAutosave), Slurp(data / "gyro_autosave.txt")};
        const long trials = rows();
        EXPECT_GE(trials, 6) << game.out();
        EXPECT_LT(trials, 400);  // killed in the game, long before its end
        EXPECT_FALSE(fs::exists(data / "export.txt"));
        EXPECT_NE(killed.motionTable.find('\n'), std::string::npos);
        return killed;
    }
    // The run that wrote the autosaves, as their note names it.
    static std::string AutosaveRun(const fs::path& data) {
        const std::string note = Slurp(data / "autosave_run.txt");
        return note.rfind("run ", 0) == 0 ? note.substr(4, note.find('\n') - 4) : "";
    }
    static long Rows(const std::string& table) { return std::count(table.begin(), table.end(), '\n'); }
};

TEST_F(OutboxEndToEndTest, ARunPlayedOfflineArrivesAtTheNextStartOnceWithItsSignUpAnswersAndName) {
    // The server's address is known, but it is down from the sign-up to the end of the first run.
    StartServer(0, "probe")->Stop();
    const int port = serverPort;
    auto data = dir / "data";
    std::vector<std::string> offline = Simulate(
        data, R"({"registrationTimeout": 0.25, "retryDelaySeconds": 0.1, "uploadTimingAudit": false})");
    ProcessResult first = Fishtap(offline, "first");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("upload: failed"), std::string::npos) << first.out;
    const std::string answers = Slurp(data / "SignUp.txt");
    const std::string exportTable = Slurp(data / "export.txt");
    const std::string motionTable = Slurp(data / "gyro_autosave.txt");
    ASSERT_EQ(answers.rfind("نام و نام خانوادگی کودک    " + kName + "\n\n", 0), 0u) << answers;
    ASSERT_FALSE(exportTable.empty());
    EXPECT_FALSE(fs::exists(data / "gyro.txt"));  // the chain stopped at the trial table

    ProcessResult listed = Fishtap({"outbox", "--data-dir", data.string()}, "list");
    EXPECT_EQ(listed.exitCode, 1);  // something waits
    EXPECT_NE(listed.out.find("(1 run)\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("SignUp, export, gyro"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("(not registered)  waiting"), std::string::npos) << listed.out;
    fishtap::Outbox outbox((data / "outbox").string());
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "SignUp"), answers);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "export"), exportTable);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "gyro"), motionTable);
    EXPECT_EQ(outbox.List()[0].location, kName);
    EXPECT_EQ(Slurp(data / "export.txt"), exportTable);  // the device's own files stay as they are

    // The next start, with the server up again: the waiting run goes first, its answers before its tables,
    // then the new run's own. Another child, so that its answers and tables differ from the first run's.
    auto server = StartServer(port, "server");
    std::ofstream(dir / "second.json") << R"({"Name": "علی کریمی"})";
    std::vector<std::string> secondRun = Simulate(data);
    secondRun.insert(secondRun.end(), {"--seed", "7", "--answers", (dir / "second.json").string()});
    ProcessResult second = Fishtap(secondRun, "second");
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const size_t answersSent = second.out.find("Outbox: sending SignUp of ");
    ASSERT_NE(answersSent, std::string::npos) << second.out;
    EXPECT_LT(answersSent, second.out.find("Outbox: sending export of "));
    EXPECT_LT(second.out.find("Outbox: sending gyro of "), second.out.find("Export rows="));
    EXPECT_NE(second.out.find("upload: completed"), std::string::npos) << second.out;
    EXPECT_TRUE(outbox.List().empty());
    EXPECT_TRUE(fishtap::ListDirectory((data / "outbox").string()).empty());  // no leftovers either

    // Two runs, two users: the first run's answers and tables arrived once each, under one user of their own
    // and labelled with its child's name; the second run sent its answers and both its tables.
    auto uploads = Uploads();
    ASSERT_EQ(GetJson("/admin/users").size(), 2u);
    EXPECT_EQ(uploads.size(), 6u);
    const auto firstRun = std::find_if(uploads.begin(), uploads.end(), [&](const Stored& u) {
        return u.fileName == "export" && u.text == exportTable;
    });
    ASSERT_NE(firstRun, uploads.end());
    const std::string user = firstRun->user;
    for (const Stored& expected : {Stored{user, "SignUp", kName + " SignUp", answers},
                                   Stored{user, "export", kName + " export", exportTable},
                                   Stored{user, "gyro", kName + " gyro", motionTable}})
        EXPECT_EQ(std::count(uploads.begin(), uploads.end(), expected), 1) << expected.fileName;

    // What a researcher reads: both children by name, and the first child's answers on its page.
    const std::string list = ResultsPage("/results/");
    EXPECT_NE(list.find(kName), std::string::npos) << list;
    EXPECT_NE(list.find("علی کریمی"), std::string::npos) << list;
    const std::string page = ResultsPage("/results/users/" + user);
    EXPECT_NE(page.find("<h1>Test user <span lang=\"fa\" dir=\"rtl\">" + kName + "</span></h1>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<li><span class=\"question\">نام و نام خانوادگی کودک</span> <span lang=\"fa\" "
                        "dir=\"rtl\">" +
                        kName + "</span></li>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("No sign-up answers were uploaded."), std::string::npos);

    // Nothing is left to send.
    ProcessResult again =
        Fishtap({"outbox", "--send", "--data-dir", data.string(), "--base-url", Url()}, "again");
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_NE(again.out.find("sent: 0 tables delivered, 0 waiting, 0 refused"), std::string::npos)
        << again.out;
    EXPECT_EQ(Uploads().size(), 6u);
}

// Offline, with the default waits: the examiner goes on without the server once the first registration try
// has failed, the game follows at once, and the run waits in the outbox as a failed upload's does. Sending
// it to the server that is still away says so after one try; once the server is back, it arrives.
TEST_F(OutboxEndToEndTest, AnExaminerWhoGoesOnWithoutTheServerPlaysAtOnceAndTheRunArrivesLater) {
    StartServer(0, "probe")->Stop();
    const int port = serverPort;
    auto data = dir / "data";
    // The deployment sends the timing audit too: it waits in the outbox with the tables and goes after them.
    std::vector<std::string> offline = Simulate(data, "{}");
    offline.push_back("--go-on-without-server");
    ProcessResult run = Fishtap(offline, "offline");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const size_t failed = run.out.find("Register failed 0 ConnectionError");
    const size_t said = run.out.find("The server cannot be reached, try 1 of 5\n");
    const size_t wentOn =
        run.out.find("Going on without the server: the answers and the results wait in the outbox\n");
    ASSERT_NE(said, std::string::npos) << run.out;
    EXPECT_LT(failed, said);
    EXPECT_LT(said, wentOn);
    EXPECT_LT(wentOn, run.out.find("Export rows="));
    // No second try, neither at the sign-up nor for the tables: each gives up at once.
    EXPECT_EQ(run.out.find("Registering again"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("upload: failed"), std::string::npos);
    const std::string answers = Slurp(data / "SignUp.txt");
    const std::string exportTable = Slurp(data / "export.txt");
    const std::string timing = Slurp(data / "timing.csv"), record = Slurp(data / "run.json");
    fishtap::Outbox outbox((data / "outbox").string());
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.List()[0].Tables(),
              (std::vector<std::string>{"SignUp", "export", "gyro", "timing", "run"}));
    EXPECT_EQ(outbox.Read(outbox.List()[0], "export"), exportTable);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "timing"), timing);
    EXPECT_TRUE(fs::exists(outbox.List()[0].path + "/run.json"));

    ProcessResult away =
        Fishtap({"outbox", "--send", "--data-dir", data.string(), "--base-url", Url()}, "away");
    EXPECT_EQ(away.exitCode, 1);
    EXPECT_NE(away.out.find("the server cannot be reached at " + Url() + " (gave up at the first try)"),
              std::string::npos)
        << away.out;
    EXPECT_EQ(away.out.find("Registering again"), std::string::npos) << away.out;
    EXPECT_EQ(outbox.List().size(), 1u);

    auto server = StartServer(port, "server");
    ProcessResult sent =
        Fishtap({"outbox", "--send", "--data-dir", data.string(), "--base-url", Url()}, "sent");
    EXPECT_EQ(sent.exitCode, 0) << sent.out;
    EXPECT_TRUE(outbox.List().empty());
    auto uploads = Uploads();
    ASSERT_EQ(uploads.size(), 5u);
    const std::string user = uploads[0].user;
    for (const Stored& expected :
         {Stored{user, "SignUp", kName + " SignUp", answers},
          Stored{user, "export", kName + " export", exportTable},
          Stored{user, "timing", kName + " timing", timing}, Stored{user, "run", kName + " run", record}})
        EXPECT_EQ(std::count(uploads.begin(), uploads.end(), expected), 1) << expected.fileName;
    EXPECT_EQ(uploads[3].fileName, "timing");  // after the tables
    EXPECT_EQ(uploads[4].fileName, "run");
}

// The table a recovered autosave is kept as: its bytes, unless the kill cut its last row short, which is left
// out so that the table can be read; so is a motion table's last row when the table ends at a 512-byte block,
// where a cut may have left a shorter number that reads.
std::string AsSent(const std::string& autosave, bool motion) {
    if (motion && autosave.size() % 512 == 0) return autosave.substr(0, autosave.rfind('\n'));
    try {
        motion ? (void)fishtap::results::ParseMotionTable(autosave)
               : (void)fishtap::results::ParseTrialTable(autosave);
        return autosave;
    } catch (const fishtap::results::TableError&) {
        return autosave.substr(0, autosave.rfind('\n'));
    }
}

TEST_F(OutboxEndToEndTest, ARunKilledInItsGameArrivesAtTheNextStartUnderItsUserAsItsAutosavesHeldIt) {
    auto server = StartServer();
    auto data = dir / "data";
    const Killed killed = KillInItsGame(Simulate(data), data);
    const std::string &trialTable = killed.trialTable, &motionTable = killed.motionTable;
    ASSERT_FALSE(HasFailure());

    // Listed as waiting before the next start keeps it.
    ProcessResult listed = Fishtap({"outbox", "--data-dir", data.string()}, "list");
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(
        listed.out,
        "outbox: " + (data / "outbox").string() + " (0 runs)\nheld, never sent: " + (data / "held").string() +
            " (0 runs)\nnot yet kept: run " + AutosaveRun(data) + " (name: " + kName +
            "), cut short or still going: " + std::to_string(Rows(AsSent(trialTable, false))) +
            " trial rows in " + (data / "export_autosave.txt").string() + ", " +
            std::to_string(Rows(AsSent(motionTable, true))) + " motion rows in " +
            (data / "gyro_autosave.txt").string() + "; the app's next start keeps them in the outbox\n");
    const std::string answers = Slurp(data / "SignUp.txt");
    ASSERT_EQ(Uploads().size(), 1u);  // its answers arrived at its sign-up, under its user
    const std::string user = GetJson("/admin/users")[0]["id"];

    // The next start, another child: the killed run's tables go first, under its user and its child's name.
    std::ofstream(dir / "second.json") << R"({"Name": "علی کریمی"})";
    std::vector<std::string> secondRun = Simulate(data);
    secondRun.insert(secondRun.end(), {"--seed", "7", "--answers", (dir / "second.json").string()});
    ProcessResult second = Fishtap(secondRun, "second");
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const size_t kept = second.out.find("Kept the interrupted run's tables in the outbox: ");
    ASSERT_NE(kept, std::string::npos) << second.out;
    EXPECT_LT(kept, second.out.find("Outbox: sending export of "));
    EXPECT_LT(second.out.find("Outbox: sending gyro of "), second.out.find("Export rows="));
    EXPECT_NE(second.out.find("upload: completed"), std::string::npos) << second.out;
    fishtap::Outbox outbox((data / "outbox").string());
    EXPECT_TRUE(outbox.List().empty());

    auto uploads = Uploads();
    EXPECT_EQ(uploads.size(), 6u);  // the killed run's three, the second run's three
    for (const Stored& expected : {Stored{user, "SignUp", kName + " SignUp", answers},
                                   Stored{user, "export", kName + " export", AsSent(trialTable, false)},
                                   Stored{user, "gyro", kName + " gyro", AsSent(motionTable, true)}})
        EXPECT_EQ(std::count(uploads.begin(), uploads.end(), expected), 1) << expected.fileName;

    // The researcher sees the part of the run there is, scored over its trials.
    const std::string page = ResultsPage("/results/users/" + user);
    EXPECT_EQ(page.find("could not be read"), std::string::npos) << page;
    const std::string sentTable = AsSent(trialTable, false);
    const long sent = std::count(sentTable.begin(), sentTable.end(), '\n');
    EXPECT_NE(page.find("<th scope=\"row\">Run, without training</th><td>" + std::to_string(sent) + "</td>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("Movement over the run"), std::string::npos);

    // Nothing of it is kept or sent again at the start after.
    ProcessResult third = Fishtap(Simulate(data), "third");
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_EQ(third.out.find("Kept the interrupted run's tables"), std::string::npos) << third.out;
    EXPECT_EQ(Uploads().size(), 9u);
}

TEST_F(OutboxEndToEndTest, ARunThatSendsNothingKilledInItsGameIsHeldOnceAndNoLaterRunSendsIt) {
    auto server = StartServer();
    auto data = dir / "data";
    std::vector<std::string> offline = {"simulate",   "--levels",    (dir / "levels.json").string(),
                                        "--data-dir", data.string(), "--no-upload",
                                        "--fps",      "50"};
    const Killed killed = KillInItsGame(offline, data);
    ASSERT_FALSE(HasFailure());
    const std::string run = AutosaveRun(data);
    ASSERT_EQ(run.size(), std::string("20261223T165212Z-1a2b3c4d").size()) << run;
    const std::string trialTable = AsSent(killed.trialTable, false),
                      motionTable = AsSent(killed.motionTable, true);
    const std::string outboxLine = "outbox: " + (data / "outbox").string() + " (0 runs)\n";
    const std::string heldTitle = "held, never sent: " + (data / "held").string();

    // Nothing of it waits to be sent; the listing says where its tables are and where they will go.
    ProcessResult listed = Fishtap({"outbox", "--data-dir", data.string()}, "list");
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out,
              outboxLine + heldTitle + " (0 runs)\nnot yet kept: run " + run + " (name: " + kName +
                  "), cut short or still going: " + std::to_string(Rows(trialTable)) + " trial rows in " +
                  (data / "export_autosave.txt").string() + ", " + std::to_string(Rows(motionTable)) +
                  " motion rows in " + (data / "gyro_autosave.txt").string() +
                  "; the app's next start keeps them held, never sent\n");

    // The next start sends its own run, and holds the killed one's tables as the autosaves had them.
    std::ofstream(dir / "second.json") << R"({"Name": "علی کریمی"})";
    std::vector<std::string> secondRun = Simulate(data);
    secondRun.insert(secondRun.end(), {"--seed", "7", "--answers", (dir / "second.json").string()});
    ProcessResult second = Fishtap(secondRun, "second");
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const std::string folder = (data / "held" / (run + "_none")).string();
    EXPECT_NE(second.out.find("Held the interrupted run's tables, which it does not send: " + folder + "\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(second.out.find("Outbox: sending"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("upload: completed"), std::string::npos) << second.out;
    fishtap::Outbox held((data / "held").string());
    ASSERT_EQ(held.List().size(), 1u);
    const fishtap::OutboxEntry entry = held.List()[0];
    EXPECT_EQ(entry.path, folder);
    EXPECT_EQ(entry.runStart, run);
    EXPECT_EQ(held.Read(entry, "export"), trialTable);
    EXPECT_EQ(held.Read(entry, "gyro"), motionTable);
    EXPECT_EQ(entry.location, kName);
    EXPECT_FALSE(entry.hasSignUp);

    // The server has the second run's answers and tables, under its one user, and nothing of the first.
    const auto uploads = Uploads();
    EXPECT_EQ(GetJson("/admin/users").size(), 1u);
    ASSERT_EQ(uploads.size(), 3u);
    for (const Stored& u : uploads) {
        EXPECT_EQ(u.location, "علی کریمی " + u.fileName);
        EXPECT_NE(u.text, trialTable);
        EXPECT_NE(u.text, motionTable);
    }

    const std::string heldList = outboxLine + heldTitle + " (1 run)\n  " + run +
                                 "_none  export, gyro  user none (not registered)  held\n    name: " + kName +
                                 "\n    kept from the autosaves of a run cut short\n";
    ProcessResult listedAgain = Fishtap({"outbox", "--data-dir", data.string()}, "list-again");
    EXPECT_EQ(listedAgain.exitCode, 0);
    EXPECT_EQ(listedAgain.out, heldList);
    ProcessResult send =
        Fishtap({"outbox", "--send", "--data-dir", data.string(), "--base-url", Url()}, "send");
    EXPECT_EQ(send.exitCode, 0) << send.out << send.err;
    EXPECT_EQ(send.out, "sent: 0 tables delivered, 0 waiting, 0 refused (" + Url() + ")\n" + heldList);

    // Held once: a run that sends nothing and ends as it should leaves nothing to hold, and the starts after
    // leave the held tables as they are.
    ProcessResult saved = Fishtap(offline, "saved");
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_NE(saved.out.find("upload: not sent (--no-upload)"), std::string::npos) << saved.out;
    ProcessResult fourth = Fishtap(Simulate(data), "fourth");
    ASSERT_EQ(fourth.exitCode, 0) << fourth.err;
    EXPECT_EQ(fourth.out.find("interrupted run"), std::string::npos) << fourth.out;
    ASSERT_EQ(held.List().size(), 1u);
    EXPECT_EQ(held.Read(held.List()[0], "export"), trialTable);
    EXPECT_EQ(held.Read(held.List()[0], "gyro"), motionTable);
    EXPECT_EQ(Uploads().size(), 6u);
}

TEST_F(OutboxEndToEndTest, AnswersSentAgainAfterTheyArrivedAreTheSameUploadAndNotStoredTwice) {
    auto server = StartServer();
    auto data = dir / "data";
    ProcessResult run = Fishtap(Simulate(data), "run");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("upload: completed"), std::string::npos) << run.out;
    fishtap::Outbox outbox((data / "outbox").string());
    EXPECT_TRUE(outbox.List().empty());  // everything arrived: nothing waits
    auto users = GetJson("/admin/users");
    ASSERT_EQ(users.size(), 1u);
    ASSERT_EQ(Uploads().size(), 3u);

    // What a crash between the server's answer and the outbox's update leaves: the answers still waiting,
    // under the user they arrived under.
    outbox.KeepSignUp("20261223T101500Z-0a1b2c3d", users[0]["id"].get<std::string>(), true,
                      Slurp(data / "SignUp.txt"), kName);
    ProcessResult send =
        Fishtap({"outbox", "--send", "--data-dir", data.string(), "--base-url", Url()}, "send");
    EXPECT_EQ(send.exitCode, 0) << send.out << send.err;
    // The answers are no table: the line counts them apart.
    EXPECT_NE(send.out.find("sent: 0 tables and 1 set of sign-up answers delivered, 0 waiting, 0 refused"),
              std::string::npos)
        << send.out;
    // Byte for byte the upload the server took live, so it answers without storing a second one.
    EXPECT_EQ(Uploads().size(), 3u);
    EXPECT_TRUE(outbox.List().empty());
}

TEST_F(OutboxEndToEndTest, AnEntryRefusedForGoodIsKeptMarkedAndNotSentAgain) {
    auto server = StartServer();
    auto data = dir / "data";
    // A run whose user the server does not know (its database was replaced, say): the upload is refused
    // (404).
    fishtap::Outbox outbox((data / "outbox").string());
    outbox.Keep("20261223T101500Z", std::string("0b7e2f4c-9a61-4d3e-8c55-2f1a6b9d0e77"), true,
                std::string("x"), std::string("y"));
    const std::vector<std::string> send = {"outbox",      "--send",     "--data-dir",
                                           data.string(), "--base-url", Url()};

    ProcessResult first = Fishtap(send, "first");
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("sent: 0 tables delivered, 0 waiting, 1 refused"), std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("refused: The server refused the export table for good (status 404)"),
              std::string::npos)
        << first.out;
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_TRUE(outbox.List()[0].refused);
    EXPECT_TRUE(outbox.List()[0].hasExport && outbox.List()[0].hasGyro);  // both kept
    auto posts = [&] {
        std::string log = server->err();
        size_t n = 0;
        for (size_t at = log.find("POST /Data/"); at != std::string::npos;
             at = log.find("POST /Data/", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(posts(), 1u);  // a 404 is not retried

    ProcessResult second = Fishtap(send, "second");
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(second.out.find("0 waiting, 1 refused"), std::string::npos) << second.out;
    EXPECT_EQ(posts(), 1u);
    EXPECT_EQ(outbox.List().size(), 1u);
}

TEST_F(OutboxEndToEndTest, AnUnreadableOutboxIsReportedAndTheRunStillGoesAhead) {
    auto server = StartServer();
    auto data = dir / "data";
    fs::create_directories(data);
    std::ofstream(data / "outbox") << "not a folder";
    ProcessResult listed = Fishtap({"outbox", "--data-dir", data.string()}, "list");
    EXPECT_EQ(listed.exitCode, 2);
    EXPECT_NE(listed.err.find("outbox"), std::string::npos) << listed.err;
    // A data folder that is not there is a mistake, listed or sent alike, not an empty outbox.
    for (const char* send : {"", "--send"}) {
        std::vector<std::string> args{"outbox", "--data-dir", (dir / "nonexistent").string()};
        if (*send) args.push_back(send);
        ProcessResult typo = Fishtap(args, "typo");
        EXPECT_EQ(typo.exitCode, 2) << send;
        EXPECT_EQ(typo.err, "fishtap outbox: there is no data folder " + (dir / "nonexistent").string() +
                                "; --data-dir names the folder a run was played with\n");
        EXPECT_EQ(typo.out, "");
    }
    ProcessResult run = Fishtap(Simulate(data), "run");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("fishtap: the outbox cannot be read: "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("upload: completed"), std::string::npos) << run.out;
}

}  // namespace

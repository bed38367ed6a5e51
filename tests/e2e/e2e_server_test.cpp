// End to end: a real fishtap-server process, and `fishtap simulate --base-url` signing up (which registers a
// test user and uploads the answers), playing a run, saving and uploading both tables. What the server stored
// is checked byte for byte against the files, and every upload carries the name typed at sign-up.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "server_fixture.h"

using namespace fishtap::testing;
namespace fs = std::filesystem;

namespace {

const char* kLevels = R"({
  "formatVersion": 1,
  "levels": [
    {"levelDescription": "Training", "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.0,
     "otherTime": 1.0, "isTraining": true, "states": "FV SV FV FA"},
    {"levelDescription": "Test", "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.2,
     "otherTime": 1.5, "useTutorial": true, "useTank": true, "states": "FV FA SA FV SV FV"}
  ]
})";

// The fields of a trial table row.
std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t next; (next = row.find("  ,  ", at)) != std::string::npos; at = next + 5)
        out.push_back(row.substr(at, next - at));
    out.push_back(row.substr(at));
    return out;
}

struct EndToEndTest : ServerFixture {
    EndToEndTest() : ServerFixture("fishtap-e2e", kLevels) {}
};

TEST_F(EndToEndTest, SimulatedRunRegistersUploadsBothTablesAndTheServerKeepsThemByteForByte) {
    auto server = StartServer();
    ASSERT_NE(serverPort, 0);
    const std::string url = Url();

    // A child who taps every fish, and a call 32 s into the game, during the training trials. A run without
    // a server first, to place a second call in the last trial after its tap: that trial closes 5.32 s before
    // the run ends (the end sound's 3.5 s, then the examiner's save 1.5 s after the end panel shows).
    auto child = Child(R"({"pTapFish": 1, "pTapShark": 0, "pTapPicture": 0})");
    std::vector<std::string> common{
        FISHTAP_BINARY, "simulate",     "--levels", (dir / "levels.json").string(),
        "--child",      child.string(), "--fps",    "50",
        "--seed",       "11",           "--call",   "32:3"};
    auto args = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = common;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    ProcessResult dry =
        RunProgram(args({"--no-upload", "--data-dir", (dir / "dry").string()}), dir / "dry-run");
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    std::smatch t;
    // Calls are timed from the start of the game, after the sign-up.
    ASSERT_TRUE(
        std::regex_search(dry.out, t, std::regex("simulated time: [0-9.]+ s, the game ([0-9.]+) s\n")))
        << dry.out;
    std::string dryTable = Slurp(dir / "dry" / "export.txt");
    const float lastReaction = std::stof(Fields(dryTable.substr(dryTable.rfind('\n') + 1))[3]);
    const double close = std::stod(t[1]) - 5.32;
    const double tap = close - 1.2 + lastReaction;
    const std::string inTappedTrial = std::to_string((tap + close) / 2) + ":2";

    auto data = dir / "data";
    ProcessResult run = RunProgram(
        args({"--data-dir", data.string(), "--base-url", url, "--call", inTappedTrial}), dir / "run");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("requested\nApiUser Created\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Status Code: 201\n"), std::string::npos);
    EXPECT_NE(run.out.find("Done!!!!!\n"), std::string::npos);
    EXPECT_NE(run.out.find("upload: completed"), std::string::npos) << run.out;

    std::string exportTable = Slurp(data / "export.txt");
    std::string motionTable = Slurp(data / "gyro.txt");
    std::string signUp = Slurp(data / "SignUp.txt");
    std::string timing = Slurp(data / "timing.csv");
    std::string record = Slurp(data / "run.json");
    ASSERT_FALSE(exportTable.empty());
    EXPECT_EQ(signUp.rfind("نام و نام خانوادگی کودک    سارا رضایی\n\n", 0), 0u) << signUp;
    ASSERT_FALSE(motionTable.empty());
    EXPECT_EQ(std::count(exportTable.begin(), exportTable.end(), '\n'), 10);
    // The call 32 s into the game (during the training trials) cut a trial: exactly the trials it overlapped
    // are flagged.
    EXPECT_NE(exportTable.find("  ,  1\n"), std::string::npos);
    // The call after the last trial's tap flags that trial, and its reaction time stays the tap's.
    std::vector<std::string> last = Fields(exportTable.substr(exportTable.rfind('\n') + 1));
    ASSERT_EQ(last.size(), 17u);
    EXPECT_EQ(last[4], "Hit");
    EXPECT_EQ(last[5], "6");
    EXPECT_EQ(std::stof(last[3]), lastReaction);
    EXPECT_EQ(last[16], "1") << inTappedTrial << "\n" << exportTable;

    nlohmann::json users = GetJson("/admin/users");
    ASSERT_EQ(users.size(), 1u);
    std::string userId = users[0]["id"];
    EXPECT_NE(run.out.find("user " + userId), std::string::npos);
    EXPECT_EQ(users[0]["appId"], "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12");

    // The deployment sends the timing audit and the run's record after the tables, as they are on the device.
    nlohmann::json uploads = GetJson("/admin/users/" + userId + "/uploads");
    std::vector<std::string> order;
    for (const auto& upload : uploads) order.push_back(upload["fileName"]);
    EXPECT_EQ(order, (std::vector<std::string>{"SignUp", "export", "gyro", "timing", "run"}));
    EXPECT_EQ(std::count(timing.begin(), timing.end(), '\n'), 11) << timing;  // the header and ten trials
    EXPECT_NE(record.find("\"sendsResults\": true"), std::string::npos) << record;
    std::map<std::string, std::string> expected{{"SignUp", signUp},
                                                {"export", exportTable},
                                                {"gyro", motionTable},
                                                {"timing", timing},
                                                {"run", record}};
    for (const auto& upload : uploads) {
        std::string name = upload["fileName"];
        SCOPED_TRACE(name);
        ASSERT_TRUE(expected.count(name));
        nlohmann::json stored = GetJson("/admin/uploads/" + std::to_string(upload["id"].get<int>()));
        EXPECT_EQ(stored["userid"], userId);
        EXPECT_EQ(stored["appid"], "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12");
        EXPECT_EQ(stored["fileName"], name);
        // The sign-up upload fixed the location for the result uploads that follow it.
        EXPECT_EQ(stored["location"], "سارا رضایی " + name);
        EXPECT_EQ(stored["rawdata"], expected[name]);
        EXPECT_EQ(stored["file"]["fileName"], "file.dat");
        EXPECT_EQ(stored["file"]["contentType"], "application/octet-stream");
        auto bytes = Client().Get("/admin/uploads/" + std::to_string(upload["id"].get<int>()) + "/file",
                                  {{"Authorization", std::string("Bearer ") + kToken}});
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->body, expected[name]);
    }
    // The results site offers the audit and the record as they arrived.
    EXPECT_EQ(ResultsPage("/results/users/" + userId + "/timing.txt"), timing);
    EXPECT_EQ(ResultsPage("/results/users/" + userId + "/run.json"), record);
    EXPECT_NE(ResultsPage("/results/users/" + userId).find("/timing.txt\">as uploaded</a>"),
              std::string::npos);
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(EndToEndTest, WithoutAServerTheUploadFailsAndTheRunStillEndsWithItsFiles) {
    auto data = dir / "data";
    // A port nothing listens on: every registration is refused, the upload gives up, quitting is allowed.
    ProcessResult run = RunProgram(
        {FISHTAP_BINARY, "simulate", "--levels", (dir / "levels.json").string(), "--data-dir", data.string(),
         "--base-url", "http://127.0.0.1:9", "--fps", "50", "--settings", ShortWaits().string()},
        dir / "run");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Every try is made, each waiting the short time the settings give.
    EXPECT_NE(run.out.find("Registering again (5/5)\nrequested\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("User not registered - upload aborted\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("upload: failed"), std::string::npos);
    EXPECT_FALSE(Slurp(data / "export.txt").empty());
    EXPECT_FALSE(fs::exists(data / "gyro.txt"));  // the motion table follows only a successful trial table
    // The run's own folder keeps both tables all the same, and says where they went.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("\nrun folder: ([^\n]+)\n"))) << run.out;
    const fs::path folder = std::string(m[1]);
    EXPECT_EQ(Slurp(folder / "export.txt"), Slurp(data / "export.txt"));
    EXPECT_EQ(Slurp(folder / "gyro.txt"), Slurp(data / "gyro_autosave.txt"));
    EXPECT_NE(Slurp(folder / "run.txt").find("; upload failed, the tables wait in the outbox\n"),
              std::string::npos)
        << Slurp(folder / "run.txt");
}

// The last level is a training level whose third error is an omission on its last trial: the short tutorial
// comes after the run's last trial, and its end must not open a trial window with nothing in it.
TEST_F(EndToEndTest, ARunEndingOnATrainingLevelsThirdOmissionUploadsExactlyItsTrials) {
    std::ofstream(dir / "levels.json") << R"({
      "formatVersion": 1,
      "levels": [
        {"levelDescription": "Test", "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.0,
         "otherTime": 1.0, "states": "FV SV FA"},
        {"levelDescription": "Training", "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.0,
         "otherTime": 1.0, "isTraining": true, "useTutorial": true, "states": "FV FV FV"}
      ]
    })";
    auto server = StartServer();
    ASSERT_NE(serverPort, 0);
    const std::string url = Url();
    auto child = Child(R"({"pTapFish": 0, "pTapShark": 0})");
    auto data = dir / "data";
    // A deployment whose data server takes only the answers and the two tables.
    std::ofstream(dir / "no-audit.json") << R"({"uploadTimingAudit": false})";
    ProcessResult run = RunProgram({FISHTAP_BINARY, "simulate", "--levels", (dir / "levels.json").string(),
                                    "--child", child.string(), "--data-dir", data.string(), "--base-url", url,
                                    "--fps", "50", "--settings", (dir / "no-audit.json").string()},
                                   dir / "run");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Export rows=6 presented=6 expected=6\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("upload: completed"), std::string::npos);
    std::string exportTable = Slurp(data / "export.txt");
    EXPECT_EQ(std::count(exportTable.begin(), exportTable.end(), '\n'), 6);
    EXPECT_EQ(Fields(exportTable.substr(exportTable.rfind('\n') + 1))[4], "omission error");

    nlohmann::json users = GetJson("/admin/users");
    ASSERT_EQ(users.size(), 1u);
    nlohmann::json uploads = GetJson("/admin/users/" + users[0]["id"].get<std::string>() + "/uploads");
    ASSERT_EQ(uploads.size(), 3u);  // the sign-up answers, the trial table, the motion table
    for (const auto& upload : uploads) {
        if (upload["fileName"] != "export") continue;
        nlohmann::json stored = GetJson("/admin/uploads/" + std::to_string(upload["id"].get<int>()));
        EXPECT_EQ(stored["rawdata"], exportTable);
    }
    EXPECT_EQ(server->Stop(), 0);
}

}  // namespace

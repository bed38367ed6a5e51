// End to end: a real fishtap-server process, and `fishtap simulate --base-url` registering a test user, playing
// a run, saving and uploading both tables. What the server stored is checked byte for byte against the files.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "process.h"
#include "scratch_dir.h"

using namespace fishtap::testing;
namespace fs = std::filesystem;

namespace {

// The two "states" strings list four and six trials, and the first test expects one table row for
// each, 4 + 6 = 10. Adding or removing a state here means changing that count too.
const char* kLevels = R"({
  "formatVersion": 1,
  "levels": [
    {"levelDescription": "Training", "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.0,
     "otherTime": 1.0, "isTraining": true, "states": "FV SV FV FA"},
    {"levelDescription": "Test", "visualTimer": 0.5, "audioTimer": 0.5, "timeBetweenStimulus": 1.2,
     "otherTime": 1.5, "useTutorial": true, "useTank": true, "states": "FV FA SA FV SV FV"}
  ]
})";

// Handed to the server as its read token and sent back by the tests as the bearer token, so both
// sides have to use this one constant.
const char* kToken = "e2e-read-token-7f3a";

// Gives each test a scratch folder of its own for the level file, database, program output and run
// data, and deletes it all afterwards.
struct EndToEndTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fishtap::testing::ScratchDir("fishtap-e2e");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test starts a program that reads it.
        std::ofstream(dir / "levels.json") << kLevels;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Uses EXPECT because ASSERT can't be used in a function that returns a value. With no
    // response it records the failure and returns a null value; on a wrong status it records the
    // failure but still parses the body, which throws if that isn't JSON.
    nlohmann::json GetJson(httplib::Client& client, const std::string& path) {
        auto res = client.Get(path, {{"Authorization", std::string("Bearer ") + kToken}});
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, 200) << path;
        return nlohmann::json::parse(res->body);
    }
};

TEST_F(EndToEndTest, SimulatedRunRegistersUploadsBothTablesAndTheServerKeepsThemByteForByte) {
    // Port 0 lets the system pick a free port, so the real one has to be read from the line the
    // server prints.
    BackgroundProgram server({FISHTAP_SERVER_BINARY, "--port", "0", "--db", (dir / "server.db").string(),
                              "--read-token", kToken, "--app-id", "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12"},
                             dir / "server");
    std::string line = server.WaitForFirstLine();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("fishtap-server listening on (http://127\\.0\\.0\\.1:(\\d+))")))
        << line << "\n" << server.err();
    std::string url = m[1];
    int port = std::stoi(m[2]);

    auto data = dir / "data";
    ProcessResult run = RunProgram({FISHTAP_BINARY, "simulate", "--levels", (dir / "levels.json").string(),
                                    "--data-dir", data.string(), "--base-url", url, "--fps", "50", "--seed", "11",
                                    "--call", "32:3"},
                                   dir / "run");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("requested\nApiUser Created\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Status Code: 201\n"), std::string::npos);
    EXPECT_NE(run.out.find("Done!!!!!\n"), std::string::npos);
    EXPECT_NE(run.out.find("upload: completed"), std::string::npos) << run.out;

    std::string exportTable = Slurp(data / "export.txt");
    std::string motionTable = Slurp(data / "gyro.txt");
    // Without these two checks, an empty file and an empty upload would compare as equal further
    // down.
    ASSERT_FALSE(exportTable.empty());
    ASSERT_FALSE(motionTable.empty());
    EXPECT_EQ(std::count(exportTable.begin(), exportTable.end(), '\n'), 10);
    // The call 32 s after start-up (during the training trials) cut a trial: exactly the trials it overlapped are flagged.
    EXPECT_NE(exportTable.find("  ,  1\n"), std::string::npos);

    httplib::Client client("127.0.0.1", port);
    nlohmann::json users = GetJson(client, "/admin/users");
    ASSERT_EQ(users.size(), 1u);
    std::string userId = users[0]["id"];
    EXPECT_NE(run.out.find("user " + userId), std::string::npos);
    EXPECT_EQ(users[0]["appId"], "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12");

    nlohmann::json uploads = GetJson(client, "/admin/users/" + userId + "/uploads");
    ASSERT_EQ(uploads.size(), 2u);
    // Uploads are looked up by name, so the order in which the server lists them doesn't matter.
    std::map<std::string, std::string> expected{{"export", exportTable}, {"gyro", motionTable}};
    for (const auto& upload : uploads) {
        std::string name = upload["fileName"];
        SCOPED_TRACE(name);
        // Checked before `expected[name]` is used, since indexing a map with an unknown key would
        // insert an empty string.
        ASSERT_TRUE(expected.count(name));
        nlohmann::json stored = GetJson(client, "/admin/uploads/" + std::to_string(upload["id"].get<int>()));
        EXPECT_EQ(stored["userid"], userId);
        EXPECT_EQ(stored["appid"], "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12");
        EXPECT_EQ(stored["fileName"], name);
        EXPECT_EQ(stored["location"], " " + name);  // no location was ever given
        EXPECT_EQ(stored["rawdata"], expected[name]);
        EXPECT_EQ(stored["file"]["fileName"], "file.dat");
        EXPECT_EQ(stored["file"]["contentType"], "application/octet-stream");
        // Fetched without GetJson because this body is the raw table, not JSON. The same text is
        // thus compared twice: as the JSON field and as the stored file.
        auto bytes = client.Get("/admin/uploads/" + std::to_string(upload["id"].get<int>()) + "/file",
                                {{"Authorization", std::string("Bearer ") + kToken}});
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->body, expected[name]);
    }
    // Stopped last, as every request above needs the server running; the exit code shows that it
    // shut down normally.
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(EndToEndTest, WithoutAServerTheUploadFailsAndTheRunStillEndsWithItsFiles) {
    auto data = dir / "data";
    // A port nothing listens on: every registration is refused, the upload gives up, quitting is allowed.
    ProcessResult run = RunProgram({FISHTAP_BINARY, "simulate", "--levels", (dir / "levels.json").string(),
                                    "--data-dir", data.string(), "--base-url", "http://127.0.0.1:9", "--fps", "50"},
                                   dir / "run");
    // A failed upload must not turn into a failed run: the exit code stays 0 and only the output
    // reports it.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("User not registered - upload aborted\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("upload: failed"), std::string::npos);
    EXPECT_FALSE(Slurp(data / "export.txt").empty());
    EXPECT_FALSE(fs::exists(data / "gyro.txt"));  // the motion table follows only a successful trial table
}

}  // namespace

// The outbox end to end, with real fishtap-server processes: a run whose upload fails while the server is
// down is sent at the next start and arrives exactly once; an entry the server refuses for good is kept,
// marked, and not sent again.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "export/Outbox.h"
#include "platform/Files.h"
#include "process.h"
#include "scratch_dir.h"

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
const char* kToken = "outbox-read-token-41c2";
const char* kAppId = "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12";

struct OutboxEndToEndTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fishtap::testing::ScratchDir("fishtap-outbox");
        std::ofstream(dir / "levels.json") << kLevels;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<BackgroundProgram> StartServer(int port, const std::string& name) {
        auto server = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{FISHTAP_SERVER_BINARY, "--port", std::to_string(port), "--db",
                                     (dir / "server.db").string(), "--read-token", kToken, "--app-id",
                                     kAppId},
            dir / name);
        std::string line = server->WaitForFirstLine();
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m,
                                     std::regex("fishtap-server listening on http://127\\.0\\.0\\.1:(\\d+)")))
            << line << server->err();
        serverPort = m.empty() ? 0 : std::stoi(m[1]);
        return server;
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(serverPort); }
    ProcessResult Fishtap(std::vector<std::string> args, const std::string& scratch) {
        args.insert(args.begin(), FISHTAP_BINARY);
        return RunProgram(args, dir / scratch);
    }
    nlohmann::json Get(const std::string& path) {
        httplib::Client client("127.0.0.1", serverPort);
        auto res = client.Get(path, {{"Authorization", std::string("Bearer ") + kToken}});
        EXPECT_TRUE(res && res->status == 200) << path;
        return res ? nlohmann::json::parse(res->body) : nlohmann::json();
    }
    // Every stored upload's file name and bytes, over all users.
    std::vector<std::pair<std::string, std::string>> Uploads() {
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& user : Get("/admin/users"))
            for (const auto& upload : Get("/admin/users/" + user["id"].get<std::string>() + "/uploads")) {
                auto stored = Get("/admin/uploads/" + std::to_string(upload["id"].get<int>()));
                all.push_back({stored["fileName"], stored["file"]["text"]});
            }
        return all;
    }
    int serverPort = 0;
};

TEST_F(OutboxEndToEndTest, ARunUploadedWhileTheServerIsDownIsSentAtTheNextStartExactlyOnce) {
    // The server's address is known, but it is down when the first run ends.
    StartServer(0, "probe")->Stop();
    const int port = serverPort;
    auto data = dir / "data";
    const std::vector<std::string> simulate = {"simulate",   "--levels",    (dir / "levels.json").string(),
                                               "--data-dir", data.string(), "--base-url",
                                               Url(),        "--fps",       "50"};
    ProcessResult first = Fishtap(simulate, "first");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("upload: failed"), std::string::npos) << first.out;
    const std::string exportTable = Slurp(data / "export.txt");
    const std::string motionTable = Slurp(data / "gyro_autosave.txt");
    ASSERT_FALSE(exportTable.empty());
    EXPECT_FALSE(fs::exists(data / "gyro.txt"));  // the chain stopped at the trial table

    ProcessResult listed = Fishtap({"outbox", "--data-dir", data.string()}, "list");
    EXPECT_EQ(listed.exitCode, 1);  // something waits
    EXPECT_NE(listed.out.find("(1 run)\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("export, gyro"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("(not registered)  waiting"), std::string::npos) << listed.out;
    fishtap::Outbox outbox((data / "outbox").string());
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "export"), exportTable);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "gyro"), motionTable);
    EXPECT_EQ(Slurp(data / "export.txt"), exportTable);  // the device's own files stay as they are

    // The next start, with the server up again: the waiting run goes first, then the new run's own.
    auto server = StartServer(port, "server");
    // Another child, so that its tables differ from the first run's.
    std::vector<std::string> secondRun = simulate;
    secondRun.insert(secondRun.end(), {"--seed", "7"});
    ProcessResult second = Fishtap(secondRun, "second");
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const size_t outboxSent = second.out.find("Outbox: sending export of ");
    ASSERT_NE(outboxSent, std::string::npos) << second.out;
    EXPECT_LT(outboxSent, second.out.find("Export rows="));
    EXPECT_NE(second.out.find("upload: completed"), std::string::npos) << second.out;
    EXPECT_TRUE(outbox.List().empty());
    EXPECT_TRUE(fishtap::ListDirectory((data / "outbox").string()).empty());  // no leftovers either

    // Two runs, two users: the first run's tables arrived once each, under a user of their own; the second
    // run sent its sign-up answers and both its tables.
    auto uploads = Uploads();
    EXPECT_EQ(Get("/admin/users").size(), 2u);
    EXPECT_EQ(std::count(uploads.begin(), uploads.end(), std::make_pair(std::string("export"), exportTable)),
              1);
    EXPECT_EQ(std::count(uploads.begin(), uploads.end(), std::make_pair(std::string("gyro"), motionTable)),
              1);
    EXPECT_EQ(uploads.size(), 5u);

    // Nothing is left to send.
    ProcessResult again =
        Fishtap({"outbox", "--send", "--data-dir", data.string(), "--base-url", Url()}, "again");
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_NE(again.out.find("sent: 0 tables delivered, 0 waiting, 0 refused"), std::string::npos)
        << again.out;
    EXPECT_EQ(Uploads().size(), 5u);
}

TEST_F(OutboxEndToEndTest, AnEntryRefusedForGoodIsKeptMarkedAndNotSentAgain) {
    auto server = StartServer(0, "server");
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
    auto server = StartServer(0, "server");
    auto data = dir / "data";
    fs::create_directories(data);
    std::ofstream(data / "outbox") << "not a folder";
    ProcessResult listed = Fishtap({"outbox", "--data-dir", data.string()}, "list");
    EXPECT_EQ(listed.exitCode, 2);
    EXPECT_NE(listed.err.find("outbox"), std::string::npos) << listed.err;
    ProcessResult run = Fishtap({"simulate", "--levels", (dir / "levels.json").string(), "--data-dir", data.string(),
                                 "--base-url", Url(), "--fps", "50"},
                                "run");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("fishtap: the outbox cannot be read: "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("upload: completed"), std::string::npos) << run.out;
}

}  // namespace

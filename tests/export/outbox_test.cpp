// The outbox folder on disk: one entry per run, replaced whole, and nothing lost to a crash in between; a
// run's sign-up answers wait with it until they have arrived.
#include "export/Outbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "export/OutboxSender.h"
#include "net/FileUploader.h"
#include "net/UserCreator.h"
#include "net_fixture.h"
#include "platform/services/Files.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace fishtap {
namespace {

TEST(Outbox, EntriesAreReplacedWholeAndACutReplacementIsPutBack) {
    const fs::path dir = fishtap::testing::ScratchDir("fishtap-outbox-unit");
    Outbox outbox(dir.string());
    outbox.Keep("20261223T090000Z", std::string("aaaa-1"), false, std::string("T1"), std::string("M1"));
    outbox.Keep("20261223T080000Z", std::nullopt, false, std::nullopt, std::string("M0"));
    // The same run again, now under another user and with its trial table delivered.
    outbox.Keep("20261223T090000Z", std::string("bbbb-2"), true, std::nullopt, std::string("M1b"));

    auto entries = outbox.List();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "20261223T080000Z_none");  // oldest run first
    EXPECT_FALSE(entries[0].userId);
    EXPECT_EQ(entries[1].name, "20261223T090000Z_bbbb-2");
    EXPECT_TRUE(entries[1].registered);
    EXPECT_FALSE(entries[1].hasExport);
    EXPECT_EQ(outbox.Read(entries[1], "gyro"), "M1b");

    // A crash after the old entry was moved aside and before its successor was renamed into place: the old
    // one comes back; a half-written successor is not an entry.
    fs::rename(dir / entries[1].name, dir / ("." + entries[1].name + ".old"));
    fs::create_directories(dir / ".20261223T090000Z_cccc-3.new");
    entries = outbox.List();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "20261223T090000Z_bbbb-2");

    outbox.Delivered(entries[1], "gyro");
    outbox.MarkRefused(entries[0], "no\n");
    entries = outbox.List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].refused.value_or(""), "no\n");
    outbox.Forget("20261223T080000Z");
    EXPECT_TRUE(outbox.List().empty());
    fs::remove_all(dir);
}

// The timing audit and the run's record wait behind the tables, in files named as on the device; the
// answers kept with the run stay when they are added, and the entry goes with the last of them.
TEST(Outbox, TheTimingAuditAndTheRecordWaitBehindTheTables) {
    const fs::path dir = fishtap::testing::ScratchDir("fishtap-outbox-audit");
    Outbox outbox(dir.string());
    outbox.KeepSignUp("20261223T090000Z", std::string("aaaa-1"), true, "A\n\n", std::string("name"));
    outbox.Keep("20261223T090000Z", std::string("aaaa-1"), true, std::nullopt, std::string("M"), std::nullopt,
                {std::string("trial,level\n"), std::string("{}\n")});
    auto entries = outbox.List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Tables(), (std::vector<std::string>{"SignUp", "gyro", "timing", "run"}));
    EXPECT_EQ(ReadAllText((dir / entries[0].name / "timing.csv").string()), "trial,level\n");
    EXPECT_EQ(outbox.Read(entries[0], "run"), "{}\n");
    EXPECT_EQ(entries[0].location, "name");
    for (const char* sent : {"SignUp", "gyro", "timing"}) outbox.Delivered(outbox.List()[0], sent);
    EXPECT_EQ(outbox.List()[0].Tables(), std::vector<std::string>{"run"});
    outbox.Delivered(outbox.List()[0], "run");
    EXPECT_TRUE(outbox.List().empty());
    fs::remove_all(dir);
}

// A run key and user id as a damaged note may give them: a folder name over what a file system takes is cut
// and ends in a hash of the whole, so the entry is kept, read back and told apart from another long one.
TEST(Outbox, AnEntryWhoseKeyAndUserMakeAnOverlongFolderNameIsKeptAllTheSame) {
    const fs::path dir = fishtap::testing::ScratchDir("fishtap-outbox-long");
    Outbox outbox(dir.string());
    const std::string run = "20261223T090000Z-" + std::string(200, 'a');
    for (const char* user : {"x", "y"})
        outbox.Keep(run + user, std::string(120, 'b'), true, std::string("T ") + user, std::string("M"));
    auto entries = outbox.List();
    ASSERT_EQ(entries.size(), 2u);
    for (const OutboxEntry& entry : entries) {
        EXPECT_LE(entry.name.size(), kMaxFolderName);
        ASSERT_EQ(entry.runStart.substr(0, run.size()), run);
        EXPECT_EQ(outbox.Read(entry, "export"), "T " + entry.runStart.substr(run.size()));
    }
    EXPECT_NE(entries[0].runStart, entries[1].runStart);
    EXPECT_NE(entries[0].name, entries[1].name);
    EXPECT_EQ(BoundedFolderName("short_name"), "short_name");
    fs::remove_all(dir);
}

// What waits is sent as it was kept: a table that begins with a byte-order mark reads back with it.
TEST(Outbox, ATableBeginningWithAByteOrderMarkReadsBackUnchanged) {
    const fs::path dir = fishtap::testing::ScratchDir("fishtap-outbox-bom");
    Outbox outbox(dir.string());
    const std::string table = "\xEF\xBB\xBFType,Mode\nTest  ,  Fish", name = "\xEF\xBB\xBFسارا";
    outbox.Keep("20261223T090000Z", std::string("u-1"), true, table, table, name);
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "export"), table);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "gyro"), table);
    EXPECT_EQ(outbox.List()[0].location, name);
    fs::remove_all(dir);
}

TEST(Outbox, SignUpAnswersWaitWithTheirRunUntilTheServerHasTakenThem) {
    const fs::path dir = fishtap::testing::ScratchDir("fishtap-outbox-unit");
    Outbox outbox(dir.string());
    // Sent at sign-up, before the game; then the run's tables fail under a user registered later.
    outbox.KeepSignUp("R1", std::string("u1"), false, "A1\n\n", std::string("سارا"));
    outbox.Keep("R1", std::string("u2"), true, std::string("T1"), std::string("M1"));
    // The next child's sign-up is a run of its own.
    outbox.KeepSignUp("R2", std::string("u3"), false, "A2\n\n", std::string("علی"));
    // An entry kept before answers travelled with their run: no answers, no location.
    fs::create_directories(dir / "R0_u0");
    std::ofstream(dir / "R0_u0" / "entry.txt") << "runStart R0\nuserId u0\nregistered 1\n";
    std::ofstream(dir / "R0_u0" / "export.txt") << "T0";

    auto entries = outbox.List();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Tables(), std::vector<std::string>{"export"});
    EXPECT_FALSE(entries[0].location);
    EXPECT_EQ(outbox.Read(entries[0], "export"), "T0");
    const OutboxEntry& first = entries[1];
    EXPECT_EQ(first.name, "R1_u2");
    EXPECT_TRUE(first.registered);
    EXPECT_EQ(first.Tables(), (std::vector<std::string>{"SignUp", "export", "gyro"}));
    EXPECT_EQ(outbox.Read(first, "SignUp"), "A1\n\n");
    EXPECT_EQ(first.location, "سارا");
    EXPECT_EQ(outbox.Read(entries[2], "SignUp"), "A2\n\n");
    EXPECT_EQ(entries[2].location, "علی");

    // A failure under a user the server never took leaves the run with the one it knows.
    outbox.Keep("R1", std::string("u4"), false, std::string("T1"), std::string("M1b"));
    EXPECT_EQ(outbox.List()[1].userId, "u2");
    EXPECT_EQ(outbox.Read(outbox.List()[1], "gyro"), "M1b");
    // The answers arrive; what is left belongs to the user that took them, and goes with the last table.
    outbox.Arrived("R1", {"SignUp"}, std::string("u5"));
    entries = outbox.List();
    EXPECT_EQ(entries[1].name, "R1_u5");
    EXPECT_EQ(entries[1].Tables(), (std::vector<std::string>{"export", "gyro"}));
    EXPECT_EQ(entries[1].location, "سارا");
    outbox.Arrived("R1", {"export", "gyro"}, std::string("u5"));
    // Only the user: the server knows it now; nothing leaves.
    outbox.Arrived("R2", {}, std::string("u6"));
    entries = outbox.List();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "R2_u6");
    EXPECT_TRUE(entries[1].registered && entries[1].hasSignUp);

    // A refusal stays with the run when its tables join it.
    outbox.MarkRefused("R2", "no\n");
    outbox.Keep("R2", std::string("u6"), true, std::string("T2"), std::string("M2"));
    EXPECT_EQ(outbox.List()[1].refused.value_or(""), "no\n");
    fs::remove_all(dir);
}

// The sender with a scripted server: a run that never had a user goes under the one registered for it,
// recorded before its first upload has answered; its answers go first; every upload carries the run's name; a
// failure leaves the rest under that same user; and the app's own user and label are left as they were.
TEST(OutboxSender, ARunGoesAnswersFirstUnderOneUserWithItsNameAndAFailureLeavesTheRestUnderThatUser) {
    nettest::NetScene net;
    const fs::path dir = fishtap::testing::ScratchDir("fishtap-outbox-sender");
    const std::string previousData = PersistentDataPath();
    SetPersistentDataPath(dir.string());
    Outbox outbox = Outbox::InDataDirectory();
    outbox.KeepSignUp("R1", std::string("never-registered"), false, "A\n\n", std::string("سارا"));
    outbox.Keep("R1", std::string("never-registered"), false, std::string("T"), std::string("M"));

    long exportStatus = 503;
    struct Upload {
        std::string user, fileName, location;
        bool operator==(const Upload&) const = default;
    };
    std::vector<Upload> uploads;
    net.Script([&](const WebRequest& r) {
        if (r.url() == Backend::UsersUrl()) return nettest::Answer(201, 0.2);
        std::map<std::string, std::string> parts;
        for (const FormPart& p : r.form()) parts[p.name] = p.data;
        uploads.push_back({parts["userid"], parts["fileName"], parts["location"]});
        return nettest::Answer(parts["fileName"] == "export" ? exportStatus : 201, 1.0);
    });
    FileUploader::Instance()->uploadAttempts = 1;
    OutboxSender* sender = OutboxSender::Instance();
    std::optional<OutboxSender::Result> result;
    const auto send = [&] {
        result.reset();
        sender->StartCoroutine("SendAll", sender->SendAll([&](OutboxSender::Result r) { result = r; }));
    };
    send();
    UserCreator* users = UserCreator::Instance();
    ASSERT_TRUE(net.engine.RunUntil([&] { return !uploads.empty(); }, 30));
    const std::string user = uploads.front().user;  // the one registered for the run
    EXPECT_FALSE(user.empty());
    EXPECT_FALSE(users->userid);  // the sender registers through a service of its own
    net.engine.RunFrames(2);
    ASSERT_FALSE(result);  // the answers' upload has not answered yet
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.List()[0].userId, user);
    EXPECT_TRUE(outbox.List()[0].registered);

    ASSERT_TRUE(net.engine.RunUntil([&] { return result.has_value(); }, 60));
    EXPECT_EQ(result->answers, 1);  // the answers arrived; they are no table
    EXPECT_EQ(result->delivered, 0);
    EXPECT_EQ(result->waiting, 1);
    EXPECT_TRUE(result->interrupted);
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.List()[0].Tables(), (std::vector<std::string>{"export", "gyro"}));
    EXPECT_EQ(outbox.List()[0].userId, user);

    exportStatus = 201;
    send();
    ASSERT_TRUE(net.engine.RunUntil([&] { return result.has_value(); }, 60));
    EXPECT_EQ(result->delivered, 2);
    EXPECT_EQ(result->waiting, 0);
    EXPECT_TRUE(outbox.List().empty());
    const std::vector<Upload> expected = {{user, "SignUp", "سارا SignUp"},
                                          {user, "export", "سارا export"},
                                          {user, "export", "سارا export"},
                                          {user, "gyro", "سارا gyro"}};
    EXPECT_EQ(uploads, expected);
    EXPECT_FALSE(FileUploader::Instance()->hasLocation);
    EXPECT_FALSE(FileUploader::Instance()->location);

    SetPersistentDataPath(previousData);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace fishtap

// The outbox folder on disk: one entry per run, replaced whole, and nothing lost to a crash in between.
#include "export/Outbox.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Files.h"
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

}  // namespace
}  // namespace fishtap

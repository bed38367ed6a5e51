#include "platform/services/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "scratch_dir.h"

namespace fishtap {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = fishtap::testing::ScratchDir("fishtap-files").string(); }
    void TearDown() override { fs::remove_all(dir); }

    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }
    static std::string MessageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no exception)";
    }

    std::string dir;
};

TEST(PathCombineTest, JoinsWithOneSlash) {
    EXPECT_EQ(PathCombine("var/data", "export.txt"), "var/data/export.txt");
    EXPECT_EQ(PathCombine("/data/", "gyro.txt"), "/data/gyro.txt");
    EXPECT_EQ(PathCombine("", "export.txt"), "export.txt");
    EXPECT_EQ(PathCombine("/data", ""), "/data");
    EXPECT_EQ(PathCombine("/data", "/elsewhere/x.txt"), "/elsewhere/x.txt");
}

TEST_F(FilesTest, ExistenceTellsFilesFromDirectories) {
    std::string file = dir + "/a.txt";
    WriteAllText(file, "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_FALSE(FileExists(dir));
    EXPECT_FALSE(FileExists(dir + "/missing"));
    EXPECT_FALSE(DirectoryExists(dir + "/missing"));
}

TEST_F(FilesTest, WriteReplacesByRenameAndKeepsBytesAsGiven) {
    std::string path = dir + "/export.txt";
    WriteAllText(path, "old table");
    int oldFd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(oldFd, 0);

    // Persian, a line feed, a carriage return and a NUL: all written unchanged, no byte-order mark.
    const std::string text = std::string("Type,Mode\n\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85  ,  1.6\r\nend\0x", 33);
    WriteAllText(path, text);

    EXPECT_EQ(ReadAllText(path), text);
    EXPECT_EQ(fs::file_size(path), text.size());
    EXPECT_EQ(Listing(), std::set<std::string>{"export.txt"});  // no temporary file left behind
    // The old file was never truncated in place: a reader holding it still sees the whole old text.
    char buf[32] = {};
    EXPECT_EQ(::pread(oldFd, buf, sizeof buf, 0), 9);
    EXPECT_STREQ(buf, "old table");
    ::close(oldFd);

    WriteAllText(path, "");
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(ReadAllText(path), "");
}

TEST_F(FilesTest, ReadDropsAByteOrderMarkAndReadAllBytesKeepsIt) {
    std::string path = dir + "/bom.txt";
    WriteAllText(path, "\xEF\xBB\xBFSecond,DataCounter");
    EXPECT_EQ(ReadAllText(path), "Second,DataCounter");
    EXPECT_EQ(ReadAllBytes(path), "\xEF\xBB\xBFSecond,DataCounter");
}

// Root ignores permission bits, so the failures are provoked in ways that hold for any user: a path through a
// regular file (ENOTDIR) and a target that is a directory (the rename fails after the data was written).
TEST_F(FilesTest, FailuresNameThePathAndTheReasonAndLeaveNoTemporaryFile) {
    std::string file = dir + "/plain";
    WriteAllText(file, "x");
    EXPECT_EQ(MessageOf([&] { WriteAllText(file + "/export.txt", "t"); }),
              "Could not write " + file + "/export.txt: Not a directory");
    EXPECT_EQ(MessageOf([&] { ReadAllText(dir + "/missing.txt"); }),
              "Could not read " + dir + "/missing.txt: No such file or directory");

    fs::create_directory(dir + "/export.txt");
    EXPECT_EQ(MessageOf([&] { WriteAllText(dir + "/export.txt", "table"); }),
              "Could not write " + dir + "/export.txt: Is a directory");
    EXPECT_EQ(Listing(), (std::set<std::string>{"export.txt", "plain"}));

    if (::geteuid() != 0) {  // the plain read-only directory, where the permission bits count
        fs::create_directory(dir + "/ro");
        ::chmod((dir + "/ro").c_str(), 0555);
        EXPECT_EQ(MessageOf([&] { WriteAllText(dir + "/ro/export.txt", "t"); }),
                  "Could not write " + dir + "/ro/export.txt: Permission denied");
        ::chmod((dir + "/ro").c_str(), 0755);
    }
}

// A part of a file is read, compared and copied in blocks: every byte where it was, across the blocks'
// edges, and a part longer than its file by now is a failure, never a shorter copy.
TEST_F(FilesTest, APartOfAFileIsComparedAndCopiedByteForByteInBlocks) {
    std::string big = "\xEF\xBB\xBF";  // a byte-order mark is a part's bytes like any other
    for (int i = 0; big.size() < 200000; ++i) big += std::to_string(i * 7919) + (i % 5 ? "  ,  " : "\r\n");
    const std::string a = dir + "/a", b = dir + "/b", copy = dir + "/copy";
    WriteAllText(a, big);
    EXPECT_EQ(WholeFile(a).size, big.size());
    EXPECT_EQ(ReadBytesAt(a, 65530, 12), big.substr(65530, 12));
    EXPECT_EQ(ReadBytesAt(a, big.size() - 3, 12), big.substr(big.size() - 3));

    for (const size_t size : {size_t{0}, size_t{65536}, size_t{65537}, size_t{131073}, big.size()}) {
        SCOPED_TRACE(size);
        WriteAllText(copy, FileStart{a, size});
        EXPECT_EQ(ReadAllBytes(copy), big.substr(0, size));
        std::string pieces;
        ReadBytesInPieces({a, size}, [&](std::string_view piece) { pieces += piece; });
        EXPECT_EQ(pieces, big.substr(0, size));
    }

    std::string other = big;
    other[131072] ^= 1;  // one byte in the third block
    WriteAllText(b, other);
    EXPECT_TRUE(SameBytes({a, 131072}, {b, 131072}));
    EXPECT_FALSE(SameBytes({a, 131073}, {b, 131073}));
    EXPECT_FALSE(SameBytes({a, 100}, {b, 101}));

    EXPECT_EQ(
        MessageOf([&] {
            WriteAllText(copy, FileStart{a, big.size() + 1});
        }),
        "Could not read " + a + ": it holds fewer bytes than " + std::to_string(big.size() + 1) + " by now");
    EXPECT_EQ(ReadAllBytes(copy), big);  // the copy before is still whole
    EXPECT_EQ(Listing(), (std::set<std::string>{"a", "b", "copy"}));
    EXPECT_EQ(MessageOf([&] {
                  WriteAllText(copy, FileStart{dir + "/missing", 1});
              }),
              "Could not read " + dir + "/missing: No such file or directory");
}

TEST_F(FilesTest, DeleteDirectoryRemovesOnlyAnEmptyOne) {
    std::string empty = dir + "/export.txt";
    fs::create_directory(empty);
    DeleteDirectory(empty);
    EXPECT_FALSE(fs::exists(empty));

    std::string full = dir + "/gyro.txt";
    fs::create_directory(full);
    WriteAllText(full + "/inside", "keep");
    EXPECT_EQ(MessageOf([&] { DeleteDirectory(full); }),
              "Could not delete directory " + full + ": Directory not empty");
    EXPECT_EQ(ReadAllText(full + "/inside"), "keep");

    EXPECT_EQ(MessageOf([&] { DeleteDirectory(empty); }),
              "Could not delete directory " + empty + ": No such file or directory");
}

TEST_F(FilesTest, EnsureDirectoryCreatesParentsOnce) {
    std::string nested = dir + "/var/data/";
    EnsureDirectory(nested);
    EnsureDirectory(nested);
    EXPECT_TRUE(DirectoryExists(dir + "/var/data"));

    WriteAllText(dir + "/var/file", "x");
    EXPECT_EQ(MessageOf([&] { EnsureDirectory(dir + "/var/file/sub"); }),
              "Could not create directory " + dir + "/var/file/sub: Not a directory");
}

}  // namespace
}  // namespace fishtap

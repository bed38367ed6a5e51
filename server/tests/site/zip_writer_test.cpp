// The dataset's archive read back by Python's zipfile: a small one in the classic format alone, one of more
// than 65,535 entries with the 64-bit end record, and (only when asked for, FISHTAP_ZIP64_HUGE=1: it writes
// 4 GiB twice over) entries and offsets past 4 GiB.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "site/ZipWriter.h"

namespace fishtap::test {
namespace {

// What read_zip.py prints for the archive and the names asked for.
std::string ReadBack(const std::filesystem::path& archive, const std::vector<std::string>& names) {
    std::string command =
        "/usr/bin/python3 " FISHTAP_SOURCE_DIR "/server/tests/site/read_zip.py '" + archive.string() + "'";
    for (const std::string& name : names) command += " '" + name + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), &pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

std::string Crc(std::string_view bytes, uLong crc = crc32(0, nullptr, 0)) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", crc);
    return hex;
}

// Writes the archive that `fill` makes to a file of the test's folder.
template <typename Fill>
std::filesystem::path Archive(const TempDir& dir, const char* name, Fill fill) {
    const std::filesystem::path path = dir.Path() / name;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    FileSink sink(file.get());
    ZipWriter zip(sink);
    fill(zip);
    EXPECT_TRUE(zip.Finish()) << zip.Error();
    return path;
}

TEST(ZipWriter, TheClassicFormatUntilItsLimitsAndThe64BitEndPastThem) {
    TempDir dir;
    // Two entries each way: nothing of the extension in it.
    const auto small = Archive(dir, "small.zip", [](ZipWriter& zip) {
        EXPECT_TRUE(zip.Add("a/deflated.txt", "one, two, one, two\n"));
        EXPECT_TRUE(zip.Add("a/stored.txt", "three\n", false));
    });
    EXPECT_EQ(ReadBack(small, {"a/deflated.txt", "a/stored.txt"}),
              "count 2\nbad none\nzip64 no\na/deflated.txt 19 " + Crc("one, two, one, two\n") +
                  "\na/stored.txt 6 " + Crc("three\n") + "\n");

    // 65,534 entries still fit the classic end; 65,535 is its marker, so from there the 64-bit end holds
    // the count. Deflated and stored in turn.
    for (int count : {65534, 65535, 70000}) {
        SCOPED_TRACE(count);
        const auto many = Archive(dir, "many.zip", [&](ZipWriter& zip) {
            for (int i = 0; i < count; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "data/%05d.csv", i);
                ASSERT_TRUE(zip.Add(name, std::to_string(i) + "\n", i % 2 == 0)) << zip.Error();
            }
        });
        char last[32];
        std::snprintf(last, sizeof last, "data/%05d.csv", count - 1);
        EXPECT_EQ(ReadBack(many, {"data/00000.csv", last}),
                  "count " + std::to_string(count) + "\nbad none\nzip64 " + (count < 65535 ? "no" : "yes") +
                      "\ndata/00000.csv 2 " + Crc("0\n") + "\n" + last + " " +
                      std::to_string(std::to_string(count - 1).size() + 1) + " " +
                      Crc(std::to_string(count - 1) + "\n") + "\n");
    }
}

TEST(ZipWriter, EntriesAndOffsetsPast4GiB) {
    if (!std::getenv("FISHTAP_ZIP64_HUGE")) GTEST_SKIP() << "writes 4 GiB twice; ctest -C long -L zip64";
    TempDir dir;
    // A stored entry past 4 GiB (both sizes in the extension), then a deflated one past 4 GiB that
    // compresses to a few megabytes (its uncompressed size and its offset there, its compressed size not),
    // then a small one past them.
    constexpr uint64_t kBig = (uint64_t{1} << 32) + 7;
    const std::string block(1 << 20, 'x');
    std::string expectedCrc;
    const auto huge = Archive(dir, "huge.zip", [&](ZipWriter& zip) {
        uLong crc = crc32(0, nullptr, 0);
        for (bool deflate : {false, true}) {
            ASSERT_TRUE(zip.Begin(deflate ? "deflated.bin" : "stored.bin", deflate));
            for (uint64_t left = kBig; left > 0;) {
                const std::string_view piece(block.data(), std::min<uint64_t>(left, block.size()));
                ASSERT_TRUE(zip.Write(piece)) << zip.Error();
                if (!deflate)
                    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()),
                                static_cast<uInt>(piece.size()));
                left -= piece.size();
            }
            ASSERT_TRUE(zip.End()) << zip.Error();
        }
        expectedCrc = Crc("", crc);
        ASSERT_TRUE(zip.Add("after.txt", "after\n"));
    });
    EXPECT_GT(std::filesystem::file_size(huge), kBig);
    const std::string size = std::to_string(kBig);
    EXPECT_EQ(ReadBack(huge, {"stored.bin", "deflated.bin", "after.txt"}),
              "count 3\nbad none\nzip64 yes\nstored.bin " + size + " " + expectedCrc + "\ndeflated.bin " +
                  size + " " + expectedCrc + "\nafter.txt 6 " + Crc("after\n") + "\n");
}

}  // namespace
}  // namespace fishtap::test

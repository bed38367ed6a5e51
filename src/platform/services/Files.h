#pragma once
// The file system as the system sees it: paths, directory tests, whole-file text reads and atomic whole-file
// writes, and the persistent data directory. Text is bytes: UTF-8 is written as given, without a byte-order
// mark and without newline translation. Every failure throws std::runtime_error whose message names the path
// and the system's reason, e.g. "Could not write /x/export.txt: Permission denied".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/GrowingText.h"

namespace fishtap {

// Joins two path parts with "/". An absolute b wins; an empty part gives the other one.
std::string PathCombine(const std::string& a, const std::string& b);
// Whether PathCombine(a, b) is `path`, found without making it.
bool PathCombinesTo(std::string_view path, std::string_view a, std::string_view b);

bool DirectoryExists(const std::string& path);
// True only for something that is not a directory.
bool FileExists(const std::string& path);

// Removes an empty directory; throws if it is not empty or not there.
void DeleteDirectory(const std::string& path);

// Creates the directory and any missing parents; nothing to do if it exists.
void EnsureDirectory(const std::string& path);

// The whole file's bytes exactly, a leading byte-order mark included: for the device's own files, which must
// read back as they were written.
std::string ReadAllBytes(const std::string& path);

// The whole file's bytes. A leading UTF-8 byte-order mark, should a file have one, is not part of the text.
std::string ReadAllText(const std::string& path);
// Reads the file in blocks, handing each to `piece` as it comes (without a UTF-8 byte-order mark at its
// start, as ReadAllText), so that a large file is never held whole. Throws as ReadAllText does.
void ReadTextInPieces(const std::string& path, const std::function<void(std::string_view)>& piece);

// The first `size` bytes of a file: a part of a file that may be too large to hold, named without reading it.
struct FileStart {
    std::string path;
    uint64_t size = 0;
};
// The whole file as it is now. Throws when it is not there.
FileStart WholeFile(const std::string& path);
// Up to `count` bytes of the file from `offset` on, fewer where the file ends. Throws when it cannot be read.
std::string ReadBytesAt(const std::string& path, uint64_t offset, size_t count);
// Hands the part's bytes, exactly (a byte-order mark too), to `piece` in blocks. Throws when the file cannot
// be read or holds fewer bytes by now.
void ReadBytesInPieces(const FileStart& part, const std::function<void(std::string_view)>& piece);
// The part's bytes as a shared text (for an upload, which references it), read in blocks into its chunks: a
// large table is held once, not as a string and then its copy.
SharedText ReadShared(const FileStart& part);
// Whether the two parts are the same bytes, read side by side in blocks; parts of two sizes never are. Throws
// when a file cannot be read or holds fewer bytes than its part.
bool SameBytes(const FileStart& a, const FileStart& b);

// Replaces path with text: writes a temporary file in the same directory, flushes it to the disk and renames
// it over path, so a crash at any moment leaves either the old or the new whole file. The temporary file is
// removed again if anything fails.
void WriteAllText(const std::string& path, std::string_view text);

// WriteAllText of a file's first bytes, copied in blocks, so that a large file is never held whole. Throws
// as WriteAllText does, and when `from` cannot be read or holds fewer bytes than the part.
void WriteAllText(const std::string& path, const FileStart& from);

// Adds text at the end of path, creating the file if it is missing, and flushes it to the disk. A crash can
// leave a part of the text at the end, never touch what was there before.
void AppendAllText(const std::string& path, std::string_view text);

// The same for a shared table text, written from its own bytes.
void WriteAllText(const std::string& path, const SharedText& text);

// Reads path through and throws unless it holds exactly text ("Could not read <path>: <reason>", where a
// file that differs reads as "it does not hold what was written"). Reads in small pieces: nothing is copied.
void CheckFileHolds(const std::string& path, const SharedText& text);

// WriteAllText without waiting for the disk: when it returns, path holds the whole text in the file system
// (a killed process loses nothing); the background sync (platform/services/BackgroundSync.h) puts it on the
// disk within its promise. Until then a power cut may leave path short or empty, never holding other bytes.
void WriteAllTextSyncLater(const std::string& path, const SharedText& text);

// Whether a write waits for the disk (FileSync::Now), or leaves the file and its directory entry for the
// caller to sync (FileSync::Later).
enum class FileSync { Now, Later };

// WriteAllText that hands back a descriptor open for writing on the new file, positioned at its end, so the
// caller can go on appending to the same file. The caller closes it.
int WriteAllTextKeepOpen(const std::string& path, std::string_view text, FileSync sync = FileSync::Now);
int WriteAllTextKeepOpen(const std::string& path, const SharedText& text, FileSync sync = FileSync::Now);

// The directory part of path ("." for a bare name).
std::string ParentDirectory(const std::string& path);

// The names in a directory (not "." or ".."), sorted; none when it does not exist.
std::vector<std::string> ListDirectory(const std::string& path);

// Renames a file or directory (atomically, within one file system) and makes the rename durable.
void RenamePath(const std::string& from, const std::string& to);

// Removes a file, or a directory with everything in it; nothing to do if it is not there.
void RemovePath(const std::string& path);

// Throws unless the directory can hold a file: a probe file is written there, synced to the disk and removed
// again. A read-only or full disk, or a folder without write permission, is found here rather than by the
// results' first write.
void CheckCanHoldFiles(const std::string& directory);

// The app's persistent data directory: "var/data" relative to the working directory unless set.
void SetPersistentDataPath(std::string path);
const std::string& PersistentDataPath();

}  // namespace fishtap

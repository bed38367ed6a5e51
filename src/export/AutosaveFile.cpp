#include "export/AutosaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/Files.h"

namespace fishtap {

AutosaveFile::AutosaveFile(std::string path) : path(std::move(path)) {}

AutosaveFile::~AutosaveFile() { Reset(); }

void AutosaveFile::Write(std::string_view fullText) {
    bool extends = fd >= 0 && fullText.size() >= sizeOnDisk &&
                   fullText.substr(sizeOnDisk - tail.size(), tail.size()) == tail;
    if (extends && FileStillOurs()) {
        if (fullText.size() > sizeOnDisk) Append(fullText);
    } else {
        Rewrite(fullText);
    }
}

// The path still names the file we hold open, and nobody changed its length (an external truncation,
// deletion or replacement means a rewrite).
bool AutosaveFile::FileStillOurs() const {
    struct stat atPath, open;
    if (::stat(path.c_str(), &atPath) != 0 || ::fstat(fd, &open) != 0) return false;
    return atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino && open.st_size >= 0 &&
           static_cast<uint64_t>(open.st_size) == sizeOnDisk;
}

void AutosaveFile::Rewrite(std::string_view fullText) {
    Reset();
    int newFd = WriteAllTextKeepOpen(path, fullText);  // throws with the message the caller logs
    bytesWritten += fullText.size();
    fd = newFd;
    Remember(fullText);
}

void AutosaveFile::Append(std::string_view fullText) {
    std::string_view added = fullText.substr(sizeOnDisk);
    uint64_t offset = sizeOnDisk;
    int err = 0;
    while (!added.empty()) {
        ssize_t n = ::pwrite(fd, added.data(), added.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        bytesWritten += static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
        added.remove_prefix(static_cast<size_t>(n));
    }
    if (err == 0 && ::fdatasync(fd) != 0) err = errno;
    if (err != 0) {
        // Take back a partial row so the file holds the previous text; the next write rewrites in any case.
        if (::ftruncate(fd, static_cast<off_t>(sizeOnDisk)) == 0) ::fdatasync(fd);
        Reset();
        throw std::runtime_error("Could not write " + path + ": " + std::strerror(err));
    }
    Remember(fullText);
}

void AutosaveFile::Remember(std::string_view fullText) {
    sizeOnDisk = fullText.size();
    size_t keep = fullText.size() < kTailCheck ? fullText.size() : kTailCheck;
    tail.assign(fullText.substr(fullText.size() - keep));
}

void AutosaveFile::Reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    sizeOnDisk = 0;
    tail.clear();
}

}  // namespace fishtap

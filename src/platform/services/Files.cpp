#include "platform/services/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/services/BackgroundSync.h"

namespace fishtap {
namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int err) {
    throw std::runtime_error(std::string("Could not ") + what + " " + path + ": " + std::strerror(err));
}

// Writes all of text at the descriptor's position; returns 0 or the errno of the failure.
int WriteFully(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes a rename inside dir durable. Best effort: the rename itself has already happened.
void SyncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string& DataPath() {
    static std::string path = "var/data";
    return path;
}

}  // namespace

std::string PathCombine(const std::string& a, const std::string& b) {
    if (b.empty()) return a;
    if (a.empty() || b.front() == '/') return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

bool PathCombinesTo(std::string_view path, std::string_view a, std::string_view b) {
    if (b.empty()) return path == a;
    if (a.empty() || b.front() == '/') return path == b;
    const size_t joint = a.back() == '/' ? 0 : 1;
    return path.size() == a.size() + joint + b.size() && path.substr(0, a.size()) == a &&
           (joint == 0 || path[a.size()] == '/') && path.substr(a.size() + joint) == b;
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void DeleteDirectory(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) Fail("delete directory", path, errno);
}

void EnsureDirectory(const std::string& path) {
    if (path.empty()) return;
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string part = path.substr(0, end);
        if (::mkdir(part.c_str(), 0777) != 0) {
            int err = errno;
            if (err != EEXIST) Fail("create directory", path, err);
            if (!DirectoryExists(part)) Fail("create directory", path, ENOTDIR);
        }
        if (end == std::string::npos) break;
    }
}

namespace {

// Reads the whole file, handing each piece to piece(const char*, size_t) as it comes.
template <typename Piece>
void ReadInPieces(const std::string& path, Piece&& piece, size_t* sizeHint = nullptr) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("read", path, errno);
    struct stat st;
    if (sizeHint && ::fstat(fd, &st) == 0 && st.st_size > 0) *sizeHint = static_cast<size_t>(st.st_size);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            Fail("read", path, err);
        }
        if (n == 0) break;
        piece(buf, static_cast<size_t>(n));
    }
    ::close(fd);
}

}  // namespace

std::string ReadAllBytes(const std::string& path) {
    std::string text;
    size_t size = 0;
    ReadInPieces(
        path,
        [&](const char* data, size_t n) {
            if (text.empty() && size > 0) text.reserve(size);
            text.append(data, n);
        },
        &size);
    return text;
}

std::string ReadAllText(const std::string& path) {
    std::string text = ReadAllBytes(path);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

void ReadTextInPieces(const std::string& path, const std::function<void(std::string_view)>& piece) {
    std::string head;  // the first three bytes, until it is known whether they are a byte-order mark
    bool started = false;
    ReadInPieces(path, [&](const char* data, size_t n) {
        std::string_view block(data, n);
        if (!started) {
            const size_t take = std::min(block.size(), 3 - head.size());
            head.append(block.substr(0, take));
            block.remove_prefix(take);
            if (head.size() < 3) return;
            started = true;
            if (head != "\xEF\xBB\xBF") piece(head);
        }
        if (!block.empty()) piece(block);
    });
    if (!started && !head.empty()) piece(head);
}

namespace {

constexpr size_t kBlock = 65536;

// The file open for reading; closed with the object.
struct OpenFile {
    explicit OpenFile(const std::string& path) : path(path), fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0) Fail("read", path, errno);
    }
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Up to n bytes from offset on into out; fewer only where the file ends.
    size_t ReadAt(uint64_t offset, char* out, size_t n) const {
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0) {
                if (errno == EINTR) continue;
                Fail("read", path, errno);
            }
            if (r == 0) break;
            got += static_cast<size_t>(r);
        }
        return got;
    }
    // The block of the part from offset on, all of it or a failure: the part was promised to be there.
    std::string_view Block(uint64_t offset, uint64_t end, char* buf) const {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, end - offset));
        if (ReadAt(offset, buf, n) != n)
            throw std::runtime_error("Could not read " + path + ": it holds fewer bytes than " +
                                     std::to_string(end) + " by now");
        return {buf, n};
    }

    std::string path;
    int fd;
};

int WriteFully(int fd, const SharedText& text) {
    int err = 0;
    text.ForEachPiece([&](std::string_view piece) {
        if (err == 0) err = WriteFully(fd, piece);
    });
    return err;
}

// What writes itself to a descriptor, returning 0 or the errno of the failure.
template <typename Write>
struct CopiedBy {
    const Write& write;
};
template <typename Write>
int WriteFully(int fd, const CopiedBy<Write>& text) {
    return text.write(fd);
}

template <typename Text>
int WriteKeepOpen(const std::string& path, const Text& text, FileSync sync) {
    static std::atomic<unsigned> counter{0};
    const std::string_view whole = path;
    const size_t slash = whole.find_last_of('/');
    const std::string_view dirPrefix = slash == std::string::npos ? "" : whole.substr(0, slash + 1);
    const std::string_view base = slash == std::string::npos ? whole : whole.substr(slash + 1);

    // Hidden, and unique to this process and call, so that concurrent writers never share a temporary file.
    // Named in room of its own: an autosave's first write comes in the middle of a run.
    char temp[PATH_MAX + 64];
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        const int n = std::snprintf(
            temp, sizeof temp, "%.*s.%.*s.%d.%u.tmp", static_cast<int>(dirPrefix.size()), dirPrefix.data(),
            static_cast<int>(base.size()), base.data(), static_cast<int>(::getpid()), counter++);
        if (n < 0 || static_cast<size_t>(n) >= sizeof temp) Fail("write", path, ENAMETOOLONG);
        fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) Fail("write", path, errno);
    }

    int err = WriteFully(fd, text);
    if (err == 0 && sync == FileSync::Now && ::fsync(fd) != 0) err = errno;
    if (err == 0 && ::rename(temp, path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::close(fd);
        ::unlink(temp);
        Fail("write", path, err);
    }
    if (sync == FileSync::Now) SyncDirectory(ParentOf(path));
    return fd;
}

}  // namespace

int WriteAllTextKeepOpen(const std::string& path, std::string_view text, FileSync sync) {
    return WriteKeepOpen(path, text, sync);
}

int WriteAllTextKeepOpen(const std::string& path, const SharedText& text, FileSync sync) {
    return WriteKeepOpen(path, text, sync);
}

void WriteAllTextSyncLater(const std::string& path, const SharedText& text) {
    int fd = WriteKeepOpen(path, text, FileSync::Later);
    BackgroundSync::Shared().Request(std::make_shared<SyncTarget>(fd, path, ParentOf(path)));
}

std::string ParentDirectory(const std::string& path) { return ParentOf(path); }

void WriteAllText(const std::string& path, const SharedText& text) {
    int fd = WriteAllTextKeepOpen(path, text);
    ::close(fd);
}

void CheckFileHolds(const std::string& path, const SharedText& text) {
    size_t at = 0;
    bool same = true;
    ReadInPieces(path, [&](const char* data, size_t n) {
        same = same && at + n <= text.size() && text.Slice(at, n) == std::string_view(data, n);
        at += n;
    });
    if (!same || at != text.size())
        throw std::runtime_error("Could not read " + path + ": it does not hold what was written");
}

FileStart WholeFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) Fail("read", path, errno);
    return {path, static_cast<uint64_t>(st.st_size)};
}

std::string ReadBytesAt(const std::string& path, uint64_t offset, size_t count) {
    const OpenFile file(path);
    std::string bytes(count, '\0');
    bytes.resize(file.ReadAt(offset, bytes.data(), count));
    return bytes;
}

void ReadBytesInPieces(const FileStart& part, const std::function<void(std::string_view)>& piece) {
    const OpenFile file(part.path);
    char buf[kBlock];
    for (uint64_t at = 0; at < part.size;) {
        const std::string_view block = file.Block(at, part.size, buf);
        piece(block);
        at += block.size();
    }
}

SharedText ReadShared(const FileStart& part) {
    GrowingText text;
    ReadBytesInPieces(part, [&](std::string_view piece) { text += piece; });
    return text.View();
}

bool SameBytes(const FileStart& a, const FileStart& b) {
    if (a.size != b.size) return false;
    const OpenFile first(a.path), second(b.path);
    std::vector<char> bufs(2 * kBlock);
    for (uint64_t at = 0; at < a.size;) {
        const std::string_view x = first.Block(at, a.size, bufs.data());
        if (x != second.Block(at, b.size, bufs.data() + kBlock)) return false;
        at += x.size();
    }
    return true;
}

void WriteAllText(const std::string& path, const FileStart& from) {
    // Into a temporary file and renamed over path, as any text: the copy is whole or not there. A read that
    // fails is reported as the read it is, after the temporary file has gone.
    const OpenFile source(from.path);
    std::optional<std::runtime_error> readFailure;
    std::vector<char> buf(kBlock);
    const auto copy = [&](int fd) {
        for (uint64_t at = 0; at < from.size;) {
            std::string_view block;
            try {
                block = source.Block(at, from.size, buf.data());
            } catch (const std::runtime_error& e) {
                readFailure = e;
                return EIO;
            }
            if (const int err = WriteFully(fd, block)) return err;
            at += block.size();
        }
        return 0;
    };
    try {
        ::close(WriteKeepOpen(path, CopiedBy<decltype(copy)>{copy}, FileSync::Now));
    } catch (const std::runtime_error&) {
        if (readFailure) throw *readFailure;
        throw;
    }
}

void WriteAllText(const std::string& path, std::string_view text) {
    int fd = WriteAllTextKeepOpen(path, text);
    // The data is already synced and renamed into place; a late close error cannot lose it.
    ::close(fd);
}

void AppendAllText(const std::string& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) Fail("append to", path, errno);
    int err = WriteFully(fd, text);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) Fail("append to", path, err);
}

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(path, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) return names;
        Fail("list", path, error.value());
    }
    for (const auto& entry : it) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void RenamePath(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) Fail("rename", from + " to " + to, errno);
    SyncDirectory(ParentOf(to));
}

void RemovePath(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) Fail("remove", path, error.value());
}

void CheckCanHoldFiles(const std::string& directory) {
    const std::string probe = PathCombine(directory, ".fishtap-probe-" + std::to_string(::getpid()));
    WriteAllText(probe, "probe\n");
    RemovePath(probe);
    SyncDirectory(directory);
}

void SetPersistentDataPath(std::string path) { DataPath() = std::move(path); }

const std::string& PersistentDataPath() { return DataPath(); }

}  // namespace fishtap

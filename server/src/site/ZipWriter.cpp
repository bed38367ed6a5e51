#include "site/ZipWriter.h"

#include <algorithm>

namespace fishtap {
namespace {

// Past these, a field of the classic format holds its marker (all ones) and the value goes in the 64-bit
// extension's fields instead.
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr uint64_t kMax16 = 0xFFFFu;
constexpr uint16_t kVersion = 20;                                     // 2.0: deflate and data descriptors
constexpr uint16_t kVersion64 = 45;                                   // 4.5: the 64-bit extension
constexpr uint16_t kFlags = (1 << 3) | (1 << 11);                     // sizes after the data; UTF-8 names
constexpr uint16_t kDosTime = 0, kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01 00:00

void Le16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Le64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// A 32-bit field, or its marker when the value needs the 64-bit extension.
uint32_t Field32(uint64_t v) {
    return v >= kMax32 ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(v);
}

}  // namespace

ZipWriter::~ZipWriter() {
    if (zlibReady_) deflateEnd(&zs_);
}

bool ZipWriter::Fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
    return false;
}

bool ZipWriter::Emit(std::string_view bytes) {
    if (!error_.empty()) return false;
    written_ += bytes.size();
    if (!sink_.Write(bytes)) return Fail("the archive could not be written");
    return true;
}

bool ZipWriter::Begin(const std::string& name, bool deflate) {
    if (!error_.empty()) return false;
    if (open_ || finished_) return Fail("an entry began inside another one or after the end");
    if (name.empty() || name.size() > 0xFFFF) return Fail("an entry's name is empty or too long");
    Entry e;
    e.name = name;
    e.deflated = deflate;
    e.offset = written_;
    e.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    std::string head;
    Le32(head, 0x04034b50);
    Le16(head, kVersion);
    Le16(head, kFlags);
    Le16(head, deflate ? 8 : 0);
    Le16(head, kDosTime);
    Le16(head, kDosDate);
    Le32(head, 0);  // CRC and sizes: in the data descriptor
    Le32(head, 0);
    Le32(head, 0);
    Le16(head, static_cast<uint16_t>(name.size()));
    Le16(head, 0);
    head += name;
    if (deflate) {
        if (!zlibReady_) {
            if (deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                return Fail("zlib could not start");
            zlibReady_ = true;
        } else if (deflateReset(&zs_) != Z_OK) {
            return Fail("zlib could not start again");
        }
    }
    entries_.push_back(std::move(e));
    open_ = true;
    return Emit(head);
}

bool ZipWriter::Deflate(std::string_view bytes, int flush) {
    Entry& e = entries_.back();
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs_.avail_in = static_cast<uInt>(bytes.size());
    char out[16384];
    while (true) {
        zs_.next_out = reinterpret_cast<Bytef*>(out);
        zs_.avail_out = sizeof out;
        const int rc = deflate(&zs_, flush);
        if (rc == Z_STREAM_ERROR) return Fail("zlib failed");
        const size_t made = sizeof out - zs_.avail_out;
        e.compressed += made;
        if (made && !Emit(std::string_view(out, made))) return false;
        if (flush == Z_FINISH ? rc == Z_STREAM_END : zs_.avail_in == 0 && zs_.avail_out != 0) return true;
    }
}

bool ZipWriter::Write(std::string_view bytes) {
    if (!error_.empty()) return false;
    if (!open_) return Fail("bytes written outside an entry");
    Entry& e = entries_.back();
    // zlib counts in 32 bits; long pieces go in slices.
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, 1 << 30);
        bytes.remove_prefix(piece.size());
        e.crc = static_cast<uint32_t>(
            crc32(e.crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
        e.size += piece.size();
        if (e.deflated) {
            if (!Deflate(piece, Z_NO_FLUSH)) return false;
        } else {
            e.compressed += piece.size();
            if (!Emit(piece)) return false;
        }
    }
    return true;
}

bool ZipWriter::End() {
    if (!error_.empty()) return false;
    if (!open_) return Fail("an entry ended that had not begun");
    Entry& e = entries_.back();
    if (e.deflated && !Deflate({}, Z_FINISH)) return false;
    open_ = false;
    std::string descriptor;
    Le32(descriptor, 0x08074b50);
    Le32(descriptor, e.crc);
    if (e.compressed >= kMax32 || e.size >= kMax32) {
        // Sizes past 32 bits: the descriptor holds them in 64 bits, and the central directory says so.
        Le64(descriptor, e.compressed);
        Le64(descriptor, e.size);
    } else {
        Le32(descriptor, static_cast<uint32_t>(e.compressed));
        Le32(descriptor, static_cast<uint32_t>(e.size));
    }
    return Emit(descriptor);
}

bool ZipWriter::Add(const std::string& name, std::string_view bytes, bool deflate) {
    return Begin(name, deflate) && Write(bytes) && End();
}

bool ZipWriter::Finish() {
    if (!error_.empty()) return false;
    if (open_) return Fail("the archive ended inside an entry");
    if (finished_) return true;
    const uint64_t start = written_;
    std::string dir;
    for (const Entry& e : entries_) {
        // The 64-bit extension's field holds, in this order, what its 32-bit field could not.
        std::string extra;
        if (e.size >= kMax32) Le64(extra, e.size);
        if (e.compressed >= kMax32) Le64(extra, e.compressed);
        if (e.offset >= kMax32) Le64(extra, e.offset);
        const uint16_t version = extra.empty() ? kVersion : kVersion64;
        Le32(dir, 0x02014b50);
        Le16(dir, (3 << 8) | version);  // made on Unix
        Le16(dir, version);
        Le16(dir, kFlags);
        Le16(dir, e.deflated ? 8 : 0);
        Le16(dir, kDosTime);
        Le16(dir, kDosDate);
        Le32(dir, e.crc);
        Le32(dir, Field32(e.compressed));
        Le32(dir, Field32(e.size));
        Le16(dir, static_cast<uint16_t>(e.name.size()));
        Le16(dir, static_cast<uint16_t>(extra.empty() ? 0 : 4 + extra.size()));
        Le16(dir, 0);               // comment
        Le16(dir, 0);               // disk
        Le16(dir, 0);               // internal attributes
        Le32(dir, 0100644u << 16);  // a regular file, rw-r--r--
        Le32(dir, Field32(e.offset));
        dir += e.name;
        if (!extra.empty()) {
            Le16(dir, 0x0001);
            Le16(dir, static_cast<uint16_t>(extra.size()));
            dir += extra;
        }
        if (dir.size() >= 1 << 16) {
            if (!Emit(dir)) return false;
            dir.clear();
        }
    }
    if (!Emit(dir)) return false;
    const uint64_t size = written_ - start, count = entries_.size();
    std::string end;
    if (count >= kMax16 || size >= kMax32 || start >= kMax32) {
        // The 64-bit end of the directory and where it is, before the classic end that points to them.
        const uint64_t at = written_;
        Le32(end, 0x06064b50);
        Le64(end, 44);  // the record's size after this field
        Le16(end, (3 << 8) | kVersion64);
        Le16(end, kVersion64);
        Le32(end, 0);  // this disk
        Le32(end, 0);  // the disk with the directory
        Le64(end, count);
        Le64(end, count);
        Le64(end, size);
        Le64(end, start);
        Le32(end, 0x07064b50);
        Le32(end, 0);
        Le64(end, at);
        Le32(end, 1);  // disks
    }
    Le32(end, 0x06054b50);
    Le16(end, 0);
    Le16(end, 0);
    Le16(end, static_cast<uint16_t>(std::min(count, kMax16)));
    Le16(end, static_cast<uint16_t>(std::min(count, kMax16)));
    Le32(end, Field32(size));
    Le32(end, Field32(start));
    Le16(end, 0);
    finished_ = true;
    return Emit(end);
}

}  // namespace fishtap

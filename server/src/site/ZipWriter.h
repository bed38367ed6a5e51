#pragma once
// A zip archive written front to back into a sink, one entry at a time, so an archive of any number of
// files costs the memory of one piece of one file. Each entry is deflated (zlib, raw deflate) or stored; its
// sizes and CRC follow its data in a data descriptor, which is what lets the writer go on without seeking
// back. Every entry carries the same fixed time (1980-01-01 00:00), so the same files give the same bytes.
// Names are UTF-8 (flag bit 11). The archive is the classic format, with its 64-bit extension (zip64) only
// where it is needed: the central directory's record of an entry whose size or offset does not fit 32 bits
// holds them in the extension's field (and its data descriptor has 64-bit sizes), and an archive of 65,535
// entries or more, or whose directory lies past 4 GiB, ends with the 64-bit end record and its locator
// before the classic end. A local header is written before its entry's size is known, so it never carries
// the extension.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "site/ByteSink.h"

namespace fishtap {

class ZipWriter {
  public:
    explicit ZipWriter(ByteSink& sink) : sink_(sink) {}
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Each returns false once anything failed (the sink, zlib, or a limit); `Error()` says what.
    bool Begin(const std::string& name, bool deflate = true);
    bool Write(std::string_view bytes);
    bool End();
    // The central directory; nothing may be added after it.
    bool Finish();
    // A whole entry at once.
    bool Add(const std::string& name, std::string_view bytes, bool deflate = true);

    const std::string& Error() const { return error_; }

  private:
    struct Entry {
        std::string name;
        bool deflated = false;
        uint32_t crc = 0;
        uint64_t compressed = 0, size = 0, offset = 0;
    };
    bool Emit(std::string_view bytes);
    bool Fail(std::string what);
    bool Deflate(std::string_view bytes, int flush);

    ByteSink& sink_;
    std::vector<Entry> entries_;
    bool open_ = false, finished_ = false, zlibReady_ = false;
    z_stream zs_{};
    uint64_t written_ = 0;
    std::string error_;
};

}  // namespace fishtap

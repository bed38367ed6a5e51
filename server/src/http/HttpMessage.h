#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fishtap {

struct HeaderField {
    std::string name;
    std::string value;
};

// A request body, complete by the time a handler sees it. Small bodies are held in memory; larger ones
// were written to an unlinked temporary file while they arrived and are mapped read-only on first use, so
// a long run's upload costs page cache rather than heap.
class RequestBody {
  public:
    RequestBody() = default;
    ~RequestBody();
    RequestBody(RequestBody&& other) noexcept;
    RequestBody& operator=(RequestBody&& other) noexcept;
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    static RequestBody FromText(std::string text);
    // Takes ownership of fd, which holds size bytes.
    static RequestBody FromFile(int fd, size_t size);

    size_t Size() const { return size_; }
    bool InFile() const { return fd_ >= 0; }
    // The whole body; valid as long as this object. Empty view if a file could not be mapped.
    std::string_view View() const;

  private:
    std::string text_;
    int fd_ = -1;
    size_t size_ = 0;
    mutable void* map_ = nullptr;
    mutable bool mapFailed_ = false;
};

// What a handler is given: the parsed request line and headers, the captured path segments of its route
// (percent-decoded), the client's address and the complete body.
struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // percent-decoded
    std::string query;   // raw, without the '?'
    std::vector<HeaderField> headers;
    std::vector<std::string> params;
    // The peer's address, or the client's as a configured trusted proxy reported it.
    std::string remoteAddress;
    RequestBody body;

    // Case-insensitive; nullptr when absent (the first one when repeated).
    const std::string* FindHeader(std::string_view name) const;
    std::string HeaderValue(std::string_view name) const;
};

// An answer's body that is read piece by piece while it is sent, for bodies too large to hold at once (a
// stored upload, a table made while it is sent). Pieces are read on a worker, one at a time per answer, each
// when the one before has been handed to the client. When the size is known before the first piece, the
// answer has a Content-Length; a body whose length is known only at its end (kUnknownSize) is sent chunked
// to an HTTP/1.1 client and up to the connection's close to an HTTP/1.0 one, and ends with the first read
// that appends nothing.
class BodySource {
  public:
    static constexpr uint64_t kUnknownSize = UINT64_MAX;

    virtual ~BodySource() = default;
    virtual uint64_t Size() const = 0;
    // Appends up to max bytes from offset to out (at least one while offset < Size(); none at the end of a
    // body of unknown size); false when they could not be read, after logging why. The answer is then cut
    // off (a chunked one without its last chunk, so the client can tell) and its connection closed.
    virtual bool Read(uint64_t offset, size_t max, std::string& out) = 0;
};

struct HttpResponse {
    int status = 200;
    std::vector<HeaderField>
        headers;  // Content-Length, Transfer-Encoding and Connection are the server's own
    std::string body;
    std::shared_ptr<BodySource> stream;  // when set, the body is read from it and `body` is not sent

    void SetHeader(std::string name, std::string value);
    // Case-insensitive; nullptr when absent.
    const std::string* FindHeader(std::string_view name) const;
    void SetContent(std::string content, std::string contentType);
    void SetStream(std::shared_ptr<BodySource> source, std::string contentType);
};

}  // namespace fishtap

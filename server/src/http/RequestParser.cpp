#include "http/RequestParser.h"

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "common/Text.h"
#include "http/Router.h"
#include "http/TextRules.h"

namespace fishtap {
namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;

// Body bytes are collected into one buffer of this size before they go to the sink, so a body sent in
// one-byte chunks costs one write per 64 KiB, not one per chunk.
constexpr size_t kBodyPiece = 64 * 1024;
// A chunk line, or the last chunk with its trailer, that has not ended within this many bytes is refused.
constexpr size_t kMaxChunkLineOrTrailer = 8 * 1024;

ParseStep Refuse(int status, std::string message) {
    ParseStep step;
    step.kind = ParseStep::Kind::Refused;
    step.status = status;
    step.message = std::move(message);
    return step;
}

// A request line whose version the parser refused: 505 for another HTTP version, 400 for anything else. The
// version is read as far as the bytes go, which always reach the byte the parser stopped at, so the answer is
// the same however the line was cut.
ParseStep RefuseVersion(std::string_view head) {
    const size_t first = head.find(' ');
    const size_t second = first == std::string_view::npos ? first : head.find(' ', first + 1);
    if (second != std::string_view::npos) {
        const std::string_view rest = head.substr(second + 1);
        const std::string_view version = rest.substr(0, rest.find_first_of(" \r\n"));
        if (version == "HTTP/1.1" || version == "HTTP/1.0") {
            if (version.size() < rest.size() && rest[version.size()] == '\n')
                return Refuse(400, "the request line does not end in CR LF");
        } else if (version.substr(0, 5) == "HTTP/") {
            return Refuse(505, "only HTTP/1.1 and HTTP/1.0 are spoken here");
        }
    }
    return Refuse(400, "the request line is malformed");
}

ParseStep RefuseHead(const error_code& ec, std::string_view head) {
    switch (static_cast<http::error>(ec.value())) {
        case http::error::header_limit:
            return Refuse(431, "the request head is larger than allowed");
        case http::error::bad_version:
            return RefuseVersion(head);
        case http::error::bad_method:
        case http::error::bad_target: {
            const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
            return TextRules::HasControlCharacters(line)
                       ? Refuse(400, "the request line holds a control character")
                       : Refuse(400, "the request line is malformed");
        }
        case http::error::bad_content_length:
        case http::error::multiple_content_length:
            return Refuse(400, "the Content-Length header is malformed");
        case http::error::bad_transfer_encoding:
            return Refuse(400, "a request may not declare both a length and a transfer coding");
        default:
            break;
    }
    const std::string_view fields = head.substr(std::min(head.size(), head.find('\n') + 1));
    for (const char c : fields) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t' && c != '\r' && c != '\n') || b == 0x7F)
            return Refuse(400, "a header holds a control character");
    }
    return Refuse(400, "a header is malformed");
}

// A head that has not ended within its bound. Once a head has come short of its end, the parser waits for
// the end before it looks at the head again, so a head that trickled in has only been looked at as a whole
// if it ended; read at once, the same bytes may show a fault before the bound. The bytes within the bound
// are read again in one piece, so the refusal is the same however they were cut: the fault's when there is
// one, else 431.
ParseStep RefuseOversize(std::string_view head) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(std::min<size_t>(head.size() + 1, UINT32_MAX)));
    parser.eager(false);
    error_code ec;
    parser.put(boost::asio::const_buffer(head.data(), head.size()), ec);
    if (ec && ec != http::error::need_more && ec != http::error::header_limit) return RefuseHead(ec, head);
    return Refuse(431, "the request head is larger than allowed");
}

}  // namespace

class RequestParser::Impl {
  public:
    http::request_parser<http::buffer_body> parser;
    std::unique_ptr<char[]> piece;
    size_t filled = 0;
};

RequestParser::RequestParser(HeadLimits limits) : impl_(std::make_unique<Impl>()), limits_(limits) {
    impl_->parser.header_limit(
        static_cast<std::uint32_t>(std::min<size_t>(limits_.maxHeaderBytes, UINT32_MAX)));
    // The route's limit is only known once the head has been read (StartBody); the declared length is
    // checked against it there.
    impl_->parser.body_limit(boost::none);
    impl_->parser.eager(false);
}

RequestParser::~RequestParser() = default;

ParseStep RequestParser::ReadHead(std::string_view buffered) {
    auto& parser = impl_->parser;
    // Blank lines before a request line are allowed; they count towards the head's size.
    if (fed_ == 0) {
        while (skipped_ < buffered.size() && (buffered[skipped_] == '\r' || buffered[skipped_] == '\n'))
            ++skipped_;
    }
    // The parser is never shown more than the head may hold, so what it finds cannot depend on bytes beyond
    // the bound that happened to arrive with the rest.
    const std::string_view head =
        buffered.substr(skipped_, limits_.maxHeaderBytes - std::min(skipped_, limits_.maxHeaderBytes));
    if (head.size() > fed_) {
        error_code ec;
        const std::string_view rest = head.substr(fed_);
        fed_ += parser.put(boost::asio::const_buffer(rest.data(), rest.size()), ec);
        if (ec == http::error::header_limit) return RefuseOversize(head);
        if (ec && ec != http::error::need_more) return RefuseHead(ec, head);
    }
    // The head is bounded as a whole, blank lines before it included, however it was cut.
    if (!parser.is_header_done()) {
        if (buffered.size() >= limits_.maxHeaderBytes) return RefuseOversize(head);
        return {};
    }
    if (skipped_ + fed_ > limits_.maxHeaderBytes)
        return Refuse(431, "the request head is larger than allowed");

    const std::string_view bytes = head.substr(0, fed_);
    // A folded header line (obsolete line folding) is refused rather than joined, as the server always did:
    // two readers of one request must not see two different headers.
    if (bytes.find("\n ") != std::string_view::npos || bytes.find("\n\t") != std::string_view::npos)
        return Refuse(400, "a header is malformed");

    const auto& message = parser.get();
    head_.method = std::string(message.method_string());
    head_.target = std::string(message.target());
    head_.http10 = message.version() == 10;
    head_.headers.clear();
    for (const auto& field : message) {
        if (head_.headers.size() == limits_.maxHeaderCount)
            return Refuse(431, "the request has too many headers");
        head_.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    if (head_.target.empty() || head_.target.front() != '/')
        return Refuse(400, "the request line is malformed");
    const size_t question = head_.target.find('?');
    const std::string_view rawPath = std::string_view(head_.target).substr(0, question);
    if (question != std::string::npos) head_.query = head_.target.substr(question + 1);
    if (!Router::SplitPath(rawPath, head_.segments, head_.path)) {
        head_.path = std::string(rawPath);
        return Refuse(400, "the path holds a malformed percent escape");
    }
    // Of the transfer codings only chunked is understood, and only alone: anything else would leave the
    // length of the body unknown.
    int codings = 0;
    for (const auto& header : head_.headers) {
        if (!TextRules::EqualsIgnoringCase(header.name, "Transfer-Encoding")) continue;
        if (++codings > 1 || head_.http10 ||
            !TextRules::EqualsIgnoringCase(text::Trim(header.value), "chunked"))
            return Refuse(501, "only the chunked transfer coding is understood");
    }
    head_.keepAlive = parser.keep_alive();
    head_.chunked = parser.chunked();
    head_.contentLength = head_.chunked ? 0 : parser.content_length().value_or(0);

    ParseStep step;
    step.kind = ParseStep::Kind::Done;
    step.consumed = skipped_ + fed_;
    return step;
}

void RequestParser::StartBody(uint64_t maxBodyBytes) {
    impl_->parser.body_limit(maxBodyBytes);
    impl_->parser.eager(true);
    if (!impl_->piece) impl_->piece = std::make_unique<char[]>(kBodyPiece);
}

ParseStep RequestParser::ReadBody(std::string_view bytes, const std::function<bool(std::string_view)>& sink) {
    auto& parser = impl_->parser;
    size_t offset = 0;
    while (!parser.is_done() && offset < bytes.size()) {
        // The parser sees one bound's worth at a time: a chunk line or a trailer that does not end inside
        // it is refused, wherever the network happened to cut the bytes.
        const size_t window = std::min(bytes.size() - offset, kMaxChunkLineOrTrailer + 1);
        auto& body = parser.get().body();
        body.data = impl_->piece.get() + impl_->filled;
        body.size = kBodyPiece - impl_->filled;
        error_code ec;
        const size_t n = parser.put(boost::asio::const_buffer(bytes.data() + offset, window), ec);
        offset += n;
        impl_->filled = kBodyPiece - body.size;
        if (impl_->filled == kBodyPiece || (parser.is_done() && impl_->filled > 0)) {
            if (!sink(std::string_view(impl_->piece.get(), impl_->filled)))
                return Refuse(500, "the request could not be stored for handling");
            impl_->filled = 0;
        }
        if (ec == http::error::need_buffer) continue;
        if (ec == http::error::need_more) {
            if (n > 0) continue;
            if (window <= kMaxChunkLineOrTrailer) break;  // the rest is still to come
            // The body's data is always taken as it comes, so what waits is a chunk line or the trailer.
            const std::string_view waiting = bytes.substr(offset, window);
            const size_t first = waiting.find_first_not_of("\r\n");
            return first != std::string_view::npos && waiting[first] == '0'
                       ? Refuse(431, "the request trailer is larger than allowed")
                       : Refuse(400, "a chunk size line is malformed");
        }
        if (ec == http::error::body_limit) return Refuse(413, "the request is larger than allowed");
        if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension)
            return Refuse(400, "a chunk size line is malformed");
        if (ec) return Refuse(400, "the request trailer is malformed");
        if (n == 0) break;
    }
    ParseStep step;
    step.consumed = offset;
    if (parser.is_done()) step.kind = ParseStep::Kind::Done;
    return step;
}

ParseStep ParseRequestHead(std::string_view bytes, const HeadLimits& limits, RequestHead& head) {
    RequestParser parser(limits);
    ParseStep step = parser.ReadHead(bytes);
    head = std::move(parser.Head());
    return step;
}

}  // namespace fishtap

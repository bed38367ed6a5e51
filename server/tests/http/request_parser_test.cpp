// The request parser without a socket: a table of request heads and what the server makes of each, then
// bodies fed in the pieces a network could cut them into.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/RequestParser.h"

namespace fishtap {
namespace {

using Kind = ParseStep::Kind;

std::string Repeat(std::string_view unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(RequestParser, HeadsAreReadOrRefusedWithTheirStatus) {
    const HeadLimits limits{.maxHeaderBytes = 1024, .maxHeaderCount = 8};
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += fmt::format("X-{}: v\r\n", i);
    struct Case {
        const char* what;
        std::string bytes;
        Kind kind;
        int status;  // Refused only
    };
    const Case cases[] = {
        {"a plain GET", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Done, 0},
        {"blank lines before the request line", "\r\n\n\r\nGET /health HTTP/1.1\r\n\r\n", Kind::Done, 0},
        {"only blank lines", "\r\n\r\n\r\n", Kind::NeedMore, 0},
        {"a head not yet ended", "GET /health HTTP/1.1\r\nHost: x\r\n", Kind::NeedMore, 0},
        {"a request line not yet ended", "GET /hea", Kind::NeedMore, 0},
        {"HTTP/1.0", "GET /health HTTP/1.0\r\n\r\n", Kind::Done, 0},
        {"eight headers", Repeat("A: b\r\n", 8).insert(0, "GET / HTTP/1.1\r\n") + "\r\n", Kind::Done, 0},
        {"nine headers", "GET / HTTP/1.1\r\n" + nine + "\r\n", Kind::Refused, 431},
        {"a head over its size", "GET / HTTP/1.1\r\nX: " + std::string(1100, 'a') + "\r\n\r\n", Kind::Refused,
         431},
        {"an unended head at its size", "GET / HTTP/1.1\r\nX: " + std::string(1100, 'a'), Kind::Refused, 431},
        {"blank lines up to the size", std::string(1100, '\n'), Kind::Refused, 431},
        {"lines ended by LF alone", "GET /health HTTP/1.1\nHost: x\n\n", Kind::Refused, 400},
        {"a header line ended by LF alone", "GET /health HTTP/1.1\r\nHost: x\n\r\n", Kind::Refused, 400},
        {"NUL in a value", std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 27), Kind::Refused, 400},
        {"bare CR in a value", "GET / HTTP/1.1\r\nA: b\rX: 1\r\n\r\n", Kind::Refused, 400},
        {"a folded header", "GET / HTTP/1.1\r\nA: a\r\n b\r\n\r\n", Kind::Refused, 400},
        {"a header folded with a tab", "GET / HTTP/1.1\r\nA: a\r\n\tb\r\n\r\n", Kind::Refused, 400},
        {"space before the colon", "GET / HTTP/1.1\r\nA : a\r\n\r\n", Kind::Refused, 400},
        {"no colon", "GET / HTTP/1.1\r\nA\r\n\r\n", Kind::Refused, 400},
        {"garbage", "HELLO\r\n\r\n", Kind::Refused, 400},
        {"a target that is no path", "GET health HTTP/1.1\r\n\r\n", Kind::Refused, 400},
        {"an absolute target", "GET http://x/health HTTP/1.1\r\n\r\n", Kind::Refused, 400},
        {"a bad percent escape", "GET /a/%zz HTTP/1.1\r\n\r\n", Kind::Refused, 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", Kind::Refused, 505},
        {"no version", "GET /\r\n\r\n", Kind::Refused, 400},
        {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", Kind::Refused, 400},
        {"a length of 20 digits", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
         Kind::Refused, 400},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", Kind::Refused,
         400},
        {"a length and chunked", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
         Kind::Refused, 400},
        {"chunked and a length", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n",
         Kind::Refused, 400},
        {"gzip", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", Kind::Refused, 501},
        {"gzip then chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", Kind::Refused,
         501},
        {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", Kind::Refused, 501},
        {"the 51 bytes that once hung the server", "POST /Users HTTP/1.1\nTransfer-Encoding:chunked\n\n0\n0",
         Kind::Refused, 400},
    };
    for (const auto& c : cases) {
        RequestHead head;
        const ParseStep step = ParseRequestHead(c.bytes, limits, head);
        EXPECT_EQ(step.kind, c.kind) << c.what << ": " << step.message;
        if (c.kind == Kind::Refused) {
            EXPECT_EQ(step.status, c.status) << c.what << ": " << step.message;
            EXPECT_FALSE(step.message.empty()) << c.what;
        }
    }
}

// A head over its bound that is also malformed: given at once, the fault shows before the bound; given a
// byte at a time, the parser waits for the head's end, which never comes within the bound. Either way the
// client gets one answer, the same however the network cut the bytes.
TEST(RequestParser, AnOversizeHeadIsRefusedAlikeHoweverItWasCut) {
    const HeadLimits limits{.maxHeaderBytes = 256, .maxHeaderCount = 8};
    const std::string filler = "X-Pad: " + std::string(300, 'a') + "\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"a control byte early", "POST /Users HTTP/1.1\r\nA: b\x01c\r\n" + filler + "\r\n", 400},
        {"a control byte early, the end never sent", "POST /Users HTTP/1.1\r\nA: b\x01c\r\n" + filler, 400},
        {"a nameless header early", "GET / HTTP/1.1\r\n: v\r\n" + filler + "\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n" + filler + "\r\n", 505},
        {"only too long", "GET / HTTP/1.1\r\n" + filler + "\r\n", 431},
        {"a fault past the bound", "GET / HTTP/1.1\r\n" + filler + "A: b\x01c\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        for (const size_t piece : {c.bytes.size(), size_t{1}, size_t{7}}) {
            RequestParser parser(limits);
            std::string buffered;
            ParseStep step;
            for (size_t at = 0; at < c.bytes.size() && step.kind == Kind::NeedMore; at += piece) {
                buffered += c.bytes.substr(at, piece);
                step = parser.ReadHead(buffered);
            }
            EXPECT_EQ(step.kind, Kind::Refused) << c.what << ", pieces of " << piece;
            EXPECT_EQ(step.status, c.status) << c.what << ", pieces of " << piece << ": " << step.message;
        }
    }
}

TEST(RequestParser, AHeadGivesItsPartsAndFraming) {
    const HeadLimits limits;
    const std::string bytes =
        "\r\nPOST /Data/apps/a%2Fb/users/u?x=1&y HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n"
        "X-Note: \t spaced value \t\r\nConnection: close\r\n\r\nbody follows";
    RequestHead head;
    const ParseStep step = ParseRequestHead(bytes, limits, head);
    ASSERT_EQ(step.kind, Kind::Done) << step.message;
    EXPECT_EQ(step.consumed, bytes.find("body follows"));
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/Data/apps/a%2Fb/users/u?x=1&y");
    EXPECT_EQ(head.path, "/Data/apps/a/b/users/u");
    EXPECT_EQ(head.segments, (std::vector<std::string>{"Data", "apps", "a/b", "users", "u"}));
    EXPECT_EQ(head.query, "x=1&y");
    ASSERT_EQ(head.headers.size(), 4u);
    EXPECT_EQ(head.headers[2].name, "X-Note");
    EXPECT_EQ(head.headers[2].value, "spaced value");
    EXPECT_EQ(head.contentLength, 12u);
    EXPECT_FALSE(head.chunked);
    EXPECT_FALSE(head.keepAlive);

    const ParseStep old = ParseRequestHead("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", limits, head);
    ASSERT_EQ(old.kind, Kind::Done);
    EXPECT_TRUE(head.http10);
    EXPECT_TRUE(head.keepAlive);
    EXPECT_FALSE(head.HasBody());
}

// A whole request fed in pieces of the given size: the body as the sink saw it, and the last step.
struct Fed {
    std::string body;
    std::vector<size_t> pieces;
    ParseStep step;
    std::string left;  // bytes after the request
};

Fed Feed(const std::string& request, size_t pieceSize, uint64_t maxBody = 1u << 30) {
    RequestParser parser(HeadLimits{});
    Fed fed;
    std::string buffered;
    size_t sent = 0;
    bool inBody = false;
    while (true) {
        if (sent < request.size()) {
            const size_t n = std::min(pieceSize, request.size() - sent);
            buffered.append(request, sent, n);
            sent += n;
        }
        if (!inBody) {
            fed.step = parser.ReadHead(buffered);
            if (fed.step.kind != Kind::Done) {
                if (fed.step.kind == Kind::Refused || sent == request.size()) return fed;
                continue;
            }
            buffered.erase(0, fed.step.consumed);
            if (!parser.Head().HasBody()) break;
            parser.StartBody(maxBody);
            inBody = true;
        }
        fed.step = parser.ReadBody(buffered, [&](std::string_view piece) {
            fed.body += piece;
            fed.pieces.push_back(piece.size());
            return true;
        });
        if (fed.step.kind == Kind::Refused) return fed;
        buffered.erase(0, fed.step.consumed);
        if (fed.step.kind == Kind::Done) break;
        if (sent == request.size()) return fed;
    }
    fed.left = buffered + request.substr(sent);
    return fed;
}

std::string Chunked(const std::string& body, size_t chunk, const std::string& trailer = "") {
    std::string out = "POST /Users HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += chunk) {
        const std::string piece = body.substr(at, chunk);
        out += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
    }
    return out + "0\r\n" + trailer + "\r\n";
}

TEST(RequestParser, BodiesArriveWholeHoweverTheyAreCut) {
    std::string body;
    for (int i = 0; i < 5000; ++i) body += fmt::format("{},", i * 7919 % 1000);
    const std::string next = "GET /health HTTP/1.1\r\n\r\n";
    const std::vector<std::string> requests = {
        fmt::format("POST /Users HTTP/1.1\r\nContent-Length: {}\r\n\r\n{}", body.size(), body),
        Chunked(body, 1000),
        Chunked(body, 7, "X-Trailer: yes\r\n"),
    };
    for (const auto& request : requests) {
        // Cut at every length up to 8 (so the last chunk's CR and LF arrive apart), then in large pieces.
        for (const size_t piece : {1, 2, 3, 5, 8, 4096, 1 << 20}) {
            const Fed fed = Feed(request + next, piece);
            ASSERT_EQ(fed.step.kind, Kind::Done) << piece << ": " << fed.step.message;
            EXPECT_EQ(fed.body, body) << piece;
            EXPECT_EQ(fed.left, next)
                << "a pipelined request is left for its turn (pieces of " << piece << ")";
        }
    }
}

TEST(RequestParser, TinyChunksReachTheSinkInLargePieces) {
    // 1 MiB in one-byte chunks, all at once: the sink sees sixteen pieces, not a million.
    const std::string body(1 << 20, 'x');
    const Fed fed = Feed(Chunked(body, 1), 1 << 30);
    ASSERT_EQ(fed.step.kind, Kind::Done) << fed.step.message;
    EXPECT_EQ(fed.body.size(), body.size());
    EXPECT_EQ(fed.pieces, std::vector<size_t>(16, 64 * 1024));
}

TEST(RequestParser, BadBodiesAreRefused) {
    const std::string head = "POST /Users HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* what;
        std::string request;
        uint64_t maxBody;
        int status;
    };
    const Case cases[] = {
        {"a chunk size that is no number", head + "zz\r\nab\r\n0\r\n\r\n", 100, 400},
        {"a chunk not followed by a line break", head + "2\r\nabc\r\n0\r\n\r\n", 100, 400},
        {"chunks past the limit", head + "40\r\n" + std::string(64, 'a') + "\r\n41\r\n", 100, 413},
        {"a chunk line without end", head + "1" + std::string(10000, ' '), 100, 400},
        {"a trailer without end", head + "0\r\nX: " + std::string(10000, 'a'), 100, 431},
        {"a trailer line that is no header", head + "0\r\nnot a header\r\n\r\n", 100, 400},
    };
    for (const auto& c : cases) {
        for (const size_t piece : {1, 1 << 20}) {
            const Fed fed = Feed(c.request, piece, c.maxBody);
            EXPECT_EQ(fed.step.kind, Kind::Refused) << c.what << " in pieces of " << piece;
            EXPECT_EQ(fed.step.status, c.status)
                << c.what << " in pieces of " << piece << ": " << fed.step.message;
        }
    }
}

}  // namespace
}  // namespace fishtap

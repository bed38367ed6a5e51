// Answers whose length is known only at their end (a table made while it is sent): chunked to an HTTP/1.1
// client, ended by the close for an HTTP/1.0 one, and cut off visibly when the body cannot be made. And an
// answer made whole in memory, sent after its head from where the handler left it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "http/HttpServer.h"
#include "http/Router.h"

namespace fishtap::test {
namespace {

// Pieces of uneven sizes, the larger ones past what the server sends at a time; `failAt` (if any) is the
// piece whose reading fails.
class Pieces final : public BodySource {
  public:
    Pieces(std::vector<std::string> pieces, int failAt) : pieces_(std::move(pieces)), failAt_(failAt) {}
    uint64_t Size() const override { return kUnknownSize; }
    bool Read(uint64_t offset, size_t max, std::string& out) override {
        if (offset != sent_ || next_ == failAt_) return false;
        if (next_ == static_cast<int>(pieces_.size())) return true;
        // A piece longer than max comes in max-sized parts, as the export's do.
        const std::string& piece = pieces_[next_];
        const std::string part = piece.substr(within_, max);
        out += part;
        within_ += part.size();
        sent_ += part.size();
        if (within_ == piece.size()) ++next_, within_ = 0;
        return true;
    }

  private:
    std::vector<std::string> pieces_;
    int failAt_;
    int next_ = 0;
    size_t within_ = 0;
    uint64_t sent_ = 0;
};

// A body in which every 8 bytes say where they stand, so a piece sent twice or left out shows.
std::string Numbered(size_t size) {
    std::string body;
    for (size_t at = 0; body.size() < size; at += 8) body += fmt::format("{:07x}\n", at);
    body.resize(size);
    return body;
}

std::vector<std::string> SomePieces() {
    std::vector<std::string> pieces;
    for (size_t size : {size_t{1}, size_t{5000}, size_t{300 * 1024}, size_t{17}})
        pieces.push_back(std::string(size, static_cast<char>('a' + pieces.size())));
    return pieces;
}

// The chunks a client should see for the pieces: the server sends at most 256 KiB at a time.
std::string Chunked(const std::vector<std::string>& pieces, bool last) {
    std::string out;
    for (const std::string& piece : pieces)
        for (size_t at = 0; at < piece.size(); at += 256 * 1024) {
            const std::string part = piece.substr(at, 256 * 1024);
            out += fmt::format("{:x}\r\n{}\r\n", part.size(), part);
        }
    return last ? out + "0\r\n\r\n" : out;
}

class StreamedAnswer : public ::testing::Test {
  protected:
    void SetUp() override {
        router.Add({"GET", "/pieces", 0, [](const HttpRequest& req, HttpResponse& res) {
                        res.SetHeader("Transfer-Encoding", "gzip");  // the framing is the server's own
                        res.SetStream(std::make_shared<Pieces>(SomePieces(), req.query == "fail" ? 2 : -1),
                                      "text/plain");
                    }});
        router.Add({"GET", "/after", 0,
                    [](const HttpRequest&, HttpResponse& res) { res.SetContent("after", "text/plain"); }});
        for (const char* method : {"GET", "HEAD"})
            router.Add({method, "/whole", 0, [](const HttpRequest& req, HttpResponse& res) {
                            res.SetContent(Numbered(std::stoul(req.query)), "text/plain");
                        }});
        router.Add({"HEAD", "/pieces", 0, [](const HttpRequest&, HttpResponse& res) {
                        res.SetStream(std::make_shared<Pieces>(SomePieces(), -1), "text/plain");
                    }});
        std::string error;
        ASSERT_TRUE(http.Start(error)) << error;
    }

    Router router;
    HttpServer http{HttpLimits{}, router};
};

TEST_F(StreamedAnswer, AnHttp11ClientGetsChunksAndTheConnectionStaysUsable) {
    RawConnection client(http.Port());
    ASSERT_TRUE(
        client.Send("GET /pieces HTTP/1.1\r\nHost: x\r\n\r\nGET /after HTTP/1.1\r\nHost: x\r\n"
                    "Connection: close\r\n\r\n"));
    const auto bytes = client.ReadUntilClosed();
    ASSERT_TRUE(bytes);
    const size_t headEnd = bytes->find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    const std::string head = bytes->substr(0, headEnd + 2);
    EXPECT_NE(head.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("gzip"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    const std::string expected = Chunked(SomePieces(), true);
    ASSERT_EQ(bytes->substr(headEnd + 4, expected.size()), expected);
    // The next answer follows the last chunk on the same connection.
    const std::string rest = bytes->substr(headEnd + 4 + expected.size());
    EXPECT_EQ(rest.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(rest.substr(rest.size() - 5), "after");
}

TEST_F(StreamedAnswer, AnHttp10ClientGetsTheBodyEndedByTheClose) {
    RawConnection client(http.Port());
    ASSERT_TRUE(client.Send("GET /pieces HTTP/1.0\r\n\r\n"));
    const auto bytes = client.ReadUntilClosed();
    ASSERT_TRUE(bytes);
    const size_t headEnd = bytes->find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    const std::string head = bytes->substr(0, headEnd + 2);
    EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
    std::string whole;
    for (const std::string& piece : SomePieces()) whole += piece;
    EXPECT_TRUE(bytes->substr(headEnd + 4) == whole);
}

TEST_F(StreamedAnswer, ABodyThatFailsHalfWayEndsWithoutItsLastChunk) {
    RawConnection client(http.Port());
    ASSERT_TRUE(client.Send("GET /pieces?fail HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto bytes = client.ReadUntilClosed();
    ASSERT_TRUE(bytes) << "the connection is closed";
    const size_t headEnd = bytes->find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    std::vector<std::string> before = SomePieces();
    before.resize(2);
    EXPECT_TRUE(bytes->substr(headEnd + 4) == Chunked(before, false));
}

// Answers far larger than a socket takes at once (the client reads only after asking for all of them, so the
// server's writes stop part way), an empty one and a short one, on one kept-alive connection: each arrives
// whole, under its own Content-Length, and in order.
TEST_F(StreamedAnswer, InMemoryAnswersArriveWholeThroughPartialWritesOnOneConnection) {
    const std::vector<size_t> sizes = {8u << 20, 0, 5, (3u << 20) + 7};
    RawConnection client(http.Port());
    std::string requests;
    for (size_t i = 0; i < sizes.size(); ++i)
        requests += fmt::format("GET /whole?{} HTTP/1.1\r\nHost: x\r\n{}\r\n", sizes[i],
                                i + 1 == sizes.size() ? "Connection: close\r\n" : "");
    ASSERT_TRUE(client.Send(requests));
    const auto bytes = client.ReadUntilClosed();
    ASSERT_TRUE(bytes);
    size_t at = 0;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const size_t headEnd = bytes->find("\r\n\r\n", at);
        ASSERT_NE(headEnd, std::string::npos);
        const std::string head = bytes->substr(at, headEnd + 2 - at);
        EXPECT_EQ(head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
        EXPECT_NE(head.find(fmt::format("\r\nContent-Length: {}\r\n", size)), std::string::npos) << head;
        EXPECT_TRUE(bytes->compare(headEnd + 4, size, Numbered(size)) == 0);
        at = headEnd + 4 + size;
    }
    EXPECT_EQ(at, bytes->size());
}

// An answer to HEAD is its head alone, whatever the handler made (a body, a stream, or the router's 404), so
// the next answer on the connection starts right after it.
TEST_F(StreamedAnswer, AHeadRequestIsAnsweredWithTheHeadAlone) {
    RawConnection client(http.Port());
    ASSERT_TRUE(
        client.Send("HEAD /whole?300000 HTTP/1.1\r\nHost: x\r\n\r\nHEAD /pieces HTTP/1.1\r\nHost: x\r\n\r\n"
                    "HEAD /nothing HTTP/1.1\r\nHost: x\r\n\r\nGET /after HTTP/1.1\r\nHost: x\r\n"
                    "Connection: close\r\n\r\n"));
    const auto bytes = client.ReadUntilClosed();
    ASSERT_TRUE(bytes);
    size_t at = 0;
    for (const char* expected : {"HTTP/1.1 200 OK\r\n|\r\nContent-Length: 300000\r\n",
                                 "HTTP/1.1 200 OK\r\n|\r\nTransfer-Encoding: chunked\r\n",
                                 "HTTP/1.1 404 Not Found\r\n|\r\nContent-Length: 10\r\n"}) {
        SCOPED_TRACE(expected);
        const std::string status(expected, std::strchr(expected, '|'));
        const size_t headEnd = bytes->find("\r\n\r\n", at);
        ASSERT_NE(headEnd, std::string::npos);
        const std::string head = bytes->substr(at, headEnd + 2 - at);
        EXPECT_EQ(head.substr(0, status.size()), status);
        EXPECT_NE(head.find(std::strchr(expected, '|') + 1), std::string::npos) << head;
        at = headEnd + 4;
    }
    EXPECT_EQ(bytes->substr(at, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(bytes->substr(bytes->size() - 5), "after");
}

}  // namespace
}  // namespace fishtap::test

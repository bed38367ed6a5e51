// Clients that try to crash the server, make it spend more than their bytes are worth, or starve everyone
// else by being slow. Each case talks raw bytes over loopback, so nothing of a well-behaved client library
// smooths the attack over.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"

namespace fishtap::test {
namespace {

using namespace std::chrono_literals;

std::string Post(const std::string& path, const std::string& body, const std::string& type = "text/json") {
    return fmt::format("POST {} HTTP/1.1\r\nHost: x\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n{}",
                       path, type, body.size(), body);
}

const std::string kHealth = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";

// One request on a fresh connection; the status, or -1 when no whole answer came.
int StatusOf(int port, const std::string& request) {
    RawConnection connection(port);
    if (!connection.Send(request)) return -1;
    const auto response = connection.ReadResponse();
    return response ? response->status : -1;
}

std::string Repeat(std::string_view unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

class HostileClientTest : public ::testing::Test {
  protected:
    void Start(ServerConfig config) { server = std::make_unique<RunningServer>(std::move(config)); }
    void SetUp() override { Start(TestConfig(dir.Path())); }

    TempDir dir;
    std::unique_ptr<RunningServer> server;
};

TEST_F(HostileClientTest, RegistrationBodiesShapedToCostMoreThanTheirSizeAreRefused) {
    const int port = server->Port();
    const std::string id = NewGuid();
    std::string manyKeys = DeviceUserJson(id, kAppId, "pw");
    manyKeys.pop_back();
    for (int i = 0; i < 4000; ++i) manyKeys += fmt::format(",\"k{}\":0", i);
    manyKeys += "}";
    std::string deepInParent = DeviceUserJson(id, kAppId, "pw");
    deepInParent.replace(deepInParent.find("\"parent\":null"), 13,
                         "\"parent\":" + Repeat("{\"a\":", 3000) + "1" + Repeat("}", 3000));
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"arrays nested 30,000 deep", Repeat("[", 30000) + Repeat("]", 30000)},
        {"objects nested 10,000 deep", Repeat("{\"a\":", 10000) + "1" + Repeat("}", 10000)},
        {"unclosed nesting", Repeat("[", 60000)},
        {"deep nesting inside a nested record", deepInParent},
        {"4,000 keys", manyKeys},
        {"an array of 20,000 members", "[" + Repeat("0,", 20000) + "0]"},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.body.size(), server->Config().maxUserBodyBytes) << c.what;
        EXPECT_EQ(StatusOf(port, Post("/Users", c.body)), 400) << c.what;
    }
    auto client = server->Client();
    EXPECT_EQ(Register(client, DeviceUserJson(id, kAppId, "pw")), 201) << "the server is still whole";
}

TEST_F(HostileClientTest, MalformedOrOversizeHeadsAreRefusedAndTheConnectionClosed) {
    const int port = server->Port();
    const std::string token = kReadToken;
    auto get = [](const std::string& headers) {
        return "GET /admin/users HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
    };
    std::string manyHeaders;
    for (int i = 0; i < 100; ++i) manyHeaders += fmt::format("X-H{}: v\r\n", i);
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"NUL after the token", get("Authorization: Bearer " + token + std::string("\0anything", 9) + "\r\n"),
         400},
        {"bare CR in a value", get("Authorization: Bearer " + token + "\rX: 1\r\n"), 400},
        {"control byte in a value", get("X-Note: a\x01z\r\n"), 400},
        {"DEL in a value", get("X-Note: a\x7Fz\r\n"), 400},
        {"folded header", get("X-Note: a\r\n  b\r\n"), 400},
        {"header without a colon", get("X-Note\r\n"), 400},
        {"space before the colon", get("X-Note : a\r\n"), 400},
        {"NUL in the request line", std::string("GET /health\0 HTTP/1.1\r\n\r\n", 26), 400},
        {"garbage request line", "HELLO\r\n\r\n", 400},
        {"a target that is no path", "GET health HTTP/1.1\r\n\r\n", 400},
        {"unknown protocol version", "GET /health HTTP/2.0\r\n\r\n", 505},
        {"bad percent escape", "GET /admin/users/%zz/uploads HTTP/1.1\r\n\r\n", 400},
        {"100 headers", get(manyHeaders), 431},
        {"one header of 20 KiB", get("X-Big: " + std::string(20 * 1024, 'b') + "\r\n"), 431},
        {"a length that is no number", "POST /Users HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        {"two different lengths", get("Content-Length: 1\r\nContent-Length: 2\r\n"), 400},
        {"a length and a transfer coding", get("Content-Length: 1\r\nTransfer-Encoding: chunked\r\n"), 400},
        {"an unknown transfer coding", get("Transfer-Encoding: gzip\r\n"), 501},
        {"an unknown expectation", get("Expect: something\r\n"), 417},
    };
    for (const auto& c : cases) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.Send(c.request)) << c.what;
        const auto response = connection.ReadResponse();
        ASSERT_TRUE(response) << c.what;
        EXPECT_EQ(response->status, c.status) << c.what;
        EXPECT_NE(response->head.find("Connection: close"), std::string::npos) << c.what;
        EXPECT_TRUE(connection.ClosedWithin(5s)) << c.what;
    }
    // The exact token still opens the door: the refusals above were the bytes', not the token's.
    EXPECT_EQ(StatusOf(port, get("Authorization: Bearer " + token + "\r\n")), 200);
}

TEST_F(HostileClientTest, AHeaderFloodIsCutOffAtTheHeadLimit) {
    const int port = server->Port();
    RawConnection flood(port);
    ASSERT_TRUE(flood.Send("GET /health HTTP/1.1\r\n"));
    const std::string chunk = Repeat("X-Flood: 1\r\n", 5000);
    // 500,000 header lines: the server reads no more of them than its head limit before it answers, and
    // drops the rest unread until it closes.
    for (int i = 0; i < 100 && flood.Send(chunk); ++i) {
    }
    const auto response = flood.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 431);
    EXPECT_TRUE(flood.ClosedWithin(10s));
    EXPECT_EQ(StatusOf(port, kHealth), 200);
}

TEST_F(HostileClientTest, DeclaredLengthsOverTheLimitAreRefusedBeforeTheBodyIsRead) {
    const int port = server->Port();
    const std::string userId = NewGuid();
    auto client = server->Client();
    ASSERT_EQ(Register(client, DeviceUserJson(userId, kAppId, "pw")), 201);
    const std::string type = std::string("multipart/form-data; boundary=") + kBoundary;
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const Case cases[] = {
        {"an upload of 10^12 bytes",
         "POST " + DataPath(kAppId, userId) + " HTTP/1.1\r\nContent-Type: " + type +
             "\r\nContent-Length: 1000000000000\r\n\r\n",
         413},
        {"a length of 20 digits", "POST /Users HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
         400},
        {"a registration one byte over its limit",
         fmt::format("POST /Users HTTP/1.1\r\nContent-Length: {}\r\n\r\n",
                     server->Config().maxUserBodyBytes + 1),
         413},
        {"a body on a route that takes none", "GET /health HTTP/1.1\r\nContent-Length: 5\r\n\r\n", 413},
        {"waiting for 100-continue",
         "POST /Users HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1000000\r\n\r\n", 413},
    };
    for (const auto& c : cases) {
        // Only the head is sent: the answer must come without a byte of the body.
        RawConnection connection(port);
        ASSERT_TRUE(connection.Send(c.head)) << c.what;
        const auto response = connection.ReadResponse(5s);
        ASSERT_TRUE(response) << c.what;
        EXPECT_EQ(response->status, c.status) << c.what;
        EXPECT_TRUE(connection.ClosedWithin(5s)) << c.what;
    }
}

TEST_F(HostileClientTest, PipelinedRequestsAreAnsweredInOrder) {
    RawConnection connection(server->Port());
    const std::string userId = NewGuid();
    const std::string requests = kHealth + "GET /nowhere HTTP/1.1\r\n\r\n" +
                                 Post("/Users", DeviceUserJson(userId, kAppId, "pw")) +
                                 Post("/Users", DeviceUserJson(userId, kAppId, "pw")) + kHealth;
    ASSERT_TRUE(connection.Send(requests));
    std::vector<int> statuses;
    while (statuses.size() < 5) {
        const auto response = connection.ReadResponse();
        if (!response) break;
        statuses.push_back(response->status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 404, 201, 409, 200}));
}

TEST_F(HostileClientTest, SlowClientsAreCutOffInEveryPhase) {
    ServerConfig config = TestConfig(dir.Path() / "slow");
    config.headerTimeoutSeconds = 1;
    config.readTimeoutSeconds = 1;
    config.bodyTimeoutSeconds = 2;
    config.keepAliveTimeoutSeconds = 1;
    Start(config);
    const int port = server->Port();
    const std::string bodyHead = "POST /Users HTTP/1.1\r\nContent-Length: 100\r\n\r\n";

    struct Outcome {
        int status;   // 0 when the server closed without an answer
        bool closed;  // the server ended the connection
    };
    // Each client sends its first bytes, then one byte (or line) per step for as long as the server takes
    // them; all run at once so the test costs the longest deadline, not their sum.
    auto play = [port](std::string first, std::string step, std::chrono::milliseconds every) {
        return std::async(std::launch::async, [=] {
            RawConnection connection(port);
            connection.Send(first);
            const auto until = std::chrono::steady_clock::now() + 8s;
            while (!step.empty() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(every);
                if (!connection.Send(step)) break;
                if (connection.ClosedWithin(0ms)) break;
            }
            const auto response = connection.ReadResponse(8s);
            return Outcome{response ? response->status : 0, connection.ClosedWithin(8s)};
        });
    };
    auto silent = play("", "", 0ms);
    auto trickledHead = play("GET /health HTTP/1.1\r\n", "X-Slow: 1\r\n", 300ms);
    auto stalledBody = play(bodyHead + "{\"id\":", "", 0ms);
    auto trickledBody = play(bodyHead, " ", 300ms);
    auto idleKeepAlive = std::async(std::launch::async, [port] {
        RawConnection connection(port);
        connection.Send(kHealth);
        const auto response = connection.ReadResponse();
        return Outcome{response ? response->status : 0, connection.ClosedWithin(8s)};
    });

    const Outcome silentOutcome = silent.get();
    EXPECT_TRUE(silentOutcome.closed) << "a connection that never sends";
    const Outcome head = trickledHead.get();
    EXPECT_EQ(head.status, 408) << "headers trickled one line at a time";
    EXPECT_TRUE(head.closed);
    const Outcome stalled = stalledBody.get();
    EXPECT_EQ(stalled.status, 408) << "a body that stops";
    EXPECT_TRUE(stalled.closed);
    const Outcome trickled = trickledBody.get();
    EXPECT_EQ(trickled.status, 408) << "a body trickled one byte at a time, never quite silent";
    EXPECT_TRUE(trickled.closed);
    const Outcome idle = idleKeepAlive.get();
    EXPECT_EQ(idle.status, 200);
    EXPECT_TRUE(idle.closed) << "an idle keep-alive connection";
}

TEST_F(HostileClientTest, TricklingConnectionsLeaveHealthAnswering) {
    // 256 clients trickling heads and 64 stalling bodies, from addresses of their own, all held at once.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 320; ++i) {
        const std::string source = fmt::format("127.0.{}.{}", 1 + i / 200, 2 + i % 200);
        slow.push_back(std::make_unique<RawConnection>(server->Port(), source));
        ASSERT_TRUE(slow.back()->Connected());
        ASSERT_TRUE(slow.back()->Send(i < 256 ? "GET /health HTTP/1.1\r\n"
                                              : "POST /Users HTTP/1.1\r\nContent-Length: 500\r\n\r\n{"));
    }
    auto client = server->Client();
    for (int round = 0; round < 10; ++round) {
        for (auto& connection : slow) ASSERT_TRUE(connection->Send(round % 2 ? " " : "X-Slow: 1\r\n"));
        const auto health = client.Get("/health");
        ASSERT_TRUE(health) << "round " << round;
        EXPECT_EQ(health->status, 200);
        std::this_thread::sleep_for(50ms);
    }
    // None of them was turned away or answered: they are all still waiting on the server.
    for (auto& connection : slow) EXPECT_FALSE(connection->ClosedWithin(0ms));
}

TEST_F(HostileClientTest, ConnectionsPerAddressAreBounded) {
    ServerConfig config = TestConfig(dir.Path() / "bounded");
    config.maxConnectionsPerAddress = 4;
    Start(config);
    const int port = server->Port();
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, "127.0.0.3"));
        ASSERT_TRUE(held.back()->Send("GET /health HTTP/1.1\r\n"));
    }
    RawConnection fifth(port, "127.0.0.3");
    const auto refused = fifth.ReadResponse();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_TRUE(fifth.ClosedWithin(5s));

    RawConnection other(port, "127.0.0.4");
    ASSERT_TRUE(other.Send(kHealth));
    const auto answered = other.ReadResponse();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200) << "another address is not held back";

    // A held connection that ends frees its place.
    held.front()->Send("\r\n");
    ASSERT_TRUE(held.front()->ReadResponse());
    held.erase(held.begin());
    int status = -1;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        RawConnection again(port, "127.0.0.3");
        again.Send(kHealth);
        const auto response = again.ReadResponse();
        status = response ? response->status : -1;
        if (status != 200) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(status, 200);
}

TEST_F(HostileClientTest, ForwardedAddressesAreBelievedOnlyFromTheTrustedProxy) {
    ServerConfig config = TestConfig(dir.Path() / "proxied");
    config.maxConnectionsPerAddress = 2;
    config.trustedProxies = {"127.0.0.5"};
    Start(config);
    const int port = server->Port();
    // Requests held open in their body, each on a connection of its own.
    auto hold = [&](const std::string& source, const std::string& forwardedFor) {
        auto connection = std::make_unique<RawConnection>(port, source);
        connection->Send("POST /Users HTTP/1.1\r\nX-Forwarded-For: " + forwardedFor +
                         "\r\nContent-Length: 100\r\n\r\n{");
        return connection;
    };
    auto healthFrom = [&](const std::string& source, const std::string& forwardedFor) {
        RawConnection connection(port, source);
        connection.Send("GET /health HTTP/1.1\r\nX-Forwarded-For: " + forwardedFor + "\r\n\r\n");
        const auto response = connection.ReadResponse();
        return response ? response->status : -1;
    };
    // Through the proxy: two requests for one device fill its share, another device is served, and the
    // proxy's own connections are not counted (it carries four here).
    auto a1 = hold("127.0.0.5", "10.0.0.1");
    auto a2 = hold("127.0.0.5", "198.51.100.7, 10.0.0.1");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(healthFrom("127.0.0.5", "10.0.0.1"), 503) << "a third request for the same device";
    EXPECT_EQ(healthFrom("127.0.0.5", "10.0.0.2"), 200) << "another device behind the same proxy";
    // From anyone else the header is only text: the peer's own address is what counts.
    auto b1 = hold("127.0.0.6", "10.0.0.3");
    auto b2 = hold("127.0.0.6", "10.0.0.4");
    std::this_thread::sleep_for(100ms);
    RawConnection third(port, "127.0.0.6");
    const auto refused = third.ReadResponse();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503) << "an untrusted peer cannot spread itself over made-up addresses";
}

}  // namespace
}  // namespace fishtap::test

namespace fishtap::test {
namespace {

TEST_F(HostileClientTest, AnAddressThatHoldsExactlyItsLimitIsNeverRefused) {
    // Four clients behind one address, each on one connection at a time: they close and open again after
    // one to three requests, or when the server ends the connection after its third request.
    ServerConfig config = TestConfig(dir.Path() / "exact");
    config.maxConnectionsPerAddress = 4;
    config.keepAliveMaxCount = 3;
    Start(config);
    const int port = server->Port();
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            int sinceOpen = 0;
            auto connection = std::make_unique<RawConnection>(port, "127.0.0.3");
            for (int i = 0; i < 150; ++i) {
                if (!connection->Send(kHealth)) break;
                const auto response = connection->ReadResponse();
                if (!response) break;
                (response->status == 503 ? refused : answered)++;
                ++sinceOpen;
                const bool serverCloses = response->head.find("Connection: close") != std::string::npos;
                if (serverCloses || sinceOpen == 1 + (i + t) % 3) {
                    // The old connection is closed before the new one is opened, so the client never holds
                    // more than its share; whether the server has come to the old one's end yet is up to it.
                    connection.reset();
                    connection = std::make_unique<RawConnection>(port, "127.0.0.3");
                    sinceOpen = 0;
                }
            }
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(answered.load(), 600);
}

TEST_F(HostileClientTest, AnAddressAtItsLimitIsServedInPlaceOfItsIdlestConnection) {
    ServerConfig config = TestConfig(dir.Path() / "in-place");
    config.maxConnectionsPerAddress = 4;
    Start(config);
    const int port = server->Port();
    // A pool of four kept-alive connections from one address, each answered once, the first the idlest.
    std::vector<std::unique_ptr<RawConnection>> pool;
    for (int i = 0; i < 4; ++i) {
        pool.push_back(std::make_unique<RawConnection>(port, "127.0.0.4"));
        ASSERT_TRUE(pool.back()->Send(kHealth));
        const auto answered = pool.back()->ReadResponse();
        ASSERT_TRUE(answered);
        ASSERT_EQ(answered->status, 200);
        std::this_thread::sleep_for(5ms);
    }
    RawConnection fifth(port, "127.0.0.4");
    ASSERT_TRUE(fifth.Send(kHealth));
    const auto answered = fifth.ReadResponse();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200) << "an idle connection of its own gave way";
    EXPECT_TRUE(pool.front()->ClosedWithin(2s)) << "the idlest";
    for (size_t i = 1; i < pool.size(); ++i) {
        ASSERT_TRUE(pool[i]->Send(kHealth));
        const auto again = pool[i]->ReadResponse();
        ASSERT_TRUE(again) << "connection " << i << " was kept";
        EXPECT_EQ(again->status, 200);
    }

    // Four registrations from another address, each in its body: none is idle, so a fifth is refused and
    // none of the four is cut.
    std::vector<std::string> bodies;
    std::vector<std::unique_ptr<RawConnection>> busy;
    for (int i = 0; i < 4; ++i) {
        bodies.push_back(DeviceUserJson(NewGuid(), kAppId, "pw"));
        busy.push_back(std::make_unique<RawConnection>(port, "127.0.0.5"));
        ASSERT_TRUE(busy.back()->Send(fmt::format("POST /Users HTTP/1.1\r\nContent-Length: {}\r\n\r\n{}",
                                                  bodies.back().size(), bodies.back().substr(0, 10))));
    }
    std::this_thread::sleep_for(100ms);
    RawConnection refused(port, "127.0.0.5");
    const auto full = refused.ReadResponse();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 503);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(busy[i]->Send(bodies[i].substr(10)));
        const auto finished = busy[i]->ReadResponse();
        ASSERT_TRUE(finished) << "registration " << i;
        EXPECT_EQ(finished->status, 201);
    }
}

TEST_F(HostileClientTest, AtCapacityTheIdlestConnectionsGiveWayToNewRequests) {
    ServerConfig config = TestConfig(dir.Path() / "full");
    config.maxConnections = 40;
    Start(config);
    const int port = server->Port();
    // A registration under way in its body, then 39 connections that only wait: the server is full.
    const std::string body = DeviceUserJson(NewGuid(), kAppId, "pw");
    RawConnection inBody(port, "127.0.0.7");
    ASSERT_TRUE(inBody.Send(fmt::format("POST /Users HTTP/1.1\r\nContent-Length: {}\r\n\r\n{}", body.size(),
                                        body.substr(0, 10))));
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 39; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port, fmt::format("127.0.1.{}", 1 + i % 8)));
        if (i % 2) {
            ASSERT_TRUE(idle.back()->Send(kHealth));  // some have had an answer and stay for more
        }
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms);

    EXPECT_EQ(StatusOf(port, kHealth), 200) << "a fresh client at capacity";
    RawConnection registration(port, "127.0.0.9");
    const std::string another = DeviceUserJson(NewGuid(), kAppId, "pw");
    ASSERT_TRUE(registration.Send(Post("/Users", another)));
    const auto registered = registration.ReadResponse();
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 201) << "a fresh upload at capacity";

    EXPECT_TRUE(idle.front()->ClosedWithin(2s)) << "the longest idle gave way";
    EXPECT_FALSE(idle.back()->ClosedWithin(0ms)) << "the most recent did not";
    ASSERT_TRUE(inBody.Send(body.substr(10)));
    const auto finished = inBody.ReadResponse();
    ASSERT_TRUE(finished) << "a request in its body is never cut";
    EXPECT_EQ(finished->status, 201);
}

}  // namespace
}  // namespace fishtap::test

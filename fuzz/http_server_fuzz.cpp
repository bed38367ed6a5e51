// The whole HTTP layer under a fuzzer, over loopback: the input goes to a running server on one connection,
// in two segments cut where its first byte says, and the connection is closed; then /health on a connection
// of its own must be answered within five seconds (a loop that spins or is stuck never answers; a healthy one
// fuzzed at the lowest priority on a busy machine may take a second or two). A request that leaves the event
// thread spinning or stuck (as a chunked trailer cut short once did) fails here, as does any crash of the
// server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "Require.h"
#include "http/HttpServer.h"
#include "http/Router.h"

namespace {

using namespace std::chrono_literals;
using fishtap::HttpRequest;
using fishtap::HttpResponse;

int Port() {
    static fishtap::Router router;
    static fishtap::HttpServer* server = [] {
        router.Add({"GET", "/health", 0,
                    [](const HttpRequest&, HttpResponse& res) { res.SetContent("ok", "text/plain"); }, true});
        router.Add({"POST", "/Users", 1 << 20, [](const HttpRequest& req, HttpResponse& res) {
                        res.status = 201;
                        res.SetContent(std::to_string(req.body.View().size()), "text/plain");
                    }});
        fishtap::HttpLimits limits;
        limits.workers = 2;
        limits.headerTimeoutMs = 1000;
        limits.bodyTimeoutMs = 1000;
        limits.bodyIdleTimeoutMs = 1000;
        limits.keepAliveTimeoutMs = 1000;
        limits.maxConnections = 256;
        limits.maxConnectionsPerAddress = 256;
        limits.bodyMemoryBytes = 1024;  // larger bodies take the way through a file
        auto* started = new fishtap::HttpServer(limits, router);
        std::string error;
        Require(started->Start(error));
        return started;
    }();
    return server->Port();
}

// Each connection comes from another of 1000 loopback addresses, and each is reset once it is done with
// (Abandon). A connection closed in order keeps its pair of ports for a minute afterwards, at whichever end
// closed first: the input's client, whose ports from one address ran out in minutes, or the server for
// /health, where a new connection that happened on a pair still held had its handshake refused or delayed.
// Hundreds of inputs a second must not depend on how the machine recycles ports.
int Connect(int port) {
    static unsigned next = 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const unsigned n = next++ % 1000;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | ((n / 250) << 8) | (n % 250 + 1));
    Require(fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // The fuzzer's timer interrupts a connect that waits; the connection is then made in the background.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Require(errno == EINTR);
        pollfd p{fd, POLLOUT, 0};
        while (poll(&p, 1, 5000) < 0 && errno == EINTR) {
        }
        int error = -1;
        socklen_t length = sizeof error;
        Require(getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
    }
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Ends a connection with a reset, which leaves no pair of ports held at either end. The server has had its
// say by then: the input's connection was drained until the server closed it (or for three seconds), and
// /health was answered.
void Abandon(int fd) {
    const linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd);
}

// Reads until the server closes or the time is up; what came. The fuzzer's timer signal interrupts a wait,
// which then goes on.
std::string Drain(int fd, std::chrono::milliseconds within) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + within;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 20) return 0;
    const int port = Port();
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = std::min<size_t>(data[0], input.size());
    const int fd = Connect(port);
    send(fd, input.data(), cut, MSG_NOSIGNAL);
    std::this_thread::sleep_for(1ms);  // two segments, as a network may deliver them
    send(fd, input.data() + cut, input.size() - cut, MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    Drain(fd, 3s);
    Abandon(fd);

    const int health = Connect(port);
    static constexpr std::string_view kHealth = "GET /health HTTP/1.1\r\nConnection: close\r\n\r\n";
    Require(send(health, kHealth.data(), kHealth.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(kHealth.size()));
    const std::string answer = Drain(health, 5s);
    Abandon(health);
    Require(answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0);
    return 0;
}

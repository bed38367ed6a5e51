#include "http/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

#include "common/HttpReasons.h"
#include "common/Text.h"
#include "http/RequestParser.h"
#include "http/TextRules.h"

namespace fishtap {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kReadChunk = 64 * 1024;
// A streamed answer is read and sent this much at a time: large enough to keep a fast client's socket
// full, small enough that many downloads at once cost little memory.
constexpr size_t kStreamPiece = 256 * 1024;
constexpr auto kLinger = milliseconds(2000);
constexpr auto kStopGrace = milliseconds(5000);
constexpr auto kSweepEvery = milliseconds(50);
// Descriptors beyond the connections': the listener, the event loop, the store's files and connections, logs.
constexpr rlim_t kSpareDescriptors = 128;

rlim_t DescriptorsNeeded(int maxConnections) {
    return 2 * static_cast<rlim_t>(std::max(maxConnections, 0)) + kSpareDescriptors;
}

// The status line's reason: the shared table's, or the class's general one for a status it does not list.
std::string_view Reason(int status) {
    const std::string_view reason = HttpReasonPhrase(status);
    if (!reason.empty()) return reason;
    return status < 400 ? "OK" : (status < 500 ? "Bad Request" : "Internal Server Error");
}

// Control bytes other than a tab never belong in a request head; a NUL would cut a header short for any
// code that reads it as a C string.
bool HasForbiddenByte(std::string_view line) {
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t') || b == 0x7F) return true;
    }
    return false;
}

using text::Trim;

std::string AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

std::string TextAnswer(int status, std::string_view message, const std::vector<HeaderField>& headers) {
    std::string extra;
    for (const auto& header : headers) extra += fmt::format("{}: {}\r\n", header.name, header.value);
    return fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\n{}Content-Length: {}\r\n"
        "Connection: close\r\n\r\n{}\n",
        status, Reason(status), extra, message.size() + 1, message);
}

// Collects a body as it arrives: in memory up to a size, then in an unlinked temporary file.
class BodySink {
  public:
    BodySink(size_t memoryBytes, const std::string& dir) : memoryBytes_(memoryBytes), dir_(dir) {}
    ~BodySink() {
        if (fd_ >= 0) close(fd_);
    }

    bool Append(const char* data, size_t length) {
        if (fd_ < 0 && memory_.size() + length <= memoryBytes_) {
            memory_.append(data, length);
            size_ += length;
            return true;
        }
        if (fd_ < 0) {
            if (!OpenFile() || !WriteAll(memory_.data(), memory_.size())) return false;
            std::string().swap(memory_);
        }
        if (!WriteAll(data, length)) return false;
        size_ += length;
        return true;
    }

    RequestBody Finish() {
        if (fd_ < 0) return RequestBody::FromText(std::move(memory_));
        const int fd = fd_;
        fd_ = -1;
        return RequestBody::FromFile(fd, size_);
    }

    size_t Size() const { return size_; }
    // Why the last Append failed.
    const std::string& Error() const { return error_; }

  private:
    bool OpenFile() {
        const std::string dir = dir_.empty() ? std::filesystem::temp_directory_path().string() : dir_;
        fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) return true;
        std::string pattern = dir + "/fishtap-body-XXXXXX";
        fd_ = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = fmt::format("cannot make a temporary file in {}: {}", dir, std::strerror(errno));
            return false;
        }
        unlink(pattern.c_str());
        return true;
    }

    bool WriteAll(const char* data, size_t length) {
        while (length > 0) {
            const ssize_t n = write(fd_, data, length);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = fmt::format("cannot write a temporary file in {}: {}",
                                     dir_.empty() ? std::filesystem::temp_directory_path().string() : dir_,
                                     std::strerror(errno));
                return false;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    size_t memoryBytes_;
    const std::string& dir_;
    std::string memory_;
    int fd_ = -1;
    size_t size_ = 0;
    std::string error_;
};

enum class State { Idle, Head, Body, Handling, Writing, Lingering };

struct Connection {
    uint64_t id = 0;
    int fd = -1;
    std::string peer;
    bool peerIsProxy = false;
    State state = State::Idle;
    bool closed = false;  // closed and waiting to be removed at the end of the loop's turn
    Clock::time_point deadline;
    Clock::time_point lastActive;    // the last byte read, or the end of the last answer
    bool counted = false;            // held against its address's limit (open and not yet closing)
    Clock::time_point idleDeadline;  // body only: the end of the longest allowed silence
    std::string in;
    int served = 0;
    uint32_t interest = 0;

    // The request being read or handled.
    std::unique_ptr<HttpRequest> request;
    const Route* route = nullptr;
    bool keepAlive = true;
    std::string client;  // the address counted for in-flight requests ("" when none is counted)
    std::unique_ptr<RequestParser> parser;
    std::unique_ptr<BodySink> sink;

    // What is being written: `out` (a head, or a piece of a streamed body), then `outBody` (an answer's
    // body, kept as the handler made it rather than copied after its head). outOffset counts over both.
    std::string out;
    std::string outBody;
    size_t outOffset = 0;
    bool closeAfterWrite = false;
    // A streamed answer's body: what is sent so far, and whether a worker is reading the next piece.
    std::shared_ptr<BodySource> stream;
    uint64_t streamSent = 0;
    bool filling = false;
    bool http10 = false;       // the request's version: a body of unknown length is then ended by a close
    bool chunked = false;      // the streamed body is sent in chunks
    bool streamEnded = false;  // a body of unknown length has had its last piece
};

// A request for its handler, or (source set) the next piece of a streamed answer.
struct Job {
    uint64_t connection;
    const Route* route;
    std::unique_ptr<HttpRequest> request;
    std::shared_ptr<BodySource> source;
    uint64_t offset = 0;
};

struct Completion {
    uint64_t connection;
    std::unique_ptr<HttpRequest> request;
    HttpResponse response;
    bool piece = false;  // the next piece of a streamed answer is in response.body
    bool pieceRead = false;
};

HttpResponse TextResponse(int status, std::string_view message) {
    HttpResponse response;
    response.status = status;
    response.SetContent(std::string(message) + "\n", "text/plain; charset=utf-8");
    return response;
}

void RunHandler(const Route& route, const HttpRequest& request, HttpResponse& response) {
    try {
        route.handler(request, response);
    } catch (const std::exception& e) {
        fmt::print(stderr, "error while serving {} {}: {}\n", TextRules::EscapeForLog(request.method),
                   TextRules::EscapeForLog(request.path), e.what());
        response = TextResponse(500, "internal error");
    } catch (...) {
        response = TextResponse(500, "internal error");
    }
}

}  // namespace

class HttpServer::Loop {
  public:
    Loop(HttpLimits limits, const Router& router, Logger logger)
        : limits_(std::move(limits)),
          headLimits_{limits_.maxHeaderBytes, limits_.maxHeaderCount},
          router_(router),
          logger_(std::move(logger)) {}

    ~Loop() {
        if (listener_ >= 0) close(listener_);
        if (wake_ >= 0) close(wake_);
        if (epoll_ >= 0) close(epoll_);
    }

    // Raises the soft limit on open descriptors to the hard one, and refuses a maxConnections that the hard
    // limit cannot hold: out of descriptors, the server can take no connection, open no body file and no
    // store connection, and a held crowd of idle connections would fail everyone else's uploads.
    bool FitDescriptorLimit(std::string& error) const {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
        if (limit.rlim_cur < limit.rlim_max) {
            rlimit raised = limit;
            raised.rlim_cur = limit.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
        }
        const auto needed = DescriptorsNeeded(limits_.maxConnections);
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
            error = fmt::format(
                "maxConnections {} needs {} open files (two per connection, for its socket and its body's "
                "file, and {} more), but this process may open only {}; raise the limit (LimitNOFILE= in the "
                "systemd unit, ulimit -n) or lower maxConnections",
                limits_.maxConnections, needed, kSpareDescriptors,
                static_cast<unsigned long long>(limit.rlim_cur));
            return false;
        }
        return true;
    }

    bool Bind(std::string& error, int& port) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(limits_.port);
        if (getaddrinfo(limits_.address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
            error =
                fmt::format("cannot listen on {}:{}: not a numeric address", limits_.address, limits_.port);
            return false;
        }
        listener_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int yes = 1;
        // No SO_REUSEPORT: a second server on the same port would silently take half the requests.
        if (listener_ >= 0) setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const bool bound = listener_ >= 0 && bind(listener_, found->ai_addr, found->ai_addrlen) == 0 &&
                           listen(listener_, SOMAXCONN) == 0;
        freeaddrinfo(found);
        if (!bound) {
            error = fmt::format("cannot listen on {}:{}", limits_.address, limits_.port);
            return false;
        }
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
        port = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                           : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epoll_ < 0 || wake_ < 0) {
            error = "cannot create the event loop";
            return false;
        }
        Watch(listener_, EPOLLIN, kListenerTag);
        Watch(wake_, EPOLLIN, kWakeTag);
        return true;
    }

    void Run() {
        for (int i = 0; i < std::max(1, limits_.workers); ++i) workers_.emplace_back([this] { Work(); });
        epoll_event events[256];
        auto lastSweep = Clock::now();
        while (true) {
            const int n = epoll_wait(epoll_, events, 256, static_cast<int>(kSweepEvery.count()));
            for (int i = 0; i < n; ++i) {
                const uint64_t tag = events[i].data.u64;
                if (tag == kListenerTag) {
                    Accept();
                } else if (tag == kWakeTag) {
                    uint64_t count;
                    [[maybe_unused]] auto r = read(wake_, &count, sizeof count);
                    DeliverCompletions();
                } else {
                    OnEvent(tag, events[i].events);
                }
            }
            const auto now = Clock::now();
            if (now - lastSweep >= kSweepEvery) {
                lastSweep = now;
                Sweep(now);
            }
            Reap();
            if (stop_.load()) {
                if (!stopping_) BeginStop(now);
                if (BusyCount() == 0 || now >= stopDeadline_) break;
            }
        }
        for (auto& [id, connection] : connections_) {
            if (!connection->closed) close(connection->fd);
        }
        connections_.clear();
        {
            std::lock_guard lock(jobsMutex_);
            workersStop_ = true;
        }
        jobsReady_.notify_all();
        for (auto& worker : workers_) worker.join();
    }

    void RequestStop() {
        stop_ = true;
        Wake();
    }

  private:
    static constexpr uint64_t kListenerTag = 0;
    static constexpr uint64_t kWakeTag = 1;

    void Watch(int fd, uint32_t events, uint64_t tag) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = tag;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }

    void SetInterest(Connection& c, uint32_t events) {
        if (c.interest == events) return;
        c.interest = events;
        epoll_event event{};
        event.events = events;
        event.data.u64 = c.id;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
    }

    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] auto r = write(wake_, &one, sizeof one);
    }

    bool IsTrustedProxy(const std::string& address) const {
        return std::find(limits_.trustedProxies.begin(), limits_.trustedProxies.end(), address) !=
               limits_.trustedProxies.end();
    }

    // --- connections -------------------------------------------------------------------------------------

    void Accept() {
        while (true) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int fd =
                accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: stop listening for a moment rather than spin on the backlog.
                    epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
                    listenerPausedUntil_ = Clock::now() + milliseconds(100);
                    listenerPaused_ = true;
                }
                return;
            }
            const std::string address = AddressText(peer);
            const bool proxy = IsTrustedProxy(address);
            if (!proxy && HeldBy(address) >= limits_.maxConnectionsPerAddress && !MakeRoomAt(address)) {
                Refuse(fd, "too many connections from this address; try again later");
                continue;
            }
            // Closed connections wait in the table for the end of the loop's turn; they hold no place.
            const size_t open = connections_.size() - dead_.size();
            if (static_cast<int>(open) >= limits_.maxConnections && !EvictIdlest()) {
                Refuse(fd, "the server has too many connections; try again later");
                continue;
            }
            int yes = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto connection = std::make_unique<Connection>();
            connection->id = nextId_++;
            connection->fd = fd;
            connection->peer = address;
            connection->peerIsProxy = proxy;
            connection->deadline = Clock::now() + milliseconds(limits_.headerTimeoutMs);
            connection->lastActive = Clock::now();
            connection->interest = EPOLLIN;
            if (!proxy) {
                perAddress_[address].push_back(connection.get());
                connection->counted = true;
            }
            Watch(fd, EPOLLIN, connection->id);
            connections_.emplace(connection->id, std::move(connection));
        }
    }

    // A best-effort 503 to a connection that is not taken on.
    void Refuse(int fd, std::string_view message) {
        const std::string answer = TextAnswer(503, message, limits_.answerHeaders);
        [[maybe_unused]] auto r = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        shutdown(fd, SHUT_WR);
        close(fd);
        if (logger_) logger_(nullptr, 503);
    }

    // Connections are only removed from the table between turns of the loop, so a caller further up the
    // stack never holds a reference to a destroyed one; it checks `closed` instead.
    void Close(Connection& c) {
        if (c.closed) return;
        c.closed = true;
        epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
        c.fd = -1;
        Uncount(c);
        EndInFlight(c);
        dead_.push_back(c.id);
    }

    // A connection stops counting against its address once it is closing: its answer is written and only
    // the client's last bytes are still drained.
    void Uncount(Connection& c) {
        if (!c.counted) return;
        c.counted = false;
        auto it = perAddress_.find(c.peer);
        if (it == perAddress_.end()) return;
        std::vector<Connection*>& held = it->second;
        held.erase(std::find(held.begin(), held.end(), &c));
        if (held.empty()) perAddress_.erase(it);
    }

    int HeldBy(const std::string& address) const {
        const auto it = perAddress_.find(address);
        return it == perAddress_.end() ? 0 : static_cast<int>(it->second.size());
    }

    // An address at its limit makes room for its new connection out of its own. First, connections whose
    // client has already ended them (an end of stream or a reset that the loop has not yet come to) are
    // closed, so a client that never holds more than its limit is never refused for one it has let go.
    // Else its idle connection that has waited longest gives way, as the idlest do at capacity: one idle
    // after an answer first, then one not yet begun. A connection with bytes waiting is about to be read and
    // is never chosen, nor is one whose request is under way (its head arriving, its body, on a worker or
    // being answered). False when none is idle: the address then holds its limit of requests under way.
    bool MakeRoomAt(const std::string& address) {
        const auto it = perAddress_.find(address);
        if (it == perAddress_.end()) return true;
        const std::vector<Connection*> held = it->second;  // closing one changes the address's list
        Connection* chosen = nullptr;
        bool departed = false;
        auto rank = [](const Connection& c) { return c.served > 0 ? 0 : 1; };
        for (Connection* c : held) {
            if (c->state != State::Idle && c->state != State::Head) continue;
            char byte;
            const ssize_t n = recv(c->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                Close(*c);
                departed = true;
                continue;
            }
            if (n > 0 || c->state != State::Idle) continue;
            if (chosen == nullptr || rank(*c) < rank(*chosen) ||
                (rank(*c) == rank(*chosen) && c->lastActive < chosen->lastActive))
                chosen = c;
        }
        if (departed) return true;
        if (chosen == nullptr) return false;
        Close(*chosen);
        return true;
    }

    // At capacity a new connection takes the place of the one that has waited longest without a request
    // under way: a closing one first, then one idle between requests (or not yet begun), then one whose head
    // is still arriving. Requests in their body, on a worker or being answered are never cut, and a
    // request that brings its whole head at once is never idle long enough to be chosen. False when every
    // connection is busy.
    bool EvictIdlest() {
        Connection* chosen = nullptr;
        auto rank = [](State state) {
            return state == State::Lingering ? 0 : state == State::Idle ? 1 : state == State::Head ? 2 : 3;
        };
        for (auto& [id, connection] : connections_) {
            Connection& c = *connection;
            if (c.closed) continue;
            const int r = rank(c.state);
            if (r == 3) continue;
            if (chosen == nullptr || r < rank(chosen->state) ||
                (r == rank(chosen->state) && c.lastActive < chosen->lastActive))
                chosen = &c;
        }
        if (chosen == nullptr) return false;
        Close(*chosen);
        return true;
    }

    void Reap() {
        for (const uint64_t id : dead_) connections_.erase(id);
        dead_.clear();
    }

    void EndInFlight(Connection& c) {
        if (c.client.empty()) return;
        auto it = inFlight_.find(c.client);
        if (it != inFlight_.end() && --it->second <= 0) inFlight_.erase(it);
        c.client.clear();
    }

    static bool Reading(State state) {
        return state == State::Idle || state == State::Head || state == State::Body ||
               state == State::Lingering;
    }

    void OnEvent(uint64_t id, uint32_t events) {
        auto it = connections_.find(id);
        if (it == connections_.end() || it->second->closed) return;
        Connection& c = *it->second;
        if (events & EPOLLOUT && c.state == State::Writing) {
            Flush(c);
            Process(c);
            return;
        }
        if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
        if ((events & (EPOLLHUP | EPOLLERR)) && c.state == State::Handling) {
            // The client is gone (reset, or both ways shut) while its request is on a worker: the answer
            // has nowhere to go, and epoll reports a hang-up for as long as the descriptor is open, whatever
            // it is asked to watch.
            Close(c);
            return;
        }
        // A bounded amount per wake, so one fast sender cannot keep the others waiting. A read that did not
        // fill its room took all there was: the descriptor is watched level-triggered, so bytes that come
        // later wake the loop again, and asking now would only cost a call that finds nothing.
        bool drained = false;
        for (int round = 0; round < 4 && !drained && !c.closed && Reading(c.state); ++round) {
            if (!ReadChunk(c, drained)) return;
            Process(c);
        }
    }

    // Reads one chunk of what is there; false when nothing was there or the connection was closed. drained:
    // the chunk was smaller than the room it was read into.
    bool ReadChunk(Connection& c, bool& drained) {
        char buffer[kReadChunk];
        // Heads beyond their limit are not read further; Process answers 431.
        const size_t room = c.state == State::Head || c.state == State::Idle
                                ? std::min(sizeof buffer, limits_.maxHeaderBytes + 1 -
                                                              std::min(c.in.size(), limits_.maxHeaderBytes))
                                : sizeof buffer;
        while (true) {
            const ssize_t n = recv(c.fd, buffer, room, 0);
            if (n > 0) {
                drained = static_cast<size_t>(n) < room;
                if (c.state == State::Lingering) return true;
                const auto now = Clock::now();
                c.lastActive = now;
                if (c.state == State::Idle) {
                    c.state = State::Head;
                    c.deadline = now + milliseconds(limits_.headerTimeoutMs);
                }
                if (c.state == State::Body) c.idleDeadline = now + milliseconds(limits_.bodyIdleTimeoutMs);
                c.in.append(buffer, static_cast<size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            Close(c);  // end of stream or error: nothing more can be answered on it
            return false;
        }
    }

    // Runs the connection's state machine over the bytes it has, through as many pipelined requests as
    // can be answered at once.
    void Process(Connection& c) {
        while (!c.closed) {
            switch (c.state) {
                case State::Idle:
                    if (c.in.empty()) return;
                    c.state = State::Head;
                    c.deadline = Clock::now() + milliseconds(limits_.headerTimeoutMs);
                    break;
                case State::Head:
                    if (!ParseHead(c)) return;
                    break;
                case State::Body:
                    if (!ReadBody(c)) return;
                    break;
                case State::Lingering:
                    c.in.clear();
                    return;
                default:
                    return;  // waiting for a handler or for the client to take the answer
            }
        }
    }

    // Answers a request that could not be taken on and closes the connection after the answer.
    void Fail(Connection& c, int status, std::string_view message) {
        c.closeAfterWrite = true;
        auto request = std::move(c.request);
        Answer(c, request.get(), TextResponse(status, message));
    }

    // A body that could not be kept for its handler: the log says why, since the answer cannot.
    void FailStoring(Connection& c) {
        fmt::print(stderr, "the body of {} {} could not be kept: {}\n",
                   TextRules::EscapeForLog(c.request->method), TextRules::EscapeForLog(c.request->path),
                   c.sink->Error());
        Fail(c, 500, "the request could not be stored for handling");
    }

    // --- request head ------------------------------------------------------------------------------------

    // False when more bytes are needed; true when the head was dealt with (the state has moved on).
    bool ParseHead(Connection& c) {
        if (!c.parser) c.parser = std::make_unique<RequestParser>(headLimits_);
        const ParseStep step = c.parser->ReadHead(c.in);
        if (step.kind == ParseStep::Kind::NeedMore) return false;
        auto request = std::make_unique<HttpRequest>();
        RequestHead& head = c.parser->Head();
        request->method = std::move(head.method);
        request->target = std::move(head.target);
        request->path = std::move(head.path);
        request->query = std::move(head.query);
        request->headers = std::move(head.headers);
        if (step.kind == ParseStep::Kind::Refused) {
            // The request is handed to the log only when its line could be read.
            if (!request->method.empty()) c.request = std::move(request);
            Fail(c, step.status, step.message);
            return true;
        }
        c.in.erase(0, step.consumed);
        c.request = std::move(request);
        return StartRequest(c);
    }

    bool StartRequest(Connection& c) {
        HttpRequest& request = *c.request;
        const RequestHead& head = c.parser->Head();
        c.keepAlive = head.keepAlive;
        c.http10 = head.http10;
        const bool hasBody = head.HasBody();

        // The client's address: the peer's own, or what a trusted proxy says it forwarded for.
        request.remoteAddress = c.peer;
        if (c.peerIsProxy) {
            if (const std::string* forwarded = request.FindHeader("X-Forwarded-For")) {
                std::string_view list = *forwarded;
                while (!list.empty()) {
                    const size_t comma = list.rfind(',');
                    const std::string_view last =
                        Trim(comma == std::string_view::npos ? list : list.substr(comma + 1));
                    list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
                    if (last.empty()) continue;
                    request.remoteAddress = std::string(last);
                    if (!IsTrustedProxy(request.remoteAddress)) break;
                }
            }
        }

        Router::Match match = router_.Find(request.method, head.segments);
        if (match.route == nullptr) {
            if (hasBody) {
                Fail(c, 404, "not found");
            } else {
                Answer(c, c.request.get(), TextResponse(404, "not found"));
            }
            return true;
        }
        request.params = std::move(match.params);
        c.route = match.route;
        if (head.contentLength > match.route->maxBodyBytes ||
            (head.chunked && match.route->maxBodyBytes == 0)) {
            Fail(c, 413, "the request is larger than allowed");
            return true;
        }
        if (const std::string* expect = request.FindHeader("Expect")) {
            if (!TextRules::EqualsIgnoringCase(*expect, "100-continue")) {
                Fail(c, 417, "only the 100-continue expectation is understood");
                return true;
            }
            if (hasBody) {
                static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] auto r = send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
            }
        }
        if (c.peerIsProxy) {
            int& count = inFlight_[request.remoteAddress];
            if (count >= limits_.maxConnectionsPerAddress) {
                Fail(c, 503, "too many requests from this address at once; try again later");
                return true;
            }
            ++count;
            c.client = request.remoteAddress;
        }

        c.sink = std::make_unique<BodySink>(limits_.bodyMemoryBytes, limits_.tempDir);
        if (!hasBody) return Dispatch(c);
        c.parser->StartBody(match.route->maxBodyBytes);
        c.state = State::Body;
        const auto now = Clock::now();
        c.deadline = now + milliseconds(limits_.bodyTimeoutMs);
        c.idleDeadline = now + milliseconds(limits_.bodyIdleTimeoutMs);
        return true;
    }

    // --- request body ------------------------------------------------------------------------------------

    bool ReadBody(Connection& c) {
        BodySink& sink = *c.sink;
        const ParseStep step = c.parser->ReadBody(
            c.in, [&sink](std::string_view piece) { return sink.Append(piece.data(), piece.size()); });
        if (step.kind == ParseStep::Kind::Refused) {
            // A refusal of 500 is the sink's: the body could not be kept, and the log says why.
            if (step.status == 500) {
                FailStoring(c);
            } else {
                Fail(c, step.status, step.message);
            }
            return true;
        }
        // One move of what is left per read, however many chunks the read held.
        c.in.erase(0, step.consumed);
        if (step.kind == ParseStep::Kind::NeedMore) return false;
        return Dispatch(c);
    }

    // --- handling ----------------------------------------------------------------------------------------

    // Hands the complete request to its handler; the connection waits for the answer.
    bool Dispatch(Connection& c) {
        c.request->body = c.sink->Finish();
        c.sink.reset();
        c.parser.reset();
        c.state = State::Handling;
        // A cheap route is answered before the loop looks at the socket again, so its interest is left as
        // it is; changing it away and back would cost two calls for nothing.
        if (c.route->cheap) {
            HttpResponse response;
            RunHandler(*c.route, *c.request, response);
            auto request = std::move(c.request);
            Answer(c, request.get(), std::move(response));
            return true;
        }
        SetInterest(c, 0);
        {
            std::lock_guard lock(jobsMutex_);
            jobs_.push_back(Job{c.id, c.route, std::move(c.request), nullptr});
        }
        jobsReady_.notify_one();
        return true;
    }

    void Work() {
        while (true) {
            Job job;
            {
                std::unique_lock lock(jobsMutex_);
                jobsReady_.wait(lock, [&] { return workersStop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            if (job.source) {
                Completion done{job.connection, nullptr, {}, true, false};
                try {
                    done.pieceRead =
                        job.source->Read(job.offset, kStreamPiece, done.response.body) &&
                        (!done.response.body.empty() || job.source->Size() == BodySource::kUnknownSize);
                } catch (const std::exception& e) {
                    fmt::print(stderr, "an answer's body could not be read: {}\n", e.what());
                }
                {
                    std::lock_guard lock(completionsMutex_);
                    completions_.push_back(std::move(done));
                }
                Wake();
                continue;
            }
            Completion done{job.connection, std::move(job.request), {}};
            RunHandler(*job.route, *done.request, done.response);
            // The body's file or memory is released here, on the worker, not on the loop.
            done.request->body = RequestBody();
            {
                std::lock_guard lock(completionsMutex_);
                completions_.push_back(std::move(done));
            }
            Wake();
        }
    }

    void DeliverCompletions() {
        std::vector<Completion> ready;
        {
            std::lock_guard lock(completionsMutex_);
            ready.assign(std::make_move_iterator(completions_.begin()),
                         std::make_move_iterator(completions_.end()));
            completions_.clear();
        }
        for (auto& done : ready) {
            auto it = connections_.find(done.connection);
            if (done.piece) {
                if (it == connections_.end() || it->second->closed) continue;
                Connection& c = *it->second;
                c.filling = false;
                if (!done.pieceRead) {
                    // The length was promised in the head: all the client can be told is a cut-off answer.
                    fmt::print(stderr, "an answer was cut off at byte {}: its body could not be read\n",
                               c.streamSent);
                    Close(c);
                    continue;
                }
                c.streamSent += done.response.body.size();
                if (c.stream->Size() == BodySource::kUnknownSize && done.response.body.empty())
                    c.streamEnded = true;
                if (c.chunked) {
                    // An empty piece is the last chunk, which ends the body.
                    c.out = fmt::format("{:x}\r\n", done.response.body.size());
                    c.out += done.response.body;
                    c.out += "\r\n";
                } else {
                    c.out = std::move(done.response.body);
                }
                c.outOffset = 0;
                c.deadline = Clock::now() + milliseconds(limits_.writeTimeoutMs);
                Flush(c);
                Process(c);
                continue;
            }
            if (it == connections_.end()) {
                if (logger_) logger_(done.request.get(), done.response.status);
                continue;
            }
            Connection& c = *it->second;
            if (c.closed) continue;
            Answer(c, done.request.get(), std::move(done.response));
            Process(c);
        }
    }

    // --- answers -----------------------------------------------------------------------------------------

    void Answer(Connection& c, const HttpRequest* request, HttpResponse response) {
        if (logger_) logger_(request, response.status);
        // `request` may be the connection's own, which goes below.
        const bool headOnly = request != nullptr && request->method == "HEAD";
        EndInFlight(c);
        c.request.reset();
        c.route = nullptr;
        c.sink.reset();
        c.parser.reset();
        ++c.served;
        const bool keepAlive =
            c.keepAlive && !c.closeAfterWrite && c.served < limits_.keepAliveMaxCount && !stopping_;
        if (!keepAlive) c.closeAfterWrite = true;
        std::string& out = c.out;
        out = fmt::format("HTTP/1.1 {} {}\r\n", response.status, Reason(response.status));
        for (const auto& header : response.headers) {
            if (TextRules::EqualsIgnoringCase(header.name, "Content-Length") ||
                TextRules::EqualsIgnoringCase(header.name, "Transfer-Encoding") ||
                TextRules::EqualsIgnoringCase(header.name, "Connection"))
                continue;
            // Handlers only ever set fixed or checked values; a line break here would split the answer.
            if (HasForbiddenByte(header.name) || HasForbiddenByte(header.value)) continue;
            out += header.name;
            out += ": ";
            out += header.value;
            out += "\r\n";
        }
        for (const auto& header : limits_.answerHeaders) {
            if (response.FindHeader(header.name) != nullptr) continue;
            out += header.name;
            out += ": ";
            out += header.value;
            out += "\r\n";
        }
        const uint64_t length = response.stream ? response.stream->Size() : response.body.size();
        c.chunked = false;
        c.streamEnded = false;
        if (length != BodySource::kUnknownSize) {
            out += fmt::format("Content-Length: {}\r\nConnection: {}\r\n\r\n", length,
                               keepAlive ? "keep-alive" : "close");
        } else if (!c.http10) {
            c.chunked = true;
            out += fmt::format("Transfer-Encoding: chunked\r\nConnection: {}\r\n\r\n",
                               keepAlive ? "keep-alive" : "close");
        } else {
            // An HTTP/1.0 client knows no chunks: the body ends where the connection does.
            c.closeAfterWrite = true;
            out += "Connection: close\r\n\r\n";
        }
        // An answer to HEAD has the head a GET would have and never a body: bytes after it would be read by
        // the client as the start of the next answer on the connection.
        if (!headOnly) {
            if (response.stream)
                c.stream = std::move(response.stream);
            else
                c.outBody = std::move(response.body);
        }
        c.streamSent = 0;
        c.outOffset = 0;
        c.state = State::Writing;
        c.deadline = Clock::now() + milliseconds(limits_.writeTimeoutMs);
        Flush(c);
    }

    void Flush(Connection& c) {
        while (c.outOffset < c.out.size() + c.outBody.size()) {
            // The head and the body go out in one call, as one segment where they fit in one.
            iovec parts[2];
            size_t count = 0;
            if (c.outOffset < c.out.size())
                parts[count++] = {c.out.data() + c.outOffset, c.out.size() - c.outOffset};
            const size_t bodyFrom = c.outOffset > c.out.size() ? c.outOffset - c.out.size() : 0;
            if (bodyFrom < c.outBody.size())
                parts[count++] = {c.outBody.data() + bodyFrom, c.outBody.size() - bodyFrom};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = count;
            const ssize_t n = sendmsg(c.fd, &message, MSG_NOSIGNAL);
            if (n > 0) {
                c.outOffset += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                SetInterest(c, EPOLLOUT);
                return;
            }
            if (n < 0 && errno == EINTR) continue;
            Close(c);
            return;
        }
        c.out.clear();
        std::string().swap(c.outBody);
        c.outOffset = 0;
        if (c.stream && (c.stream->Size() == BodySource::kUnknownSize ? !c.streamEnded
                                                                      : c.streamSent < c.stream->Size())) {
            // The next piece is read on a worker; the connection waits for it without watching the socket.
            // Each piece that arrives gives the client the whole write time again.
            c.filling = true;
            SetInterest(c, 0);
            {
                std::lock_guard lock(jobsMutex_);
                jobs_.push_back(Job{c.id, nullptr, nullptr, c.stream, c.streamSent});
            }
            jobsReady_.notify_one();
            return;
        }
        c.stream.reset();
        std::string().swap(c.out);
        if (c.closeAfterWrite) {
            // Whatever the client still sends is read and dropped for a moment, so that closing with unread
            // bytes does not reset the connection before the client has read the answer.
            shutdown(c.fd, SHUT_WR);
            Uncount(c);
            c.state = State::Lingering;
            c.in.clear();
            c.deadline = Clock::now() + kLinger;
            SetInterest(c, EPOLLIN);
            return;
        }
        // A pipelined request may already be waiting in `in`; the caller's Process takes it up.
        c.state = State::Idle;
        c.lastActive = Clock::now();
        c.deadline = c.lastActive + milliseconds(limits_.keepAliveTimeoutMs);
        SetInterest(c, EPOLLIN);
    }

    // --- deadlines and stopping --------------------------------------------------------------------------

    void Sweep(Clock::time_point now) {
        if (listenerPaused_ && now >= listenerPausedUntil_ && !stopping_) {
            listenerPaused_ = false;
            Watch(listener_, EPOLLIN, kListenerTag);
        }
        std::vector<uint64_t> expired;
        for (auto& [id, connection] : connections_) {
            const Connection& c = *connection;
            if (c.closed || c.state == State::Handling || c.filling) continue;
            if (now >= c.deadline || (c.state == State::Body && now >= c.idleDeadline)) expired.push_back(id);
        }
        for (const uint64_t id : expired) {
            auto it = connections_.find(id);
            if (it == connections_.end()) continue;
            Connection& c = *it->second;
            if (c.state == State::Head || c.state == State::Body) {
                // Too slow to arrive: say so, and the write deadline bounds the saying.
                Fail(c, 408, "the request took too long to arrive");
            } else {
                Close(c);
            }
        }
    }

    void BeginStop(Clock::time_point now) {
        stopping_ = true;
        stopDeadline_ = now + kStopGrace;
        if (!listenerPaused_) epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
        close(listener_);
        listener_ = -1;
        std::vector<uint64_t> idle;
        for (auto& [id, connection] : connections_) {
            if (connection->state != State::Handling && connection->state != State::Writing)
                idle.push_back(id);
        }
        for (const uint64_t id : idle) Close(*connections_.at(id));
        Reap();
    }

    size_t BusyCount() const {
        size_t busy = 0;
        for (const auto& [id, connection] : connections_) {
            busy += !connection->closed &&
                    (connection->state == State::Handling || connection->state == State::Writing);
        }
        return busy;
    }

    HttpLimits limits_;
    HeadLimits headLimits_;
    const Router& router_;
    Logger logger_;
    int listener_ = -1;
    int epoll_ = -1;
    int wake_ = -1;
    bool listenerPaused_ = false;
    Clock::time_point listenerPausedUntil_;
    std::atomic<bool> stop_{false};
    bool stopping_ = false;
    Clock::time_point stopDeadline_;
    uint64_t nextId_ = 2;
    std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
    // The open connections counted against each address's limit.
    std::unordered_map<std::string, std::vector<Connection*>> perAddress_;
    std::unordered_map<std::string, int> inFlight_;
    std::vector<uint64_t> dead_;

    std::vector<std::thread> workers_;
    std::mutex jobsMutex_;
    std::condition_variable jobsReady_;
    std::deque<Job> jobs_;
    bool workersStop_ = false;
    std::mutex completionsMutex_;
    std::vector<Completion> completions_;
};

HttpServer::HttpServer(HttpLimits limits, const Router& router, Logger logger)
    : loop_(std::make_unique<Loop>(std::move(limits), router, std::move(logger))) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(std::string& error) {
    if (thread_.joinable()) {
        error = "the server is already running";
        return false;
    }
    if (!loop_->FitDescriptorLimit(error) || !loop_->Bind(error, port_)) return false;
    thread_ = std::thread([this] { loop_->Run(); });
    return true;
}

void HttpServer::RequestStop() { loop_->RequestStop(); }

void HttpServer::Wait() {
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

void HttpServer::Stop() {
    RequestStop();
    Wait();
}

}  // namespace fishtap

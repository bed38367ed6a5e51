#pragma once
// A bare HTTP/1.1 server on loopback that keeps connections open between requests, as servers do by default,
// and records every request exactly as it arrived: which connection it came on, its place on that connection,
// its head and its body bytes. The handler may answer, or close the connection without a word.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fishtap::nettest {

struct WireRequest {
    int connection = 0;    // 1 for the first connection accepted
    int onConnection = 0;  // 1 for the first request on its connection
    std::string head;      // request line and header fields, as sent
    std::string body;
    std::chrono::steady_clock::time_point arrived;

    // A header's value (name compared without regard to case), or "".
    std::string Header(const std::string& name) const {
        size_t line = head.find("\r\n");
        while (line != std::string::npos && line + 2 < head.size()) {
            size_t next = head.find("\r\n", line + 2);
            std::string field =
                head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
            size_t colon = field.find(':');
            if (colon != std::string::npos && colon == name.size() &&
                std::equal(name.begin(), name.end(), field.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                size_t value = field.find_first_not_of(' ', colon + 1);
                return value == std::string::npos ? "" : field.substr(value);
            }
            line = next;
        }
        return "";
    }
    std::string Path() const {
        size_t from = head.find(' ') + 1;
        return head.substr(from, head.find(' ', from) - from);
    }
};

class KeepAliveServer {
  public:
    // The whole response to write, or nothing: close the connection without answering.
    using Handler = std::function<std::optional<std::string>(const WireRequest&)>;

    static std::string Response(int status, const std::string& reason, const std::string& body = "",
                                const std::string& extraHeaders = "") {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    }

    explicit KeepAliveServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 16);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }

    ~KeepAliveServer() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : connections_) t.join();
    }

    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<WireRequest> Received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    void Accept() {
        int number = 0;
        while (!stopping_) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            connections_.emplace_back([this, fd, n = ++number] { Serve(fd, n); });
        }
    }

    void Serve(int fd, int connection) {
        std::string buffer;
        char chunk[65536];
        for (int n = 1;; ++n) {
            WireRequest request;
            request.connection = connection;
            request.onConnection = n;
            size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!ReadMore(fd, buffer, chunk, sizeof chunk)) return Close(fd);
            request.head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            const size_t length = std::stoul("0" + request.Header("Content-Length"));
            while (buffer.size() < length)
                if (!ReadMore(fd, buffer, chunk, sizeof chunk)) return Close(fd);
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
            request.arrived = std::chrono::steady_clock::now();
            {
                std::lock_guard lock(mutex_);
                received_.push_back(request);
            }
            std::optional<std::string> answer = handler_(request);
            if (!answer) return Close(fd);
            for (size_t sent = 0; sent < answer->size();) {
                ssize_t k = send(fd, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
                if (k <= 0) return Close(fd);
                sent += static_cast<size_t>(k);
            }
        }
    }

    static bool ReadMore(int fd, std::string& buffer, char* chunk, size_t size) {
        ssize_t k = recv(fd, chunk, size, 0);
        if (k <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(k));
        return true;
    }

    void Close(int fd) {
        std::lock_guard lock(mutex_);
        std::erase(open_, fd);
        close(fd);
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<int> open_;
    std::vector<WireRequest> received_;
};

}  // namespace fishtap::nettest

#include "DataServer.h"

#include <fmt/format.h>
#include <sodium.h>
#include <sys/socket.h>

#include <chrono>

#include "Responses.h"
#include "TextRules.h"
#include "Timestamp.h"

namespace fishtap {

// The library listens with a backlog of 5, which drops connections when many devices connect at once;
// the listening socket is reachable from a subclass, so widen it there.
class DataServer::Http : public httplib::Server {
  public:
    void WidenBacklog() {
        const auto socket = svr_sock_.load();
        if (socket != INVALID_SOCKET) ::listen(socket, SOMAXCONN);
    }
};

DataServer::DataServer(ServerConfig config, Database& database)
    : config_(std::move(config)),
      database_(database),
      apps_(config_.appIds),
      hasher_(config_.pwhashOpsLimit, config_.pwhashMemLimit, config_.pwhashConcurrency),
      access_(config_.readToken),
      registration_(config_, apps_, database_, hasher_),
      upload_(config_, apps_, database_),
      admin_(database_, access_),
      http_(std::make_unique<Http>()) {}

DataServer::~DataServer() { Stop(); }

std::string DataServer::Url() const {
    const bool ipv6 = config_.address.find(':') != std::string::npos;
    return ipv6 ? fmt::format("http://[{}]:{}", config_.address, port_)
                : fmt::format("http://{}:{}", config_.address, port_);
}

void DataServer::Route() {
    Http& http = *http_;
    const int threads = config_.threads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    http.set_keep_alive_max_count(static_cast<size_t>(config_.keepAliveMaxCount));
    http.set_keep_alive_timeout(config_.keepAliveTimeoutSeconds);
    http.set_read_timeout(config_.readTimeoutSeconds);
    http.set_payload_max_length(config_.maxBodyBytes);
    http.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which would let a second server bind the same port and
    // silently take half of the devices' requests into another database.
    http.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    // Method, path and status only: bodies, headers and query strings can carry passwords and tokens.
    if (config_.logRequests) {
        http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            // No method means the request line itself could not be read, e.g. the rest of a body that
            // was cut off at the size limit.
            if (req.method.empty()) {
                fmt::print(stderr, "{} (unreadable request) {}\n", UtcTimestampNow(), res.status);
                return;
            }
            fmt::print(stderr, "{} {} {} {}\n", UtcTimestampNow(), TextRules::EscapeForLog(req.method),
                       TextRules::EscapeForLog(req.path), res.status);
        });
    }
    http.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
            std::string what = "unknown error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            fmt::print(stderr, "error while serving {} {}: {}\n", TextRules::EscapeForLog(req.method),
                       TextRules::EscapeForLog(req.path), what);
            Responses::Text(res, 500, "internal error");
        });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Answers the library produced on its own (no route, unreadable request) get a short text too.
        if (!res.body.empty()) return;
        switch (res.status) {
            case 404:
                return Responses::Text(res, 404, "not found");
            case 413:
                return Responses::Text(res, 413, "the request is larger than allowed");
            case 414:
                return Responses::Text(res, 414, "the address is too long");
            default:
                return Responses::Text(res, res.status, res.status >= 500 ? "internal error" : "bad request");
        }
    });

    http.Post("/Users", [this](const httplib::Request& req, httplib::Response& res) {
        registration_.Handle(req, res);
    });
    http.Post(R"(/Data/apps/([^/]+)/users/([^/]+))",
              [this](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) { upload_.Handle(req, res, reader); });
    http.Get("/health",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    http.Get("/admin/users",
             [this](const httplib::Request& req, httplib::Response& res) { admin_.ListUsers(req, res); });
    http.Get(R"(/admin/users/([^/]+)/uploads)",
             [this](const httplib::Request& req, httplib::Response& res) { admin_.ListUploads(req, res); });
    http.Get(R"(/admin/uploads/([0-9]+))",
             [this](const httplib::Request& req, httplib::Response& res) { admin_.UploadDetails(req, res); });
    http.Get(R"(/admin/uploads/([0-9]+)/file)",
             [this](const httplib::Request& req, httplib::Response& res) { admin_.UploadFile(req, res); });
}

bool DataServer::Start(std::string& error) {
    if (listener_.joinable()) {
        error = "the server is already running";
        return false;
    }
    if (sodium_init() < 0) {
        error = "libsodium could not be initialised";
        return false;
    }
    Route();
    if (config_.port == 0) {
        port_ = http_->bind_to_any_port(config_.address);
    } else {
        port_ = http_->bind_to_port(config_.address, config_.port) ? config_.port : -1;
    }
    if (port_ < 0) {
        error = fmt::format("cannot listen on {}:{}", config_.address, config_.port);
        return false;
    }
    http_->WidenBacklog();
    listenerDone_ = false;
    listener_ = std::thread([this] {
        http_->listen_after_bind();
        listenerDone_ = true;
    });
    // Stop() only takes effect once the accept loop runs; wait for it so a quick Stop is never lost.
    while (!http_->is_running() && !listenerDone_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (listenerDone_) {
        listener_.join();
        error = fmt::format("the listener on {}:{} stopped at once", config_.address, port_);
        return false;
    }
    return true;
}

void DataServer::RequestStop() { http_->stop(); }

void DataServer::Stop() {
    RequestStop();
    Wait();
}

void DataServer::Wait() {
    std::lock_guard lock(joinMutex_);
    if (listener_.joinable()) listener_.join();
}

}  // namespace fishtap

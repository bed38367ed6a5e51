#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AcceptedApps.h"
#include "AdminHandler.h"
#include "Database.h"
#include "PasswordHasher.h"
#include "ReadAccess.h"
#include "RegistrationHandler.h"
#include "ServerConfig.h"
#include "UploadHandler.h"

namespace fishtap {

// The HTTP side of fishtap-server: routes, limits and the request log, serving on a thread pool of its own.
//   POST /Users                                registration
//   POST /Data/apps/{appId}/users/{userId}     upload
//   GET  /health                               200 "ok"
//   GET  /admin/...                            read access (see AdminHandler)
class DataServer {
  public:
    DataServer(ServerConfig config, Database& database);
    ~DataServer();
    DataServer(const DataServer&) = delete;
    DataServer& operator=(const DataServer&) = delete;

    // Binds (port 0 picks a free port) and starts serving; false with the reason when the port cannot be had.
    bool Start(std::string& error);
    // Stops accepting and lets the requests in progress finish; safe from any thread, returns at once.
    void RequestStop();
    // RequestStop, then Wait. Idempotent.
    void Stop();
    // Returns when serving has ended (after Stop, or if the listener failed on its own).
    void Wait();

    int Port() const { return port_; }
    // "http://ADDRESS:PORT" with the real port.
    std::string Url() const;

  private:
    class Http;

    void Route();

    ServerConfig config_;
    Database& database_;
    AcceptedApps apps_;
    PasswordHasher hasher_;
    ReadAccess access_;
    RegistrationHandler registration_;
    UploadHandler upload_;
    AdminHandler admin_;
    std::unique_ptr<Http> http_;
    std::mutex joinMutex_;
    std::thread listener_;
    std::atomic<bool> listenerDone_{false};
    int port_ = -1;
};

}  // namespace fishtap

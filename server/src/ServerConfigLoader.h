#pragma once

#include <optional>
#include <string>

#include "ServerConfig.h"

namespace fishtap {

struct ServerConfigResult {
    // Set when the server should not start: 0 after --help, 2 for a bad flag or setting.
    std::optional<int> exitCode;
    std::string message;  // help text or the reason the settings were refused
    ServerConfig config;
    std::string settingsSource;  // which settings file was read, for the start-up log
};

// The environment variables the server reads, passed in so that tests need no process environment.
struct ServerEnvironment {
    std::optional<std::string> readToken;  // FISHTAP_READ_TOKEN
    std::optional<std::string> appId;  // FISHTAP_APP_ID, the device's own override of its deployment appId

    static ServerEnvironment FromProcess();
};

class ServerConfigLoader {
  public:
    static ServerConfigResult Load(int argc, const char* const* argv, const ServerEnvironment& environment);
};

}  // namespace fishtap

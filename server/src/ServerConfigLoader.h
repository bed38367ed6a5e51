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

class ServerConfigLoader {
public:
    // envReadToken is FISHTAP_READ_TOKEN's value (nullopt when unset); passed in so tests need no environment.
    static ServerConfigResult Load(int argc, const char* const* argv, std::optional<std::string> envReadToken);
};

}  // namespace fishtap

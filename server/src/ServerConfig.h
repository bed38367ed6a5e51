#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fishtap {

// Everything the server is told at start-up. Built-in defaults, then the settings file, then the environment
// (read token only), then command-line flags, each overriding the one before.
struct ServerConfig {
    std::string address = "127.0.0.1";
    int port = 8470;  // 0 picks a free port
    std::string databasePath = "var/fishtap-server.db";
    // Accepted application identifiers. Empty in the file means: take the device's own from deploymentFile,
    // so the two sides cannot drift apart.
    std::vector<std::string> appIds;
    std::string deploymentFile = "config/deployment.json";
    // The body limit bounds every request; the two below only narrow it further.
    size_t maxBodyBytes = 16u * 1024u * 1024u;
    size_t maxFieldBytes = 4096;            // userid, appid, fileName, location and the file part's headers
    size_t maxUserBodyBytes = 64u * 1024u;  // one registration document
    std::string readToken;                  // empty: read access is disabled
    // One worker serves one connection for as long as the client keeps it open, so there are enough for
    // every device that may be connected at once; idle workers cost next to nothing.
    int threads = 64;
    // libsodium's interactive limits (Argon2id, 2 passes over 64 MiB, about 80 ms per registration).
    unsigned long long pwhashOpsLimit = 2;
    size_t pwhashMemLimit = 64u * 1024u * 1024u;
    int pwhashConcurrency = 0;  // hashes at once; 0: one per hardware thread
    int keepAliveMaxCount = 100;
    int keepAliveTimeoutSeconds = 5;
    int readTimeoutSeconds = 30;
    bool logRequests = true;  // one stderr line per request
};

}  // namespace fishtap

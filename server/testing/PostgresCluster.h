#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fishtap::test {

// A PostgreSQL cluster of its own, for tests and benchmarks: initdb in a fresh folder, the server listening
// on a unix socket in that folder only (no port to collide with other runs), sign-in by password. Run as
// the user `nobody` when started by root, since the server refuses to run as root. The server is stopped
// and the folder removed with the object; if the program dies first, the server is told to stop by the
// kernel (it is started with a parent-death signal).
class PostgresCluster {
  public:
    static constexpr const char* kUser = "fishtap";
    static constexpr const char* kPassword = "pg-test-password-5c1e";

    // settings: extra "name=value" server settings. Throws std::runtime_error with the reason (and the
    // server's log) when the cluster cannot be made or started.
    explicit PostgresCluster(const std::vector<std::string>& settings = {});
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Creates an empty database (name: letters, digits and '_') and returns its connection URI, with the
    // password in it.
    std::string CreateDatabase(const std::string& name);
    std::string Uri(const std::string& database) const;
    // Stops the server (a fast shutdown, which ends every session) and starts it again on the same data.
    void Restart();
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    void StartServer();
    void StopServer();
    // Removes the folder and throws what, with the server's log.
    [[noreturn]] void Fail(const std::string& what);

    std::filesystem::path binaries_;
    std::vector<std::string> settings_;
    std::filesystem::path folder_;
    pid_t server_ = -1;
};

}  // namespace fishtap::test

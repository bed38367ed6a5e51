#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ApiUserValidator.h"
#include "DatabaseRecords.h"
#include "SqliteConnection.h"
#include "UploadForm.h"

namespace fishtap {

// The server's storage: users and uploads in one SQLite file in WAL mode. Safe to call from any number of
// threads: each call borrows a connection of its own, and writes take turns on one in-process lock so they
// queue instead of spinning on SQLite's busy handler.
class Database {
  public:
    enum class Result { Done, Missing, Exists, Failed };

    // Creates the parent directory and the schema when they are missing.
    static std::unique_ptr<Database> Open(const std::string& path, std::string& error);
    ~Database();

    Result InsertUser(const RegistrationRecord& user, const std::string& passwordHash);
    Result FindUser(std::string_view id, UserSummary& out);
    Result InsertUpload(std::string_view userId, std::string_view appId, const UploadParts& parts,
                        int64_t& newId);
    Result ListUsers(std::vector<UserSummary>& out);
    Result ListUploads(std::string_view userId, std::vector<UploadSummary>& out);
    Result FindUpload(int64_t id, StoredUpload& out);
    Result FindUploadFile(int64_t id, std::string& bytes);

    const std::string& Path() const { return path_; }

  private:
    explicit Database(std::string path) : path_(std::move(path)) {}

    class Lease;
    std::unique_ptr<SqliteConnection> Acquire(std::string& error);
    void Release(std::unique_ptr<SqliteConnection> connection);
    void LogFailure(std::string_view what, const std::string& detail) const;
    // Runs work with a borrowed connection; a Failed result is logged with the connection's last error.
    template <typename Work>
    Result WithConnection(std::string_view what, Work work);

    std::string path_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<SqliteConnection>> idle_;
    std::mutex writeMutex_;
};

}  // namespace fishtap

#pragma once

#include <array>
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

using UploadDigest = std::array<unsigned char, 32>;

// The server's storage: users and uploads in one SQLite file in WAL mode, every commit flushed to disk
// (synchronous=FULL). Safe to call from any number of threads: each call borrows a connection of its own,
// writes take turns on one in-process lock so they queue instead of spinning on SQLite's busy handler, and
// uploads are stored by one writer thread that commits all the uploads waiting at a time together.
class Database {
  public:
    enum class Result { Done, Missing, Exists, Failed };

    // Creates the parent directory and the schema when they are missing. commitBatch: the most uploads
    // one transaction holds (1: a transaction, and a disk flush, for each).
    static std::unique_ptr<Database> Open(const std::string& path, std::string& error, int commitBatch = 256);
    ~Database();

    Result InsertUser(const RegistrationRecord& user, const std::string& passwordHash);
    Result FindUser(std::string_view id, UserSummary& out);
    // Done with the new row's id, once its transaction is durable; Exists with the earlier row's id when
    // this user already has an upload of this file name whose parts are the same, byte for byte.
    Result InsertUpload(std::string_view userId, std::string_view appId, const UploadParts& parts,
                        int64_t& id);
    Result ListUsers(std::vector<UserSummary>& out);
    Result ListUploads(std::string_view userId, std::vector<UploadSummary>& out);
    Result FindUpload(int64_t id, StoredUpload& out);
    Result FindUploadFile(int64_t id, std::string& bytes);

    const std::string& Path() const { return path_; }

  private:
    explicit Database(std::string path);

    class Lease;
    class UploadWriter;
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
    std::unique_ptr<UploadWriter> writer_;
};

}  // namespace fishtap

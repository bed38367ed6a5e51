#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/Database.h"
#include "store/GroupCommit.h"
#include "store/SqliteConnection.h"

namespace fishtap {

// Users and uploads in one SQLite file in WAL mode, every commit flushed to disk (synchronous=FULL). Each
// call borrows a connection of its own; writes take turns on one in-process lock so they queue instead of
// spinning on SQLite's busy handler, and a second process on the same file is waited for by the busy
// timeout. An upload's repeat is looked for inside the writing transaction, which holds the file's write
// lock, so two processes cannot both store the same upload.
class SqliteStore final : public Database {
  public:
    static std::unique_ptr<SqliteStore> Open(const std::string& path, std::string& error,
                                             const StoreOptions& options);
    ~SqliteStore() override;

    Result InsertUser(const RegistrationRecord& user, const std::string& passwordHash) override;
    Result FindUser(std::string_view id, UserSummary& out) override;
    Result InsertUpload(std::string_view userId, std::string_view appId, const UploadParts& parts,
                        int64_t& id) override;
    Result ListUsers(std::vector<UserSummary>& out) override;
    Result ListUsersAfter(int64_t& after, int limit, std::vector<UserSummary>& out) override;
    Result ListNewestUsers(int64_t skip, int limit, std::vector<UserSummary>& out) override;
    Result CountUsers(int64_t& count) override;
    Result InsertSession(std::string_view digest, int64_t expires, int64_t now) override;
    Result FindSession(std::string_view digest, int64_t now) override;
    Result DeleteSession(std::string_view digest) override;
    Result ListUploads(std::string_view userId, std::vector<UploadSummary>& out) override;
    Result FindUpload(int64_t id, StoredUpload& out) override;
    Result FindUploadHead(int64_t id, StoredUpload& out) override;
    Result OpenUploadPart(int64_t id, LongPart part, std::unique_ptr<FileReader>& out) override;
    std::string Describe() const override;

  private:
    explicit SqliteStore(std::string path);

    class Lease;
    class BlobReader;
    // One upload's row; its long parts only with longParts.
    Result ReadUpload(int64_t id, bool longParts, StoredUpload& out);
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

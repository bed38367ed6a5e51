#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/Database.h"
#include "store/GroupCommit.h"
#include "store/PgConnection.h"

namespace fishtap {

// Users and uploads in a PostgreSQL database that several servers may share. Calls borrow a connection
// from a bounded pool (readers wait for one when all are out); one connection per process belongs to the
// upload writer. A repeated upload is caught by the database itself, by a unique key over the user and the
// upload's digest, so two processes that store the same upload at once keep one row: the second insert
// waits for the first transaction and then finds its row.
class PostgresStore final : public Database {
  public:
    static std::unique_ptr<PostgresStore> Open(const std::string& address, std::string& error,
                                               const StoreOptions& options);
    ~PostgresStore() override;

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
    PostgresStore(std::string address, int connections);

    class UploadWriter;
    class SliceReader;
    // One upload's row by the prepared statement given (with or without its long parts).
    Result ReadUpload(int64_t id, const char* statement, StoredUpload& out);
    std::unique_ptr<PgConnection> Acquire(std::string& error);
    void Release(std::unique_ptr<PgConnection> connection);
    void LogFailure(std::string_view what, const std::string& detail) const;
    // Runs work with a borrowed connection; work whose connection turned out to be lost (the database
    // restarted) runs once more on a new one. A registration that did reach the database before the loss
    // then meets its own row and is a conflict, as the device's own second try would be.
    template <typename Work>
    Result WithConnection(std::string_view what, Work work);

    std::string address_;
    int readers_;  // pooled connections at most
    std::mutex poolMutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    int open_ = 0;
    std::unique_ptr<UploadWriter> writer_;
};

}  // namespace fishtap

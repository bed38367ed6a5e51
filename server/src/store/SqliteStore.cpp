#include "store/SqliteStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "store/SqliteStatement.h"
#include "store/Timestamp.h"

namespace fishtap {
namespace {

constexpr int kSchemaVersion = 2;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
    id           TEXT PRIMARY KEY,
    appId        TEXT NOT NULL,
    userName     TEXT NOT NULL,
    firstName    TEXT,
    lastName     TEXT,
    email        TEXT,
    parent       TEXT,
    profile      TEXT,
    passwordHash TEXT NOT NULL,
    created      TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS uploads (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    userId          TEXT NOT NULL REFERENCES users(id),
    appId           TEXT NOT NULL,
    useridPart      BLOB NOT NULL,
    appidPart       BLOB NOT NULL,
    file            BLOB NOT NULL,
    fileFileName    BLOB NOT NULL,
    fileContentType BLOB NOT NULL,
    fileName        BLOB NOT NULL,
    rawdata         BLOB NOT NULL,
    location        BLOB NOT NULL,
    created         TEXT NOT NULL,
    digest          BLOB
);
CREATE INDEX IF NOT EXISTS uploads_by_user ON uploads(userId, id);
CREATE INDEX IF NOT EXISTS uploads_by_content ON uploads(userId, fileName, digest);
CREATE TABLE IF NOT EXISTS sessions (
    digest  BLOB PRIMARY KEY,
    expires INTEGER NOT NULL
);
PRAGMA user_version = 2;
)sql";

// Version 1 had no digest: its rows stay as they are and are never taken for a repeat.
constexpr const char* kFromVersion1 = R"sql(
ALTER TABLE uploads ADD COLUMN digest BLOB;
)sql";

}  // namespace

// Borrows a pooled connection for the length of one call.
class SqliteStore::Lease {
  public:
    explicit Lease(SqliteStore& database) : database_(database), connection_(database.Acquire(error_)) {}
    ~Lease() {
        if (connection_) database_.Release(std::move(connection_));
    }
    explicit operator bool() const { return connection_ != nullptr; }
    sqlite3* Handle() const { return connection_->Handle(); }
    std::string Error() const { return connection_ ? connection_->LastError() : error_; }

  private:
    SqliteStore& database_;
    std::string error_;
    std::unique_ptr<SqliteConnection> connection_;
};

// Stores the uploads the group commit hands it, on a connection of its own with its statements prepared
// once: one transaction per batch, a savepoint per upload so that one that fails takes none of the others
// with it.
class SqliteStore::UploadWriter {
  public:
    UploadWriter(SqliteStore& store, std::unique_ptr<SqliteConnection> connection, size_t maxBatch)
        : store_(store),
          connection_(std::move(connection)),
          find_(connection_->Handle(),
                "SELECT id FROM uploads WHERE userId = ?1 AND fileName = ?2 AND digest = ?3 ORDER BY id "
                "LIMIT 1"),
          insert_(connection_->Handle(),
                  "INSERT INTO uploads (userId, appId, useridPart, appidPart, file, fileFileName, "
                  "fileContentType, fileName, rawdata, location, created, digest) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"),
          begin_(connection_->Handle(), "BEGIN IMMEDIATE"),
          commit_(connection_->Handle(), "COMMIT"),
          rollback_(connection_->Handle(), "ROLLBACK"),
          savepoint_(connection_->Handle(), "SAVEPOINT one"),
          release_(connection_->Handle(), "RELEASE one"),
          undo_(connection_->Handle(), "ROLLBACK TO one"),
          queue_(maxBatch, [this](const std::vector<PendingUpload*>& batch) { Commit(batch); }) {}

    Result Insert(std::string_view userId, std::string_view appId, const UploadParts& parts, int64_t& id) {
        return queue_.Insert(userId, appId, parts, id);
    }

  private:
    static bool Exec(SqliteStatement& statement) {
        statement.Reset();
        return statement.Step() == SQLITE_DONE;
    }

    void Commit(const std::vector<PendingUpload*>& batch) {
        std::lock_guard write(store_.writeMutex_);
        const std::string created = UtcTimestampNow();
        if (!Exec(begin_)) {
            store_.LogFailure("storing uploads", connection_->LastError());
            for (PendingUpload* pending : batch) pending->result = Result::Failed;
            return;
        }
        for (PendingUpload* pending : batch) {
            if (!Exec(savepoint_)) {
                pending->result = Result::Failed;
                continue;
            }
            pending->result = StoreOne(*pending, created);
            if (pending->result == Result::Failed) {
                store_.LogFailure("storing an upload", connection_->LastError());
                Exec(undo_);
            }
            Exec(release_);
        }
        if (!Exec(commit_)) {
            store_.LogFailure("committing uploads", connection_->LastError());
            Exec(rollback_);
            for (PendingUpload* pending : batch) pending->result = Result::Failed;
        }
    }

    Result StoreOne(PendingUpload& pending, const std::string& created) {
        const UploadParts& parts = *pending.parts;
        const std::string_view digest = DigestBytes(pending.digest);
        // A device that did not hear the answer to an upload sends the same form again: the stored row is
        // the answer to that, not a second copy.
        find_.Reset();
        find_.BindText(1, pending.userId);
        find_.BindBytes(2, parts.fileName);
        find_.BindBytes(3, digest);
        const int found = find_.Step();
        if (found == SQLITE_ROW) {
            pending.id = find_.ColumnInt64(0);
            find_.Reset();
            return Result::Exists;
        }
        find_.Reset();
        if (found != SQLITE_DONE) return Result::Failed;

        insert_.Reset();
        insert_.BindText(1, pending.userId);
        insert_.BindText(2, pending.appId);
        insert_.BindBytes(3, parts.userid);
        insert_.BindBytes(4, parts.appid);
        insert_.BindBytes(5, parts.file);
        insert_.BindBytes(6, parts.fileFileName);
        insert_.BindBytes(7, parts.fileContentType);
        insert_.BindBytes(8, parts.fileName);
        insert_.BindBytes(9, parts.rawdata);
        insert_.BindBytes(10, parts.location);
        insert_.BindText(11, created);
        insert_.BindBytes(12, digest);
        const int rc = insert_.Step();
        insert_.Reset();
        if (rc != SQLITE_DONE) return Result::Failed;
        pending.id = sqlite3_last_insert_rowid(connection_->Handle());
        return Result::Done;
    }

    SqliteStore& store_;
    std::unique_ptr<SqliteConnection> connection_;
    SqliteStatement find_;
    SqliteStatement insert_;
    SqliteStatement begin_;
    SqliteStatement commit_;
    SqliteStatement rollback_;
    SqliteStatement savepoint_;
    SqliteStatement release_;
    SqliteStatement undo_;
    GroupCommit queue_;  // last: its thread runs Commit, so it stops before the statements go
};

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, std::string& error,
                                               const StoreOptions& options) {
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            error = fmt::format("cannot create {}: {}", parent.string(), ec.message());
            return nullptr;
        }
    }
    auto database = std::unique_ptr<SqliteStore>(new SqliteStore(path));
    auto connection = SqliteConnection::Open(path, error);
    if (!connection) return nullptr;

    int64_t version = 0;
    {
        // Both statements end here: one left open would hold the schema change below uncommitted.
        SqliteStatement mode(connection->Handle(), "PRAGMA journal_mode = WAL");
        if (mode.Step() != SQLITE_ROW || mode.ColumnBytes(0) != "wal") {
            error = fmt::format("cannot switch {} to WAL mode: {}", path, connection->LastError());
            return nullptr;
        }
        SqliteStatement read(connection->Handle(), "PRAGMA user_version");
        if (read.Step() != SQLITE_ROW) {
            error = fmt::format("cannot read {}: {}", path, connection->LastError());
            return nullptr;
        }
        version = read.ColumnInt64(0);
    }
    if (version > kSchemaVersion) {
        error = fmt::format("{} was written by a newer fishtap-server (schema {})", path, version);
        return nullptr;
    }
    if (version == 1 && !connection->Execute(kFromVersion1, error)) {
        error = fmt::format("cannot bring {} to schema {}: {}", path, kSchemaVersion, error);
        return nullptr;
    }
    if (!connection->Execute(kSchema, error)) {
        error = fmt::format("cannot create the tables in {}: {}", path, error);
        return nullptr;
    }
    auto writerConnection = SqliteConnection::Open(path, error);
    if (!writerConnection) return nullptr;
    database->writer_ = std::make_unique<UploadWriter>(*database, std::move(writerConnection),
                                                       static_cast<size_t>(std::max(1, options.commitBatch)));
    database->Release(std::move(connection));
    return database;
}

SqliteStore::SqliteStore(std::string path) : path_(std::move(path)) {}

SqliteStore::~SqliteStore() { writer_.reset(); }

std::unique_ptr<SqliteConnection> SqliteStore::Acquire(std::string& error) {
    {
        std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    return SqliteConnection::Open(path_, error);
}

void SqliteStore::Release(std::unique_ptr<SqliteConnection> connection) {
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(connection));
}

void SqliteStore::LogFailure(std::string_view what, const std::string& detail) const {
    fmt::print(stderr, "database error while {}: {}\n", what, detail);
}

template <typename Work>
Database::Result SqliteStore::WithConnection(std::string_view what, Work work) {
    Lease db(*this);
    if (!db) {
        LogFailure(what, db.Error());
        return Result::Failed;
    }
    const Result result = work(db.Handle());
    if (result == Result::Failed) LogFailure(what, db.Error());
    return result;
}

namespace {

// One row expected at most: found, not there, or a failure.
Database::Result StepOne(SqliteStatement& statement) {
    switch (statement.Step()) {
        case SQLITE_ROW:
            return Database::Result::Done;
        case SQLITE_DONE:
            return Database::Result::Missing;
        default:
            return Database::Result::Failed;
    }
}

template <typename Row>
Database::Result StepAll(SqliteStatement& statement, Row row) {
    int rc;
    while ((rc = statement.Step()) == SQLITE_ROW) row();
    return rc == SQLITE_DONE ? Database::Result::Done : Database::Result::Failed;
}

UserSummary UserColumns(const SqliteStatement& s) {
    return UserSummary{s.ColumnBytes(0), s.ColumnBytes(1), s.ColumnBytes(2), s.ColumnBytes(3)};
}

}  // namespace

Database::Result SqliteStore::InsertUser(const RegistrationRecord& user, const std::string& passwordHash) {
    return WithConnection("storing a user", [&](sqlite3* handle) {
        const auto created = UtcTimestampNow();
        std::lock_guard write(writeMutex_);
        SqliteStatement insert(
            handle,
            "INSERT INTO users (id, appId, userName, firstName, lastName, email, parent, profile, "
            "passwordHash, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        insert.BindText(1, user.id);
        insert.BindText(2, user.appId);
        insert.BindText(3, user.userName);
        insert.BindOptionalText(4, user.firstName);
        insert.BindOptionalText(5, user.lastName);
        insert.BindOptionalText(6, user.email);
        insert.BindOptionalText(7, user.parentJson);
        insert.BindOptionalText(8, user.profileJson);
        insert.BindText(9, passwordHash);
        insert.BindText(10, created);
        const int rc = insert.Step();
        if (rc == SQLITE_DONE) return Result::Done;
        return rc == SQLITE_CONSTRAINT_PRIMARYKEY ? Result::Exists : Result::Failed;
    });
}

Database::Result SqliteStore::FindUser(std::string_view id, UserSummary& out) {
    return WithConnection("looking up a user", [&](sqlite3* handle) {
        SqliteStatement select(handle, "SELECT id, appId, userName, created FROM users WHERE id = ?1");
        select.BindText(1, id);
        const Result result = StepOne(select);
        if (result == Result::Done) out = UserColumns(select);
        return result;
    });
}

Database::Result SqliteStore::InsertUpload(std::string_view userId, std::string_view appId,
                                           const UploadParts& parts, int64_t& id) {
    return writer_->Insert(userId, appId, parts, id);
}

Database::Result SqliteStore::ListUsers(std::vector<UserSummary>& out) {
    return WithConnection("listing users", [&](sqlite3* handle) {
        SqliteStatement select(handle, "SELECT id, appId, userName, created FROM users ORDER BY rowid");
        out.clear();
        return StepAll(select, [&] { out.push_back(UserColumns(select)); });
    });
}

Database::Result SqliteStore::ListUsersAfter(int64_t& after, int limit, std::vector<UserSummary>& out) {
    return WithConnection("listing users", [&](sqlite3* handle) {
        SqliteStatement select(
            handle,
            "SELECT id, appId, userName, created, rowid FROM users WHERE rowid > ?1 ORDER BY rowid LIMIT ?2");
        select.BindInt64(1, after);
        select.BindInt64(2, limit);
        out.clear();
        return StepAll(select, [&] {
            out.push_back(UserColumns(select));
            after = select.ColumnInt64(4);
        });
    });
}

Database::Result SqliteStore::ListNewestUsers(int64_t skip, int limit, std::vector<UserSummary>& out) {
    return WithConnection("listing users", [&](sqlite3* handle) {
        SqliteStatement select(
            handle, "SELECT id, appId, userName, created FROM users ORDER BY rowid DESC LIMIT ?1 OFFSET ?2");
        select.BindInt64(1, limit);
        select.BindInt64(2, skip);
        out.clear();
        return StepAll(select, [&] { out.push_back(UserColumns(select)); });
    });
}

Database::Result SqliteStore::CountUsers(int64_t& count) {
    return WithConnection("counting users", [&](sqlite3* handle) {
        SqliteStatement select(handle, "SELECT count(*) FROM users");
        const Result result = StepOne(select);
        if (result == Result::Done) count = select.ColumnInt64(0);
        return result == Result::Missing ? Result::Failed : result;
    });
}

Database::Result SqliteStore::InsertSession(std::string_view digest, int64_t expires, int64_t now) {
    return WithConnection("storing a session", [&](sqlite3* handle) {
        std::lock_guard write(writeMutex_);
        SqliteStatement expired(handle, "DELETE FROM sessions WHERE expires <= ?1");
        expired.BindInt64(1, now);
        if (expired.Step() != SQLITE_DONE) return Result::Failed;
        SqliteStatement insert(handle, "INSERT INTO sessions (digest, expires) VALUES (?1, ?2)");
        insert.BindBytes(1, digest);
        insert.BindInt64(2, expires);
        return insert.Step() == SQLITE_DONE ? Result::Done : Result::Failed;
    });
}

Database::Result SqliteStore::FindSession(std::string_view digest, int64_t now) {
    return WithConnection("looking up a session", [&](sqlite3* handle) {
        SqliteStatement select(handle, "SELECT 1 FROM sessions WHERE digest = ?1 AND expires > ?2");
        select.BindBytes(1, digest);
        select.BindInt64(2, now);
        return StepOne(select);
    });
}

Database::Result SqliteStore::DeleteSession(std::string_view digest) {
    return WithConnection("ending a session", [&](sqlite3* handle) {
        std::lock_guard write(writeMutex_);
        SqliteStatement remove(handle, "DELETE FROM sessions WHERE digest = ?1");
        remove.BindBytes(1, digest);
        return remove.Step() == SQLITE_DONE ? Result::Done : Result::Failed;
    });
}

Database::Result SqliteStore::ListUploads(std::string_view userId, std::vector<UploadSummary>& out) {
    return WithConnection("listing uploads", [&](sqlite3* handle) {
        SqliteStatement select(handle,
                               "SELECT id, fileName, location, length(file), created FROM uploads "
                               "WHERE userId = ?1 ORDER BY id");
        select.BindText(1, userId);
        out.clear();
        return StepAll(select, [&] {
            out.push_back(UploadSummary{select.ColumnInt64(0), select.ColumnBytes(1), select.ColumnBytes(2),
                                        select.ColumnInt64(3), select.ColumnBytes(4)});
        });
    });
}

Database::Result SqliteStore::FindUpload(int64_t id, StoredUpload& out) { return ReadUpload(id, true, out); }

Database::Result SqliteStore::FindUploadHead(int64_t id, StoredUpload& out) {
    return ReadUpload(id, false, out);
}

Database::Result SqliteStore::ReadUpload(int64_t id, bool longParts, StoredUpload& out) {
    return WithConnection("reading an upload", [&](sqlite3* handle) {
        SqliteStatement select(
            handle,
            "SELECT id, userId, appId, useridPart, appidPart, CASE WHEN ?2 THEN file ELSE x'' END, "
            "fileFileName, fileContentType, fileName, CASE WHEN ?2 THEN rawdata ELSE x'' END, location, "
            "created FROM uploads WHERE id = ?1");
        select.BindInt64(1, id);
        select.BindInt64(2, longParts ? 1 : 0);
        const Result result = StepOne(select);
        if (result != Result::Done) return result;
        out.id = select.ColumnInt64(0);
        out.userId = select.ColumnBytes(1);
        out.appId = select.ColumnBytes(2);
        out.parts.userid = select.ColumnBytes(3);
        out.parts.appid = select.ColumnBytes(4);
        out.parts.file = select.ColumnBytes(5);
        out.parts.fileFileName = select.ColumnBytes(6);
        out.parts.fileContentType = select.ColumnBytes(7);
        out.parts.fileName = select.ColumnBytes(8);
        out.parts.rawdata = select.ColumnBytes(9);
        out.parts.location = select.ColumnBytes(10);
        out.created = select.ColumnBytes(11);
        return result;
    });
}

// Reads the row's blob with SQLite's incremental reading, which fetches only the pages that hold each piece.
// The blob stays open from the first piece to the last: it remembers where the file's pages are, so each
// piece costs its own pages only (opened again for every piece, the chain of pages would be walked from its
// start each time). Meanwhile the download holds a connection of its own and a read transaction, which a
// writer does not wait for in WAL mode; the log is folded back into the file once the download is over.
class SqliteStore::BlobReader final : public Database::FileReader {
  public:
    BlobReader(SqliteStore& store, int64_t id, const char* column, uint64_t size)
        : FileReader(size), store_(store), id_(id), column_(column) {}
    ~BlobReader() override { Close(); }

    Result Read(uint64_t offset, size_t max, std::string& out) override {
        const uint64_t length = offset >= Size() ? 0 : std::min<uint64_t>(max, Size() - offset);
        if (length == 0) return Result::Done;
        if (!blob_ && !Open()) return Result::Failed;
        const size_t at = out.size();
        out.resize(at + length);
        const int rc =
            sqlite3_blob_read(blob_, out.data() + at, static_cast<int>(length), static_cast<int>(offset));
        if (rc == SQLITE_OK) return Result::Done;
        out.resize(at);
        store_.LogFailure(What(), connection_->LastError());
        Close();
        return Result::Failed;
    }

  private:
    bool Open() {
        std::string error;
        connection_ = store_.Acquire(error);
        if (!connection_) {
            store_.LogFailure(What(), error);
            return false;
        }
        if (sqlite3_blob_open(connection_->Handle(), "main", "uploads", column_, id_, 0, &blob_) == SQLITE_OK)
            return true;
        store_.LogFailure(What(), connection_->LastError());
        Close();
        return false;
    }

    std::string What() const { return fmt::format("reading an upload's {}", column_); }

    void Close() {
        if (blob_) sqlite3_blob_close(blob_);
        blob_ = nullptr;
        if (connection_) store_.Release(std::move(connection_));
    }

    SqliteStore& store_;
    int64_t id_;
    const char* column_;
    std::unique_ptr<SqliteConnection> connection_;
    sqlite3_blob* blob_ = nullptr;
};

Database::Result SqliteStore::OpenUploadPart(int64_t id, LongPart part, std::unique_ptr<FileReader>& out) {
    const char* column = part == LongPart::File ? "file" : "rawdata";
    return WithConnection("reading an upload", [&](sqlite3* handle) {
        // length() of a blob is read from its header, without its pages.
        SqliteStatement select(handle, part == LongPart::File
                                           ? "SELECT length(file) FROM uploads WHERE id = ?1"
                                           : "SELECT length(rawdata) FROM uploads WHERE id = ?1");
        select.BindInt64(1, id);
        const Result result = StepOne(select);
        if (result == Result::Done)
            out =
                std::make_unique<BlobReader>(*this, id, column, static_cast<uint64_t>(select.ColumnInt64(0)));
        return result;
    });
}

std::string SqliteStore::Describe() const { return fmt::format("SQLite file {} (WAL)", path_); }

}  // namespace fishtap

#include "Database.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "SqliteStatement.h"
#include "Timestamp.h"

namespace fishtap {
namespace {

constexpr int kSchemaVersion = 1;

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
    created         TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS uploads_by_user ON uploads(userId, id);
PRAGMA user_version = 1;
)sql";

}  // namespace

// Borrows a pooled connection for the length of one call.
class Database::Lease {
  public:
    explicit Lease(Database& database) : database_(database), connection_(database.Acquire(error_)) {}
    ~Lease() {
        if (connection_) database_.Release(std::move(connection_));
    }
    explicit operator bool() const { return connection_ != nullptr; }
    sqlite3* Handle() const { return connection_->Handle(); }
    std::string Error() const { return connection_ ? connection_->LastError() : error_; }

  private:
    Database& database_;
    std::string error_;
    std::unique_ptr<SqliteConnection> connection_;
};

std::unique_ptr<Database> Database::Open(const std::string& path, std::string& error) {
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            error = fmt::format("cannot create {}: {}", parent.string(), ec.message());
            return nullptr;
        }
    }
    auto database = std::unique_ptr<Database>(new Database(path));
    auto connection = SqliteConnection::Open(path, error);
    if (!connection) return nullptr;

    SqliteStatement mode(connection->Handle(), "PRAGMA journal_mode = WAL");
    if (mode.Step() != SQLITE_ROW || mode.ColumnBytes(0) != "wal") {
        error = fmt::format("cannot switch {} to WAL mode: {}", path, connection->LastError());
        return nullptr;
    }
    SqliteStatement version(connection->Handle(), "PRAGMA user_version");
    if (version.Step() != SQLITE_ROW) {
        error = fmt::format("cannot read {}: {}", path, connection->LastError());
        return nullptr;
    }
    if (version.ColumnInt64(0) > kSchemaVersion) {
        error =
            fmt::format("{} was written by a newer fishtap-server (schema {})", path, version.ColumnInt64(0));
        return nullptr;
    }
    if (!connection->Execute(kSchema, error)) {
        error = fmt::format("cannot create the tables in {}: {}", path, error);
        return nullptr;
    }
    database->Release(std::move(connection));
    return database;
}

Database::~Database() = default;

std::unique_ptr<SqliteConnection> Database::Acquire(std::string& error) {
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

void Database::Release(std::unique_ptr<SqliteConnection> connection) {
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(connection));
}

void Database::LogFailure(std::string_view what, const std::string& detail) const {
    fmt::print(stderr, "database error while {}: {}\n", what, detail);
}

template <typename Work>
Database::Result Database::WithConnection(std::string_view what, Work work) {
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

Database::Result Database::InsertUser(const RegistrationRecord& user, const std::string& passwordHash) {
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

Database::Result Database::FindUser(std::string_view id, UserSummary& out) {
    return WithConnection("looking up a user", [&](sqlite3* handle) {
        SqliteStatement select(handle, "SELECT id, appId, userName, created FROM users WHERE id = ?1");
        select.BindText(1, id);
        const Result result = StepOne(select);
        if (result == Result::Done) out = UserColumns(select);
        return result;
    });
}

Database::Result Database::InsertUpload(std::string_view userId, std::string_view appId,
                                        const UploadParts& parts, int64_t& newId) {
    return WithConnection("storing an upload", [&](sqlite3* handle) {
        const auto created = UtcTimestampNow();
        std::lock_guard write(writeMutex_);
        SqliteStatement insert(
            handle,
            "INSERT INTO uploads (userId, appId, useridPart, appidPart, file, fileFileName, "
            "fileContentType, fileName, rawdata, location, created) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        insert.BindText(1, userId);
        insert.BindText(2, appId);
        insert.BindBytes(3, parts.userid);
        insert.BindBytes(4, parts.appid);
        insert.BindBytes(5, parts.file);
        insert.BindBytes(6, parts.fileFileName);
        insert.BindBytes(7, parts.fileContentType);
        insert.BindBytes(8, parts.fileName);
        insert.BindBytes(9, parts.rawdata);
        insert.BindBytes(10, parts.location);
        insert.BindText(11, created);
        if (insert.Step() != SQLITE_DONE) return Result::Failed;
        newId = sqlite3_last_insert_rowid(handle);
        return Result::Done;
    });
}

Database::Result Database::ListUsers(std::vector<UserSummary>& out) {
    return WithConnection("listing users", [&](sqlite3* handle) {
        SqliteStatement select(handle, "SELECT id, appId, userName, created FROM users ORDER BY rowid");
        out.clear();
        return StepAll(select, [&] { out.push_back(UserColumns(select)); });
    });
}

Database::Result Database::ListUploads(std::string_view userId, std::vector<UploadSummary>& out) {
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

Database::Result Database::FindUpload(int64_t id, StoredUpload& out) {
    return WithConnection("reading an upload", [&](sqlite3* handle) {
        SqliteStatement select(
            handle,
            "SELECT id, userId, appId, useridPart, appidPart, file, fileFileName, fileContentType, "
            "fileName, rawdata, location, created FROM uploads WHERE id = ?1");
        select.BindInt64(1, id);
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

Database::Result Database::FindUploadFile(int64_t id, std::string& bytes) {
    return WithConnection("reading an upload", [&](sqlite3* handle) {
        SqliteStatement select(handle, "SELECT file FROM uploads WHERE id = ?1");
        select.BindInt64(1, id);
        const Result result = StepOne(select);
        if (result == Result::Done) bytes = select.ColumnBytes(0);
        return result;
    });
}

}  // namespace fishtap

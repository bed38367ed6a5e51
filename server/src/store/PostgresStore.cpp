#include "store/PostgresStore.h"

#include <fmt/format.h>

#include <algorithm>

#include "http/TextRules.h"
#include "store/StoreAddress.h"
#include "store/Timestamp.h"

namespace fishtap {
namespace {

constexpr int kSchemaVersion = 2;

// The SQLite store's tables. Parts are bytea, kept byte for byte; the free-text names of a user are bytea
// too, since a JSON string may hold a NUL that a text column refuses. seq keeps the order of registration.
// The unique key on (userId, digest) is what makes a repeated upload one row across processes: the digest
// covers the file name and every part. The file part is kept uncompressed (storage EXTERNAL), so that a piece
// of it is read from the chunks that hold that piece alone; a compressed value would be unpacked from its
// start for every piece of a download. The setting is the column's, made again on every start (rows stored
// before it stay compressed and are still read right, only more slowly).
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS fishtap_schema (version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS users (
    id           TEXT PRIMARY KEY,
    seq          BIGINT GENERATED ALWAYS AS IDENTITY UNIQUE,
    appId        TEXT NOT NULL,
    userName     TEXT NOT NULL,
    firstName    BYTEA,
    lastName     BYTEA,
    email        BYTEA,
    parent       TEXT,
    profile      TEXT,
    passwordHash TEXT NOT NULL,
    created      TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS uploads (
    id              BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    userId          TEXT NOT NULL REFERENCES users(id),
    appId           TEXT NOT NULL,
    useridPart      BYTEA NOT NULL,
    appidPart       BYTEA NOT NULL,
    file            BYTEA NOT NULL,
    fileFileName    BYTEA NOT NULL,
    fileContentType BYTEA NOT NULL,
    fileName        BYTEA NOT NULL,
    rawdata         BYTEA NOT NULL,
    location        BYTEA NOT NULL,
    created         TEXT NOT NULL,
    digest          BYTEA NOT NULL,
    CONSTRAINT uploads_once UNIQUE (userId, digest)
);
CREATE INDEX IF NOT EXISTS uploads_by_user ON uploads(userId, id);
CREATE TABLE IF NOT EXISTS sessions (
    digest  BYTEA PRIMARY KEY,
    expires BIGINT NOT NULL
);
ALTER TABLE uploads ALTER COLUMN file SET STORAGE EXTERNAL;
ALTER TABLE uploads ALTER COLUMN rawdata SET STORAGE EXTERNAL;
)sql";

// Held while the tables are made, so that servers starting together do not race on them.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7361524)";

constexpr const char* kUniqueViolation = "23505";
constexpr const char* kDeadlock = "40P01";

const std::vector<PgConnection::Statement> kReadStatements = {
    {"insert_user",
     "INSERT INTO users (id, appId, userName, firstName, lastName, email, parent, profile, passwordHash, "
     "created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"},
    {"find_user", "SELECT id, appId, userName, created FROM users WHERE id = $1"},
    {"list_users", "SELECT id, appId, userName, created FROM users ORDER BY seq"},
    {"list_users_after",
     "SELECT id, appId, userName, created, seq FROM users WHERE seq > $1::bigint ORDER BY seq LIMIT "
     "$2::bigint"},
    {"list_newest_users",
     "SELECT id, appId, userName, created FROM users ORDER BY seq DESC LIMIT $1::bigint OFFSET $2::bigint"},
    {"count_users", "SELECT count(*)::bigint FROM users"},
    {"drop_expired_sessions", "DELETE FROM sessions WHERE expires <= $1::bigint"},
    {"insert_session", "INSERT INTO sessions (digest, expires) VALUES ($1, $2::bigint)"},
    {"find_session", "SELECT 1 FROM sessions WHERE digest = $1 AND expires > $2::bigint"},
    {"delete_session", "DELETE FROM sessions WHERE digest = $1"},
    {"list_uploads",
     "SELECT id, fileName, location, octet_length(file)::bigint, created FROM uploads WHERE userId = $1 "
     "ORDER BY id"},
    {"find_upload",
     "SELECT id, userId, appId, useridPart, appidPart, file, fileFileName, fileContentType, fileName, "
     "rawdata, location, created FROM uploads WHERE id = $1"},
    {"find_upload_head",
     "SELECT id, userId, appId, useridPart, appidPart, ''::bytea, fileFileName, fileContentType, fileName, "
     "''::bytea, location, created FROM uploads WHERE id = $1"},
    {"upload_file_size", "SELECT octet_length(file)::bigint FROM uploads WHERE id = $1"},
    {"upload_rawdata_size", "SELECT octet_length(rawdata)::bigint FROM uploads WHERE id = $1"},
    // substring counts from 1.
    {"upload_file_piece",
     "SELECT substring(file FROM ($2::bigint + 1)::int FOR ($3::bigint)::int) FROM uploads WHERE id = $1"},
    {"upload_rawdata_piece",
     "SELECT substring(rawdata FROM ($2::bigint + 1)::int FOR ($3::bigint)::int) FROM uploads WHERE id = $1"},
};

const std::vector<PgConnection::Statement> kWriterStatements = {
    {"insert_upload",
     "INSERT INTO uploads (userId, appId, useridPart, appidPart, file, fileFileName, fileContentType, "
     "fileName, rawdata, location, created, digest) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, "
     "$12) ON CONFLICT ON CONSTRAINT uploads_once DO NOTHING RETURNING id"},
    {"find_repeat", "SELECT id FROM uploads WHERE userId = $1 AND digest = $2"},
};

// Ids arrive from request paths; what a text column cannot hold matches no row.
bool Storable(std::string_view text) {
    return text.find('\0') == std::string_view::npos && TextRules::IsValidUtf8(text);
}

PgValue Optional(const std::optional<std::string>& text) {
    return text ? PgValue(*text) : PgValue(std::nullopt);
}

UserSummary UserColumns(const PgResult& r, int row) {
    return UserSummary{r.Bytes(row, 0), r.Bytes(row, 1), r.Bytes(row, 2), r.Bytes(row, 3)};
}

bool Done(const PgResult& result, std::string& detail) {
    if (result.Ok()) return true;
    detail = result.Error();
    return false;
}

}  // namespace

// Stores the uploads the group commit hands it: one transaction per batch on a connection of its own, the
// batch's inserts sent together in one round trip. When one of them fails, the batch goes again with a
// savepoint per upload, so that the failure takes none of the others with it. A connection found lost is
// replaced before the next batch.
class PostgresStore::UploadWriter {
  public:
    UploadWriter(PostgresStore& store, std::unique_ptr<PgConnection> connection, size_t maxBatch)
        : store_(store),
          connection_(std::move(connection)),
          queue_(maxBatch, [this](const std::vector<PendingUpload*>& batch) { Commit(batch); }) {}

    Result Insert(std::string_view userId, std::string_view appId, const UploadParts& parts, int64_t& id) {
        return queue_.Insert(userId, appId, parts, id);
    }

  private:
    static void FailAll(const std::vector<PendingUpload*>& batch) {
        for (PendingUpload* pending : batch) pending->result = Result::Failed;
    }

    // Opens the batch's transaction. A connection that turns out lost at this point (the database
    // restarted since the last batch) has sent nothing of the batch, so a new one takes its place.
    bool Begin(std::string& detail) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!connection_ || connection_->Broken()) {
                connection_ = PgConnection::Open(store_.address_, kWriterStatements, detail);
                if (!connection_) return false;
            }
            if (Done(connection_->Execute("BEGIN"), detail)) return true;
            if (!connection_->Broken()) return false;
        }
        return false;
    }

    void Commit(const std::vector<PendingUpload*>& batch) {
        const std::string created = UtcTimestampNow();
        std::string detail;
        if (!Begin(detail)) {
            store_.LogFailure("storing uploads", detail);
            return FailAll(batch);
        }
        if (!StoreTogether(batch, created, detail)) {
            // One of them failed, and with it the transaction: again, one savepoint each, so that the
            // failure takes none of the others with it.
            connection_->Execute("ROLLBACK");
            if (!Done(connection_->Execute("BEGIN"), detail)) {
                store_.LogFailure("storing uploads", detail);
                return FailAll(batch);
            }
            StoreOneByOne(batch, created);
        }
        if (!Done(connection_->Execute("COMMIT"), detail)) {
            store_.LogFailure("committing uploads", detail);
            connection_->Execute("ROLLBACK");
            return FailAll(batch);
        }
    }

    static std::vector<PgValue> InsertValues(const PendingUpload& pending, const std::string& created) {
        const UploadParts& parts = *pending.parts;
        return {pending.userId,
                pending.appId,
                parts.userid,
                parts.appid,
                parts.file,
                std::string_view(parts.fileFileName),
                std::string_view(parts.fileContentType),
                parts.fileName,
                parts.rawdata,
                parts.location,
                std::string_view(created),
                DigestBytes(pending.digest)};
    }

    // Every insert of the batch in one round trip. False when any failed, which leaves the transaction
    // to be rolled back.
    bool StoreTogether(const std::vector<PendingUpload*>& batch, const std::string& created,
                       std::string& detail) {
        std::vector<std::vector<PgValue>> runs;
        runs.reserve(batch.size());
        for (const PendingUpload* pending : batch) runs.push_back(InsertValues(*pending, created));
        const std::vector<PgResult> inserted = connection_->RunEach("insert_upload", runs);
        for (const PgResult& result : inserted) {
            if (!result.Ok()) {
                detail = result.Error();
                return false;
            }
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            std::string_view state;
            batch[i]->result = Outcome(*batch[i], inserted[i], detail, state);
            if (batch[i]->result == Result::Failed) return false;
        }
        return true;
    }

    void StoreOneByOne(const std::vector<PendingUpload*>& batch, const std::string& created) {
        std::string detail;
        for (PendingUpload* pending : batch) {
            pending->result = Result::Failed;
            // Two servers storing the same two uploads in opposite orders deadlock; the database ends one
            // side's statement, which then goes again once the other side has committed.
            for (int attempt = 0; attempt < 2 && pending->result == Result::Failed; ++attempt) {
                if (!Done(connection_->Execute("SAVEPOINT one"), detail)) break;
                std::string_view state;
                pending->result =
                    Outcome(*pending, connection_->Run("insert_upload", InsertValues(*pending, created)),
                            detail, state);
                if (pending->result != Result::Failed) {
                    connection_->Execute("RELEASE one");
                    break;
                }
                connection_->Execute("ROLLBACK TO one");
                connection_->Execute("RELEASE one");
                if (state != kDeadlock) break;
            }
            if (pending->result == Result::Failed) store_.LogFailure("storing an upload", detail);
        }
    }

    // What an insert's result means for its upload: stored, a repeat of a stored one, or a failure.
    Result Outcome(PendingUpload& pending, const PgResult& inserted, std::string& detail,
                   std::string_view& state) {
        if (!inserted.Ok()) {
            detail = inserted.Error();
            state = inserted.SqlState() == kDeadlock ? kDeadlock : "";
            return Result::Failed;
        }
        if (inserted.Rows() == 1) {
            pending.id = inserted.Int64(0, 0);
            return Result::Done;
        }
        // A device that did not hear the answer to an upload sends the same form again, perhaps to another
        // server: the stored row is the answer to that, not a second copy.
        const PgResult found = connection_->Run("find_repeat", {pending.userId, DigestBytes(pending.digest)});
        if (!found.Ok() || found.Rows() != 1) {
            detail = found.Ok() ? "the upload's earlier row was not found" : found.Error();
            return Result::Failed;
        }
        pending.id = found.Int64(0, 0);
        return Result::Exists;
    }

    PostgresStore& store_;
    std::unique_ptr<PgConnection> connection_;
    GroupCommit queue_;  // last: its thread runs Commit, so it stops before the connection goes
};

std::unique_ptr<PostgresStore> PostgresStore::Open(const std::string& address, std::string& error,
                                                   const StoreOptions& options) {
    // The statements are prepared on connections opened after the tables exist.
    auto connection = PgConnection::Open(address, {}, error);
    if (!connection) return nullptr;
    const std::string masked = StoreAddress::Masked(address);
    auto fail = [&](const std::string& what, const std::string& detail) {
        error = fmt::format("{} in {}: {}", what, masked, detail);
        connection->Execute("ROLLBACK");
        return nullptr;
    };
    std::string detail;
    if (!Done(connection->Execute("BEGIN"), detail) || !Done(connection->Execute(kSchemaLock), detail) ||
        !Done(connection->Execute(kSchema), detail))
        return fail("cannot create the tables", detail);
    const PgResult version = connection->Execute("SELECT version FROM fishtap_schema");
    if (!version.Ok()) return fail("cannot read the schema version", version.Error());
    if (version.Rows() == 0) {
        const std::string insert = fmt::format("INSERT INTO fishtap_schema VALUES ({})", kSchemaVersion);
        if (!Done(connection->Execute(insert.c_str()), detail))
            return fail("cannot set the schema version", detail);
    } else {
        // Written as text by a simple query.
        const std::string stored = version.Bytes(0, 0);
        if (stored != std::to_string(kSchemaVersion))
            return fail("cannot use the tables",
                        fmt::format("they were written by a fishtap-server of schema {}",
                                    TextRules::EscapeForLog(stored)));
    }
    if (!Done(connection->Execute("COMMIT"), detail)) return fail("cannot create the tables", detail);

    auto writerConnection = PgConnection::Open(address, kWriterStatements, error);
    if (!writerConnection) return nullptr;
    auto store =
        std::unique_ptr<PostgresStore>(new PostgresStore(address, std::max(1, options.connections - 1)));
    store->writer_ = std::make_unique<UploadWriter>(*store, std::move(writerConnection),
                                                    static_cast<size_t>(std::max(1, options.commitBatch)));
    return store;
}

PostgresStore::PostgresStore(std::string address, int connections)
    : address_(std::move(address)), readers_(connections) {}

PostgresStore::~PostgresStore() { writer_.reset(); }

std::unique_ptr<PgConnection> PostgresStore::Acquire(std::string& error) {
    {
        std::unique_lock lock(poolMutex_);
        returned_.wait(lock, [&] { return !idle_.empty() || open_ < readers_; });
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
        ++open_;
    }
    auto connection = PgConnection::Open(address_, kReadStatements, error);
    if (!connection) {
        std::lock_guard lock(poolMutex_);
        --open_;
        returned_.notify_one();
    }
    return connection;
}

void PostgresStore::Release(std::unique_ptr<PgConnection> connection) {
    {
        std::lock_guard lock(poolMutex_);
        if (connection->Broken()) {
            // Lost with the database's restart, most likely, and so are the idle ones.
            open_ -= static_cast<int>(idle_.size()) + 1;
            idle_.clear();
        } else {
            idle_.push_back(std::move(connection));
        }
    }
    returned_.notify_one();
}

void PostgresStore::LogFailure(std::string_view what, const std::string& detail) const {
    fmt::print(stderr, "database error while {}: {}\n", what, StoreAddress::Scrubbed(detail, address_));
}

template <typename Work>
Database::Result PostgresStore::WithConnection(std::string_view what, Work work) {
    std::string detail;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto connection = Acquire(detail);
        if (!connection) break;
        const Result result = work(*connection, detail);
        const bool lost = result == Result::Failed && connection->Broken();
        Release(std::move(connection));
        if (!lost) {
            if (result == Result::Failed) LogFailure(what, detail);
            return result;
        }
    }
    LogFailure(what, detail);
    return Result::Failed;
}

Database::Result PostgresStore::InsertUser(const RegistrationRecord& user, const std::string& passwordHash) {
    const std::string created = UtcTimestampNow();
    return WithConnection("storing a user", [&](PgConnection& db, std::string& detail) {
        const PgResult r =
            db.Run("insert_user", {user.id, user.appId, user.userName, Optional(user.firstName),
                                   Optional(user.lastName), Optional(user.email), Optional(user.parentJson),
                                   Optional(user.profileJson), passwordHash, created});
        if (r.Ok()) return Result::Done;
        if (r.SqlState() == kUniqueViolation) return Result::Exists;
        detail = r.Error();
        return Result::Failed;
    });
}

Database::Result PostgresStore::FindUser(std::string_view id, UserSummary& out) {
    if (!Storable(id)) return Result::Missing;
    return WithConnection("looking up a user", [&](PgConnection& db, std::string& detail) {
        const PgResult r = db.Run("find_user", {id});
        if (!Done(r, detail)) return Result::Failed;
        if (r.Rows() == 0) return Result::Missing;
        out = UserColumns(r, 0);
        return Result::Done;
    });
}

Database::Result PostgresStore::InsertUpload(std::string_view userId, std::string_view appId,
                                             const UploadParts& parts, int64_t& id) {
    return writer_->Insert(userId, appId, parts, id);
}

Database::Result PostgresStore::ListUsers(std::vector<UserSummary>& out) {
    return WithConnection("listing users", [&](PgConnection& db, std::string& detail) {
        const PgResult r = db.Run("list_users", {});
        if (!Done(r, detail)) return Result::Failed;
        out.clear();
        for (int row = 0; row < r.Rows(); ++row) out.push_back(UserColumns(r, row));
        return Result::Done;
    });
}

Database::Result PostgresStore::ListUsersAfter(int64_t& after, int limit, std::vector<UserSummary>& out) {
    const PgInt64 from(after), count(limit);
    return WithConnection("listing users", [&](PgConnection& db, std::string& detail) {
        const PgResult r = db.Run("list_users_after", {from.View(), count.View()});
        if (!Done(r, detail)) return Result::Failed;
        out.clear();
        for (int row = 0; row < r.Rows(); ++row) {
            out.push_back(UserColumns(r, row));
            after = r.Int64(row, 4);
        }
        return Result::Done;
    });
}

Database::Result PostgresStore::ListNewestUsers(int64_t skip, int limit, std::vector<UserSummary>& out) {
    const PgInt64 count(limit), offset(skip);
    return WithConnection("listing users", [&](PgConnection& db, std::string& detail) {
        const PgResult r = db.Run("list_newest_users", {count.View(), offset.View()});
        if (!Done(r, detail)) return Result::Failed;
        out.clear();
        for (int row = 0; row < r.Rows(); ++row) out.push_back(UserColumns(r, row));
        return Result::Done;
    });
}

Database::Result PostgresStore::CountUsers(int64_t& count) {
    return WithConnection("counting users", [&](PgConnection& db, std::string& detail) {
        const PgResult r = db.Run("count_users", {});
        if (!Done(r, detail)) return Result::Failed;
        count = r.Int64(0, 0);
        return Result::Done;
    });
}

Database::Result PostgresStore::InsertSession(std::string_view digest, int64_t expires, int64_t now) {
    const PgInt64 until(expires), at(now);
    return WithConnection("storing a session", [&](PgConnection& db, std::string& detail) {
        if (!Done(db.Run("drop_expired_sessions", {at.View()}), detail)) return Result::Failed;
        return Done(db.Run("insert_session", {digest, until.View()}), detail) ? Result::Done : Result::Failed;
    });
}

Database::Result PostgresStore::FindSession(std::string_view digest, int64_t now) {
    const PgInt64 at(now);
    return WithConnection("looking up a session", [&](PgConnection& db, std::string& detail) {
        const PgResult r = db.Run("find_session", {digest, at.View()});
        if (!Done(r, detail)) return Result::Failed;
        return r.Rows() == 0 ? Result::Missing : Result::Done;
    });
}

Database::Result PostgresStore::DeleteSession(std::string_view digest) {
    return WithConnection("ending a session", [&](PgConnection& db, std::string& detail) {
        return Done(db.Run("delete_session", {digest}), detail) ? Result::Done : Result::Failed;
    });
}

Database::Result PostgresStore::ListUploads(std::string_view userId, std::vector<UploadSummary>& out) {
    out.clear();
    if (!Storable(userId)) return Result::Done;
    return WithConnection("listing uploads", [&](PgConnection& db, std::string& detail) {
        const PgResult r = db.Run("list_uploads", {userId});
        if (!Done(r, detail)) return Result::Failed;
        out.clear();
        for (int row = 0; row < r.Rows(); ++row) {
            out.push_back(UploadSummary{r.Int64(row, 0), r.Bytes(row, 1), r.Bytes(row, 2), r.Int64(row, 3),
                                        r.Bytes(row, 4)});
        }
        return Result::Done;
    });
}

Database::Result PostgresStore::FindUpload(int64_t id, StoredUpload& out) {
    return ReadUpload(id, "find_upload", out);
}

Database::Result PostgresStore::FindUploadHead(int64_t id, StoredUpload& out) {
    return ReadUpload(id, "find_upload_head", out);
}

Database::Result PostgresStore::ReadUpload(int64_t id, const char* statement, StoredUpload& out) {
    const PgInt64 key(id);
    return WithConnection("reading an upload", [&](PgConnection& db, std::string& detail) {
        const PgResult r = db.Run(statement, {key.View()});
        if (!Done(r, detail)) return Result::Failed;
        if (r.Rows() == 0) return Result::Missing;
        out.id = r.Int64(0, 0);
        out.userId = r.Bytes(0, 1);
        out.appId = r.Bytes(0, 2);
        out.parts.userid = r.Bytes(0, 3);
        out.parts.appid = r.Bytes(0, 4);
        out.parts.file = r.Bytes(0, 5);
        out.parts.fileFileName = r.Bytes(0, 6);
        out.parts.fileContentType = r.Bytes(0, 7);
        out.parts.fileName = r.Bytes(0, 8);
        out.parts.rawdata = r.Bytes(0, 9);
        out.parts.location = r.Bytes(0, 10);
        out.created = r.Bytes(0, 11);
        return Result::Done;
    });
}

// Each piece is a query of its own for that slice of the file, on whichever pooled connection is free, so a
// slow download holds no connection between pieces.
class PostgresStore::SliceReader final : public Database::FileReader {
  public:
    SliceReader(PostgresStore& store, int64_t id, LongPart part, uint64_t size)
        : FileReader(size), store_(store), id_(id), part_(part) {}

    Result Read(uint64_t offset, size_t max, std::string& out) override {
        const uint64_t length = offset >= Size() ? 0 : std::min<uint64_t>(max, Size() - offset);
        if (length == 0) return Result::Done;
        const PgInt64 key(id_), from(static_cast<int64_t>(offset)), count(static_cast<int64_t>(length));
        const bool file = part_ == LongPart::File;
        return store_.WithConnection(
            file ? "reading an upload's file" : "reading an upload's rawdata",
            [&](PgConnection& db, std::string& detail) {
                const PgResult r = db.Run(file ? "upload_file_piece" : "upload_rawdata_piece",
                                          {key.View(), from.View(), count.View()});
                if (!Done(r, detail)) return Result::Failed;
                if (r.Rows() != 1) {
                    detail = "the upload is gone";
                    return Result::Failed;
                }
                const std::string piece = r.Bytes(0, 0);
                if (piece.size() != length) {
                    detail = fmt::format("a piece of {} bytes came as {}", length, piece.size());
                    return Result::Failed;
                }
                out += piece;
                return Result::Done;
            });
    }

  private:
    PostgresStore& store_;
    int64_t id_;
    LongPart part_;
};

Database::Result PostgresStore::OpenUploadPart(int64_t id, LongPart part, std::unique_ptr<FileReader>& out) {
    const PgInt64 key(id);
    return WithConnection("reading an upload", [&](PgConnection& db, std::string& detail) {
        const PgResult r =
            db.Run(part == LongPart::File ? "upload_file_size" : "upload_rawdata_size", {key.View()});
        if (!Done(r, detail)) return Result::Failed;
        if (r.Rows() == 0) return Result::Missing;
        out = std::make_unique<SliceReader>(*this, id, part, static_cast<uint64_t>(r.Int64(0, 0)));
        return Result::Done;
    });
}

std::string PostgresStore::Describe() const {
    return fmt::format("PostgreSQL {}", StoreAddress::Masked(address_));
}

}  // namespace fishtap

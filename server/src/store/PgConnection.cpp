#include "store/PgConnection.h"

#include <fmt/format.h>

#include <limits>
#include <string_view>

#include "store/StoreAddress.h"

namespace fishtap {

bool PgResult::Ok() const {
    const ExecStatusType status = PQresultStatus(result_.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string_view PgResult::SqlState() const {
    const char* state = PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE);
    return state ? std::string_view(state) : std::string_view();
}

std::string PgResult::Error() const {
    std::string message = PQresultErrorMessage(result_.get());
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

std::string PgResult::Bytes(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

int64_t PgResult::Int64(int row, int column) const {
    if (PQgetlength(result_.get(), row, column) != 8) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row, column));
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return static_cast<int64_t>(value);
}

PgInt64::PgInt64(int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) bytes_[i] = static_cast<char>(bits >> (8 * (7 - i)));
}

namespace {

// What the database says beside its answers. Warnings go to the log; notices and the levels below them
// report normal operation (the tables made again with IF NOT EXISTS on every start of a server over a
// database that has them) and would only be noise there.
void ReceiveNotice(void* address, const PGresult* notice) {
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity == nullptr || std::string_view(severity) != "WARNING") return;
    std::string message = PQresultErrorMessage(notice);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    fmt::print(stderr, "the database warns: {}\n",
               StoreAddress::Scrubbed(message, *static_cast<const std::string*>(address)));
}

}  // namespace

std::unique_ptr<PgConnection> PgConnection::Open(const std::string& address,
                                                 const std::vector<Statement>& statements,
                                                 std::string& error) {
    // The address's own settings override the time-out before it; nothing overrides the encoding after it,
    // which the bytes of every text value are in.
    const char* keywords[] = {"connect_timeout", "dbname", "client_encoding", "fallback_application_name",
                              nullptr};
    const char* values[] = {"10", address.c_str(), "UTF8", "fishtap-server", nullptr};
    PGconn* raw = PQconnectdbParams(keywords, values, 1);
    if (raw == nullptr) {
        error = "out of memory for a database connection";
        return nullptr;
    }
    auto connection = std::unique_ptr<PgConnection>(new PgConnection(raw, address));
    PQsetNoticeReceiver(raw, ReceiveNotice, &connection->address_);
    if (PQstatus(raw) != CONNECTION_OK) {
        error =
            fmt::format("cannot connect to {}: {}", StoreAddress::Masked(address), connection->LastError());
        return nullptr;
    }
    // An answer promises the data is on disk: a database set to skip waiting for that is not taken at its
    // word for this session.
    PgResult mode = connection->Execute("SHOW synchronous_commit");
    if (mode.Ok() && mode.Rows() == 1 && mode.Bytes(0, 0) == "off" &&
        !connection->Execute("SET synchronous_commit = on").Ok()) {
        error = fmt::format("cannot set synchronous_commit on {}: {}", StoreAddress::Masked(address),
                            connection->LastError());
        return nullptr;
    }
    for (const Statement& statement : statements) {
        PgResult prepared(PQprepare(raw, statement.name, statement.sql, 0, nullptr));
        if (!prepared.Ok()) {
            error = fmt::format("cannot prepare {}: {}", statement.name,
                                StoreAddress::Scrubbed(prepared.Error(), address));
            return nullptr;
        }
    }
    return connection;
}

PgConnection::~PgConnection() { PQfinish(connection_); }

namespace {

// A statement's parameters as libpq takes them, every one in binary form.
class Parameters {
  public:
    explicit Parameters(const std::vector<PgValue>& parameters) {
        for (const PgValue& parameter : parameters) {
            if (count_ == static_cast<int>(kMost) ||
                (parameter && parameter->size() > static_cast<size_t>(std::numeric_limits<int>::max()))) {
                ok_ = false;
                return;
            }
            // A zero-length value still needs a non-null pointer, or it would be taken for NULL.
            values_[count_] = parameter ? (parameter->empty() ? "" : parameter->data()) : nullptr;
            lengths_[count_] = parameter ? static_cast<int>(parameter->size()) : 0;
            formats_[count_] = 1;
            ++count_;
        }
    }
    bool Ok() const { return ok_; }
    int Count() const { return count_; }
    const char* const* Values() const { return values_; }
    const int* Lengths() const { return lengths_; }
    const int* Formats() const { return formats_; }

  private:
    static constexpr size_t kMost = 16;
    const char* values_[kMost] = {};
    int lengths_[kMost] = {};
    int formats_[kMost] = {};
    int count_ = 0;
    bool ok_ = true;
};

}  // namespace

PgResult PgConnection::Run(const char* name, const std::vector<PgValue>& parameters) {
    const Parameters p(parameters);
    if (!p.Ok()) return PgResult(nullptr);
    return PgResult(PQexecPrepared(connection_, name, p.Count(), p.Values(), p.Lengths(), p.Formats(), 1));
}

std::vector<PgResult> PgConnection::RunEach(const char* name, const std::vector<std::vector<PgValue>>& runs) {
    std::vector<PgResult> results;
    if (PQenterPipelineMode(connection_) != 1) return results;
    size_t sent = 0;
    for (const auto& run : runs) {
        const Parameters p(run);
        if (!p.Ok() ||
            PQsendQueryPrepared(connection_, name, p.Count(), p.Values(), p.Lengths(), p.Formats(), 1) != 1)
            break;
        ++sent;
    }
    const bool synced = PQpipelineSync(connection_) == 1;
    for (size_t i = 0; i < sent; ++i) {
        PGresult* first = PQgetResult(connection_);
        // Each run's results end with a null; a lost connection gives nulls only.
        if (first != nullptr) {
            while (PGresult* more = PQgetResult(connection_)) PQclear(more);
        }
        results.emplace_back(first);
    }
    if (synced) PQclear(PQgetResult(connection_));  // the sync point's own result
    // A connection left in the middle of a pipeline is of no use for anything else.
    if (PQexitPipelineMode(connection_) != 1) unusable_ = true;
    while (results.size() < runs.size()) results.emplace_back(nullptr);
    return results;
}

PgResult PgConnection::Execute(const char* sql) { return PgResult(PQexec(connection_, sql)); }

std::string PgConnection::LastError() const {
    std::string message = PQerrorMessage(connection_);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return StoreAddress::Scrubbed(message, address_);
}

}  // namespace fishtap

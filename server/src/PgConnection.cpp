#include "PgConnection.h"

#include <fmt/format.h>

#include <limits>

#include "StoreAddress.h"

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

PgResult PgConnection::Run(const char* name, std::initializer_list<PgValue> parameters) {
    constexpr size_t kMost = 16;
    const char* values[kMost];
    int lengths[kMost];
    int formats[kMost];
    int count = 0;
    for (const PgValue& parameter : parameters) {
        if (count == static_cast<int>(kMost)) return PgResult(nullptr);
        if (parameter && parameter->size() > static_cast<size_t>(std::numeric_limits<int>::max()))
            return PgResult(nullptr);
        values[count] = parameter ? parameter->data() : nullptr;
        // A zero-length value still needs a non-null pointer, or it would be taken for NULL.
        if (parameter && parameter->empty()) values[count] = "";
        lengths[count] = parameter ? static_cast<int>(parameter->size()) : 0;
        formats[count] = 1;
        ++count;
    }
    return PgResult(PQexecPrepared(connection_, name, count, values, lengths, formats, 1));
}

PgResult PgConnection::Execute(const char* sql) { return PgResult(PQexec(connection_, sql)); }

std::string PgConnection::LastError() const {
    std::string message = PQerrorMessage(connection_);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return StoreAddress::Scrubbed(message, address_);
}

}  // namespace fishtap

#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fishtap {

// One statement result, freed with it. Results come in binary form: a text or bytea column is its bytes
// as they are, a bigint is eight bytes in network order.
class PgResult {
  public:
    explicit PgResult(PGresult* result) : result_(result, PQclear) {}

    // True for a command or a query that completed.
    bool Ok() const;
    // The five-character SQLSTATE of a failure ("23505": a unique key already taken); "" when there is none.
    std::string_view SqlState() const;
    std::string Error() const;
    int Rows() const { return PQntuples(result_.get()); }
    bool IsNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
    std::string Bytes(int row, int column) const;
    int64_t Int64(int row, int column) const;

  private:
    std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

// A statement parameter: bytes (sent in binary form, which for text is its UTF-8 as it is), or NULL.
using PgValue = std::optional<std::string_view>;

// A bigint parameter in binary form.
class PgInt64 {
  public:
    explicit PgInt64(int64_t value);
    std::string_view View() const { return {bytes_, sizeof bytes_}; }

  private:
    char bytes_[8];
};

// One open connection with its statements prepared once, used by one thread at a time.
class PgConnection {
  public:
    struct Statement {
        const char* name;
        const char* sql;
    };

    // address: a connection URI. The statements are prepared on the new connection.
    static std::unique_ptr<PgConnection> Open(const std::string& address,
                                              const std::vector<Statement>& statements, std::string& error);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // A prepared statement run with its parameters.
    PgResult Run(const char* name, const std::vector<PgValue>& parameters);
    // A prepared statement run once for each list of parameters, all sent before any answer is read (one
    // round trip for all of them), with one result for each run in order. After a run that fails, the
    // ones that follow are not carried out (their results are not Ok()).
    std::vector<PgResult> RunEach(const char* name, const std::vector<std::vector<PgValue>>& runs);
    // For fixed commands only (transactions, the schema): nothing from a request ever goes through here.
    PgResult Execute(const char* sql);
    // The connection was lost (the server restarted, the network broke); it is of no further use.
    bool Broken() const { return unusable_ || PQstatus(connection_) != CONNECTION_OK; }
    std::string LastError() const;

  private:
    PgConnection(PGconn* connection, std::string address)
        : connection_(connection), address_(std::move(address)) {}

    PGconn* connection_;
    std::string address_;  // only to scrub its password from messages (the notice receiver's too)
    bool unusable_ = false;
};

}  // namespace fishtap

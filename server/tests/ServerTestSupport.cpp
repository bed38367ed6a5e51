#include "ServerTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "PostgresCluster.h"
#include "store/StoreAddress.h"

namespace fishtap::test {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string and afterwards
    // holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "fishtap-server-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, which from a
    // destructor would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

PostgresCluster& SharedCluster() {
    // A local static is built once, on the first call, so a run that uses only SQLite starts no
    // cluster.
    static const std::unique_ptr<PostgresCluster> cluster = std::make_unique<PostgresCluster>();
    return *cluster;
}

namespace {

// A parameter of nullopt means that the statement takes none.
std::optional<std::vector<std::optional<std::string>>> PostgresRow(
    const std::string& address, const std::string& sql, const std::optional<std::string>& parameter) {
    PGconn* db = PQconnectdb(address.c_str());
    std::optional<std::vector<std::optional<std::string>>> row;
    const char* values[] = {parameter ? parameter->c_str() : nullptr};
    // The last argument asks for binary results, so a bytea column arrives as its raw bytes and
    // not as hex text. Text looks the same in both formats, but an integer would arrive as
    // big-endian bytes; a query for a number has to cast it to text, as CountRows does.
    PGresult* result = PQexecParams(db, sql.c_str(), parameter ? 1 : 0, nullptr, values, nullptr, nullptr, 1);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
    // result and connection are still released below.
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(db);
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
        row.emplace();
        for (int column = 0; column < PQnfields(result); ++column) {
            if (PQgetisnull(result, 0, column)) {
                row->push_back(std::nullopt);
            } else {
                row->push_back(std::string(PQgetvalue(result, 0, column),
                                           static_cast<size_t>(PQgetlength(result, 0, column))));
            }
        }
    }
    PQclear(result);
    PQfinish(db);
    return row;
}

}  // namespace

std::optional<std::vector<std::optional<std::string>>> QueryRow(const std::string& address,
                                                                const std::string& sql,
                                                                const std::string& parameter) {
    // One SQL text serves both stores: SQLite reads $1 as a parameter name and gives the first
    // name it meets index 1, the index bound below.
    if (StoreAddress::IsPostgres(address)) return PostgresRow(address, sql, parameter);
    sqlite3* db = nullptr;
    std::optional<std::vector<std::optional<std::string>>> row;
    // Read-only also means that a wrong path fails here instead of creating an empty database.
    EXPECT_EQ(sqlite3_open_v2(address.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
    sqlite3_bind_text(st, 1, parameter.data(), static_cast<int>(parameter.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
        row.emplace();
        for (int column = 0; column < sqlite3_column_count(st); ++column) {
            if (sqlite3_column_type(st, column) == SQLITE_NULL) {
                row->push_back(std::nullopt);
            } else {
                // A zero-length value comes back as a null pointer. It becomes an empty string, so
                // that nullopt stands for NULL alone.
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, column));
                row->push_back(
                    std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(st, column))));
            }
        }
    }
    // The statement goes before the connection, because sqlite3_close refuses to close one that
    // still has statements.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return row;
}

int CountRows(const std::string& address, const std::string& table) {
    if (StoreAddress::IsPostgres(address)) {
        // A table name cannot be a bound parameter, so it is joined into the SQL and has to be a
        // plain identifier.
        const auto row = PostgresRow(address, "SELECT count(*)::text FROM " + table, std::nullopt);
        return row && !row->empty() && (*row)[0] ? std::stoi(*(*row)[0]) : -1;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(address.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int count = -1;
    const std::string sql = "SELECT count(*) FROM " + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        count = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return count;
}

ServerConfig TestConfig(const std::filesystem::path& dir) {
    ServerConfig config;
    // With port 0 the system picks a free port, which RunningServer::Port() then reports.
    config.port = 0;
    config.databasePath = (dir / "var" / "server.db").string();
    config.appIds = {kAppId, kOtherAppId};
    config.readToken = kReadToken;
    config.threads = 8;
    config.pwhashOpsLimit = 1;
    config.pwhashMemLimit = 8192;
    config.logRequests = false;  // the binary test checks the log; here it would only bury failures
    return config;
}

// GoogleTest appends this to the test's name, giving for example
// Stores/AdminReads.UnknownOrMalformedIdsAreNotFound/SQLite. Such names must be unique and hold
// only letters, digits and underscores.
std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::Sqlite ? "SQLite" : "PostgreSQL";
}

std::string StoreTest::NewStore() {
    // Numbered across the program: the cluster outlives each test.
    static std::atomic<int> made{0};
    const std::string name = "store" + std::to_string(++made);
    if (GetParam() == StoreKind::Postgres) return SharedCluster().CreateDatabase(name);
    // Each store gets a folder of its own, so two stores in one test stay apart.
    return (dir.Path() / name / "server.db").string();
}

ServerConfig StoreTest::StoreConfig() {
    ServerConfig config = TestConfig(dir.Path());
    config.databasePath = NewStore();
    return config;
}

// The parameter is moved from here, so the body has to use config_. If the body throws, the
// destructor does not run, but the members already built are destroyed in reverse order, the
// server before its database.
RunningServer::RunningServer(ServerConfig config) : config_(std::move(config)) {
    std::string error;
    database_ = Database::Open(config_.databasePath, error, DataServer::StoreOptionsFrom(config_));
    if (!database_) throw std::runtime_error(error);
    server_ = std::make_unique<DataServer>(config_, *database_);
    if (!server_->Start(error)) throw std::runtime_error(error);
}

RunningServer::~RunningServer() {
    // The server was given a reference to the database, so it has to go first.
    server_.reset();
    database_.reset();
}

httplib::Client RunningServer::Client() const {
    httplib::Client client("127.0.0.1", server_->Port());
    client.set_keep_alive(true);
    // Sends small writes at once instead of holding them back until earlier data is acknowledged,
    // which could slow each request.
    client.set_tcp_nodelay(true);
    client.set_read_timeout(30, 0);
    return client;
}

std::string DeviceUserJson(const std::string& id, const std::string& appId, const std::string& password) {
    // ordered_json keeps the keys in the order written here, where plain json would sort them;
    // dump() without an indent adds no whitespace.
    nlohmann::ordered_json user = {{"id", id},
                                   {"appId", appId},
                                   {"userName", id},
                                   {"firstName", nullptr},
                                   {"lastName", nullptr},
                                   {"password", password},
                                   {"email", nullptr},
                                   {"parent", nullptr},
                                   {"profile", nullptr}};
    return user.dump();
}

int Register(httplib::Client& client, const std::string& body) {
    const auto res = client.Post("/Users", body, "text/json");
    return res ? res->status : -1;
}

std::vector<FormPart> DeviceParts(const std::string& userId, const std::string& appId,
                                  const std::string& fileText, const std::string& fileName,
                                  const std::string& location) {
    // The file's text goes out twice, as file and as rawdata. The last part joins location and
    // name: "Ali" and "gyro" give "Ali gyro", while an empty location and "export" give " export"
    // with its leading space.
    return {
        {"userid", std::nullopt, std::nullopt, userId},
        {"appid", std::nullopt, std::nullopt, appId},
        {"file", "file.dat", "application/octet-stream", fileText},
        {"fileName", std::nullopt, std::nullopt, fileName},
        {"rawdata", std::nullopt, std::nullopt, fileText},
        {"location", std::nullopt, std::nullopt, location + " " + fileName},
    };
}

// Each part is a "--boundary" line, its headers, a blank line and the content; the closing line
// has a further "--" at its end. Content is copied unescaped, so the boundary must not occur in
// it. The line break after the content belongs to the next boundary line, not to the content.
std::string MultipartBody(const std::string& boundary, const std::vector<FormPart>& parts) {
    std::string body;
    for (const auto& part : parts) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.fileName) body += "; filename=\"" + *part.fileName + "\"";
        body += "\r\n";
        if (part.contentType) body += "Content-Type: " + *part.contentType + "\r\n";
        body += "\r\n";
        body += part.content;
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

// The ids go in as they are; a caller who needs special characters has to percent-encode them
// first.
std::string DataPath(const std::string& appId, const std::string& userId) {
    return "/Data/apps/" + appId + "/users/" + userId;
}

int PostForm(httplib::Client& client, const std::string& path, const std::vector<FormPart>& parts) {
    const auto res = client.Post(path.c_str(), MultipartBody(kBoundary, parts),
                                 (std::string("multipart/form-data; boundary=") + kBoundary).c_str());
    return res ? res->status : -1;
}

std::optional<httplib::Response> AdminGet(httplib::Client& client, const std::string& path,
                                          const std::string& token) {
    const auto res = client.Get(path.c_str(), {{"Authorization", "Bearer " + token}});
    if (!res) return std::nullopt;
    return *res;
}

// A failure at any step leaves fd_ at -1 instead of throwing, so a test should ask Connected()
// before it goes on.
RawConnection::RawConnection(int port, const std::string& sourceAddress) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (!sourceAddress.empty()) {
        // The port stays 0 from the zero initialisation, so the system picks the client's port and
        // only the address is fixed.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, sourceAddress.c_str(), &local.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) close(fd_);
}

// send may take only part of the bytes, so the loop drops what was taken and offers the rest.
bool RawConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the SIGPIPE it
        // would raise otherwise ends the test program.
        const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Does at most one read. A false result with ended_ still unset means that the time ran out or the
// poll failed, and ClosedWithin relies on that difference.
bool RawConnection::Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ended_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    // Zero is an orderly end and a negative value an error such as a reset; both count as the end
    // of the connection.
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    buffered_.append(buffer, static_cast<size_t>(n));
    return true;
}

std::optional<RawResponse> RawConnection::ReadResponse(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        const size_t headEnd = buffered_.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            RawResponse response;
            // The head keeps the line break of its last header, and the body starts at headEnd +
            // 4, after the blank line.
            response.head = buffered_.substr(0, headEnd + 2);
            // In "HTTP/1.1 200 OK" the status code is the three characters from index 9.
            response.status = std::atoi(response.head.substr(9, 3).c_str());
            size_t length = 0;
            const size_t at = response.head.find("Content-Length: ");
            // "Content-Length: " is 16 characters long, and stoul stops at the line break after
            // the digits. Without the header the length stays 0.
            if (at != std::string::npos) length = std::stoul(response.head.substr(at + 16));
            // 1xx answers have no body and come before the real one.
            if (response.status >= 100 && response.status < 200) {
                buffered_.erase(0, headEnd + 4);
                // Looks at the buffer again before reading, since the final answer may have come
                // in the same read.
                continue;
            }
            // With headEnd at 100 and a length of 5, the answer is whole once 109 bytes are there.
            // Only those are erased, so the start of a following answer is kept.
            if (buffered_.size() >= headEnd + 4 + length) {
                response.body = buffered_.substr(headEnd + 4, length);
                buffered_.erase(0, headEnd + 4 + length);
                return response;
            }
        }
        if (!Fill(deadline)) return std::nullopt;
    }
}

void RawConnection::Reset() {
    if (fd_ < 0) return;
    const linger now{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd_);
    fd_ = -1;
    ended_ = true;
}

bool RawConnection::ClosedWithin(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!ended_) {
        // Bytes that still arrive go into buffered_, where a later ReadResponse can find them even
        // after the end.
        if (!Fill(deadline) && !ended_) return false;
    }
    return true;
}

std::optional<std::string> RawConnection::ReadUntilClosed(std::chrono::milliseconds within) {
    if (!ClosedWithin(within)) return std::nullopt;
    return std::exchange(buffered_, std::string());
}

}  // namespace fishtap::test

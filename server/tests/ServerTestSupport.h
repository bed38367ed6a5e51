#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DataServer.h"
#include "ServerConfig.h"
#include "common/Guid.h"
#include "store/Database.h"

namespace fishtap::test {

inline constexpr const char* kAppId = "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12";
inline constexpr const char* kOtherAppId = "0b7e4c1a-5d2f-4a9b-8c3e-6f1d2e3a4b5c";
inline constexpr const char* kReadToken = "test-read-token-7f3a9c41d2e85b06";

// A fresh directory under the system temp dir, removed with everything in it afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Rows in one table of a store (a SQLite file or a PostgreSQL URI), read with a connection of the test's
// own (-1 on failure).
int CountRows(const std::string& address, const std::string& table);

// The first row of a query ($1 its one parameter, text) on a store, each column's bytes or nullopt for
// NULL; nullopt when no row came. Fails the test when the query does.
std::optional<std::vector<std::optional<std::string>>> QueryRow(const std::string& address,
                                                                const std::string& sql,
                                                                const std::string& parameter);

// Settings for a server under test: a free port, a SQLite database in dir, both test applications, the read
// token, and the cheapest password hashing (the one test that checks hashing uses the real limits).
ServerConfig TestConfig(const std::filesystem::path& dir);

class PostgresCluster;
// The PostgreSQL cluster of the test program, started on first use and stopped at its end.
PostgresCluster& SharedCluster();

enum class StoreKind { Sqlite, Postgres };
std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info);

// A test run once over each store: StoreConfig() gives TestConfig's settings over a new, empty store of
// the test's kind (a SQLite file in the test's folder, or a database of a PostgreSQL cluster that the test
// program starts on first use and stops at its end).
class StoreTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    ServerConfig StoreConfig();
    // A new, empty store of the test's kind.
    std::string NewStore();

    TempDir dir;
};

#define FISHTAP_OVER_EVERY_STORE(Suite)                                                                \
    INSTANTIATE_TEST_SUITE_P(Stores, Suite, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres), \
                             StoreKindName)

// An in-process fishtap-server on a loopback port, stopped when it goes out of scope.
class RunningServer {
  public:
    explicit RunningServer(ServerConfig config);
    ~RunningServer();

    httplib::Client Client() const;
    int Port() const { return server_->Port(); }
    const ServerConfig& Config() const { return config_; }
    const std::string& DatabasePath() const { return config_.databasePath; }

  private:
    ServerConfig config_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<DataServer> server_;
};

// The registration document exactly as a device writes it: compact, keys in declaration order, nulls kept.
std::string DeviceUserJson(const std::string& id, const std::string& appId, const std::string& password);

// POST /Users as the device sends it; returns the status (-1 when no answer came).
int Register(httplib::Client& client, const std::string& body);

struct FormPart {
    std::string name;
    std::optional<std::string> fileName;
    std::optional<std::string> contentType;
    std::string content;
};

// The six parts a device sends, in its order.
std::vector<FormPart> DeviceParts(const std::string& userId, const std::string& appId,
                                  const std::string& fileText, const std::string& fileName,
                                  const std::string& location);

// A multipart/form-data body written out byte by byte, so a test controls exactly what is on the wire.
std::string MultipartBody(const std::string& boundary, const std::vector<FormPart>& parts);

inline constexpr const char* kBoundary = "----fishtapBoundary7MA4YWxkTrZu0gW";

std::string DataPath(const std::string& appId, const std::string& userId);

// POST of a hand-written form; returns the status (-1 when no answer came).
int PostForm(httplib::Client& client, const std::string& path, const std::vector<FormPart>& parts);

// GET with the read token; returns the response (nullopt when no answer came).
std::optional<httplib::Response> AdminGet(httplib::Client& client, const std::string& path,
                                          const std::string& token = kReadToken);

// One answer as it came over the wire.
struct RawResponse {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;
};

// A plain TCP connection to a server on loopback, for sending exactly the bytes a hostile client would.
// sourceAddress binds the client end to another loopback address (127.0.0.2 ...), so that tests can play
// several clients at once.
class RawConnection {
  public:
    explicit RawConnection(int port, const std::string& sourceAddress = "");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // False once the server no longer takes bytes.
    bool Send(std::string_view bytes);
    // The next whole answer (framed by its Content-Length), or nullopt when the connection ended or nothing
    // complete came within the time.
    std::optional<RawResponse> ReadResponse(std::chrono::milliseconds within = std::chrono::seconds(10));
    // True when the server ended the connection within the time (after any answers it still sent).
    bool ClosedWithin(std::chrono::milliseconds within);
    // Every byte not yet taken by ReadResponse, once the server has ended the connection; nullopt when it
    // had not within the time.
    std::optional<std::string> ReadUntilClosed(std::chrono::milliseconds within = std::chrono::seconds(10));
    // Ends the connection with a reset instead of an orderly close.
    void Reset();

  private:
    // Reads what arrives within the time into buffered_; false on end of stream or error.
    bool Fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string buffered_;
    bool ended_ = false;
};

}  // namespace fishtap::test

// Peak resident memory of a fishtap-server process (its own, spawned) while 16 clients download one 30 MB
// upload at once, over SQLite and over a PostgreSQL cluster the benchmark starts for itself. The upload is a
// long run's motion table as a device sends it (the table twice in one form, as file and rawdata, 60 MB in
// all). The peak is taken from the kernel's high-water mark, reset after the upload, so it is what the
// downloads cost on top of a server that has stored the upload. Each store is measured for the admin file
// endpoint, for the results site's original-table download and for its CSV, converted as it is sent. Prints
// one line per case and exits with 1 when a peak reaches 200 MiB. `download_memory [SERVER_BINARY]` measures
// another build of the server.
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PostgresCluster.h"
#include "common/Guid.h"
#include "results/Tables.h"
#include "spawned_server.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "download-memory-bench-0123456789abcdef";
constexpr int kClients = 16;
constexpr size_t kTableBytes = 30u * 1000u * 1000u;
constexpr double kLimitMiB = 200;

// The server under test: the one built beside this benchmark, or another build named as the argument.
std::string serverBinary = FISHTAP_SERVER;

bool RunCase(const char* store, const std::string& db, const fs::path& dir, const std::string& table,
             size_t csvBytes) {
    fs::create_directories(dir);
    fishtap::bench::SpawnedServer server(serverBinary, dir, db, kToken);
    if (server.port == 0) {
        std::fprintf(stderr, "%s: the server did not start (see %s)\n", store, (dir / "server.log").c_str());
        return false;
    }
    httplib::Client client("127.0.0.1", server.port);
    client.set_read_timeout(120, 0);
    const std::string user = fishtap::NewGuid();
    if (!fishtap::bench::RegisterDevice(client, user) ||
        !fishtap::bench::UploadTable(client, user, "gyro", table)) {
        std::fprintf(stderr, "%s: the upload was not stored\n", store);
        return false;
    }
    httplib::Client signInClient("127.0.0.1", server.port);
    auto signIn = signInClient.Post("/results/login", std::string("token=") + kToken,
                                    "application/x-www-form-urlencoded");
    const std::string cookie = signIn ? signIn->get_header_value("Set-Cookie") : "";
    struct Endpoint {
        const char* name;
        std::string path;
        httplib::Headers headers;
        size_t bytes;  // of a whole answer
    };
    const httplib::Headers bearer = {{"Authorization", std::string("Bearer ") + kToken}};
    const httplib::Headers session = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
    const Endpoint endpoints[] = {
        {"GET /admin/uploads/1/file", "/admin/uploads/1/file", bearer, table.size()},
        {"GET /results/users/{id}/gyro.txt", "/results/users/" + user + "/gyro.txt", session, table.size()},
        {"GET /results/users/{id}/gyro.csv", "/results/users/" + user + "/gyro.csv", session, csvBytes},
    };
    bool ok = true;
    for (const Endpoint& endpoint : endpoints) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server.ResetPeak();
        const double before = server.ResidentMiB();
        std::atomic<int> whole{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&] {
                httplib::Client c("127.0.0.1", server.port);
                c.set_read_timeout(120, 0);
                size_t received = 0;
                auto res = c.Get(endpoint.path, endpoint.headers, [&](const char*, size_t n) {
                    received += n;
                    return true;
                });
                whole += res && res->status == 200 && received == endpoint.bytes;
            });
        for (auto& t : clients) t.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double peak = server.PeakMiB();
        std::printf(
            "%-10s %-34s %2d of %d downloads whole in %5.2f s; server peak %6.1f MiB (resident before: "
            "%6.1f MiB)\n",
            store, endpoint.name, whole.load(), kClients, seconds, peak, before);
        ok = ok && whole == kClients && peak < kLimitMiB;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) serverBinary = argv[1];
    const fs::path dir = fs::temp_directory_path() / ("fishtap-download-memory-" + std::to_string(getpid()));
    const std::string table = fishtap::bench::LongMotionTable(kTableBytes);
    const size_t csvBytes =
        fishtap::results::MotionTableCsv(fishtap::results::ParseMotionTable(table)).size();
    bool ok = RunCase("SQLite", (dir / "sqlite" / "server.db").string(), dir / "sqlite", table, csvBytes);
    try {
        fishtap::test::PostgresCluster cluster;
        ok = RunCase("PostgreSQL", cluster.CreateDatabase("downloads"), dir / "postgres", table, csvBytes) &&
             ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PostgreSQL: %s\n", e.what());
        ok = false;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("%s: every peak %s %.0f MiB\n", ok ? "ok" : "FAILED", ok ? "under" : "not under", kLimitMiB);
    return ok ? 0 : 1;
}

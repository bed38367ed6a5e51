// Peak resident memory of a fishtap-server process (its own, spawned, over SQLite) while it shows and
// converts one long run's tables: a 32 MiB trial table (some 330,000 trials in levels of 5,000) and a 30 MB
// motion table, each uploaded as a device sends it (the table twice in the form, so the server takes bodies
// up to 96 MiB here). One client at a time asks for the user page, the CSV and
// JSON downloads of both tables and the upload's details on the admin API, then 16 clients at once ask for
// the trial table's page and for its CSV; for each the peak is printed beside what was resident before, from
// the kernel's high-water mark reset just before the requests. `page_memory [SERVER_BINARY]` measures another
// build of the server. Exits with 1 when an answer did not come whole, or when one client's answer took more
// than 100 MiB beyond what was resident before it, the 16 CSVs more than 200 MiB, or the 16 pages more than
// 300 MiB (each page keeps 24 bytes a trial while it scores the run, some 8 MiB here; the page itself is
// some 60 KB, its plot drawn in columns, where a mark a trial made it 13 MB and 16 at once 700 MiB).
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/Guid.h"
#include "spawned_server.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "page-memory-bench-0123456789abcdef01";
constexpr size_t kTrialBytes = 32u << 20;
constexpr size_t kMotionBytes = 30u * 1000u * 1000u;

std::string serverBinary = FISHTAP_SERVER;

// Trials as the device writes them: levels of 5,000 trials, visual and auditory by turns, fish and sharks
// answered in each of the four ways with reaction times that vary.
std::string TrialTable() {
    std::string table =
        "Type,Mode,StartingTime,ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,upperMiddle,"
        "middleMiddle,lowerMiddle,upperRight,middleRight,lowerRight,starTaps,Interrupted";
    static const char* kModes[] = {"Fish Visual", "Shark Visual", "Fish Auditory", "Shark Auditory"};
    for (int row = 0; table.size() < kTrialBytes; ++row) {
        const int level = row / 5000, trial = row % 5000 + 1;
        const bool auditory = level % 2 == 1, shark = row % 5 == 4;
        const char* mode = kModes[(auditory ? 2 : 0) + (shark ? 1 : 0)];
        const bool tapped = shark ? row % 3 == 0 : row % 7 != 0;
        const char* response =
            shark ? (tapped ? "comission error" : "correct reject") : (tapped ? "Hit" : "omission error");
        const std::string rt = tapped ? "0." + std::to_string(300 + (row * 37) % 600) : "1.6";
        table += "\n" + std::string(auditory ? "Auditory" : "Visual") + "  ,  " + mode + "  ,  " +
                 (auditory ? "2" : "1.6") + "  ,  " + rt + "  ,  " + response + "  ,  " +
                 std::to_string(trial);
        for (int i = 0; i < 9; ++i) table += "  ,  " + std::to_string((row + i) % 3 == 0);
        table += "  ,  0  ,  " + std::string(row % 997 == 0 ? "1" : "0");
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) serverBinary = argv[1];
    const fs::path dir = fs::temp_directory_path() / ("fishtap-page-memory-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string trials = TrialTable(), motion = fishtap::bench::LongMotionTable(kMotionBytes);
    bool ok = true;
    {
        fishtap::bench::SpawnedServer server(serverBinary, dir, (dir / "server.db").string(), kToken,
                                             {"--max-body-bytes", std::to_string(96u << 20)});
        if (server.port == 0) {
            std::fprintf(stderr, "the server did not start (see %s)\n", (dir / "server.log").c_str());
            return 1;
        }
        httplib::Client client("127.0.0.1", server.port);
        client.set_read_timeout(300, 0);
        const std::string onlyTrials = fishtap::NewGuid(), both = fishtap::NewGuid();
        if (!fishtap::bench::RegisterDevice(client, onlyTrials) ||
            !fishtap::bench::RegisterDevice(client, both) ||
            !fishtap::bench::UploadTable(client, onlyTrials, "export", trials) ||
            !fishtap::bench::UploadTable(client, both, "export",
                                         trials.substr(0, trials.find("\n", 20000))) ||
            !fishtap::bench::UploadTable(client, both, "gyro", motion))
            return 1;
        auto signIn = client.Post("/results/login", std::string("token=") + kToken,
                                  "application/x-www-form-urlencoded");
        const std::string setCookie = signIn ? signIn->get_header_value("Set-Cookie") : "";
        const httplib::Headers session = {{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
        const httplib::Headers bearer = {{"Authorization", std::string("Bearer ") + kToken}};
        struct Case {
            std::string name, path;
            const httplib::Headers& headers;
            int clients = 1;        // asking at once
            double limitMiB = 100;  // beyond what was resident before; 0: none
        };
        const std::string page = "/results/users/" + onlyTrials;
        const Case cases[] = {
            {"user page, 32 MiB trial table", page, session},
            {"export.csv, 32 MiB", page + "/export.csv", session},
            {"export.json, 32 MiB", page + "/export.json", session},
            {"/admin/uploads/1 (32 MiB trials)", "/admin/uploads/1", bearer},
            {"user page, 30 MB motion table", "/results/users/" + both, session},
            {"gyro.csv, 30 MB", "/results/users/" + both + "/gyro.csv", session},
            {"gyro.json, 30 MB", "/results/users/" + both + "/gyro.json", session},
            {"user page, 32 MiB trials, 16 at once", page, session, 16, 300},
            {"export.csv, 32 MiB, 16 at once", page + "/export.csv", session, 16, 200},
        };
        std::printf("%-40s %6s %12s %10s %10s %10s\n", "answer", "whole", "bytes each", "seconds",
                    "before MiB", "peak MiB");
        for (const Case& c : cases) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const double before = server.ResidentMiB();
            server.ResetPeak();
            std::atomic<int> whole{0};
            std::atomic<size_t> bytes{0};
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> clients;
            for (int i = 0; i < c.clients; ++i)
                clients.emplace_back([&] {
                    httplib::Client one("127.0.0.1", server.port);
                    one.set_read_timeout(300, 0);
                    size_t received = 0;
                    auto res = one.Get(c.path, c.headers, [&](const char*, size_t n) {
                        received += n;
                        return true;
                    });
                    whole += res && res->status == 200 && received > 0;
                    bytes = received;
                });
            for (auto& t : clients) t.join();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-40s %3d/%-2d %12zu %10.2f %10.1f %10.1f\n", c.name.c_str(), whole.load(),
                        c.clients, bytes.load(), seconds, before, server.PeakMiB());
            const bool within = c.limitMiB == 0 || server.PeakMiB() - before <= c.limitMiB;
            if (!within) std::printf("  more than %.0f MiB beyond what was resident before\n", c.limitMiB);
            ok = ok && whole == c.clients && within;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("%s\n", ok ? "ok" : "FAILED: an answer did not come whole or took more than its limit");
    return ok ? 0 : 1;
}

// Load driver for fishtap-server: registrations, uploads of a ~10 KB form and GET /health per second, each
// with 1, 8 and 64 client threads on keep-alive connections against an in-process server on a loopback port.
// The health endpoint does no work, so its rate is the ceiling the HTTP layer allows.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sodium.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "DataServer.h"
#include "Database.h"
#include "Guid.h"

namespace {

using namespace fishtap;

constexpr const char* kAppId = "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12";
constexpr const char* kBoundary = "----fishtapLoadBoundary";

std::string UserJson(const std::string& id) {
    return R"({"id":")" + id + R"(","appId":")" + kAppId + R"(","userName":")" + id +
           R"(","firstName":null,"lastName":null,"password":")" + NewGuid() +
           R"(","email":null,"parent":null,"profile":null})";
}

// The six parts a device sends, around a trial table of about 10 KB.
std::string UploadBody(const std::string& userId) {
    std::string table = "trial,answer,reaction";
    while (table.size() < 5 * 1024) table += "\n12  ,  0  ,  0.4375";
    auto text = [](const char* name, const std::string& value) {
        return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"\r\n\r\n" + value + "\r\n";
    };
    return text("userid", userId) + text("appid", kAppId) + "--" + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"file.dat\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           table + "\r\n" + text("fileName", "export") + text("rawdata", table) +
           text("location", " export") + "--" + kBoundary + "--\r\n";
}

// One server per password-hashing setting, living for the whole run.
struct LoadServer {
    explicit LoadServer(const char* name, unsigned long long opsLimit, size_t memLimit) {
        dir = std::filesystem::temp_directory_path() /
              (std::string("fishtap-server-load-") + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ServerConfig config;
        config.port = 0;
        config.databasePath = (dir / "load.db").string();
        config.appIds = {kAppId};
        config.pwhashOpsLimit = opsLimit;
        config.pwhashMemLimit = memLimit;
        config.logRequests = false;
        if (const char* threads = std::getenv("FISHTAP_LOAD_SERVER_THREADS"))
            config.threads = std::atoi(threads);
        std::string error;
        database = Database::Open(config.databasePath, error);
        if (database) {
            server = std::make_unique<DataServer>(config, *database);
            if (!server->Start(error)) server.reset();
        }
        if (!server) std::fprintf(stderr, "load server did not start: %s\n", error.c_str());
    }
    ~LoadServer() {
        server.reset();
        database.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", server->Port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_read_timeout(120, 0);
        return client;
    }

    std::filesystem::path dir;
    std::unique_ptr<Database> database;
    std::unique_ptr<DataServer> server;
};

LoadServer* interactive = nullptr;  // the shipped hashing limits
LoadServer* cheapest = nullptr;     // libsodium's minimum limits, to show what the hash costs

void Health(benchmark::State& state) {
    auto client = interactive->Client();
    for (auto _ : state) {
        const auto res = client.Get("/health");
        if (!res || res->status != 200) {
            state.SkipWithError("GET /health failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void Register(benchmark::State& state, LoadServer* target) {
    auto client = target->Client();
    for (auto _ : state) {
        const auto res = client.Post("/Users", UserJson(NewGuid()), "text/json");
        if (!res || res->status != 201) {
            state.SkipWithError("POST /Users failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void RegisterInteractive(benchmark::State& state) { Register(state, interactive); }
void RegisterCheapestHash(benchmark::State& state) { Register(state, cheapest); }

void Upload(benchmark::State& state) {
    auto client = interactive->Client();
    const std::string userId = NewGuid();
    if (const auto res = client.Post("/Users", UserJson(userId), "text/json"); !res || res->status != 201) {
        state.SkipWithError("registration for the upload failed");
        return;
    }
    const std::string path = std::string("/Data/apps/") + kAppId + "/users/" + userId;
    const std::string body = UploadBody(userId);
    const std::string type = std::string("multipart/form-data; boundary=") + kBoundary;
    for (auto _ : state) {
        const auto res = client.Post(path.c_str(), body, type.c_str());
        if (!res || res->status != 201) {
            state.SkipWithError("upload failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

BENCHMARK(Health)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();
BENCHMARK(RegisterInteractive)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();
BENCHMARK(RegisterCheapestHash)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();
BENCHMARK(Upload)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    LoadServer shipped("interactive", 2, 64u * 1024u * 1024u);
    LoadServer cheap("cheapest", 1, 8192);
    if (!shipped.server || !cheap.server) return 1;
    interactive = &shipped;
    cheapest = &cheap;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

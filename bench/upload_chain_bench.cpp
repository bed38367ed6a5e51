// The uploader end to end over loopback: a 1 MB motion table handed to PostRequest until its callback, against
// an in-process fishtap-server (SQLite, real HTTP through libcurl, the frame loop driving the transfer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "DataServer.h"
#include "Database.h"
#include "net/Backend.h"
#include "net/DeploymentSettings.h"
#include "net/FileUploader.h"
#include "net/UserCreator.h"
#include "platform/Log.h"
#include "platform/curl/CurlHttpClient.h"
#include "platform/headless/HeadlessEngine.h"

using namespace fishtap;

namespace {
std::string MotionTable(size_t bytes) {
    std::string table = "Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z";
    for (int second = 1; table.size() < bytes; ++second)
        for (int i = 1; i <= 25 && table.size() < bytes; ++i)
            table += "\n" + std::to_string(second) + "  ,  " + std::to_string(i) +
                     "  ,  0.01234567  ,  -0.0203125  ,  0.003906  ,  0.0123  ,  -0.0203  ,  -0.9961";
    return table;
}
}  // namespace

static void BM_UploadOneMegabyteMotionTable(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "fishtap-bench-upload";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string error;
    auto db = Database::Open((dir / "server.db").string(), error);
    ServerConfig config;
    config.port = 0;
    config.appIds = {DeploymentSettings::kDefaultAppId};
    config.logRequests = false;
    DataServer server(config, *db);
    if (!server.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    LogSink previous = SetLogSink([](LogLevel, std::string_view) {});
    {
        HeadlessEngine engine;
        engine.SetHttp(MakeCurlHttpClient());
        DeploymentSettings settings;
        settings.baseUrl = server.Url();
        Backend::Configure(settings);
        UserCreator::Instance()->CreateUser();
        engine.RunUntil([] { return UserCreator::Instance()->isRegistered; }, 30);
        FileUploader* uploader = FileUploader::Instance();
        const std::string table = MotionTable(1 << 20);
        int failures = 0;
        for (auto _ : state) {
            bool done = false, ok = false;
            auto start = std::chrono::steady_clock::now();
            uploader->StartCoroutine("PostRequest", uploader->PostRequest(table, "gyro", [&](bool result) {
                done = true;
                ok = result;
            }, std::nullopt));
            while (!done) engine.RunFrames(1, 1000);  // frames as fast as the transfer allows
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            failures += ok ? 0 : 1;
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table.size()));
        state.counters["failures"] = failures;
    }
    SetLogSink(previous);
    server.Stop();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_UploadOneMegabyteMotionTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();

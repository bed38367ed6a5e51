#pragma once
// A fishtap-server process of the benchmark's own, for measuring what the server itself holds: spawned with
// its output in a log file, its port read from that log, its resident memory and high-water mark read from
// /proc, stopped with SIGTERM. Also what a device sends it: a registration, an upload form, a long motion
// table.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fishtap::bench {

inline constexpr const char* kBenchAppId = "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12";
inline constexpr const char* kBenchBoundary = "----fishtapBenchBoundary";

struct SpawnedServer {
    pid_t pid = -1;
    int port = 0;
    SpawnedServer(const std::string& binary, const std::filesystem::path& dir, const std::string& db,
                  const std::string& readToken, const std::vector<std::string>& extraArgs = {}) {
        const std::filesystem::path log = dir / "server.log";
        std::vector<std::string> args = {binary,      "--port",
                                         "0",         "--db",
                                         db,          "--app-id",
                                         kBenchAppId, "--read-token",
                                         readToken,   "--pwhash-opslimit",
                                         "1",         "--pwhash-memlimit",
                                         "8192"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 1000 && pid > 0 && port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(log);
            std::string line;
            std::smatch m;
            while (std::getline(in, line))
                if (std::regex_search(line, m, listening)) port = std::stoi(m[1]);
        }
    }
    ~SpawnedServer() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    SpawnedServer(const SpawnedServer&) = delete;
    SpawnedServer& operator=(const SpawnedServer&) = delete;

    // The process's resident high-water mark in MiB, and its reset to what is resident now.
    double PeakMiB() const { return StatusMiB("VmHWM:"); }
    double ResidentMiB() const { return StatusMiB("VmRSS:"); }
    double StatusMiB(const std::string& key) const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024;
        return -1;
    }
    void ResetPeak() const { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }
};

// The upload form as a device sends it: the table twice, as the file part and as rawdata.
inline std::string DeviceForm(const std::string& userId, const std::string& fileName,
                              const std::string& table) {
    auto text = [](const char* name, const std::string& value) {
        return std::string("--") + kBenchBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"\r\n\r\n" + value + "\r\n";
    };
    return text("userid", userId) + text("appid", kBenchAppId) + "--" + kBenchBoundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"file.dat\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           table + "\r\n" + text("fileName", fileName) + text("rawdata", table) +
           text("location", " " + fileName) + "--" + kBenchBoundary + "--\r\n";
}

// Registers userId as a device does; false (and why on stderr) when the server refused.
inline bool RegisterDevice(httplib::Client& client, const std::string& userId) {
    const std::string registration = R"({"id":")" + userId + R"(","appId":")" + kBenchAppId +
                                     R"(","userName":")" + userId +
                                     R"(","firstName":null,"lastName":null,"password":"pw",)"
                                     R"("email":null,"parent":null,"profile":null})";
    auto res = client.Post("/Users", registration, "application/json");
    if (res && res->status == 201) return true;
    std::fprintf(stderr, "registration: %d %s\n", res ? res->status : -1, res ? res->body.c_str() : "");
    return false;
}

// Uploads one table as a device does; false (and why on stderr) when it was not stored.
inline bool UploadTable(httplib::Client& client, const std::string& userId, const std::string& fileName,
                        const std::string& table) {
    auto res = client.Post("/Data/apps/" + std::string(kBenchAppId) + "/users/" + userId,
                           DeviceForm(userId, fileName, table),
                           std::string("multipart/form-data; boundary=") + kBenchBoundary);
    if (res && res->status == 201) return true;
    std::fprintf(stderr, "upload of %s: %d %s\n", fileName.c_str(), res ? res->status : -1,
                 res ? res->body.c_str() : "");
    return false;
}

// A motion table of about `bytes`, rows as the device writes them, 50 to a window.
inline std::string LongMotionTable(size_t bytes) {
    std::string table = "Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z";
    for (int row = 0; table.size() < bytes; ++row)
        table += "\n" + std::to_string(row / 50) + "  ,  " + std::to_string(row % 50 + 1) +
                 "  ,  0.04318772  ,  -0.0123  ,  0.5  ,  0.04318772  ,  -0.0123  ,  -0.5";
    return table;
}

}  // namespace fishtap::bench

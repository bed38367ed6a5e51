// The study tables of many children in bounded memory: a SQLite store of N children (each with a sign-up,
// a trial table of 60 trials and a motion table of S samples, written as the device writes them) is
// exported by `fishtap-server export` in a process of its own, whose peak resident memory and time are
// reported; then a server process over the same store answers each study download of the results site
// (/results/export/...), one after the other, and its peak resident memory during each (the kernel's
// high-water mark, reset before it) is reported with what it sent, which must be what the command wrote,
// and so is the time of two views of the study page (the first scores every trial table, the second finds
// the figures it kept).
// The arguments are N and S. The memory should not grow with N (10,000 against 1,000 children), since the
// tables are made a child at a time while they are sent, and with S by little more than a store piece
// (10 children of 200,000 samples, a 16 MB motion table each).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "spawned_server.h"
#include "store/Database.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace fishtap;

std::string TrialTable(int child) {
    std::string text =
        "Type,Mode,StartingTime,ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,upperMiddle,"
        "middleMiddle,lowerMiddle,upperRight,middleRight,lowerRight,starTaps,Interrupted";
    const char* modes[] = {"Fish Visual", "Shark Visual", "Fish Auditory", "Shark Auditory"};
    for (int t = 0; t < 60; ++t) {
        const int m = (t * 7 + child) % 4;
        const bool fish = m % 2 == 0, tapped = (t + child) % 5 != 0;
        const char* response =
            fish ? (tapped ? "Hit" : "omission error") : (tapped ? "comission error" : "correct reject");
        text += std::string("\n") + (t < 10 ? "Training" : "Test") + "  ,  " + modes[m] + "  ,  " +
                (m < 2 ? "1.6" : "2") + "  ,  " + std::to_string(0.3 + 0.01 * ((t * 13 + child) % 50)) +
                "  ,  " + response + "  ,  " + std::to_string(t < 10 ? t + 1 : t - 9);
        for (int r = 0; r < 9; ++r) text += "  ,  " + std::to_string((t + r) % 3);
        text += "  ,  1  ,  0";
    }
    return text;
}

std::string MotionTable(int child, int samples) {
    std::string text = "Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z";
    for (int s = 0; s < samples; ++s) {
        const std::string v = std::to_string(0.001 * ((s * 31 + child) % 200));
        text += "\n" + std::to_string(s / 25 + 1) + "  ,  " + std::to_string(s % 25 + 1) + "  ,  " + v +
                "  ,  " + v + "  ,  " + v + "  ,  " + v + "  ,  " + v + "  ,  -1";
    }
    return text;
}

// Fills a store with `children` children; false when the store refused.
bool Populate(const fs::path& db, int children, int samples) {
    std::string error;
    auto store = Database::Open(db.string(), error, StoreOptions{.commitBatch = 512});
    if (!store) return false;
    const std::string app = bench::kBenchAppId;
    const std::string signUp =
        "Name    Child\n\nSex    girl\n\nSession   1403/09/01  date      time    home  place    \n\n";
    for (int c = 0; c < children; ++c) {
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", c);
        if (store->InsertUser({id, app, id, {}, {}, "pw", {}, {}, {}}, "hash") != Database::Result::Done)
            return false;
        const std::string tables[][2] = {
            {"SignUp", signUp}, {"export", TrialTable(c)}, {"gyro", MotionTable(c, samples)}};
        for (const auto& [name, text] : tables) {
            UploadParts parts{id,   app,  text,           "file.dat", "application/octet-stream",
                              name, text, "Child " + name};
            int64_t row = 0;
            if (store->InsertUpload(id, app, parts, row) != Database::Result::Done) return false;
        }
    }
    return true;
}

constexpr const char* kToken = "study-export-bench-0123456789abcdef";

// A file's size and CRC-32, to hold a download against what the command wrote without keeping either.
struct Digest {
    uintmax_t bytes = 0;
    uLong crc = crc32(0, nullptr, 0);
    void Add(const char* data, size_t n) {
        bytes += n;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
    }
    bool operator==(const Digest&) const = default;
};

Digest FileDigest(const fs::path& path) {
    Digest d;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) d.Add(buffer.data(), in.gcount());
    return d;
}

// The store of one case, filled once for both benchmarks.
struct Filled {
    int children = -1, samples = -1;
    fs::path dir;
    bool ok = false;
    ~Filled() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};
Filled filled;

const fs::path* Store(benchmark::State& state) {
    const int children = static_cast<int>(state.range(0)), samples = static_cast<int>(state.range(1));
    if (filled.children != children || filled.samples != samples) {
        filled.dir = fs::temp_directory_path() / ("fishtap-study-bench-" + std::to_string(getpid()));
        fs::remove_all(filled.dir);
        fs::create_directories(filled.dir);
        filled.children = children;
        filled.samples = samples;
        filled.ok = Populate(filled.dir / "server.db", children, samples);
    }
    if (!filled.ok) {
        state.SkipWithError("the store could not be filled");
        return nullptr;
    }
    return &filled.dir;
}

// The command line's export, which the site's downloads are then held against.
// The command line's export, which the site's downloads are then held against. Its peak is its own
// high-water mark, read while it runs: the one wait4 reports would include this benchmark's, which the
// spawned process inherits when it replaces the memory it first shared with us.
bool ExportByCommand(const fs::path& dir, double& peakMiB, double& seconds) {
    std::vector<std::string> args = {
        FISHTAP_SERVER, "export", "--db", (dir / "server.db").string(), "--out", (dir / "out").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    peakMiB = 0;
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    while (waitpid(pid, &status, WNOHANG) == 0) {
        std::ifstream in(statusFile);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) peakMiB = std::max(peakMiB, std::stod(line.substr(6)) / 1024);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void StudyExportMemory(benchmark::State& state) {
    const fs::path* dir = Store(state);
    if (!dir) return;
    double peakMiB = 0;
    double seconds = 0;
    uintmax_t bytes = 0;
    for (auto _ : state) {
        if (!ExportByCommand(*dir, peakMiB, seconds)) {
            state.SkipWithError("the export failed");
            break;
        }
        bytes = 0;
        for (const auto& f : fs::directory_iterator(*dir / "out")) bytes += fs::file_size(f);
    }
    state.counters["children"] = static_cast<double>(state.range(0));
    state.counters["samples"] = static_cast<double>(state.range(1));
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["seconds"] = seconds;
    state.counters["written_MiB"] = bytes / 1048576.0;
}

// Each download of the site over HTTP: the server's peak while it answers, its resident size before, the
// time, and whether it sent what the command wrote. The counters are the largest peak over the downloads.
void StudyExportOverHttp(benchmark::State& state) {
    const fs::path* dir = Store(state);
    if (!dir) return;
    double commandMiB = 0, commandSeconds = 0;
    if (!fs::exists(*dir / "out" / "dataset.zip") && !ExportByCommand(*dir, commandMiB, commandSeconds)) {
        state.SkipWithError("the export failed");
        return;
    }
    bench::SpawnedServer server(FISHTAP_SERVER, *dir, (*dir / "server.db").string(), kToken);
    if (server.port == 0) {
        state.SkipWithError("the server did not start");
        return;
    }
    httplib::Client signIn("127.0.0.1", server.port);
    auto signedIn =
        signIn.Post("/results/login", std::string("token=") + kToken, "application/x-www-form-urlencoded");
    const std::string cookie = signedIn ? signedIn->get_header_value("Set-Cookie") : "";
    const httplib::Headers headers = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
    double worstPeak = 0, before = 0, seconds = 0, sentMiB = 0;
    bool same = true;
    for (auto _ : state) {
        // The study page: the first view scores every child's trial table, later ones find the figures kept
        // by upload id and read only the children and their uploads.
        for (const char* view : {"first", "second"}) {
            httplib::Client client("127.0.0.1", server.port);
            client.set_read_timeout(600, 0);
            const auto start = std::chrono::steady_clock::now();
            auto res = client.Get("/results/study?sort=rt&order=desc", headers);
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "%6d children x %6d samples  study page, %s view: %d in %6.3f s\n",
                         filled.children, filled.samples, view, res ? res->status : -1, took);
            if (!res || res->status != 200) same = false;
        }
        for (const char* file : {"trials.csv", "scores.csv", "motion.csv", "participants.csv",
                                 "participants.json", "dataset.zip"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            server.ResetPeak();
            const double resident = server.ResidentMiB();
            httplib::Client client("127.0.0.1", server.port);
            client.set_read_timeout(600, 0);
            Digest got;
            const auto start = std::chrono::steady_clock::now();
            auto res =
                client.Get(std::string("/results/export/") + file, headers, [&](const char* data, size_t n) {
                    got.Add(data, n);
                    return true;
                });
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double peak = server.PeakMiB();
            const bool whole = res && res->status == 200 && got == FileDigest(*dir / "out" / file);
            std::fprintf(stderr,
                         "%6d children x %6d samples  %-18s %8.1f MiB in %6.2f s; server peak %6.1f MiB "
                         "(resident before %6.1f MiB); %s\n",
                         filled.children, filled.samples, file, got.bytes / 1048576.0, took, peak, resident,
                         whole ? "the command's bytes" : "NOT the command's bytes");
            same = same && whole;
            if (peak > worstPeak) worstPeak = peak, before = resident;
            seconds += took;
            sentMiB += got.bytes / 1048576.0;
        }
    }
    if (!same) state.SkipWithError("a download was not what the command wrote");
    state.counters["children"] = static_cast<double>(state.range(0));
    state.counters["samples"] = static_cast<double>(state.range(1));
    state.counters["server_peak_MiB"] = worstPeak;
    state.counters["resident_before_MiB"] = before;
    state.counters["seconds"] = seconds;
    state.counters["sent_MiB"] = sentMiB;
}
// Both for each store in turn, so that each store is filled once.
const bool registered = [] {
    for (auto [children, samples] : {std::pair{1000, 300}, {10000, 300}, {10, 200000}}) {
        benchmark::RegisterBenchmark("StudyExportMemory", StudyExportMemory)
            ->Args({children, samples})
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("StudyExportOverHttp", StudyExportOverHttp)
            ->Args({children, samples})
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();

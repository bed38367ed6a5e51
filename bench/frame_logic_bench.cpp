// The logic of one frame in a whole headless run of the default level asset at 60 frames per second, with the
// simulated child: heap allocations per Engine::Step and time per Step. Allocations are counted over all
// frames, over the frames in which no object or component was made or destroyed, and over the idle frames:
// those that also deliver no press, present or record no trial and close no motion window.
//
// With --instructions the program runs itself under callgrind, counting only inside Engine::Step, and prints
// the instructions per Step; a second run counts the simulated child's turn before each frame the same way.
// With --where it prints where the frames that made and destroyed nothing allocated: each distinct call
// stack, with how many allocations and frames it made (idle ones apart); with FISHTAP_WHERE_ALL set it keeps
// the library's frames of each stack too, not only the program's. Either, given
// --error-prone after it, measures the run of an error-prone child (many sharks and stray touches tapped, so
// the training levels go back to their short tutorials) that two phone calls interrupt; the benchmark
// measures both runs.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "counted_frames.h"
#include "default_asset_run.h"
#include "game/table/CSVBuilder.h"

using namespace fishtap;

// --- counting every allocation made on the main thread while it counts
namespace {

// With --where: the call stacks of the current frame's allocations, kept in fixed room (the first ones, when
// a frame makes more).
constexpr int kDepth = 28, kStacksKept = 256;
struct Stack {
    void* at[kDepth];
    int depth;
    std::size_t size;
};
bool gRecording = false;
Stack gStacks[kStacksKept];
int gStacksTaken = 0;

void Record(std::size_t size) {
    if (!gRecording || gStacksTaken >= kStacksKept) return;
    counting::on = false;  // backtrace may allocate on its first call
    Stack& s = gStacks[gStacksTaken++];
    s.depth = backtrace(s.at, kDepth);
    s.size = size;
    counting::on = true;
}
}  // namespace

namespace {

// What a frame did that the game can be asked about: trials presented, rows written, the motion table's
// length.
struct Progress {
    int trials = 0, rows = 0;
    size_t motion = 0;
    bool operator==(const Progress&) const = default;
};
Progress ProgressNow() {
    Progress p;
    if (auto* scheduler = RandomButtonGenerator::Existing()) p.trials = scheduler->TrialsPresented();
    if (auto* table = CSVBuilder::Existing()) {
        p.rows = table->RowsWritten();
        p.motion = table->gyroDataString.size();
    }
    return p;
}

struct RunFigures {
    long long frames = 0;
    long long quietFrames = 0;  // frames that made and destroyed nothing
    long long allocations = 0;
    long long quietAllocations = 0;
    long long quietFramesAllocating = 0;
    long long mostInAQuietFrame = 0;
    long long idleFrames = 0;
    long long idleAllocations = 0;
    long long idleFramesAllocating = 0;
    double stepSeconds = 0;
    bool ended = false;
};

// Where the quiet frames allocated: per call stack (from the allocating call outwards), the allocations and
// their sizes, the frames, and how many of those were idle.
struct Site {
    long long allocations = 0, frames = 0, idleFrames = 0;
    std::size_t smallest = SIZE_MAX, largest = 0;
    long long lastFrame = -1;
};
using Sites = std::map<std::vector<void*>, Site>;

void NoteStacks(Sites& sites, long long frame, bool idle) {
    for (int i = 0; i < gStacksTaken; ++i) {
        const Stack& s = gStacks[i];
        Site& site = sites[std::vector<void*>(s.at, s.at + s.depth)];
        ++site.allocations;
        site.smallest = std::min(site.smallest, s.size);
        site.largest = std::max(site.largest, s.size);
        if (site.lastFrame != frame) {
            site.lastFrame = frame;
            ++site.frames;
            if (idle) ++site.idleFrames;
        }
    }
}

// The run measured: the usual child's, or with --error-prone that of an error-prone child that two phone
// calls interrupt.
bool gErrorProne = false;

RunFigures MeasureARun(bool census, Sites* sites = nullptr) {
    RunFigures figures;
    counting::hook = Record;
    std::vector<const void*> before, after;
    const long long frames = RunTheDefaultAsset(
        [&](SteppedEngine& engine, bool pressed) {
            const Progress progress = ProgressNow();
            if (census) counting::Census(engine, before);
            const double dt = 1.0 / engine.fps;
            const auto start = std::chrono::steady_clock::now();
            counting::allocations = 0;
            gStacksTaken = 0;
            gRecording = sites != nullptr;
            counting::on = true;
            engine.Step(dt, dt);
            counting::on = false;
            gRecording = false;
            figures.stepSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            figures.allocations += counting::allocations;
            if (!census) return;
            counting::Census(engine, after);
            if (before != after) return;
            ++figures.quietFrames;
            figures.quietAllocations += counting::allocations;
            if (counting::allocations > 0) ++figures.quietFramesAllocating;
            figures.mostInAQuietFrame = std::max(figures.mostInAQuietFrame, counting::allocations);
            const bool idle = !pressed && ProgressNow() == progress;
            if (sites) NoteStacks(*sites, engine.frameCount(), idle);
            if (!idle) return;
            ++figures.idleFrames;
            figures.idleAllocations += counting::allocations;
            if (counting::allocations > 0) ++figures.idleFramesAllocating;
        },
        &figures.ended, gErrorProne ? AnErrorProneRunWithCalls() : GameRun{});
    figures.frames = std::max(frames, 0LL);
    return figures;
}

void BM_FrameLogicOfAHeadlessRun(benchmark::State& state) {
    RunFigures f;
    gErrorProne = state.range(0) != 0;
    for (auto _ : state) f = MeasureARun(true);
    if (!f.ended) {
        state.SkipWithError("the run did not reach its end panel");
        return;
    }
    const double frames = static_cast<double>(f.frames), quiet = static_cast<double>(f.quietFrames);
    state.counters["frames"] = frames;
    state.counters["quiet_frames"] = quiet;
    state.counters["allocs_per_frame"] = static_cast<double>(f.allocations) / frames;
    state.counters["allocs_per_quiet_frame"] =
        quiet > 0 ? static_cast<double>(f.quietAllocations) / quiet : 0;
    state.counters["quiet_frames_allocating"] = static_cast<double>(f.quietFramesAllocating);
    state.counters["most_allocs_in_a_quiet_frame"] = static_cast<double>(f.mostInAQuietFrame);
    state.counters["idle_frames"] = static_cast<double>(f.idleFrames);
    state.counters["allocs_in_idle_frames"] = static_cast<double>(f.idleAllocations);
    state.counters["idle_frames_allocating"] = static_cast<double>(f.idleFramesAllocating);
    state.counters["us_per_step"] = f.stepSeconds / frames * 1e6;
}
BENCHMARK(BM_FrameLogicOfAHeadlessRun)
    ->ArgName("error_prone_with_calls")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Under callgrind (started by --instructions): one run, its frame count written where the parent said.
int CountedRun(const char* framesFile) {
    const RunFigures f = MeasureARun(false);
    std::ofstream(framesFile) << f.frames << "\n";
    return f.ended ? 0 : 1;
}

// The sum of the instructions callgrind counted: its "summary:" line.
long long CallgrindTotal(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    long long total = -1;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            total = std::strtoll(line.c_str() + line.find(':') + 1, nullptr, 10);
    return total;
}

// Instructions callgrind counts inside one function (and what it calls) over a whole counted run, and the
// run's frame count; -1 for the instructions when the run failed.
struct Counted {
    long long instructions = -1, frames = 0;
};
Counted CountInside(const char* function, const std::filesystem::path& dir) {
    const std::string out = (dir / "callgrind.out").string(), framesFile = (dir / "frames").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::ostringstream command;
    command << "valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=" << function << "'"
            << " --callgrind-out-file='" << out << "' '" << self << "' --counted-run '" << framesFile << "'"
            << (gErrorProne ? " --error-prone" : "") << " >/dev/null 2>'" << (dir / "valgrind.log").string()
            << "'";
    const int status = std::system(command.str().c_str());
    Counted c;
    std::ifstream(framesFile) >> c.frames;
    if (status == 0 && c.frames > 0) c.instructions = CallgrindTotal(out);
    return c;
}

// The frame's own logic (Engine::Step) and the simulated child's turn before it
// (SimulatedChild::BeforeFrame), each counted in a run of its own, so one's figure holds none of the other's
// instructions.
int InstructionsPerStep() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("fishtap-callgrind-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Measured {
        const char* function;
        const char* name;
    };
    const Measured measured[] = {{"fishtap::Engine::Step(*", "Engine::Step"},
                                 {"fishtap::SimulatedChild::BeforeFrame(*", "SimulatedChild::BeforeFrame"}};
    std::printf("two headless runs under callgrind (a minute or two each)...\n");
    std::fflush(stdout);
    for (const Measured& m : measured) {
        const Counted c = CountInside(m.function, dir);
        if (c.instructions < 0) {
            std::fprintf(stderr, "the callgrind run for %s failed; its log is in %s\n", m.name, dir.c_str());
            return 1;
        }
        std::printf("frames %lld, instructions in %s %lld, per frame %.0f\n", c.frames, m.name,
                    c.instructions, static_cast<double>(c.instructions) / static_cast<double>(c.frames));
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return 0;
}

// The source lines of return addresses, inlined frames included: one addr2line per object file for all of
// them, which prints each address before its lines.
std::map<void*, std::vector<std::string>> Symbolize(const std::vector<void*>& addresses) {
    std::map<std::string, std::vector<std::pair<void*, std::uintptr_t>>> byFile;
    std::map<void*, std::vector<std::string>> lines;
    for (void* address : addresses) {
        Dl_info info{};
        if (!dladdr(address, &info) || !info.dli_fname) {
            lines[address].push_back("??");
            continue;
        }
        byFile[info.dli_fname].push_back({address, reinterpret_cast<std::uintptr_t>(address) -
                                                       reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1});
    }
    for (auto& [file, offsets] : byFile) {
        const auto list =
            std::filesystem::temp_directory_path() / ("fishtap-where-" + std::to_string(getpid()));
        {
            std::ofstream out(list);
            for (auto& [address, offset] : offsets) out << "0x" << std::hex << offset << "\n";
        }
        const std::string command = "addr2line -a -C -f -i -p -e '" + file + "' < '" + list.string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        size_t at = 0;
        std::vector<std::string>* current = nullptr;
        char buffer[8192];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (line.rfind("0x", 0) == 0) {  // "0x...: function at file:line" begins the next address
                current = at < offsets.size() ? &lines[offsets[at++].first] : nullptr;
                line = line.substr(line.find(": ") + 2);
            }
            if (!current) continue;
            const auto where = line.find(" at ");
            std::string text = where == std::string::npos ? line : line.substr(0, where);
            if (text.size() > 110) text = text.substr(0, 107) + "...";
            if (where != std::string::npos) {
                std::string source = line.substr(where + 4);
                if (auto src = source.find("/src/"); src != std::string::npos)
                    source = source.substr(src + 1);
                else if (auto slash = source.rfind('/'); slash != std::string::npos)
                    source = source.substr(slash + 1);
                text += "  " + source;
            }
            current->push_back(text);
        }
        if (pipe) pclose(pipe);
        std::filesystem::remove(list);
    }
    return lines;
}

int Where() {
    Sites sites;
    const RunFigures f = MeasureARun(true, &sites);
    std::vector<std::pair<std::vector<void*>, Site>> sorted(sites.begin(), sites.end());
    std::sort(sorted.begin(), sorted.end(),
              [](auto& a, auto& b) { return a.second.allocations > b.second.allocations; });
    std::printf(
        "frames that made and destroyed nothing: %lld, %lld of them allocating, %lld allocations; idle "
        "frames: %lld, %lld allocating, %lld allocations\n\n",
        f.quietFrames, f.quietFramesAllocating, f.quietAllocations, f.idleFrames, f.idleFramesAllocating,
        f.idleAllocations);
    std::vector<void*> addresses;
    for (auto& [stack, site] : sorted) addresses.insert(addresses.end(), stack.begin(), stack.end());
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    const auto symbols = Symbolize(addresses);
    // The program's own frames of a stack (library internals left out), from the allocating one to the Step.
    const bool everyFrame = std::getenv("FISHTAP_WHERE_ALL") != nullptr;
    auto ownFrames = [&symbols, everyFrame](const std::vector<void*>& stack) {
        std::vector<std::string> own;
        std::vector<std::string> all;
        for (void* address : stack)
            if (auto it = symbols.find(address); it != symbols.end())
                all.insert(all.end(), it->second.begin(), it->second.end());
        for (std::string& line : all) {
            if (!everyFrame && line.find("  src/") == std::string::npos) continue;
            if (line.rfind(" (inlined by) ", 0) == 0) line = line.substr(14);
            own.push_back(line);
            if (line.find("Engine::Step(") != std::string::npos) break;
        }
        return own;
    };
    // First by the line that allocated, then every distinct stack.
    std::vector<std::vector<std::string>> frames;
    std::map<std::string, Site> byLine;
    for (auto& [stack, site] : sorted) {
        frames.push_back(ownFrames(stack));
        Site& line = byLine[frames.back().empty() ? "??" : frames.back().front()];
        line.allocations += site.allocations;
        line.frames += site.frames;
        line.idleFrames += site.idleFrames;
    }
    std::vector<std::pair<std::string, Site>> lines(byLine.begin(), byLine.end());
    std::sort(lines.begin(), lines.end(),
              [](auto& a, auto& b) { return a.second.allocations > b.second.allocations; });
    std::printf("allocations  frames  idle  where (frames counted per stack)\n");
    for (auto& [line, site] : lines)
        std::printf("%11lld %7lld %5lld  %s\n", site.allocations, site.frames, site.idleFrames, line.c_str());
    for (size_t i = 0; i < sorted.size(); ++i) {
        const Site& site = sorted[i].second;
        std::printf("\n%lld allocations of %zu..%zu bytes in %lld frames (%lld idle):\n", site.allocations,
                    site.smallest, site.largest, site.frames, site.idleFrames);
        for (const std::string& line : frames[i]) std::printf("    %s\n", line.c_str());
    }
    return f.ended ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[argc - 1], "--error-prone") == 0) {
        gErrorProne = true;
        --argc;
    }
    if (argc == 2 && std::strcmp(argv[1], "--where") == 0) return Where();
    if (argc == 3 && std::strcmp(argv[1], "--counted-run") == 0) return CountedRun(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--instructions") == 0) return InstructionsPerStep();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

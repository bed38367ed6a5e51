// Frame pacing and input latency of the desktop window in a real run: the game on SDL's offscreen driver at
// its own pace (vsync where the driver has it, else the loop's 60 frames a second), the simulated child
// pressing through window events. Reported: the median, 99th percentile and worst frame time, and the delay
// from a pointer event's own time to the poll that reads it (the frame that delivers it starts right after).
// Besides the child's presses (which it makes just before a frame), a second thread touches the screen at
// random moments, as a person does, so the latency covers events that arrive anywhere within a frame.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Play.h"

namespace {

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_PlayFramePacing(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto dir = std::filesystem::temp_directory_path() / ("fishtap-pacing-" + std::to_string(getpid()));
    std::vector<double> frames;
    std::vector<double> delays;
    int trialFrames = 0, trialFramesOver25 = 0;
    double trialWorst = 0;
    for (auto _ : state) {
        fishtap::PlayOptions options;
        options.simulatedChild = true;
        options.assetDir = FISHTAP_SOURCE_DIR "/assets";
        options.run.levelsPath = FISHTAP_SOURCE_DIR "/assets/levels.json";
        options.run.settingsPath = FISHTAP_SOURCE_DIR "/config/deployment.json";
        options.run.dataDir = dir.string();
        options.run.upload = false;
        // Past the story and the tutorials (about 70 s of the game), well into the trials, where the child
        // presses most; the frame log says which frames were the trials'.
        options.run.maxSeconds = static_cast<double>(state.range(0));
        options.frameLog = (dir / "frames.log").string();
        options.frameTimes = &frames;
        options.inputDelays = &delays;
        std::atomic<bool> running{true};
        std::thread finger([&running] {
            std::mt19937 rng(7);
            std::uniform_int_distribution<int> pause(20, 90);
            while (running) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
                // A touch of the screen's lower-left corner region, down and up.
                for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
                    SDL_Event e{};
                    e.tfinger.type = type;
                    e.tfinger.touchId = 1;
                    e.tfinger.fingerId = 1;
                    e.tfinger.x = 0.05f;
                    e.tfinger.y = 0.6f;
                    if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_PushEvent(&e);
                }
            }
        });
        fishtap::RunPlay(options);
        running = false;
        finger.join();
        std::ifstream log(options.frameLog);
        std::string line;
        std::getline(log, line);  // the header
        while (std::getline(log, line)) {
            double wall = 0, cpu = 0, length = 0;
            int drawn = 0;
            std::string phase;
            if (!(std::istringstream(line) >> wall >> cpu >> length >> drawn >> phase) || phase != "trials")
                continue;
            ++trialFrames;
            if (length > 25) ++trialFramesOver25;
            trialWorst = std::max(trialWorst, length);
        }
    }
    std::filesystem::remove_all(dir);
    std::vector<double> inputMs;
    for (double d : delays) inputMs.push_back(d * 1000);
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["frame_median_ms"] = Percentile(frames, 0.5) * 1000;
    state.counters["frame_p99_ms"] = Percentile(frames, 0.99) * 1000;
    state.counters["frame_worst_ms"] = Percentile(frames, 1.0) * 1000;
    // Where the worst frame fell, in seconds since the first frame.
    auto worst = std::max_element(frames.begin(), frames.end());
    double before = 0;
    for (auto it = frames.begin(); it != worst && it != frames.end(); ++it) before += *it;
    state.counters["frame_worst_at_s"] = before;
    state.counters["trial_frames"] = trialFrames;
    state.counters["trial_frames_over_25ms"] = trialFramesOver25;
    state.counters["trial_frame_worst_ms"] = trialWorst;
    state.counters["input_events"] = static_cast<double>(inputMs.size());
    state.counters["input_median_ms"] = Percentile(inputMs, 0.5);
    state.counters["input_worst_ms"] = Percentile(inputMs, 1.0);
}
BENCHMARK(BM_PlayFramePacing)->Arg(120)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// The native side of the page's frame-logic budget (bench/web_budgets): the run the page makes on a fixed
// step, here on the headless backend, with the time of every engine step measured as the page measures its
// own (one RunFrames(1, fps) per frame, the wall time around it). Prints one line:
//
//   logic MEAN_US MEDIAN_US FRAMES
//
//   web_step_native --levels FILE --child FILE --seed N --fps N --settings FILE
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Simulation.h"
#include "platform/headless/SteppedEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

class TimedDriver : public fishtap::RunDriver {
  public:
    explicit TimedDriver(double fps) : fps_(fps) { times_.reserve(1 << 16); }
    void Frame(fishtap::SteppedEngine& engine) override {
        const auto start = Clock::now();
        engine.RunFrames(1, fps_);
        times_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::vector<double>& times() { return times_; }

  private:
    double fps_;
    std::vector<double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    fishtap::SimulationOptions options;
    options.upload = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--levels")
            options.levelsPath = value;
        else if (name == "--child")
            options.childPath = value;
        else if (name == "--seed")
            options.seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (name == "--fps")
            options.fps = std::atof(value.c_str());
        else if (name == "--settings")
            options.settingsPath = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("fishtap-web-step-" + std::to_string(::getpid()));
    options.dataDir = scratch.string();
    TimedDriver driver(options.fps);
    options.driver = &driver;
    int code = 0;
    {
        fishtap::Simulation run(options);
        code = run.Start();
        if (code == 0) {
            while (run.Step()) {
            }
            code = run.Finish();
        }
    }
    std::filesystem::remove_all(scratch);
    std::vector<double>& t = driver.times();
    if (code != 0 || t.empty()) {
        std::fprintf(stderr, "the run ended with exit %d after %zu frames\n", code, t.size());
        return 1;
    }
    double sum = 0;
    for (double x : t) sum += x;
    std::nth_element(t.begin(), t.begin() + static_cast<long>(t.size() / 2), t.end());
    std::fflush(stdout);
    std::printf("\nlogic %.2f %.2f %zu\n", sum / static_cast<double>(t.size()), t[t.size() / 2], t.size());
    return 0;
}

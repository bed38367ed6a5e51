#pragma once
// The headless main job: build the game scene, let a simulated child play a whole run on the headless clock,
// save (and, with a data server, upload) the results, and print a summary.
#include <cstdint>
#include <string>
#include <vector>

namespace fishtap {

struct SimulationOptions {
    std::string levelsPath;  // empty: the default asset (see app/AssetLocator.h)
    std::string dataDir = "var/data";
    double fps = 60.0;
    uint64_t seed = 1;
    std::string childPath;           // empty: the built-in model
    std::string baseUrl;             // empty: the deployment settings' data server
    bool upload = true;              // false: no registration, no upload; both tables are still saved
    std::vector<std::string> calls;  // "AT:DURATION", seconds of real time since start-up
    std::string settingsPath = "config/deployment.json";
    bool progress = false;           // level and trial on standard error while running
    double maxSeconds = 4 * 3600.0;  // simulated time after which the run counts as stuck
};

// Returns the process exit code: 0 when the run ended (and the export finished), 1 when it could not end
// within maxSeconds, 2 for bad input, 3 when the trial table's rows do not match the trials presented and
// expected.
int RunSimulation(const SimulationOptions& options);

}  // namespace fishtap

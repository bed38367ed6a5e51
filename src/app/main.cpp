// fishtap: the attention test. `fishtap simulate` plays a whole run headless with a simulated child.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "app/Report.h"
#include "app/Simulation.h"

int main(int argc, char** argv) {
    CLI::App app{"fishtap: an attention test for children, in the form of an underwater game"};
    app.require_subcommand(1);
    fishtap::SimulationOptions sim;
    auto* simulate = app.add_subcommand("simulate", "play a whole run headless, with a simulated child");
    simulate->add_option("--levels", sim.levelsPath,
                         "level asset (JSON); default: assets/levels.json beside the program, in its data "
                         "directory or in the source tree it was built from");
    simulate->add_option("--data-dir", sim.dataDir, "persistent data directory for the result files")
        ->capture_default_str();
    simulate->add_option("--fps", sim.fps, "frames per second of the simulated clock")
        ->check(CLI::Range(1.0, 1000.0))
        ->capture_default_str();
    simulate->add_option("--seed", sim.seed, "seed of the simulated child")->capture_default_str();
    simulate->add_option("--child", sim.childPath, "the simulated child's model (JSON)");
    simulate->add_option("--base-url", sim.baseUrl, "data server to register with and upload to");
    bool noUpload = false;
    simulate->add_flag("--no-upload", noUpload, "no registration and no upload; both tables are still saved")
        ->excludes("--base-url");
    simulate->add_option("--call", sim.calls,
                         "a phone call AT:DURATION, seconds since start-up (repeatable)");
    simulate->add_option("--settings", sim.settingsPath, "deployment settings file")->capture_default_str();
    fishtap::ReportOptions report;
    auto* reportCommand =
        app.add_subcommand("report", "the scores of a run from its trial table (and motion table)");
    reportCommand->add_option("FILE", report.trialPath, "trial table (export.txt)")->required();
    reportCommand->add_option("MOTION_FILE", report.motionPath, "motion table (gyro.txt)");
    reportCommand->add_flag("--json", report.json, "JSON instead of a table");
    reportCommand->add_option("--levels", report.levelsPath, "level asset: which levels are training levels");
    reportCommand->add_flag("--include-training", report.includeTraining, "count training levels in the run");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    if (*reportCommand) {
        return fishtap::RunReport(report);
    }
    sim.progress = isatty(STDERR_FILENO) == 1;
    sim.upload = !noUpload;
    return fishtap::RunSimulation(sim);
}

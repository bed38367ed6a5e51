// fishtap: the attention test. `fishtap play` opens the game in a window; `fishtap simulate` plays a whole
// run headless with a simulated child. Built twice: as fishtap, without the desktop's libraries, which hands
// `play` to fishtap-play, and as fishtap-play (FISHTAP_WINDOW), which opens the window itself.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/AssetLocator.h"
#include "app/OutboxCommand.h"
#include "app/Play.h"
#include "app/PlayLauncher.h"
#include "app/Report.h"
#include "app/RunsCommand.h"
#include "app/Simulation.h"

namespace {

// Seconds above zero, said in words (the range check would print the largest double).
const CLI::Validator kPositiveSeconds(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !(value > 0) || !std::isfinite(value))
            return text + ": expected a number of seconds above 0";
        return "";
    },
    "SECONDS");

// A seed in full: a sign or a number past the type's end would otherwise be wrapped or clamped unseen.
const CLI::Validator kSeed(
    [](std::string& text) -> std::string {
        uint64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return text + ": expected a whole number from 0 to 18446744073709551615";
        return "";
    },
    "");

// The options both commands share. `noUpload` is set by --no-upload.
void AddRunOptions(CLI::App& command, fishtap::SimulationOptions& run, bool& noUpload) {
    command.add_option("--levels", run.levelsPath,
                       "level asset (JSON); default: assets/levels.json beside the program, in its data "
                       "directory or in the source tree it was built from");
    command.add_option("--data-dir", run.dataDir, "persistent data directory for the result files")
        ->capture_default_str();
    command.add_option("--seed", run.seed, "seed of the simulated child")
        ->check(kSeed)
        ->capture_default_str();
    command.add_option("--base-url", run.baseUrl, "data server to register with and upload to");
    command.add_flag("--no-upload", noUpload, "no registration and no upload; both tables are still saved")
        ->excludes("--base-url");
    command.add_option("--call", run.calls,
                       "a phone call AT:DURATION, seconds after the game scene starts (repeatable)");
    // Only the default file may be missing: a file named here that is not there is a mistake, not the
    // defaults.
    run.settingsPath = fishtap::DefaultSettingsFile();
    command.add_option("--settings", run.settingsPath, "deployment settings file")
        ->check(CLI::ExistingFile)
        ->capture_default_str();
    command.add_flag("--go-on-without-server", run.goOnWithoutServer,
                     "the simulated examiner goes on without the server once a registration try failed");
    command.add_option("--answers", run.answersPath,
                       "the simulated examiner's sign-up answers (JSON); default: a built-in set");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"fishtap: an attention test for children, in the form of an underwater game"};
    app.require_subcommand(1);

    fishtap::SimulationOptions sim;
    bool noUpload = false;
    auto* simulate = app.add_subcommand("simulate", "play a whole run headless, with a simulated child");
    AddRunOptions(*simulate, sim, noUpload);
    simulate->add_option("--fps", sim.fps, "frames per second of the simulated clock")
        ->check(CLI::Range(1.0, 1000.0))
        ->capture_default_str();
    simulate->add_option("--child", sim.childPath, "the simulated child's model (JSON)");
    simulate
        ->add_option("--max-time", sim.maxSeconds,
                     "simulated seconds of the game after which a run that did not end stops")
        ->check(kPositiveSeconds)
        ->capture_default_str();

    fishtap::PlayOptions play;
    bool playNoUpload = false;
    auto* playCommand =
        app.add_subcommand("play", "play the test in a window, with the mouse or a touch screen");
    AddRunOptions(*playCommand, play.run, playNoUpload);
    playCommand->add_option("--child", play.run.childPath,
                            "let a simulated child (model as JSON) play, through the window's events");
    playCommand
        ->add_option("--fixed-fps", play.fixedFps, "a fixed step of 1/N s a frame, as fast as possible")
        ->check(CLI::Range(1.0, 1000.0));
    auto* playMaxTime =
        playCommand
            ->add_option("--max-time", play.run.maxSeconds,
                         "seconds of the game after which a run that did not end stops (without --child: "
                         "only when given)")
            ->check(CLI::PositiveNumber);
    playCommand->add_flag("--fullscreen", play.fullscreen, "fill the screen");
    playCommand->add_flag("--debug-log", play.run.debugLog,
                          "show the newest lines of the debug log along the bottom of the screen");
    std::string windowSize;
    playCommand->add_option("--window", windowSize, "window size WxH in pixels (default 540x960)");
    playCommand->add_option(
        "--screenshot-at", play.screenshots,
        "write the frame at SECONDS of real time since start-up to FILE (PNG; repeatable)");
    playCommand->add_option(
        "--record-audio", play.recordAudio,
        "write what the run sounds like to FILE (WAV) on the run's clock, instead of playing it");
    playCommand->add_option("--frame-log", play.frameLog,
                            "write one line per frame to FILE at the end: its start, processor time, length, "
                            "whether it was drawn, and the phase (for the desktop benchmark)");
    playCommand->add_option("--assets", play.assetDir,
                            "folder of the pictures and sounds; default: the one the default level asset is "
                            "found in (beside the program, in its data directory or in its source tree)");

    fishtap::ReportOptions report;
    auto* reportCommand =
        app.add_subcommand("report", "the scores of a run from its trial table (and motion table)");
    reportCommand->add_option("FILE", report.trialPath, "trial table (export.txt)")->required();
    reportCommand->add_option("MOTION_FILE", report.motionPath, "motion table (gyro.txt)");
    reportCommand->add_flag("--json", report.json, "JSON instead of a table");
    reportCommand->add_option("--levels", report.levelsPath, "level asset: which levels are training levels");
    reportCommand->add_flag("--include-training", report.includeTraining, "count training levels in the run");
    reportCommand->add_option("--timing", report.timingPath,
                              "timing audit (timing.csv; default: the one beside FILE, when there)");
    fishtap::OutboxOptions outbox;
    auto* outboxCommand =
        app.add_subcommand("outbox", "list (and send) the results that wait to be delivered");
    outboxCommand->add_flag("--send", outbox.send, "send what waits, through the uploader");
    outboxCommand->add_option("--data-dir", outbox.dataDir, "persistent data directory")
        ->capture_default_str();
    outboxCommand->add_option("--base-url", outbox.baseUrl, "data server to send to");
    outbox.settingsPath = fishtap::DefaultSettingsFile();
    outboxCommand->add_option("--settings", outbox.settingsPath, "deployment settings file")
        ->check(CLI::ExistingFile)
        ->capture_default_str();
    fishtap::RunsOptions runs;
    auto* runsCommand = app.add_subcommand("runs", "list the runs kept on this device, each with its files");
    runsCommand->add_option("--data-dir", runs.dataDir, "persistent data directory")->capture_default_str();
    try {
        app.parse(argc, argv);
        if (!windowSize.empty()) {
            int w = 0, h = 0;
            char x = 0, rest = 0;
            if (std::sscanf(windowSize.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w < 64 ||
                h < 64 || w > 16384 || h > 16384)
                throw CLI::ValidationError("--window", windowSize + ": expected WxH, for example 1280x720");
            play.width = w;
            play.height = h;
        }
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    if (*outboxCommand) return fishtap::RunOutbox(outbox);
    if (*runsCommand) return fishtap::RunRuns(runs);
    if (*reportCommand) {
        return fishtap::RunReport(report);
    }
    if (playCommand->parsed()) {
        play.simulatedChild = !play.run.childPath.empty();
        play.maxTimeGiven = playMaxTime->count() > 0;
        play.run.progress = play.simulatedChild && isatty(STDERR_FILENO) == 1;
        play.run.upload = !playNoUpload;
#ifdef FISHTAP_WINDOW
        return fishtap::RunPlay(play);
#else
        return fishtap::LaunchPlay(argc, argv);
#endif
    }
    sim.progress = isatty(STDERR_FILENO) == 1;
    sim.upload = !noUpload;
    return fishtap::RunSimulation(sim);
}

#include "app/Report.h"

#include <functional>
#include <iostream>
#include <optional>

#include "app/AssetLocator.h"
#include "app/LevelAsset.h"
#include "platform/services/Files.h"
#include "results/Report.h"
#include "results/Scores.h"
#include "results/TimingError.h"

namespace fishtap {

std::set<std::string> TrainingLevels(const LevelsData& levels) {
    std::set<std::string> names;
    for (const Level& level : levels.levels)
        if (level.isTraining) names.insert(level.levelDescription);
    return names;
}

std::string RunReportText(const std::string& trialTable, const std::string& motionTable,
                          const std::set<std::string>& trainingLevels) {
    results::ScoreOptions options;
    options.trainingLevels = trainingLevels;
    try {
        const auto trials = results::ParseTrialTable(trialTable);
        // The motion table is read as it is scored, never as rows held all at once.
        const results::MotionRows motion = [&](const std::function<void(const results::MotionRow&)>& row) {
            results::MotionTableReader reader(row, false);
            reader.Put(motionTable);
            reader.Finish();
        };
        return results::ReportText(results::ScoreRun(trials, motion, options));
    } catch (const results::TableError& e) {
        return std::string("the scores could not be computed: ") + e.what() + "\n";
    }
}

int RunReport(const ReportOptions& o) {
    results::ScoreOptions options;
    options.includeTraining = o.includeTraining;
    std::string levelsPath = o.levelsPath;
    if (levelsPath.empty()) {
        AssetLookup lookup = FindAsset("levels.json", DefaultAssetDirectories());
        if (lookup.path)
            levelsPath = *lookup.path;
        else
            std::cerr << "fishtap report: " << lookup.Problem("level asset")
                      << "; no level counts as training (--levels FILE names one)\n";
    }
    if (!levelsPath.empty()) {
        LevelAssetResult asset = LoadLevelAsset(levelsPath);
        if (!asset.ok()) {
            for (const auto& e : asset.errors) std::cerr << "error: " << e << "\n";
            std::cerr << "fishtap report: the level asset " << levelsPath << " is broken\n";
            return 2;
        }
        options.trainingLevels = TrainingLevels(*asset.levels);
    }

    // Each table is read from its file in blocks. Nothing at all is a table saved before its first row, or
    // what a failed write leaves: either way there is nothing to score. An autosave that a crash cut inside
    // its last row still holds the run up to that row.
    struct Empty {};
    auto read = [](const std::string& path, auto& reader, bool& noted) {
        size_t bytes = 0;
        ReadTextInPieces(path, [&](std::string_view piece) {
            bytes += piece.size();
            reader.Put(piece);
        });
        reader.Finish();
        if (bytes == 0) throw Empty{};
        if (reader.cutLine() && !noted)
            std::cerr << "fishtap report: " << path << ": line " << reader.cutLine()
                      << " is a row cut short (the file ends inside it), so it is left out\n";
        noted = true;
    };
    auto failed = [](const std::string& path, const char* what, auto&& work) {
        try {
            work();
            return false;
        } catch (const Empty&) {
            std::cerr << "fishtap report: " << path << ": the " << what
                      << " is empty (not even its header), so there is nothing to score\n";
        } catch (const results::TableError& e) {
            std::cerr << "fishtap report: " << path << ": " << e.what() << "\n";
        } catch (const std::exception& e) {
            std::cerr << "fishtap report: the " << what << ": " << e.what() << "\n";
        }
        return true;
    };
    std::vector<results::TrialRow> trials;
    bool trialNoted = false, motionNoted = false;
    if (failed(o.trialPath, "trial table", [&] {
            results::TrialTableReader reader([&](const results::TrialRow& row) { trials.push_back(row); });
            read(o.trialPath, reader, trialNoted);
        }))
        return 2;
    // The motion table, the larger by far, is read as it is scored: twice, a block at a time.
    const results::MotionRows motion = [&](const std::function<void(const results::MotionRow&)>& row) {
        results::MotionTableReader reader(row);
        read(o.motionPath, reader, motionNoted);
    };
    results::RunScores run;
    if (failed(o.motionPath, "motion table",
               [&] { run = results::ScoreRun(trials, o.motionPath.empty() ? nullptr : motion, options); }))
        return 2;
    // The audit named, or the one the device wrote beside the trial table. One that was named must read; one
    // found beside the table that does not only leaves its figures out.
    std::string timingPath = o.timingPath;
    if (timingPath.empty()) {
        const size_t slash = o.trialPath.rfind('/');
        const std::string beside =
            (slash == std::string::npos ? "" : o.trialPath.substr(0, slash + 1)) + "timing.csv";
        if (FileExists(beside)) timingPath = beside;
    }
    std::optional<results::TimingFigures> timing;
    if (!timingPath.empty()) {
        try {
            timing = results::MeasureRtError(results::CompactTrials(trials),
                                             results::ParseTimingAudit(ReadAllBytes(timingPath)), options);
        } catch (const std::exception& e) {
            std::cerr << "fishtap report: " << timingPath << ": " << e.what() << "\n";
            if (!o.timingPath.empty()) return 2;
        }
    }
    if (o.json) {
        nlohmann::ordered_json report = results::ReportJson(run);
        if (timing) report["timing"] = results::TimingJson(*timing);
        std::cout << report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    } else {
        std::cout << results::ReportText(run);
        if (timing) std::cout << "\n" << results::TimingText(*timing);
    }
    return 0;
}

}  // namespace fishtap

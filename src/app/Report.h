#pragma once
// `fishtap report`: the scores of a run from its trial table (and motion table), as a table for the examiner
// or as JSON. The level asset says which levels are training levels, since the table itself does not. With
// the run's timing audit, the hit RT figures follow with their measured error (results/TimingError.h).
#include <set>
#include <string>

#include "core/LevelsData.h"

namespace fishtap {

struct ReportOptions {
    std::string trialPath;
    std::string motionPath;  // empty: no activity figures
    bool json = false;
    std::string
        levelsPath;  // empty: the default asset (see app/AssetLocator.h); none found is only a warning
    bool includeTraining = false;
    // The timing audit whose figures follow the scores; empty: "timing.csv" beside the trial table, when it
    // is there.
    std::string timingPath;
};

// The descriptions of the asset's training levels.
std::set<std::string> TrainingLevels(const LevelsData& levels);

// The readable table of a run from the tables' texts; a table that cannot be read gives its error instead.
std::string RunReportText(const std::string& trialTable, const std::string& motionTable,
                          const std::set<std::string>& trainingLevels);

// Returns the exit code: 0 with the report on standard output, 2 for an unreadable or damaged file.
int RunReport(const ReportOptions& options);

}  // namespace fishtap

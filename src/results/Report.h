#pragma once
// The scores of a run written out: as JSON (for programs and the results site) and as a plain-text table for
// the examiner at the device. Both say whether the run can be scored at all (results/Validity.h: "validity"
// in the JSON, a line of the text).
//
// JSON: {"run": GROUP + {"trainingIncluded", "validity", "activity"}, "levels": [{"description", "training"}
// + GROUP +
// {"activity"}, ...]}, where GROUP holds the figures of Scores for all trials, with "visual" and "auditory"
// objects holding the same figures for those trials alone. Times are in seconds; a figure that cannot be
// had (a mean without hits, d' without shark trials) is null. "activity" is null without a motion table; the
// run's carries "perSecond", one entry per motion window.
#include <nlohmann/json.hpp>
#include <string>

#include "results/Scores.h"

namespace fishtap::results {

nlohmann::ordered_json ReportJson(const RunScores& run);

// One line per level, with its visual and auditory lines under it, then the run; below the table the run's
// RT spread, blocks and activity.
std::string ReportText(const RunScores& run);

}  // namespace fishtap::results

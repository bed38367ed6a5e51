#pragma once
// How far the trial table's reaction times are from the presses' own times, from the run's timing audit
// ("timing.csv", written by the device beside the trial table: one row per trial in the table's order, a
// standard CSV file with a header row). The table's reaction time counts whole frames; the event-timed one is
// the press's own time stamp less the stimulus's onset. Over the hits whose times enter the RT figures (as
// Scores counts them: hits of at least the perseveration time, interrupted trials and, unless included,
// training levels left out), both means are given, and the measured error, the table's time less the
// event-timed one: its mean and its SD.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/Scores.h"
#include "results/Tables.h"

namespace fishtap::results {

inline constexpr const char* kTimingHeaderLine =
    "trial,level,type,mode,onset_frame,onset_s,refresh_s,audio_onset_s,press_event_s,press_frame,rt_table_s,"
    "rt_event_s,late_frames";

// What the figures take of an audit row.
struct TimingRow {
    int line = 0;
    int32_t trial = 0;
    std::string level;
    double rtTable = 0;
    std::optional<double> rtEvent;  // empty without a press, or without the onset it is measured from
};

// Reads the audit; a file that is not one (another header, a row of another length, a number that does not
// read) is refused with TableError, its line and column. A last line without its line feed is read.
std::vector<TimingRow> ParseTimingAudit(std::string_view text);

struct RtError {
    int hits = 0;                                // hits in the RT figures that the audit timed
    std::optional<double> tableMean, eventMean;  // seconds
    std::optional<double> errorMean, errorSd;    // rt_table − rt_event; SD with n − 1
};

struct TimingFigures {
    RtError all, visual, auditory;
    // Why the audit does not belong to the table (another number of rows, or a row of another trial); the
    // figures are empty then.
    std::optional<std::string> mismatch;
};

TimingFigures MeasureRtError(const CompactTrials& trials, const std::vector<TimingRow>& audit,
                             const ScoreOptions& options);

// As JSON: {"hits", "tableRtMean", "eventRtMean", "errorMean", "errorSd", "visual": {...}, "auditory":
// {...}} in seconds (null where there is no figure), or {"mismatch": why}.
nlohmann::ordered_json TimingJson(const TimingFigures& figures);
// The lines the examiner's report gives below the scores: the run's, and its visual and auditory trials' when
// it has both; milliseconds.
std::string TimingText(const TimingFigures& figures);

}  // namespace fishtap::results

#pragma once
// The scores of a run, computed from its trial table (and, for activity, its motion table), per level and for
// the whole run, each for all trials and for the visual and the auditory trials apart.
//
// What the figures mean:
// - A fish trial is a target (a tap is a hit, no tap an omission), a shark trial a foil (a tap is a
//   commission, no tap a correct rejection). Interrupted trials (a phone call) are counted and left out of
//   every other figure. A row without a response label counts as a trial and nowhere else. A perseveration
//   still counts as the trial's tap (a hit or a commission).
// - Hit reaction times leave out perseverations: taps faster than perseverationSeconds (100 ms) cannot be a
//   response to this stimulus. Anticipations are taps from there up to anticipationSeconds (200 ms); they
//   are counted and stay in.
// - SD is the sample standard deviation (n - 1); the standard error is SD / sqrt(n).
// - Blocks are runs of blockSize consecutive trials in play order, interrupted ones skipped (a trailing
//   part block is left out).
//   Variability is the SD of the blocks' hit RT standard errors (blocks with two hits or more); the block
//   change is the least-squares slope of the blocks' mean hit RT against the block number, in seconds per
//   block.
// - d' = z(H) - z(F) and beta = exp((z(F)^2 - z(H)^2) / 2), with H the hit rate over fish trials and F the
//   commission rate over shark trials. When either rate is 0 or 1, both take the log-linear correction,
//   (count + 0.5) / (trials + 1). Without fish or without shark trials there is neither.
// - The run leaves training levels out unless includeTraining is set; a level is a training level when its
//   description is in trainingLevels (the device's table does not say).
// - Activity is the magnitude of the acceleration without gravity (GSD_X, GSD_Y, GSD_Z) in g: its mean, and
//   the number of bursts, runs of consecutive samples above burstThreshold. The motion table holds windows
//   of about a second, numbered by Second, and no trial numbers; a window in which a trial record was made
//   holds more than the device's samplesPerWindow samples, since each record restarts the budget. Trials are
//   matched to these marked windows in order (spread evenly when there are fewer marks than trials), and a
//   level's activity covers the windows from its first trial's to its last trial's.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "results/Tables.h"

namespace fishtap::results {

struct ScoreOptions {
    int blockSize = 20;
    double perseverationSeconds = 0.1;
    double anticipationSeconds = 0.2;
    bool includeTraining = false;
    std::set<std::string> trainingLevels;
    int samplesPerWindow = 25;
    double burstThreshold = 0.2;  // g
};

// One group of trials.
struct Scores {
    int trials = 0;
    int interrupted = 0;
    int hits = 0, omissions = 0, commissions = 0, correctRejections = 0;
    int fishTrials = 0, sharkTrials = 0;
    std::optional<double> omissionPercent, commissionPercent;
    int hitRtCount = 0;  // hits whose time enters the RT figures
    std::optional<double> hitRtMean, hitRtSd, hitRtSe;
    int blocks = 0;
    std::optional<double> variability, hitRtBlockChange;
    std::optional<double> dPrime, beta;
    int perseverations = 0, anticipations = 0;
};

struct GroupScores {
    Scores all, visual, auditory;
};

struct Activity {
    int windows = 0, samples = 0;
    std::optional<double> meanMagnitude;
    int bursts = 0;
};

struct SecondActivity {
    int second = 0;
    int samples = 0;
    double meanMagnitude = 0;
    int bursts = 0;  // bursts that begin in this window
    bool marked = false;
};

struct LevelScores {
    std::string description;
    bool training = false;
    int firstRow = 0, rowCount = 0;  // index of its first trial in the table, number of its trials
    GroupScores scores;
    std::optional<Activity> activity;  // with a motion table that has marked windows
};

struct RunScores {
    bool trainingIncluded = false;
    GroupScores scores;
    std::vector<LevelScores> levels;
    std::optional<Activity> activity;  // with a motion table
    std::vector<SecondActivity> seconds;
};

// What the scores and the reaction-time plot take of a trial row: its figures and labels without the text it
// was read from, 24 bytes where a TrialRow holds its seventeen fields as written (some 660 bytes), so that a
// long table is scored holding the trials' figures and not their text.
struct CompactTrial {
    double reactionTime = 0;
    int32_t trial = 0;
    uint32_t level = 0;  // the description's index in CompactTrials::descriptions
    Modality modality = Modality::None;
    Response response = Response::None;
    bool interrupted = false;

    bool Tapped() const { return response == Response::Hit || response == Response::Commission; }
};

// The trials of a table in play order, each description kept once.
class CompactTrials {
  public:
    CompactTrials() = default;
    explicit CompactTrials(const std::vector<TrialRow>& rows);
    void Add(const TrialRow& row);
    void Reserve(size_t trials) { trials_.reserve(trials); }
    size_t size() const { return trials_.size(); }
    bool empty() const { return trials_.empty(); }
    const CompactTrial& operator[](size_t i) const { return trials_[i]; }
    const std::string& Description(size_t i) const { return *descriptions_[trials_[i].level]; }
    std::vector<CompactTrial>::const_iterator begin() const { return trials_.begin(); }
    std::vector<CompactTrial>::const_iterator end() const { return trials_.end(); }

  private:
    std::vector<CompactTrial> trials_;
    std::map<std::string, uint32_t, std::less<>> index_;
    std::vector<const std::string*> descriptions_;  // the keys of index_, by their number
};

// The levels of a table in play order: a new level begins where the description changes or the trial number
// does not rise. Each pair is (first row, row count).
std::vector<std::pair<int, int>> SplitLevels(const std::vector<TrialRow>& trials);
std::vector<std::pair<int, int>> SplitLevels(const CompactTrials& trials);

Scores ScoreTrials(const std::vector<const TrialRow*>& trials, const ScoreOptions& options);
Scores ScoreTrials(const std::vector<const CompactTrial*>& trials, const ScoreOptions& options);

RunScores ScoreRun(const std::vector<TrialRow>& trials, const std::vector<MotionRow>* motion,
                   const ScoreOptions& options);
// A motion table read as a stream: each call hands every row of the table to `row`, in order (a file read
// again from its start, say). ScoreRun calls it twice, once for the windows and the run, once more for the
// levels' activity, so that only a row of the table is held at a time.
using MotionRows = std::function<void(const std::function<void(const MotionRow&)>& row)>;
RunScores ScoreRun(const std::vector<TrialRow>& trials, const MotionRows& motion,
                   const ScoreOptions& options);
// The same figures, bit for bit, from the trials' compact records.
RunScores ScoreRun(const CompactTrials& trials, const MotionRows& motion, const ScoreOptions& options);

// The standard normal quantile: z with P(Z < z) = p, for 0 < p < 1.
double NormalQuantile(double p);

}  // namespace fishtap::results

#include "results/Scores.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace fishtap::results {
namespace {

double Mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Sample standard deviation; needs two values.
double SampleSd(const std::vector<double>& values) {
    const double mean = Mean(values);
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// Least-squares slope of y against x; needs two distinct x.
double Slope(const std::vector<double>& x, const std::vector<double>& y) {
    const double mx = Mean(x), my = Mean(y);
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxy / sxx;
}

bool CountsForRt(const CompactTrial& row, const ScoreOptions& options) {
    return row.response == Response::Hit && row.reactionTime >= options.perseverationSeconds;
}

double Magnitude(const MotionRow& row) {
    return std::sqrt(row.user[0] * row.user[0] + row.user[1] * row.user[1] + row.user[2] * row.user[2]);
}

struct Window {
    int second = 0;
    size_t first = 0, count = 0;  // rows of the motion table
    double sum = 0;               // of the magnitudes, in row order
    int bursts = 0;               // that begin in this window
};

GroupScores ScoreGroup(const std::vector<const CompactTrial*>& rows, const ScoreOptions& options) {
    std::vector<const CompactTrial*> visual, auditory;
    for (const CompactTrial* row : rows) {
        if (row->modality == Modality::Visual) visual.push_back(row);
        if (row->modality == Modality::Auditory) auditory.push_back(row);
    }
    return {ScoreTrials(rows, options), ScoreTrials(visual, options), ScoreTrials(auditory, options)};
}

// The levels of n trials in play order; continues(i) says whether trial i belongs to trial i - 1's level.
template <typename Continues>
std::vector<std::pair<int, int>> Split(size_t n, Continues continues) {
    std::vector<std::pair<int, int>> levels;
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 || !continues(i)) levels.push_back({static_cast<int>(i), 0});
        ++levels.back().second;
    }
    return levels;
}

CompactTrial Compact(const TrialRow& row, uint32_t level) {
    return {row.reactionTime, row.trial, level, row.modality, row.response, row.interrupted};
}

}  // namespace

CompactTrials::CompactTrials(const std::vector<TrialRow>& rows) {
    trials_.reserve(rows.size());
    for (const TrialRow& row : rows) Add(row);
}

void CompactTrials::Add(const TrialRow& row) {
    // A level's trials follow each other, so the last trial's description is nearly always the one.
    uint32_t level = 0;
    if (!trials_.empty() && *descriptions_[trials_.back().level] == row.description) {
        level = trials_.back().level;
    } else {
        auto [it, fresh] = index_.try_emplace(row.description, static_cast<uint32_t>(descriptions_.size()));
        if (fresh) descriptions_.push_back(&it->first);
        level = it->second;
    }
    trials_.push_back(Compact(row, level));
}

double NormalQuantile(double p) {
    // A rational first guess, then Halley steps on the exact distribution function through erfc.
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                               1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                               6.680131188771972e+01, -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                               -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    const double low = 0.02425;
    double x;
    if (p < low) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p <= 1 - low) {
        const double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        const double q = std::sqrt(-2 * std::log(1 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    for (int i = 0; i < 2; ++i) {
        const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
        const double u = e * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
        x = x - u / (1 + x * u / 2);
    }
    return x;
}

Scores ScoreTrials(const std::vector<const TrialRow*>& trials, const ScoreOptions& options) {
    std::vector<CompactTrial> compact;
    compact.reserve(trials.size());
    for (const TrialRow* row : trials) compact.push_back(Compact(*row, 0));
    std::vector<const CompactTrial*> pointers;
    for (const CompactTrial& row : compact) pointers.push_back(&row);
    return ScoreTrials(pointers, options);
}

Scores ScoreTrials(const std::vector<const CompactTrial*>& trials, const ScoreOptions& options) {
    Scores s;
    std::vector<const CompactTrial*> kept;
    for (const CompactTrial* row : trials) {
        ++s.trials;
        if (row->interrupted) {
            ++s.interrupted;
            continue;
        }
        kept.push_back(row);
        switch (row->response) {
            case Response::Hit:
                ++s.hits;
                break;
            case Response::Omission:
                ++s.omissions;
                break;
            case Response::Commission:
                ++s.commissions;
                break;
            case Response::CorrectRejection:
                ++s.correctRejections;
                break;
            case Response::None:
                break;
        }
        if (row->Tapped() && row->reactionTime < options.perseverationSeconds) ++s.perseverations;
        if (row->Tapped() && row->reactionTime >= options.perseverationSeconds &&
            row->reactionTime < options.anticipationSeconds)
            ++s.anticipations;
    }
    s.fishTrials = s.hits + s.omissions;
    s.sharkTrials = s.commissions + s.correctRejections;
    if (s.fishTrials > 0) s.omissionPercent = 100.0 * s.omissions / s.fishTrials;
    if (s.sharkTrials > 0) s.commissionPercent = 100.0 * s.commissions / s.sharkTrials;

    std::vector<double> rts;
    for (const CompactTrial* row : kept)
        if (CountsForRt(*row, options)) rts.push_back(row->reactionTime);
    s.hitRtCount = static_cast<int>(rts.size());
    if (!rts.empty()) s.hitRtMean = Mean(rts);
    if (rts.size() >= 2) {
        s.hitRtSd = SampleSd(rts);
        s.hitRtSe = *s.hitRtSd / std::sqrt(static_cast<double>(rts.size()));
    }

    const size_t block = static_cast<size_t>(std::max(1, options.blockSize));
    std::vector<double> blockSes, meanX, means;
    for (size_t start = 0; start + block <= kept.size(); start += block) {
        ++s.blocks;
        std::vector<double> blockRts;
        for (size_t i = start; i < start + block; ++i)
            if (CountsForRt(*kept[i], options)) blockRts.push_back(kept[i]->reactionTime);
        if (!blockRts.empty()) {
            meanX.push_back(static_cast<double>(s.blocks));
            means.push_back(Mean(blockRts));
        }
        if (blockRts.size() >= 2)
            blockSes.push_back(SampleSd(blockRts) / std::sqrt(static_cast<double>(blockRts.size())));
    }
    if (blockSes.size() >= 2) s.variability = SampleSd(blockSes);
    if (means.size() >= 2) s.hitRtBlockChange = Slope(meanX, means);

    if (s.fishTrials > 0 && s.sharkTrials > 0) {
        double h = static_cast<double>(s.hits) / s.fishTrials;
        double f = static_cast<double>(s.commissions) / s.sharkTrials;
        if (h == 0 || h == 1 || f == 0 || f == 1) {
            h = (s.hits + 0.5) / (s.fishTrials + 1);
            f = (s.commissions + 0.5) / (s.sharkTrials + 1);
        }
        const double zh = NormalQuantile(h), zf = NormalQuantile(f);
        s.dPrime = zh - zf;
        s.beta = std::exp((zf * zf - zh * zh) / 2);
    }
    return s;
}

std::vector<std::pair<int, int>> SplitLevels(const std::vector<TrialRow>& trials) {
    return Split(trials.size(), [&](size_t i) {
        return trials[i].description == trials[i - 1].description && trials[i].trial > trials[i - 1].trial;
    });
}

std::vector<std::pair<int, int>> SplitLevels(const CompactTrials& trials) {
    return Split(trials.size(), [&](size_t i) {
        return trials[i].level == trials[i - 1].level && trials[i].trial > trials[i - 1].trial;
    });
}

RunScores ScoreRun(const std::vector<TrialRow>& trials, const std::vector<MotionRow>* motion,
                   const ScoreOptions& options) {
    if (!motion) return ScoreRun(trials, MotionRows(), options);
    return ScoreRun(
        trials,
        [motion](const std::function<void(const MotionRow&)>& row) {
            for (const MotionRow& r : *motion) row(r);
        },
        options);
}

RunScores ScoreRun(const std::vector<TrialRow>& trials, const MotionRows& motion,
                   const ScoreOptions& options) {
    return ScoreRun(CompactTrials(trials), motion, options);
}

RunScores ScoreRun(const CompactTrials& trials, const MotionRows& motion, const ScoreOptions& options) {
    RunScores run;
    run.trainingIncluded = options.includeTraining;
    std::vector<const CompactTrial*> runRows;
    for (auto [first, count] : SplitLevels(trials)) {
        LevelScores level;
        level.description = trials.Description(first);
        level.training = options.trainingLevels.count(level.description) > 0;
        level.firstRow = first;
        level.rowCount = count;
        std::vector<const CompactTrial*> rows;
        for (int i = first; i < first + count; ++i) rows.push_back(&trials[i]);
        level.scores = ScoreGroup(rows, options);
        if (!level.training || options.includeTraining)
            runRows.insert(runRows.end(), rows.begin(), rows.end());
        run.levels.push_back(std::move(level));
    }
    run.scores = ScoreGroup(runRows, options);
    if (!motion) return run;

    // The windows and the run's activity, in one pass. A burst that is under way where a range begins (the
    // sample before it was above the threshold too) counts in the range where it began.
    std::vector<Window> windows;
    Activity all;
    double sum = 0;
    bool above = false;
    size_t rows = 0;
    motion([&](const MotionRow& row) {
        const double m = Magnitude(row);
        if (windows.empty() || windows.back().second != row.second) windows.push_back({row.second, rows});
        Window& w = windows.back();
        ++w.count;
        w.sum += m;
        sum += m;
        const bool now = m > options.burstThreshold;
        if (now && !above) {
            ++all.bursts;
            ++w.bursts;
        }
        above = now;
        ++rows;
    });
    all.windows = static_cast<int>(windows.size());
    all.samples = static_cast<int>(rows);
    if (rows > 0) all.meanMagnitude = sum / static_cast<double>(rows);
    run.activity = all;
    std::vector<size_t> marks;
    for (size_t w = 0; w < windows.size(); ++w) {
        const Window& window = windows[w];
        const bool marked = static_cast<int>(window.count) > options.samplesPerWindow;
        if (marked) marks.push_back(w);
        run.seconds.push_back({window.second, static_cast<int>(window.count),
                               window.sum / static_cast<double>(window.count), window.bursts, marked});
    }
    if (marks.empty() || trials.empty()) return run;
    auto windowOf = [&](int trial) {
        return marks[std::min(marks.size() - 1, static_cast<size_t>(trial) * marks.size() / trials.size())];
    };
    // Each level's activity over its windows' rows, in a second pass, summed in row order from its first row.
    struct Range {
        size_t first, end;
        Activity activity;
        double sum = 0;
        bool above = false;
    };
    std::vector<Range> ranges;
    for (const LevelScores& level : run.levels) {
        const size_t from = windowOf(level.firstRow), to = windowOf(level.firstRow + level.rowCount - 1);
        Range r{windows[from].first, windows[to].first + windows[to].count, {}};
        r.activity.windows = static_cast<int>(to - from + 1);
        ranges.push_back(r);
    }
    size_t i = 0;
    bool previousAbove = false;
    motion([&](const MotionRow& row) {
        const double m = Magnitude(row);
        const bool now = m > options.burstThreshold;
        for (Range& r : ranges) {
            if (i < r.first || i >= r.end) continue;
            if (i == r.first) r.above = previousAbove;
            r.sum += m;
            if (now && !r.above) ++r.activity.bursts;
            r.above = now;
        }
        previousAbove = now;
        ++i;
    });
    for (size_t l = 0; l < ranges.size(); ++l) {
        Range& r = ranges[l];
        r.activity.samples = static_cast<int>(r.end - r.first);
        if (r.activity.samples > 0) r.activity.meanMagnitude = r.sum / r.activity.samples;
        run.levels[l].activity = r.activity;
    }
    return run;
}

}  // namespace fishtap::results

// The reaction-time plot of a run far longer than a normal one: a mark a trial up to 2,000 trials, then a
// column of pixels at a time, so that the picture (and the page around it) stays the same size whatever the
// run's length, and the text beside it says how it is drawn.
#include <gtest/gtest.h>

#include <string>

#include "site/ResultsPlots.h"

namespace fishtap {
namespace {

using results::Response;

struct PlotRun {
    results::CompactTrials trials;
    results::RunScores scores;
};

// `n` correct rejections in one level, with `change` given the chance to make some of them something else,
// and a level starting at every `levelEvery`-th trial (0: one level).
template <typename Change>
PlotRun MakeRun(size_t n, Change change, size_t levelEvery = 0) {
    PlotRun run;
    run.trials.Reserve(n);
    for (size_t i = 0; i < n; ++i) {
        results::TrialRow row;
        row.response = Response::CorrectRejection;
        row.trial = static_cast<int32_t>(i + 1);
        row.description = levelEvery ? "Level " + std::to_string(i / levelEvery % 2) : "Visual";
        change(i, row);
        run.trials.Add(row);
        if (i == 0 || (levelEvery && i % levelEvery == 0)) {
            results::LevelScores level;
            level.description = row.description;
            level.firstRow = static_cast<int>(i);
            run.scores.levels.push_back(level);
        }
    }
    return run;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(ReactionTimePlot, AMarkATrialUpTo2000TrialsThenColumnsOfASizeThatDoesNotGrowWithTheRun) {
    auto hits = [](size_t i, results::TrialRow& row) {
        row.response = i % 3 ? Response::Hit : Response::Omission;
        row.reactionTime = 0.3 + static_cast<double>(i % 50) / 100;
    };
    struct Case {
        size_t trials, levelEvery;
        bool columns;
    };
    for (const Case& c : {Case{2000, 0, false}, Case{2001, 0, true}, Case{100'000, 0, true},
                          Case{1'000'000, 0, true}, Case{100'000, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.trials << " trials, a level every " << c.levelEvery);
        const PlotRun run = MakeRun(c.trials, hits, c.levelEvery);
        for (Lang lang : {Lang::En, Lang::Fa}) {
            const Plot plot = ReactionTimePlot(run.trials, run.scores, lang);
            // A mark a trial has a key of a circle, a square and two paths; columns have a key of six paths
            // and are three paths here (hits' ranges and medians, omissions).
            const size_t omissions = (c.trials + 2) / 3;
            EXPECT_EQ(Count(plot.svg, "<circle"), c.columns ? 0 : c.trials - omissions + 1);
            EXPECT_EQ(Count(plot.svg, "<rect x="), c.columns ? 0 : omissions + 1);
            EXPECT_EQ(Count(plot.svg, "<path d=\"M"), c.columns ? 3 + 6 : 2);
            if (lang == Lang::En) {
                const std::string columns = fmt::format(
                    "418 columns stands for about {} trials in play order", (c.trials + 209) / 418);
                EXPECT_EQ(plot.summary.find(columns) != std::string::npos, c.columns) << plot.summary;
                // The sentence is the picture's own description too.
                EXPECT_EQ(plot.svg.find(columns) != std::string::npos, c.columns);
            } else {
                EXPECT_EQ(plot.summary.find("ستون نمودار") != std::string::npos, c.columns) << plot.summary;
            }
            if (!c.columns) continue;
            // A level a trial draws at most a line a column.
            EXPECT_LE(Count(plot.svg, "stroke-dasharray=\"4 3\""), 418u);
            EXPECT_LT(plot.svg.size(), c.levelEvery ? 100'000u : 30'000u);
        }
    }
}

TEST(ReactionTimePlot, AColumnShowsTheRangeAndMedianOfItsHitsAndOfItsCommissionsAndMarksItsOthers) {
    // 4,180 trials: ten a column. Reaction times up to 1 s make the axis run to 1 s, so a time t stands at
    // y = 260 - 216 t.
    const PlotRun run = MakeRun(4180, [](size_t i, results::TrialRow& row) {
        auto set = [&](Response response, double rt) {
            row.response = response;
            row.reactionTime = rt;
        };
        if (i == 0) set(Response::Hit, 0.25);
        if (i == 5) set(Response::Hit, 1.0);
        if (i == 9) set(Response::Hit, 0.5);
        if (i == 10) set(Response::Hit, 0.5);
        if (i == 19) set(Response::Hit, 0.25);  // two: the median is their mean, 0.375
        if (i == 34) set(Response::Commission, 0.75);
        if (i == 2003) {
            set(Response::Hit, 0.5);  // interrupted: a mark under the axis, not a hit's
            row.interrupted = true;
        }
        if (i == 4179) set(Response::Omission, 0);
    });
    const std::string svg = ReactionTimePlot(run.trials, run.scores).svg;
    for (const char* path : {
             "<path d=\"M52.5 44.0V206.0M53.5 152.0V206.0\" stroke=\"#9dbbe0\" stroke-width=\"1\" "
             "fill=\"none\"/>",
             "<path d=\"M55.5 98.0V98.0\" stroke=\"#e8a49f\" stroke-width=\"1\" stroke-dasharray=\"1 1\" "
             "fill=\"none\"/>",
             "<path d=\"M52.0 152.0h1M53.0 179.0h1\" stroke=\"#1f5fa8\" stroke-width=\"3\" fill=\"none\"/>",
             "<path d=\"M55.0 98.0h1\" stroke=\"#b3261e\" stroke-width=\"3\" fill=\"none\"/>",
             "<path d=\"M469.5 250.0v4\" stroke=\"#8a4b00\" stroke-width=\"1\" fill=\"none\"/>",
             "<path d=\"M252.5 254.0v4\" stroke=\"#5a6270\" stroke-width=\"1\" fill=\"none\"/>",
         })
        EXPECT_NE(svg.find(path), std::string::npos) << path << "\n" << svg;
}

}  // namespace
}  // namespace fishtap

// The scores written out for a person at a terminal: every figure where its heading says, in its unit.
#include <gtest/gtest.h>

#include "results/Report.h"

namespace fishtap::results {
namespace {

TEST(ResultsReport, TheTextTableSaysEachFigureInItsUnit) {
    RunScores run;
    Scores& s = run.scores.all;
    s.trials = 40;
    s.hits = 30;
    s.hitRtMean = 0.6126;
    s.hitRtSd = 0.1;
    s.hitRtSe = 0.0183;
    s.blocks = 2;
    s.variability = 0.004;
    s.dPrime = -0.0001;  // rounds to nothing: "0.00", not "-0.00"
    s.beta = 1;
    struct Case {
        double change;
        const char* text;
    };
    // A change under a millisecond a block still shows, and one that rounds to nothing has no sign.
    for (const Case& c : {Case{-0.0004, "block change -0.4 ms per block"},
                          Case{-0.00002, "block change 0.0 ms"}, Case{0.0123, "block change 12.3 ms"}}) {
        s.hitRtBlockChange = c.change;
        const std::string text = ReportText(run);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(text.find("-0 "), std::string::npos) << text;
        EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
    }
    const std::string text = ReportText(run);
    const size_t heads = text.find("hit RT ms");
    ASSERT_NE(heads, std::string::npos) << text;
    // The mean and SD stand under their headings' last letters.
    const size_t line = text.find("\nrun, without training") + 1;
    EXPECT_EQ(text.substr(line + heads + 9 - 3, 3), "613") << text;
    EXPECT_EQ(text.substr(line + text.find("SD ms") + 5 - 3, 3), "100") << text;

    EXPECT_NE(text.find("\nactivity: no motion table given"), std::string::npos) << text;
    run.activity = Activity{588, 18925, 0.0319, 2};
    EXPECT_NE(ReportText(run).find(
                  "activity: mean 0.032 g over 588 motion windows (about a second each), 2 bursts"),
              std::string::npos);
}

// The judgement of docs/scores.md, in the JSON as its name and in the text as a line under the run's figures.
TEST(ResultsReport, BothFormsSayWhetherTheRunCanBeScored) {
    struct Case {
        int trials, interrupted, fishTrials, omissions;
        const char* json;
        const char* line;
    };
    const Case cases[] = {
        {40, 10, 20, 10, "scorable", "validity: scorable"},
        {0, 0, 0, 0, "noTrials", "validity: unscorable, no trial to score"},
        {40, 11, 20, 0, "tooManyInterruptions",
         "validity: unscorable, more than 25 % of the trials were interrupted by a phone call"},
        {40, 0, 20, 11, "tooManyOmissions",
         "validity: unscorable, more than 50 % of the fish trials were omissions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        RunScores run;
        Scores& s = run.scores.all;
        s.trials = c.trials;
        s.interrupted = c.interrupted;
        s.fishTrials = c.fishTrials;
        s.omissions = c.omissions;
        EXPECT_EQ(ReportJson(run)["run"]["validity"], c.json);
        const std::string text = ReportText(run);
        EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace fishtap::results

// The trial table's reaction times against the presses' own times, from the timing audit: which hits count
// (those of the RT figures), the two means and the error, and an audit that is not the table's or not an
// audit at all.
#include <gtest/gtest.h>

#include "results/TimingError.h"
#include "results_fixture.h"

namespace fishtap::results {
namespace {

using fishtap::testing::TrialSpec;
using fishtap::testing::TrialTableText;

// An audit row: the trial, its level and the two reaction times (an empty event time: no press timed).
struct AuditSpec {
    int trial;
    std::string level, rtTable, rtEvent;
};

std::string AuditText(const std::vector<AuditSpec>& rows) {
    std::string text = std::string(kTimingHeaderLine) + "\n";
    for (const AuditSpec& r : rows)
        text += std::to_string(r.trial) + "," + r.level + ",Fish,Visual,10,1.000000,0.016667,,1.5," +
                (r.rtEvent.empty() ? "" : "40") + "," + r.rtTable + "," + r.rtEvent + ",0\n";
    return text;
}

TimingFigures Measure(const std::vector<TrialSpec>& trials, const std::vector<AuditSpec>& audit,
                      ScoreOptions options = {}) {
    return MeasureRtError(CompactTrials(ParseTrialTable(TrialTableText(trials))),
                          ParseTimingAudit(AuditText(audit)), options);
}

TEST(TimingErrorTest, TheRtFiguresHitsGiveBothMeansAndTheError) {
    const std::vector<TrialSpec> trials = {
        {"Training", "Fish Visual", "0.4", "Hit", 1},           // a training level: left out of the run
        {"Test", "Fish Visual", "0.5", "Hit", 1},               // error +3 ms
        {"Test", "Fish Auditory", "0.6", "Hit", 2},             // error -1 ms
        {"Test", "Fish Visual", "0.7", "Hit", 3},               // error +12 ms
        {"Test", "Fish Visual", "0.08", "Hit", 4},              // a perseveration: not in the RT figures
        {"Test", "Fish Visual", "0.9", "Hit", 5, true},         // interrupted
        {"Test", "Shark Visual", "0.5", "comission error", 6},  // not a hit
        {"Test", "Fish Visual", "0.5", "Hit", 7},               // no event time: not timed
    };
    const std::vector<AuditSpec> audit = {{1, "Training", "0.4", "0.2"}, {1, "Test", "0.5", "0.497"},
                                          {2, "Test", "0.6", "0.601"},   {3, "Test", "0.7", "0.688"},
                                          {4, "Test", "0.08", "0.07"},   {5, "Test", "0.9", "0.8"},
                                          {6, "Test", "0.5", "0.4"},     {7, "Test", "0.5", ""}};
    ScoreOptions options;
    options.trainingLevels = {"Training"};
    const TimingFigures f = Measure(trials, audit, options);
    ASSERT_FALSE(f.mismatch);
    EXPECT_EQ(f.all.hits, 3);
    EXPECT_NEAR(*f.all.tableMean, 0.6, 1e-12);
    EXPECT_NEAR(*f.all.eventMean, (0.497 + 0.601 + 0.688) / 3, 1e-12);
    EXPECT_NEAR(*f.all.errorMean, (0.003 - 0.001 + 0.012) / 3, 1e-9);
    EXPECT_NEAR(*f.all.errorSd, 0.0066583, 1e-6);  // of +3, -1, +12 ms
    EXPECT_EQ(f.visual.hits, 2);
    EXPECT_EQ(f.auditory.hits, 1);
    EXPECT_NEAR(*f.auditory.errorMean, -0.001, 1e-9);
    EXPECT_FALSE(f.auditory.errorSd);  // one hit has no SD

    options.includeTraining = true;
    EXPECT_EQ(Measure(trials, audit, options).all.hits, 4);

    EXPECT_EQ(TimingText(f),
              "hit RT by the table and by the presses' own times (timing audit), error = table - event:\n"
              "  run         3 hits table 600.0 ms, event-timed 595.3 ms; error +4.7 ms, SD 6.7 ms\n"
              "  visual      2 hits table 600.0 ms, event-timed 592.5 ms; error +7.5 ms, SD 6.4 ms\n"
              "  auditory    1 hit  table 600.0 ms, event-timed 601.0 ms; error -1.0 ms, SD -\n");
    const auto json = TimingJson(f);
    EXPECT_EQ(json["hits"], 3);
    EXPECT_TRUE(json["auditory"]["errorSd"].is_null());
    EXPECT_EQ(json.size(), 7u);
}

TEST(TimingErrorTest, AnAuditOfAnotherRunIsNotUsed) {
    const std::vector<TrialSpec> trials = {{"Test", "Fish Visual", "0.5", "Hit", 1},
                                           {"Test", "Fish Visual", "0.6", "Hit", 2}};
    const struct {
        std::vector<AuditSpec> audit;
        std::string mismatch;
    } cases[] = {
        {{{1, "Test", "0.5", "0.49"}}, "the timing audit has 1 rows, the trial table 2"},
        {{{1, "Test", "0.5", "0.49"}, {3, "Test", "0.6", "0.59"}},
         "row 2 of the timing audit is trial 3 of \"Test\", of the trial table trial 2 of \"Test\""},
        {{{1, "Other", "0.5", "0.49"}, {2, "Test", "0.6", "0.59"}},
         "row 1 of the timing audit is trial 1 of \"Other\", of the trial table trial 1 of \"Test\""},
    };
    for (const auto& c : cases) {
        const TimingFigures f = Measure(trials, c.audit);
        EXPECT_EQ(f.mismatch.value_or(""), c.mismatch);
        EXPECT_EQ(f.all.hits, 0);
        EXPECT_EQ(TimingJson(f), nlohmann::ordered_json({{"mismatch", c.mismatch}}));
    }
}

TEST(TimingErrorTest, TheAuditIsReadAsStandardCsvAndADamagedOneIsRefusedWithItsLine) {
    // A level name with a comma and a quote comes quoted; the last row may lack its line feed.
    const std::string quoted = std::string(kTimingHeaderLine) +
                               "\n1,\"Level, \"\"one\"\"\",Fish,Visual,10,1.0,0.016667,,1.5,40,0.5,0.497,0";
    const auto rows = ParseTimingAudit(quoted);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].level, "Level, \"one\"");
    EXPECT_EQ(rows[0].trial, 1);
    EXPECT_DOUBLE_EQ(rows[0].rtTable, 0.5);
    EXPECT_DOUBLE_EQ(*rows[0].rtEvent, 0.497);

    const struct {
        std::string text;
        const char* error;
    } bad[] = {
        {"trial,level\n", "line 1: expected the header "},
        {std::string(kTimingHeaderLine) + "\n1,Test,Fish\n", "line 2: expected 13 fields, found 3"},
        {std::string(kTimingHeaderLine) + "\n1,Test,Fish,Visual,10,1.0,0.016667,,1.5,40,0.5x,0.497,0\n",
         "line 2, rt_table_s: \"0.5x\" is not a number"},
        {std::string(kTimingHeaderLine) + "\n1.5,Test,Fish,Visual,10,1.0,0.016667,,1.5,40,0.5,0.497,0\n",
         "line 2, trial: \"1.5\" is not a whole number"},
        {std::string(kTimingHeaderLine) + "\n1,\"Test,Fish,Visual\n", "line 2: a quoted field is not closed"},
    };
    for (const auto& b : bad) {
        try {
            ParseTimingAudit(b.text);
            ADD_FAILURE() << b.text;
        } catch (const TableError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(b.error, 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace fishtap::results

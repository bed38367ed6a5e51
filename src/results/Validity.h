#pragma once
// Whether a run's figures can be scored at all. A run can look complete (every trial recorded, the tables
// saved) and still say nothing of the child's attention: when most fish went untapped the child was not
// playing, and when a phone call cut many trials too few of them are left. The rules are those of
// docs/scores.md ("Validity"), applied to the run's figures as ScoreRun gives them (training levels left
// out).
#include "results/Scores.h"

namespace fishtap::results {

struct ValidityRules {
    double maxOmissionPercent = 50;     // of the fish trials
    double maxInterruptedPercent = 25;  // of all trials
};

enum class Validity {
    Scorable,
    NoTrials,              // nothing was recorded, or nothing but shark trials is left to score
    TooManyInterruptions,  // more than maxInterruptedPercent of the trials were cut by a call
    TooManyOmissions,      // more than maxOmissionPercent of the fish trials went untapped
};

// The first rule a run breaks, in the order of the enumeration.
Validity JudgeRun(const Scores& run, const ValidityRules& rules = {});

// The judgement's value in the report's JSON: "scorable", "noTrials", "tooManyInterruptions",
// "tooManyOmissions".
const char* ValidityName(Validity validity);
// The judgement in plain English under the rules' defaults, for the report's text and the results site (which
// has it in Persian too): "scorable", or "unscorable, " and the rule broken.
const char* ValiditySentence(Validity validity);

}  // namespace fishtap::results

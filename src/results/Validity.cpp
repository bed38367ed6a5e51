#include "results/Validity.h"

namespace fishtap::results {

Validity JudgeRun(const Scores& run, const ValidityRules& rules) {
    if (run.trials == 0) return Validity::NoTrials;
    if (run.interrupted * 100.0 > rules.maxInterruptedPercent * run.trials)
        return Validity::TooManyInterruptions;
    if (run.fishTrials == 0) return Validity::NoTrials;
    if (run.omissions * 100.0 > rules.maxOmissionPercent * run.fishTrials) return Validity::TooManyOmissions;
    return Validity::Scorable;
}

namespace {

// In the order of the enumeration: the JSON name, and the sentence under the default rules.
struct Said {
    const char* name;
    const char* sentence;
};
constexpr Said kSaid[] = {
    {"scorable", "scorable"},
    {"noTrials", "unscorable, no trial to score"},
    {"tooManyInterruptions", "unscorable, more than 25 % of the trials were interrupted by a phone call"},
    {"tooManyOmissions", "unscorable, more than 50 % of the fish trials were omissions"},
};

}  // namespace

const char* ValidityName(Validity validity) { return kSaid[static_cast<int>(validity)].name; }

const char* ValiditySentence(Validity validity) { return kSaid[static_cast<int>(validity)].sentence; }

}  // namespace fishtap::results

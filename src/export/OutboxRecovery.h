#pragma once
// The autosaves ("export_autosave.txt", "gyro_autosave.txt") hold the tables of one run, the latest that
// wrote them, and nothing else keeps the tables of a run that ended before its save step (a crash, a kill, a
// flat battery): the next run's first row would rewrite them. "autosave_run.txt" beside them names that run
// (its key in the outbox, its user, the name that labels its uploads, whether it sends its results at all)
// and how far its tables got: still open, the trial table arrived, or settled (both arrived, or a failed
// upload kept them in the outbox). Before a run's first autosave, and when the app starts, the tables of a
// run that is still open are kept in its outbox entry, so they reach the server under that run's user with
// its sign-up answers, like those of a run whose upload failed; the run is then settled.
//
// An autosave counts as the named run's only once that run has written it: the note records each file as
// the run found it (its identity, size and time), and a file that is still that one is an earlier run's.
// Autosaves with no note beside them come from a build that wrote none: unless their run plainly reached its
// save step (its "export.txt" holds the same table) or the outbox holds its trial table already, they are
// kept under a run key of their own.
#include <optional>
#include <string>

namespace fishtap {

struct AutosaveOwner {
    std::string run;  // the run's key in the outbox
    std::optional<std::string> userId;
    bool registered = false;
    std::optional<std::string> location;
    bool sends = true;  // false: the run sends nothing, and nothing of it is kept
};

enum class AutosaveProgress { Open, TrialTableArrived, Settled };

// Keeps what the autosaves hold of a run that did not finish in its outbox entry, and returns the entry's
// folder; nullopt when there was nothing to keep. Failures are logged; the run then stays open, to be kept
// at the next chance. For the app's start and a new run's claim: a run still going would be taken for one
// that ended.
std::optional<std::string> KeepInterruptedRun();

// Before `owner`'s first autosave: keeps the previous run's tables when it did not finish, then records the
// autosaves as they are now, to become `owner`'s as it writes them. A failure is logged.
void ClaimAutosaves(const AutosaveOwner& owner);

// How far `run`'s tables got; nothing changes when the autosaves are another run's by now. A failure is
// logged.
void NoteAutosaveProgress(const std::string& run, AutosaveProgress progress);

// The table without a last row that a crash cut short, so that it can be read; nullopt when no whole row is
// left. `motion` picks the motion table's row shape over the trial table's.
std::optional<std::string> WholeRows(const std::string& table, bool motion);

}  // namespace fishtap

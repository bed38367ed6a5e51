#pragma once
// The autosaves ("export_autosave.txt", "gyro_autosave.txt") hold the tables of one run, the latest that
// wrote them, and nothing else keeps the tables of a run that ended before its save step (a crash, a kill, a
// flat battery): the next run's first row would rewrite them. "autosave_run.txt" beside them names that run
// (its key in the outbox, its user, the name that labels its uploads, whether it sends its results at all)
// and how far its tables got: still open, the trial table arrived, or settled (both arrived, or a failed
// upload kept them in the outbox, or a run that sends nothing wrote its final files). Before a run's first
// autosave, and when the app starts, the tables of a run that is still open are kept in its outbox entry, so
// they reach the server under that run's user with its sign-up answers, like those of a run whose upload
// failed; those of a run that sends nothing are held instead (Outbox::HeldInDataDirectory), where nothing
// sends them. Either way the run is then settled, so they are kept once. After the trial table arrived only
// the motion table is kept, as "gyro.txt" holds it when the save step got that far: its upload may have
// arrived unheard, and a second one of the same bytes is not stored twice.
//
// An autosave counts as the named run's only once that run has written it: the note records each file as
// the run found it (its identity, size and time), and a file that is still that one is an earlier run's.
// Autosaves with no note beside them come from a build that wrote none: unless their trial table plainly
// arrived (its "export.txt" holds the same table and a later "gyro.txt", written only once it had arrived,
// holds the start of the motion autosave) or the outbox holds it already, they are kept under a run key of
// their own.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/services/Files.h"

namespace fishtap {

// The file beside the autosaves that names their run.
inline constexpr const char* kAutosaveNoteName = "autosave_run.txt";

struct AutosaveOwner {
    std::string run;  // the run's key in the outbox
    std::optional<std::string> userId;
    bool registered = false;
    std::optional<std::string> location;
    bool sends = true;  // false: the run sends nothing; its tables are held, never sent
};

enum class AutosaveProgress { Open, TrialTableArrived, Settled };

// Keeps what the autosaves hold of a run that did not finish in its outbox entry (held, when the run sends
// nothing), and returns the entry's folder; nullopt when there was nothing to keep. Failures are logged; the
// run then stays open, to be kept at the next chance. For the app's start and a new run's claim: a run still
// going would be taken for one that ended.
std::optional<std::string> KeepInterruptedRun();

// What KeepInterruptedRun would keep now, found without changing anything (for a listing): the run, and the
// whole rows of each autosave that is its own, as the part of the file that holds them. nullopt when nothing
// would be kept.
struct InterruptedRun {
    AutosaveOwner owner;  // an earlier build's autosaves: the key they would be kept under, no user
    std::optional<FileStart> trialTable, motionTable;
};
std::optional<InterruptedRun> FindInterruptedRun();

// Before `owner`'s first autosave: keeps the previous run's tables when it did not finish, then records the
// autosaves as they are now, to become `owner`'s as it writes them. A failure is logged.
void ClaimAutosaves(const AutosaveOwner& owner);

// How far `run`'s tables got; nothing changes when the autosaves are another run's by now. A failure is
// logged.
void NoteAutosaveProgress(const std::string& run, AutosaveProgress progress);

// The table without a last row that a crash may have cut short, so that it can be read and carries no wrong
// value; nullopt when no whole row is left. `motion` picks the motion table's row shape over the trial
// table's. A trial row ends in a one-character field, so a cut one never reads; a motion row ends in a
// number, whose cut can read as another number. A write is cut short only at a block's end (a kill between
// pages of one write or between two writes of the table's pieces, a power cut between pages written back),
// so a motion table whose length is a multiple of kCutBlock loses its last row, and any other keeps it.
inline constexpr std::size_t kCutBlock = 512;
std::optional<std::string> WholeRows(const std::string& table, bool motion);
// The same for a table in a file, which is read only where the rule looks (its first line and its last
// rows): the part of the file that holds its whole rows.
std::optional<FileStart> WholeRows(const FileStart& table, bool motion);

}  // namespace fishtap

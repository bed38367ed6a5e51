#include "export/OutboxRecovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/ScreenDebug.h"
#include "export/Outbox.h"
#include "platform/runtime/Log.h"
#include "platform/services/Files.h"
#include "results/Tables.h"

namespace fishtap {
namespace {

constexpr const char* kNoteFile = kAutosaveNoteName;
constexpr const char* kTrialAutosave = "export_autosave.txt";
constexpr const char* kMotionAutosave = "gyro_autosave.txt";

std::string InData(const char* name) { return PathCombine(PersistentDataPath(), name); }

// What a file is now: a rewrite renames a new file into place, an append changes its size and time.
std::string Fingerprint(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "none";
    std::ostringstream out;
    out << st.st_dev << ':' << st.st_ino << ':' << st.st_size << ':' << st.st_mtim.tv_sec << '.'
        << st.st_mtim.tv_nsec;
    return out.str();
}

struct Note {
    AutosaveOwner owner;
    AutosaveProgress progress = AutosaveProgress::Open;
    std::string trialFile = "none", motionFile = "none";  // the autosaves as the run found them
};

// How a progress is written in the note, both ways.
constexpr std::pair<AutosaveProgress, const char*> kProgressNames[] = {
    {AutosaveProgress::Open, "open"},
    {AutosaveProgress::TrialTableArrived, "export-arrived"},
    {AutosaveProgress::Settled, "settled"},
};

const char* ProgressName(AutosaveProgress p) {
    for (const auto& [progress, name] : kProgressNames)
        if (progress == p) return name;
    return "open";
}

AutosaveProgress ProgressNamed(const std::string& text) {
    for (const auto& [progress, name] : kProgressNames)
        if (text == name) return progress;
    return AutosaveProgress::Open;
}

std::optional<Note> ReadNote() {
    const std::string path = InData(kNoteFile);
    if (!FileExists(path)) return std::nullopt;
    const std::string text = ReadAllText(path);
    Note note;
    // The location is last and runs to the end: a name may hold anything.
    const size_t locationAt = text.find("\nlocation ");
    if (locationAt != std::string::npos) note.owner.location = text.substr(locationAt + 10);
    std::istringstream lines(text.substr(0, locationAt == std::string::npos ? text.size() : locationAt + 1));
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space),
                          value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "run") note.owner.run = value;
        if (key == "userId" && !value.empty()) note.owner.userId = value;
        if (key == "registered") note.owner.registered = value == "1";
        if (key == "sends") note.owner.sends = value == "1";
        if (key == "progress") note.progress = ProgressNamed(value);
        if (key == "export") note.trialFile = value;
        if (key == "gyro") note.motionFile = value;
    }
    return note;
}

// Left to the sync thread like the autosaves: asked for before the run's first autosave, it reaches the disk
// before that does.
void WriteNote(const Note& note) {
    std::string text = "run " + note.owner.run + "\nuserId " + note.owner.userId.value_or("") +
                       "\nregistered " + (note.owner.registered ? "1" : "0") + "\nsends " +
                       (note.owner.sends ? "1" : "0") + "\nprogress " + ProgressName(note.progress) +
                       "\nexport " + note.trialFile + "\ngyro " + note.motionFile + "\n";
    if (note.owner.location) text += "location " + *note.owner.location;
    WriteAllTextSyncLater(InData(kNoteFile), SharedText::Copy(text));
}

void Report(const std::string& line) {
    if (auto* screen = ScreenDebug::Existing()) screen->Debug(line);
}

// A table's text where the rule for a cut last row looks at it: a text in memory, or a file read there in
// blocks and nowhere else, so that a motion table of hundreds of megabytes is never held to find the end of
// its last whole row.
class TableText {
  public:
    static constexpr uint64_t npos = ~uint64_t{0};

    explicit TableText(std::string_view text) : text_(text), size_(text.size()) {}
    explicit TableText(FileStart file) : file_(std::move(file)), size_(file_->size) {}

    uint64_t size() const { return size_; }
    // The bytes [from, to).
    std::string Read(uint64_t from, uint64_t to) const {
        if (!file_) return std::string(text_.substr(from, to - from));
        std::string bytes = ReadBytesAt(file_->path, from, to - from);
        if (bytes.size() != to - from)
            throw std::runtime_error("Could not read " + file_->path + ": it holds fewer bytes than " +
                                     std::to_string(size_) + " by now");
        return bytes;
    }
    // The first line feed at or after `from`, or npos.
    uint64_t FindBreak(uint64_t from) const {
        for (uint64_t at = from; at < size_; at += kStep) {
            const std::string block = Read(at, std::min(size_, at + kStep));
            if (const size_t i = block.find('\n'); i != std::string::npos) return at + i;
        }
        return npos;
    }
    // The last line feed before `before`, or npos.
    uint64_t LastBreakBefore(uint64_t before) const {
        for (uint64_t end = before; end > 0;) {
            const uint64_t from = end > kStep ? end - kStep : 0;
            if (const size_t i = Read(from, end).rfind('\n'); i != std::string::npos) return from + i;
            end = from;
        }
        return npos;
    }
    // `end` moved back over the line feeds and carriage returns before it.
    uint64_t TrimmedEnd(uint64_t end) const {
        while (end > 0) {
            const uint64_t from = end > kStep ? end - kStep : 0;
            if (const size_t i = Read(from, end).find_last_not_of("\r\n"); i != std::string::npos)
                return from + i + 1;
            end = from;
        }
        return 0;
    }

  private:
    static constexpr uint64_t kStep = 65536;
    std::string_view text_;
    std::optional<FileStart> file_;
    uint64_t size_;
};

// Where the table's whole rows end (see WholeRows); nullopt when no whole row is left.
std::optional<uint64_t> WholeRowsEnd(const TableText& table, bool motion) {
    const uint64_t size = table.size(), firstBreak = table.FindBreak(0);
    if (firstBreak == TableText::npos) return std::nullopt;  // a header at most
    uint64_t end = size;
    if (motion && size % kCutBlock == 0) {
        // Cut at a block's end, the last number may read as another one: the last row goes whatever it
        // reads as, unless the row before it is no row either (a table of a shape of its own).
        const uint64_t lastBreak = table.LastBreakBefore(size), before = table.LastBreakBefore(lastBreak);
        if (before == TableText::npos) return std::nullopt;  // its only row was cut
        const std::string row = table.Read(before + 1, lastBreak);
        try {
            results::ParseMotionTable(std::string(results::kMotionHeaderLine) + "\n" + row);
            if (row.empty()) return size;
        } catch (const results::TableError&) {
            return size;
        }
        end = lastBreak;
    } else if (const uint64_t lines = table.Read(size - 1, size) == "\n" ? size - 1 : size,
               lastLine = table.LastBreakBefore(lines);
               lastLine != TableText::npos) {
        // WithoutCutLastRow's rule looks at the header and the last line alone, so it is asked of those two.
        // A first line longer than any header is none, cut here or not.
        constexpr uint64_t kHeaderRoom = 4096;
        const std::string probe =
            table.Read(0, std::min(firstBreak, kHeaderRoom)) + "\n" + table.Read(lastLine + 1, lines) + "\n";
        if (results::WithoutCutLastRow(probe, motion ? results::TableKind::Motion : results::TableKind::Trial)
                .line != 0) {
            end = lastLine;  // without the line feed before the cut row, nor a carriage return before that
            if (end > 0 && table.Read(end - 1, end) == "\r") --end;
        }
    }
    // Kept, the table ends with its last whole row, as the save step writes it.
    end = table.TrimmedEnd(end);
    if (firstBreak >= end) return std::nullopt;  // no whole row is left
    return end;
}

// The autosave's whole rows, when it is there; `warn` says so when a last row was left out.
std::optional<FileStart> AutosaveRows(const char* name, bool motion, bool warn) {
    const std::string path = InData(name);
    if (!FileExists(path)) return std::nullopt;
    const FileStart file = WholeFile(path);  // as written: kept and sent byte for byte
    std::optional<FileStart> rows = WholeRows(file, motion);
    if (warn && rows && rows->size != file.size)
        Debug::LogWarning(std::string("Autosave ") + name +
                          ": a last row that may be cut short was left out");
    return rows;
}

std::optional<std::chrono::system_clock::time_point> Modified(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// What the autosaves hold of a run that did not finish, and the note that settles it once that is kept. No
// tables: nothing to keep, but the note is still to be written.
struct Found {
    Note settled;
    std::optional<FileStart> trial, motion;
};

// The motion table as the save step wrote it to "gyro.txt", which it does only once the trial table has
// arrived, and then uploads: when "export.txt" holds the trial autosave, "gyro.txt" was written after it, and
// "gyro.txt" and the motion autosave are one table (the autosave grows on after the save, and a power cut may
// have taken its end). nullopt when "gyro.txt" is an earlier run's or was not written. The files are compared
// in blocks, never held.
std::optional<FileStart> SavedMotionTable() {
    const std::string trialPath = InData(kTrialAutosave), motionPath = InData(kMotionAutosave);
    const std::string finalTrial = InData("export.txt"), finalMotion = InData("gyro.txt");
    for (const std::string* path : {&trialPath, &motionPath, &finalTrial, &finalMotion})
        if (!FileExists(*path)) return std::nullopt;
    if (Modified(finalMotion) < Modified(finalTrial) ||
        !SameBytes(WholeFile(finalTrial), WholeFile(trialPath)))
        return std::nullopt;
    const FileStart saved = WholeFile(finalMotion), autosaved = WholeFile(motionPath);
    const uint64_t shorter = std::min(saved.size, autosaved.size);
    if (TableText(FileStart{saved.path, shorter}).FindBreak(0) == TableText::npos ||
        !SameBytes({saved.path, shorter}, {autosaved.path, shorter}))
        return std::nullopt;
    return saved;
}

// Autosaves with no note: an earlier build's, whose run may or may not have got its tables to the server.
std::optional<Found> FindUnnoted(const Outbox& outbox, bool warn) {
    const std::string trialPath = InData(kTrialAutosave), motionPath = InData(kMotionAutosave);
    Found found;
    found.trial = AutosaveRows(kTrialAutosave, false, warn);
    found.motion = AutosaveRows(kMotionAutosave, true, warn);
    if (!found.trial && !found.motion) return std::nullopt;
    bool settled = false;
    if (found.trial) {
        // Its trial table arrived when "gyro.txt" was written after it, or a failed upload kept it in the
        // outbox.
        settled = SavedMotionTable().has_value();
        const FileStart raw = WholeFile(trialPath);
        for (const OutboxEntry& entry : outbox.List())
            settled = settled || (entry.hasExport && SameBytes(outbox.File(entry, Outbox::kTrialTable), raw));
    }
    const auto written = Modified(found.trial ? trialPath : motionPath);
    Note& note = found.settled;
    note.owner.run = RunStartStamp(written.value_or(std::chrono::system_clock::now())) + "-autosave";
    note.progress = AutosaveProgress::Settled;
    note.trialFile = Fingerprint(trialPath);
    note.motionFile = Fingerprint(motionPath);
    if (settled) {
        found.trial.reset();
        found.motion.reset();
    }
    return found;
}

// What the next keep would take, or nullopt when the autosaves' run is settled.
std::optional<Found> Find(const Outbox& outbox, bool warn) {
    std::optional<Note> note = ReadNote();
    if (!note) return FindUnnoted(outbox, warn);
    if (note->progress == AutosaveProgress::Settled) return std::nullopt;
    Found found;
    // Only what the run wrote itself: an autosave it never reached is still an earlier run's.
    if (note->progress == AutosaveProgress::Open && Fingerprint(InData(kTrialAutosave)) != note->trialFile)
        found.trial = AutosaveRows(kTrialAutosave, false, warn);
    if (Fingerprint(InData(kMotionAutosave)) != note->motionFile) {
        // Once the trial table has arrived, the motion table's upload may have arrived too, unheard: kept as
        // "gyro.txt", a second upload is the same bytes, which the server does not store twice.
        if (note->progress == AutosaveProgress::TrialTableArrived) {
            found.motion = SavedMotionTable();
            if (found.motion) {
                const std::optional<FileStart> rows = WholeRows(*found.motion, true);
                if (!rows || rows->size != found.motion->size) found.motion.reset();
            }
        }
        if (!found.motion) found.motion = AutosaveRows(kMotionAutosave, true, warn);
    }
    found.settled = std::move(*note);
    found.settled.progress = AutosaveProgress::Settled;
    return found;
}

}  // namespace

std::optional<std::string> WholeRows(const std::string& table, bool motion) {
    const std::optional<uint64_t> end = WholeRowsEnd(TableText(table), motion);
    if (!end) return std::nullopt;
    return table.substr(0, *end);
}

std::optional<FileStart> WholeRows(const FileStart& table, bool motion) {
    const std::optional<uint64_t> end = WholeRowsEnd(TableText(table), motion);
    if (!end) return std::nullopt;
    return FileStart{table.path, *end};
}

std::optional<std::string> KeepInterruptedRun() {
    try {
        std::optional<Found> found = Find(Outbox::InDataDirectory(), true);
        if (!found) return std::nullopt;
        const AutosaveOwner& owner = found->settled.owner;
        std::optional<std::string> folder;
        if (found->trial || found->motion) {
            // A run that sends nothing keeps that so: its tables wait where nothing sends them.
            Outbox target = owner.sends ? Outbox::InDataDirectory() : Outbox::HeldInDataDirectory();
            folder = target.KeepInterrupted(owner.run, owner.userId, owner.registered, found->trial,
                                            found->motion, owner.location);
        }
        WriteNote(found->settled);
        if (folder)
            Report(owner.sends ? "Kept the interrupted run's tables in the outbox: " + *folder
                               : "Held the interrupted run's tables, which it does not send: " + *folder);
        return folder;
    } catch (const std::exception& e) {
        const std::string line = std::string("Interrupted run not kept: ") + e.what();
        Debug::LogError(line);
        Report(line);
        return std::nullopt;
    }
}

std::optional<InterruptedRun> FindInterruptedRun() {
    std::optional<Found> found = Find(Outbox::InDataDirectory(), false);
    if (!found || (!found->trial && !found->motion)) return std::nullopt;
    return InterruptedRun{found->settled.owner, std::move(found->trial), std::move(found->motion)};
}

void ClaimAutosaves(const AutosaveOwner& owner) {
    KeepInterruptedRun();
    try {
        Note note;
        note.owner = owner;
        note.trialFile = Fingerprint(InData(kTrialAutosave));
        note.motionFile = Fingerprint(InData(kMotionAutosave));
        WriteNote(note);
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("Autosave note failed: ") + e.what());
    }
}

void NoteAutosaveProgress(const std::string& run, AutosaveProgress progress) {
    try {
        std::optional<Note> note = ReadNote();
        if (!note || note->owner.run != run || note->progress == progress) return;
        note->progress = progress;
        WriteNote(*note);
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("Autosave note failed: ") + e.what());
    }
}

}  // namespace fishtap

#include "export/Outbox.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <utility>

#include "platform/services/Files.h"

namespace fishtap {
namespace {

constexpr const char* kEntryFile = "entry.txt";
constexpr const char* kRefusedFile = "refused.txt";
constexpr const char* kLocationFile = "location.txt";

std::string TableFile(const std::string& table) { return Outbox::FileOf(table); }

constexpr const char* kTables[] = {Outbox::kSignUp, Outbox::kTrialTable, Outbox::kMotionTable,
                                   Outbox::kTimingAudit, Outbox::kRunRecord};

// Only what a GUID is made of goes into a folder name.
std::string Safe(const std::string& text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') out += c;
    return out.empty() ? "none" : out;
}

std::optional<std::string> ReadIfThere(const std::string& path) {
    if (!FileExists(path)) return std::nullopt;
    return ReadAllBytes(path);
}

std::optional<OutboxEntry> ReadEntry(const std::string& directory, const std::string& name) {
    OutboxEntry entry;
    entry.name = name;
    entry.path = PathCombine(directory, name);
    const std::string entryFile = PathCombine(entry.path, kEntryFile);
    if (!FileExists(entryFile)) return std::nullopt;
    std::istringstream lines(ReadAllText(entryFile));
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space),
                          value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "runStart") entry.runStart = value;
        if (key == "userId" && !value.empty()) entry.userId = value;
        if (key == "registered") entry.registered = value == "1";
        if (key == "interrupted") entry.interrupted = value == "1";
    }
    entry.hasSignUp = FileExists(PathCombine(entry.path, TableFile(Outbox::kSignUp)));
    entry.hasExport = FileExists(PathCombine(entry.path, TableFile(Outbox::kTrialTable)));
    entry.hasGyro = FileExists(PathCombine(entry.path, TableFile(Outbox::kMotionTable)));
    entry.hasTiming = FileExists(PathCombine(entry.path, TableFile(Outbox::kTimingAudit)));
    entry.hasRun = FileExists(PathCombine(entry.path, TableFile(Outbox::kRunRecord)));
    entry.location = ReadIfThere(PathCombine(entry.path, kLocationFile));
    entry.refused = ReadIfThere(PathCombine(entry.path, kRefusedFile));
    return entry;
}

// Removes an entry: renamed first, so that no half-removed folder is ever read as an entry.
void RemoveEntry(const std::string& directory, const OutboxEntry& entry) {
    const std::string gone = PathCombine(directory, "." + entry.name + ".gone");
    RemovePath(gone);
    RenamePath(entry.path, gone);
    RemovePath(gone);
}

}  // namespace

std::string BoundedFolderName(const std::string& name) {
    if (name.size() <= kMaxFolderName) return name;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char tail[18];
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
    return name.substr(0, kMaxFolderName - 17) + tail;
}

std::vector<std::string> OutboxEntry::Tables() const {
    std::vector<std::string> tables;
    if (hasSignUp) tables.push_back(Outbox::kSignUp);
    if (hasExport) tables.push_back(Outbox::kTrialTable);
    if (hasGyro) tables.push_back(Outbox::kMotionTable);
    if (hasTiming) tables.push_back(Outbox::kTimingAudit);
    if (hasRun) tables.push_back(Outbox::kRunRecord);
    return tables;
}

std::string Outbox::FileOf(const std::string& table) {
    if (table == kTimingAudit) return table + ".csv";
    if (table == kRunRecord) return table + ".json";
    return table + ".txt";
}

// Everything an entry holds. The tables of an entry that is already there stay in their files, which a
// rewrite of the entry copies in blocks: a motion table is not held to move it.
struct Outbox::Contents {
    std::optional<std::string> userId;
    bool registered = false;
    std::optional<Outbox::Table> signUp, trialTable, motionTable, timing, run;
    std::optional<std::string> location, refused;
    bool interrupted = false;

    bool Empty() const { return !signUp && !trialTable && !motionTable && !timing && !run; }
    std::optional<Outbox::Table>& Table(const std::string& table) {
        return table == kSignUp        ? signUp
               : table == kTrialTable  ? trialTable
               : table == kTimingAudit ? timing
               : table == kRunRecord   ? run
                                       : motionTable;
    }
    const std::optional<Outbox::Table>& Table(const std::string& table) const {
        return const_cast<Contents*>(this)->Table(table);
    }
};

Outbox::Outbox(std::string directory) : directory_(std::move(directory)) {}

Outbox Outbox::InDataDirectory() { return Outbox(PathCombine(PersistentDataPath(), "outbox")); }

Outbox Outbox::HeldInDataDirectory() { return Outbox(PathCombine(PersistentDataPath(), "held")); }

std::optional<Outbox::Contents> Outbox::Load(const std::string& runStart) const {
    for (const OutboxEntry& entry : List()) {
        if (entry.runStart != runStart) continue;
        Contents c;
        c.userId = entry.userId;
        c.registered = entry.registered;
        for (const std::string& table : entry.Tables()) c.Table(table) = File(entry, table);
        c.location = entry.location;
        c.refused = entry.refused;
        c.interrupted = entry.interrupted;
        return c;
    }
    return std::nullopt;
}

// Writes the run's entry whole in place of any earlier one; an entry with nothing left to send goes.
std::string Outbox::Write(const std::string& runStart, const Contents& c) {
    if (c.Empty()) {
        Forget(runStart);
        return "";
    }
    EnsureDirectory(directory_);
    const std::string name = BoundedFolderName(Safe(runStart) + "_" + Safe(c.userId.value_or("none")));
    const std::string staging = PathCombine(directory_, "." + name + ".new");
    RemovePath(staging);
    EnsureDirectory(staging);
    WriteAllText(PathCombine(staging, kEntryFile),
                 "runStart " + runStart + "\nuserId " + c.userId.value_or("") + "\nregistered " +
                     (c.registered ? "1" : "0") + "\n" + (c.interrupted ? "interrupted 1\n" : ""));
    for (const char* table : kTables)
        if (const auto& text = c.Table(table))
            std::visit([&](const auto& t) { WriteAllText(PathCombine(staging, TableFile(table)), t); },
                       *text);
    if (c.location) WriteAllText(PathCombine(staging, kLocationFile), *c.location);
    if (c.refused) WriteAllText(PathCombine(staging, kRefusedFile), *c.refused);
    // The run's earlier entry is moved aside until the new one is in place: a crash in between finds it
    // there and puts it back.
    std::vector<std::string> asides;
    for (const OutboxEntry& entry : List()) {
        if (entry.runStart != runStart) continue;
        asides.push_back(PathCombine(directory_, "." + entry.name + ".old"));
        RemovePath(asides.back());
        RenamePath(entry.path, asides.back());
    }
    const std::string target = PathCombine(directory_, name);
    RemovePath(target);
    RenamePath(staging, target);
    for (const std::string& aside : asides) RemovePath(aside);
    return target;
}

std::string Outbox::Keep(const std::string& runStart, const std::optional<std::string>& userId,
                         bool registered, const std::optional<std::string>& trialTable,
                         const std::optional<std::string>& motionTable,
                         const std::optional<std::string>& location, const Audit& audit) {
    return KeepTables(runStart, userId, registered, trialTable, motionTable, location, audit, false);
}

std::string Outbox::KeepInterrupted(const std::string& runStart, const std::optional<std::string>& userId,
                                    bool registered, const std::optional<FileStart>& trialTable,
                                    const std::optional<FileStart>& motionTable,
                                    const std::optional<std::string>& location) {
    return KeepTables(runStart, userId, registered, trialTable, motionTable, location, {}, true);
}

std::string Outbox::KeepTables(const std::string& runStart, const std::optional<std::string>& userId,
                               bool registered, std::optional<Table> trialTable,
                               std::optional<Table> motionTable, const std::optional<std::string>& location,
                               const Audit& audit, bool interrupted) {
    Contents c = Load(runStart).value_or(Contents{});
    // A user the server knows keeps the run: its answers may be there already.
    if (registered || !c.registered) {
        c.userId = userId;
        c.registered = registered;
    }
    c.trialTable = std::move(trialTable);
    c.motionTable = std::move(motionTable);
    c.timing.reset();
    c.run.reset();
    if (audit.timing) c.timing = *audit.timing;
    if (audit.run) c.run = *audit.run;
    if (location) c.location = location;
    c.interrupted = c.interrupted || interrupted;
    return Write(runStart, c);
}

std::string Outbox::KeepSignUp(const std::string& runStart, const std::optional<std::string>& userId,
                               bool registered, const std::string& answers,
                               const std::optional<std::string>& location) {
    Contents c = Load(runStart).value_or(Contents{});
    c.userId = userId;
    c.registered = registered;
    c.signUp = answers;
    c.location = location;
    return Write(runStart, c);
}

void Outbox::Arrived(const std::string& runStart, const std::vector<std::string>& tables,
                     const std::optional<std::string>& userId) {
    std::optional<Contents> c = Load(runStart);
    if (!c) return;
    bool changed = !c->registered || c->userId != userId;
    for (const std::string& table : tables)
        if (c->Table(table)) {
            c->Table(table).reset();
            changed = true;
        }
    if (!changed) return;
    c->userId = userId;
    c->registered = true;
    Write(runStart, *c);
}

void Outbox::Forget(const std::string& runStart) {
    for (const OutboxEntry& entry : List())
        if (entry.runStart == runStart) RemoveEntry(directory_, entry);
}

std::vector<OutboxEntry> Outbox::List() const {
    std::vector<OutboxEntry> entries;
    std::vector<std::string> names = ListDirectory(directory_);
    for (const std::string& name : names) {
        const auto ends = [&](const std::string& suffix) {
            return name.size() > suffix.size() + 1 && name[0] == '.' &&
                   name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (!ends(".old")) continue;
        const std::string original = name.substr(1, name.size() - 5);
        if (!DirectoryExists(PathCombine(directory_, original)))
            RenamePath(PathCombine(directory_, name), PathCombine(directory_, original));
    }
    names = ListDirectory(directory_);
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.') continue;
        if (auto entry = ReadEntry(directory_, name)) entries.push_back(std::move(*entry));
    }
    // The folder names begin with the run's start, so their order is the runs' order.
    return entries;
}

std::string Outbox::Read(const OutboxEntry& entry, const std::string& table) const {
    // As kept, byte for byte: what is sent later is what did not arrive.
    return ReadAllBytes(PathCombine(entry.path, TableFile(table)));
}

FileStart Outbox::File(const OutboxEntry& entry, const std::string& table) const {
    return WholeFile(PathCombine(entry.path, TableFile(table)));
}

void Outbox::Delivered(const OutboxEntry& entry, const std::string& table) {
    RemovePath(PathCombine(entry.path, TableFile(table)));
    const auto left = ReadEntry(directory_, entry.name);
    if (left && left->Tables().empty()) RemoveEntry(directory_, *left);
}

void Outbox::MarkRefused(const OutboxEntry& entry, const std::string& reason) {
    WriteAllText(PathCombine(entry.path, kRefusedFile), reason);
}

void Outbox::MarkRefused(const std::string& runStart, const std::string& reason) {
    for (const OutboxEntry& entry : List())
        if (entry.runStart == runStart) MarkRefused(entry, reason);
}

std::string RefusalReason(const std::string& table, long status) {
    return "The server refused the " + table + " table for good (status " + std::to_string(status) +
           "); kept, not sent again.\n";
}

std::string RunStartStamp(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &utc);
    return buf;
}

}  // namespace fishtap

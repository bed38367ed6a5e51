#pragma once
// The outbox: what a run has still to deliver to the data server, kept in the persistent data directory until
// the server has accepted it, so that no run is lost while the network is down. One folder per run,
// "outbox/<run>_<user id>", holds the files still to be sent, exactly as they were to be uploaded: the
// sign-up answers ("SignUp.txt", put there when the examiner sends the form, before the game), the trial
// table ("export.txt"), the motion table ("gyro.txt"), and where the deployment sends them, the run's timing
// audit ("timing.csv") and record ("run.json"); "location.txt", the name typed at sign-up, which labels
// every upload of the run; and "entry.txt" (the run's key, its user id, whether that user was registered,
// and whether the tables are what the autosaves of a run cut short held). An entry the server refused for
// good carries "refused.txt" with the reason and is not sent again by itself. A folder only ever appears
// whole: it is written under a name starting with "." and renamed into place; a replaced entry is moved aside
// until its successor is in place, and List() puts it back when a crash came in between. The device's own
// files ("SignUp.txt", "export.txt", "gyro.txt", the autosaves) are never touched.
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/services/Files.h"

namespace fishtap {

struct OutboxEntry {
    std::string name;  // folder name
    std::string path;
    std::string runStart;  // the run's key
    std::optional<std::string> userId;
    bool registered = false;  // the user id was accepted by the server when the entry was kept
    bool hasSignUp = false, hasExport = false, hasGyro = false, hasTiming = false, hasRun = false;
    std::optional<std::string> location;  // the name typed at sign-up; none in entries kept without it
    std::optional<std::string> refused;   // why the server refused it, once it has
    bool interrupted = false;             // its tables were kept from the autosaves of a run cut short

    // What is still to be sent, in the order it goes: the answers, the trial table, the motion table, the
    // timing audit, the run's record.
    std::vector<std::string> Tables() const;
};

class Outbox {
  public:
    static constexpr const char* kSignUp = "SignUp";
    static constexpr const char* kTrialTable = "export";
    static constexpr const char* kMotionTable = "gyro";
    static constexpr const char* kTimingAudit = "timing";
    static constexpr const char* kRunRecord = "run";
    // The file an upload's name is kept in: "export.txt", "timing.csv", "run.json", as on the device.
    static std::string FileOf(const std::string& table);

    // A run's timing audit and record, still to be sent after its tables (nullopt: delivered, or not sent at
    // all by this deployment).
    struct Audit {
        std::optional<std::string> timing, run;
    };

    explicit Outbox(std::string directory);
    // "outbox" in the persistent data directory.
    static Outbox InDataDirectory();
    // "held" in the persistent data directory: entries of the same form for the tables of interrupted runs
    // that send nothing. Nothing sends from there; they wait for a person.
    static Outbox HeldInDataDirectory();

    // Keeps the tables of one run that are still to be sent (nullopt: that one was delivered), replacing the
    // tables of any earlier entry of the same run. The earlier entry's answers, its refusal and its location
    // (unless one is given) stay with the run, and so does its user when that one was registered and the
    // given one is not. `audit` is kept likewise. Returns the entry's folder. Throws std::runtime_error when
    // it cannot.
    std::string Keep(const std::string& runStart, const std::optional<std::string>& userId, bool registered,
                     const std::optional<std::string>& trialTable,
                     const std::optional<std::string>& motionTable,
                     const std::optional<std::string>& location = std::nullopt, const Audit& audit = {});
    // The same for the tables that the autosaves of a run cut short held, copied from those files in blocks
    // (a motion table can be larger than what a device should hold at once); the entry says so from then on.
    std::string KeepInterrupted(const std::string& runStart, const std::optional<std::string>& userId,
                                bool registered, const std::optional<FileStart>& trialTable,
                                const std::optional<FileStart>& motionTable,
                                const std::optional<std::string>& location);
    // Keeps a run's sign-up answers, as they are to be uploaded, with the name that labels the run's uploads.
    // Throws std::runtime_error when it cannot.
    std::string KeepSignUp(const std::string& runStart, const std::optional<std::string>& userId,
                           bool registered, const std::string& answers,
                           const std::optional<std::string>& location);
    // The server accepted `tables` of the run under `userId`: they leave the run's entry, and what is left of
    // it belongs to that user from now on (registered). With no tables, only the user is recorded: the server
    // knows it. The folder goes with its last file to send.
    void Arrived(const std::string& runStart, const std::vector<std::string>& tables,
                 const std::optional<std::string>& userId);
    // Removes every entry of the run.
    void Forget(const std::string& runStart);

    // The entries, oldest run first.
    std::vector<OutboxEntry> List() const;
    // The text of "SignUp", "export", "gyro", "timing" or "run" in an entry.
    std::string Read(const OutboxEntry& entry, const std::string& table) const;
    // The same as a file, to be compared or copied without holding it.
    FileStart File(const OutboxEntry& entry, const std::string& table) const;
    // The server accepted one table of an entry: it goes, and the folder with the last table.
    void Delivered(const OutboxEntry& entry, const std::string& table);
    void MarkRefused(const OutboxEntry& entry, const std::string& reason);
    // Marks every entry of the run.
    void MarkRefused(const std::string& runStart, const std::string& reason);

    const std::string& Directory() const { return directory_; }

  private:
    struct Contents;
    // A table to write: text in memory, or a file's first bytes.
    using Table = std::variant<std::string, FileStart>;
    std::optional<Contents> Load(const std::string& runStart) const;
    std::string Write(const std::string& runStart, const Contents& contents);
    std::string KeepTables(const std::string& runStart, const std::optional<std::string>& userId,
                           bool registered, std::optional<Table> trialTable, std::optional<Table> motionTable,
                           const std::optional<std::string>& location, const Audit& audit, bool interrupted);

    std::string directory_;
};

// The text of "refused.txt" for a table the server refused with `status`.
std::string RefusalReason(const std::string& table, long status);

// `name` as a folder name a file system takes: names up to kMaxFolderName bytes as they are; a longer one
// (a run key and user id read from a damaged note can be any length) keeps its first bytes and ends in a hash
// of the whole, so that two long names still differ. Room is left for the "." and ".new" of a staged folder.
inline constexpr size_t kMaxFolderName = 200;
std::string BoundedFolderName(const std::string& name);

// A run's start as a folder name can carry it: UTC, "20261223T165212Z".
std::string RunStartStamp(std::chrono::system_clock::time_point time);

}  // namespace fishtap

#pragma once
// The outbox: result tables whose upload failed, kept in the persistent data directory until the data server
// has accepted them, so that no run is lost while the network is down. One folder per run,
// "outbox/<run start>_<user id>", holds the tables still to be sent ("export.txt", "gyro.txt"), exactly as
// they were to be uploaded, and "entry.txt" (the run's start, its user id and whether that user was
// registered). An entry the server refused for good carries "refused.txt" with the reason and is not sent
// again by itself. A folder only ever appears whole: it is written under a name starting with "." and
// renamed into place; a replaced entry is moved aside until its successor is in place, and List() puts
// it back when a crash came in between.
// The device's own files ("export.txt", "gyro.txt", the autosaves) are never touched.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fishtap {

struct OutboxEntry {
    std::string name;  // folder name
    std::string path;
    std::string runStart;
    std::optional<std::string> userId;
    bool registered = false;  // the user id was accepted by the server when the entry was kept
    bool hasExport = false, hasGyro = false;
    std::optional<std::string> refused;  // why the server refused it, once it has
};

class Outbox {
  public:
    static constexpr const char* kTrialTable = "export";
    static constexpr const char* kMotionTable = "gyro";

    explicit Outbox(std::string directory);
    // "outbox" in the persistent data directory.
    static Outbox InDataDirectory();

    // Keeps the tables of one run that are still to be sent (nullopt: that one was delivered), replacing any
    // earlier entry of the same run. Returns the entry's folder. Throws std::runtime_error when it cannot.
    std::string Keep(const std::string& runStart, const std::optional<std::string>& userId, bool registered,
                     const std::optional<std::string>& trialTable,
                     const std::optional<std::string>& motionTable);
    // Removes every entry of the run (all of its tables were delivered).
    void Forget(const std::string& runStart);

    // The entries, oldest run first.
    std::vector<OutboxEntry> List() const;
    // The text of "export" or "gyro" in an entry.
    std::string Read(const OutboxEntry& entry, const std::string& table) const;
    // The server accepted one table of an entry: it goes, and the folder with the last table.
    void Delivered(const OutboxEntry& entry, const std::string& table);
    void MarkRefused(const OutboxEntry& entry, const std::string& reason);

    const std::string& Directory() const { return directory_; }

  private:
    std::string directory_;
};

// The text of "refused.txt" for a table the server refused with `status`.
std::string RefusalReason(const std::string& table, long status);

// A run's start as a folder name can carry it: UTC, "20261223T165212Z".
std::string RunStartStamp(std::chrono::system_clock::time_point time);

}  // namespace fishtap

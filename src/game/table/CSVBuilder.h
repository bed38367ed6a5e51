#pragma once
// The trial table: one row per completed trial, built in memory, kept on disk as "export_autosave.txt" after
// every row, and written as "export.txt" when the examiner saves at the end of the run. Also holds the motion
// table's text. Each table is held once: the autosave, the final file and the upload read views of it. The
// upload view shows how saving and uploading went. Saving also writes the run's record ("run.json",
// game/table/RunConditions.h); where the deployment says so, the timing audit and the record follow the
// motion table to the server (through the outbox, which holds them from the moment the motion table arrived).
#include <memory>
#include <string>

#include "core/GenericSingleton.h"
#include "core/GyroData.h"
#include "export/AutosaveFile.h"
#include "export/Outbox.h"
#include "export/OutboxRecovery.h"
#include "game/scoring/Records.h"
#include "platform/runtime/Routine.h"
#include "platform/services/GrowingText.h"
#include "results/Tables.h"

namespace fishtap {

// `saved`: both tables are on the device and nothing was sent, because sending is switched off.
enum class UploadState { wait, completed, failed, saved };

class CSVBuilder : public GenericSingleton<CSVBuilder> {
  public:
    static constexpr const char* kHeader = results::kTrialHeaderLine;
    static constexpr const char* kGyroHeader = results::kMotionHeaderLine;

    // --- trial table
    GrowingText sb{kHeader};  // the whole table as it grows
    SharedText allData;       // the table's text after the latest row (a view of sb); empty before the first
    std::string space = "  ,  ";
    float timerType = 0.0f;  // third column, carried over by rows without a stimulus flag
    std::string autoSavePath;
    // Off: saving writes both tables and sends nothing (a run without a data server).
    bool sendResults = true;

    // --- motion table
    GrowingText stringBuilder{kGyroHeader};
    SharedText gyroDataString;  // the table after the latest window (a view of stringBuilder)

    // --- the upload view, scene-set
    Ref<GameObject> panel;
    Ref<GameObject> wait;
    Ref<GameObject> completed;
    Ref<GameObject> failed;
    Ref<GameObject> saved;  // shown when the tables were saved and sending is off
    Ref<GameObject> endPanel;
    Ref<GameObject> spinner;

    // The run's key in the outbox: the one its sign-up opened, or the time the autosaves were claimed for it
    // (UTC; when the game scene was made).
    std::string runStart;

    int RowsWritten() const { return rowsWritten; }

    // How the save step's two final files went: Written once the file was read back holding the table;
    // Failed when its write or read-back failed (the reason in saveFailure); NotAsked while the save step has
    // not come to it (the motion table also when the trial table's upload failed, which stops the chain).
    enum class FileState { NotAsked, Written, Failed };
    FileState trialFile = FileState::NotAsked, motionFile = FileState::NotAsked;
    std::string saveFailure;

    // With a game to play, the run's once-only work is done here, in the frame that makes the scene: the
    // autosaves are claimed, the sync thread started and both autosave files made ready for their first
    // write.
    void Awake() override;
    // Room for the run's tables, made with the scene: `trials` rows, motion windows of up to
    // `samplesPerWindow` rows, and `motionRows` rows of motion in all.
    void KeepRoomForTheRun(size_t trials, size_t samplesPerWindow, size_t motionRows);

    // Appends one row and brings the autosave up to date.
    void ToCSV(const StimulusData& data);
    // Writes "run.json" and "export.txt" and starts the trial table's upload; bound to a control at the end
    // of the run.
    void SaveToFile();

    // --- motion table
    void GatherGyroscopeData(const GyroData* data);
    void AutoSaveGyro();
    void SaveGyroToFile();

    // Completion of the trial table's upload: on success the motion table follows.
    void MainDataResult(bool ok);
    // Completion of the motion table's upload.
    void ShowResult(bool ok);

    // An upload that failed keeps what did not arrive in the outbox (export/Outbox.h); the run's entry goes
    // once its motion table has arrived.
    void KeepUntilDelivered(bool trialTable, bool delivered, const SharedText& sent);
    // The upload view's send-again control: sends this run's outbox entry.
    void SendAgain();
    // Whether this run's entry waits in the outbox (not refused).
    bool WaitsInOutbox() const;
    // A run stopped before its save step (a time limit ran out): its folder keeps the tables as they are,
    // and its line says it was stopped and `why`.
    void KeepStoppedRun(const std::string& why);

    std::string GetType(const StateData& stateData);
    static std::string GetResponse(const StimulusData& data);
    void AutoSave();
    void ReportRowCount();
    void ShowUpload(UploadState state);

  private:
    Routine SaveTable(std::string fileName, SharedText text, bool trialTable);
    // The run's own folder (export/RunArchive.h): a table as written, and the line of what the run was.
    void KeepInRunFolder(const std::string& file, const SharedText& text);
    void DescribeRun(UploadState state);
    // `run.txt`: the run's key and name, its rows, `ended` and the time in UTC, and `outcome`.
    void WriteRunLine(const char* ended, const std::string& outcome);
    // Before the run's first autosave: the autosaves become this run's (export/OutboxRecovery.h).
    void ClaimAutosaves();
    // How far the run's tables got, for a crash to find.
    void NoteProgress(AutosaveProgress progress);
    // Sends this run's outbox entry with the wait view up, then shows how it went; false when the sender is
    // busy.
    bool SendRun();
    // The run's timing audit and record as they are to be uploaded; nullopt when this run does not send them
    // (nothing is sent, or the deployment's uploadTimingAudit is off).
    std::optional<Outbox::Audit> AuditToSend() const;
    // The run's record, written once when the examiner saves.
    void WriteRunRecord();

    // A file as the claim left it: its identity, size and time.
    struct FileStamp {
        bool exists = false;
        unsigned long long device = 0, inode = 0;
        long long size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const std::string& path);
    // The latest claim: the first autosave takes it as it is when nothing wrote the note or the autosaves
    // since and the run's owner is the same, and claims again otherwise.
    struct Claim {
        std::string folder, note, trial, motion;
        FileStamp noteSeen, trialSeen, motionSeen;
        AutosaveOwner owner;
    };
    bool ClaimStillHolds();

    int rowsWritten = 0;
    bool autosavesClaimed_ = false;
    bool claimChecked_ = false;    // the first autosave has taken the claim or made its own
    bool keyMadeByClaim_ = false;  // no sign-up had opened the run when it was claimed: its key is a time
    Claim claim_;
    AutosaveProgress progress_ = AutosaveProgress::Open;
    std::unique_ptr<AutosaveFile> autosave_;
    std::unique_ptr<AutosaveFile> gyroAutosave_;
    std::string gyroAutoSaveFolder_;  // the data folder its autosave was opened in
    std::string windowRows_;  // a motion window's rows as they are written, its room kept between windows
    std::string rowText_;     // a trial row as it is written, its room kept between rows
    std::string runRecord_;   // "run.json" as the save wrote it; empty before
};

}  // namespace fishtap

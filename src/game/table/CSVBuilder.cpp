#include "game/table/CSVBuilder.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "core/NumberFormat.h"
#include "core/ScreenDebug.h"
#include "export/Outbox.h"
#include "export/OutboxRecovery.h"
#include "export/OutboxRun.h"
#include "export/OutboxSender.h"
#include "export/RunArchive.h"
#include "game/scheduler/RandomButtonGenerator.h"
#include "game/table/RunConditions.h"
#include "game/table/TimingAudit.h"
#include "net/Backend.h"
#include "net/FileUploader.h"
#include "net/UserCreator.h"
#include "platform/runtime/Log.h"
#include "platform/services/Files.h"
#include "protection/SessionGuard.h"

namespace fishtap {

// --- trial table
// ---------------------------------------------------------------------------------------------

std::string CSVBuilder::GetType(const StateData& s) {
    if (s.FA || s.SA)
        timerType = 2.0f;
    else if (s.FV || s.SV)
        timerType = 1.6f;
    if (s.FV) return "Fish Visual";
    if (s.SV) return "Shark Visual";
    if (s.FA) return "Fish Auditory";
    if (s.SA) return "Shark Auditory";
    return "";
}

std::string CSVBuilder::GetResponse(const StimulusData& data) {
    switch (data.answer) {
        case Answer::Right:
            return data.wasClickedOn ? "Hit" : "omission error";
        case Answer::Wrong:
            return data.wasClickedOn ? "comission error" : "correct reject";
    }
    return "";
}

void CSVBuilder::ToCSV(const StimulusData& data) {
    // The row is built on its own and appended to the table, so a row costs its own length, not the table's.
    // Numbers are written straight into it; its text keeps its room between rows.
    std::string& row = rowText_;
    row.clear();
    row += '\n';
    row += data.levelDescription;
    row += space;
    row += GetType(data.stateData);  // before the third column: it sets timerType
    row += space;
    AppendFloat(row, timerType);
    row += space;
    AppendFloat(row, data.reactionTimer);
    row += space;
    row += GetResponse(data);
    row += space;
    AppendInt(row, data.tryNumber);
    for (TouchType type : kAllTouchTypes) {
        row += space;
        AppendInt(row, *RegionCounter(data, type));
    }
    row += space;
    AppendInt(row, data.starTaps);
    row += space;
    row += data.interrupted ? '1' : '0';

    sb += row;
    allData = sb.View();
    ++rowsWritten;
    // A row after the tables were settled is not in what was delivered or kept.
    if (progress_ != AutosaveProgress::Open) NoteProgress(AutosaveProgress::Open);
    AutoSave();
}

void CSVBuilder::AutoSave() {
    if (!autosavesClaimed_ || !ClaimStillHolds()) ClaimAutosaves();
    claimChecked_ = true;
    try {
        if (autoSavePath.empty()) {
            if (autosave_ && PathCombinesTo(autosave_->Path(), PersistentDataPath(), "export_autosave.txt"))
                autoSavePath = autosave_->Path();  // in the room kept for it
            else
                autoSavePath = PathCombine(PersistentDataPath(), "export_autosave.txt");
        }
        if (!autosave_ || autosave_->Path() != autoSavePath)
            autosave_ = std::make_unique<AutosaveFile>(autoSavePath, &BackgroundSync::Shared());
        autosave_->Write(allData);
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("CSV autosave failed: ") + e.what());
    }
}

void CSVBuilder::ReportRowCount() {
    auto* scheduler = RandomButtonGenerator::Existing();
    if (!scheduler) return;
    int expected = scheduler->ExpectedTrials();
    int presented = scheduler->trialsPresented;
    std::string message =
        fmt::format("Export rows={0} presented={1} expected={2}", rowsWritten, presented, expected);
    if (expected == presented && expected == rowsWritten)
        Debug::Log(message);
    else
        Debug::LogError(message + "  <-- MISMATCH");
    if (auto* screen = ScreenDebug::Instance()) screen->Debug(message);
}

void CSVBuilder::ShowUpload(UploadState state) {
    auto set = [](const Ref<GameObject>& object, bool visible) {
        if (GameObject* o = object.get()) o->SetActive(visible);
    };
    set(endPanel, false);
    set(panel, true);
    set(wait, state == UploadState::wait);
    set(completed, state == UploadState::completed);
    set(failed, state == UploadState::failed);
    set(saved, state == UploadState::saved);
    set(spinner, state == UploadState::wait);
    if (state != UploadState::wait) DescribeRun(state);
}

// The run's folder is a second copy: a failure there is a warning, the device's own file the one that counts.
void CSVBuilder::KeepInRunFolder(const std::string& file, const SharedText& text) {
    if (runStart.empty()) return;
    try {
        RunArchive::Keep(runStart, file, text);
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("Run folder write failed: ") + e.what());
    }
}

// One line of what the run was, as the save step ended: who, how many trials, when, and where its tables
// went.
void CSVBuilder::DescribeRun(UploadState state) {
    // A folder that did not take the table itself takes no line either: one report of the failure is enough.
    if (runStart.empty() || trialFile == FileState::Failed || motionFile == FileState::Failed) return;
    const char* outcome = state == UploadState::completed ? "upload completed"
                          : state == UploadState::saved   ? "not sent"
                                                          : "upload failed, the tables wait in the outbox";
    WriteRunLine("saved", outcome);
}

void CSVBuilder::KeepStoppedRun(const std::string& why) {
    if (runStart.empty()) return;
    KeepInRunFolder("export.txt", allData);
    KeepInRunFolder("gyro.txt", gyroDataString);
    WriteRunLine("stopped", why);
}

void CSVBuilder::WriteRunLine(const char* ended, const std::string& outcome) {
    std::optional<std::string> name;
    if (const OutboxRun* run = OutboxRun::Existing()) name = run->Name(runStart);
    if (const FileUploader* labels = FileUploader::Existing(); !name && labels) name = labels->location;
    std::string oneLine = name.value_or("");
    for (char& c : oneLine)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    const std::string line = fmt::format("run {0}; name {1}; {2} trials; {3} {4}; {5}", runStart,
                                         name ? oneLine : "none", rowsWritten, ended, when, outcome);
    try {
        RunArchive::Describe(runStart, line);
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("Run folder write failed: ") + e.what());
    }
}

void CSVBuilder::SaveToFile() {
    if (runStart.empty()) runStart = OutboxRun::TakeKey();
    WriteRunRecord();
    StartCoroutine("SaveToFile", SaveTable("export.txt", allData, true));
}

// The record says how the run was made; a failure to write it is a warning, the tables go on regardless (and
// the upload, where it is sent, carries it from memory).
void CSVBuilder::WriteRunRecord() {
    const RunConditions* conditions = RunConditions::Existing();
    if (!conditions) return;
    runRecord_ = conditions->Text();
    const SharedText text = SharedText::Copy(runRecord_);
    try {
        WriteAllTextSyncLater(PathCombine(PersistentDataPath(), RunConditions::kFileName), text);
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("Run record write failed: ") + e.what());
    }
    KeepInRunFolder(RunConditions::kFileName, text);
    if (const TimingAudit* audit = TimingAudit::Existing(); audit && audit->rows() > 0)
        KeepInRunFolder(TimingAudit::kFileName, audit->text());
}

std::optional<Outbox::Audit> CSVBuilder::AuditToSend() const {
    if (!sendResults || !Backend::UploadTimingAudit()) return std::nullopt;
    Outbox::Audit audit;
    if (const TimingAudit* timing = TimingAudit::Existing()) audit.timing = timing->text().str();
    if (!runRecord_.empty()) audit.run = runRecord_;
    return audit;
}

void CSVBuilder::MainDataResult(bool ok) {
    if (ok) {
        SaveGyroToFile();
        return;
    }
    SessionGuard::AllowQuit = true;
    ShowUpload(UploadState::failed);
}

void CSVBuilder::ShowResult(bool ok) {
    SessionGuard::AllowQuit = true;
    // Both tables arrived, but the run's entry still holds what is to follow them (the timing audit and the
    // record) or to go before them (the sign-up answers, whose own upload failed): they go now, so the view
    // says completed only once the whole run is on the server. Quitting meanwhile loses nothing: they are in
    // the outbox.
    if (ok && WaitsInOutbox() && SendRun()) return;
    ShowUpload(ok ? UploadState::completed : UploadState::failed);
}

// Both tables are saved alike: replace the file, wait for the write, read it back, show the wait view and
// hand the text to the uploader. `text` is the table as it was when saving began; the file is checked
// against it and the upload sends it, so the table is not copied for either.
Routine CSVBuilder::SaveTable(std::string fileName, SharedText text, bool trialTable) {
    std::string failure;
    bool written = false;  // this save's file holds the table
    try {
        std::string path = PathCombine(PersistentDataPath(), fileName);
        if (DirectoryExists(path)) DeleteDirectory(path);
        WriteAllTextSyncLater(path, text);  // the disk is left to the sync thread
        co_await NextFrame{};  // the write's completion is taken up on the next frame, as an awaited write is
        CheckFileHolds(path, text);
        (trialTable ? trialFile : motionFile) = FileState::Written;
        written = true;
        KeepInRunFolder(fileName, text);
        ShowUpload(UploadState::wait);
        if (trialTable) {
            ReportRowCount();
        } else if (auto* screen = ScreenDebug::Instance()) {
            screen->Debug("gyro");
        }
        if (!sendResults) {
            if (trialTable) {
                SaveGyroToFile();
            } else {
                NoteProgress(AutosaveProgress::Settled);  // both tables are in their final files
                SessionGuard::AllowQuit = true;
                ShowUpload(UploadState::saved);
            }
            co_return;
        }
        FileUploader* uploader = FileUploader::Instance();
        if (!uploader) throw std::runtime_error("no uploader");
        std::function<void(bool)> done = [self = SelfRef<CSVBuilder>(), trialTable, sent = text](bool ok) {
            CSVBuilder* table = self.get();
            if (!table) return;
            table->KeepUntilDelivered(trialTable, ok, sent);
            if (trialTable)
                table->MainDataResult(ok);
            else
                table->ShowResult(ok);
        };
        uploader->StartCoroutine("PostRequest",
                                 uploader->PostRequest(std::move(text), trialTable ? "export" : "gyro",
                                                       std::move(done), std::nullopt));
    } catch (const std::exception& e) {
        failure = (trialTable ? "Export write failed: " : "Gyro write failed: ") + std::string(e.what());
    }
    if (failure.empty()) co_return;
    if (!written) {
        (trialTable ? trialFile : motionFile) = FileState::Failed;
        saveFailure = failure;
    }
    Debug::LogError(failure);
    if (auto* screen = ScreenDebug::Existing()) screen->Debug(failure);
    SessionGuard::AllowQuit = true;
    ShowUpload(UploadState::failed);
}

// --- the outbox
// --------------------------------------------------------------------------------------------------

void CSVBuilder::ClaimAutosaves() {
    autosavesClaimed_ = true;
    if (runStart.empty()) {
        const OutboxRun* run = OutboxRun::Existing();
        keyMadeByClaim_ = !run || !run->KeyWaiting();
        runStart = OutboxRun::TakeKey();
    }
    AutosaveOwner owner;
    owner.run = runStart;
    if (const UserCreator* users = UserCreator::Existing()) {
        owner.userId = users->userid;
        owner.registered = users->isRegistered;
    }
    if (const FileUploader* labels = FileUploader::Existing()) owner.location = labels->location;
    if (const OutboxRun* run = OutboxRun::Existing(); run && !owner.location)
        owner.location = run->Location(runStart);
    owner.sends = sendResults;
    fishtap::ClaimAutosaves(owner);
    progress_ = AutosaveProgress::Open;
    claim_.folder = PersistentDataPath();
    claim_.note = PathCombine(claim_.folder, kAutosaveNoteName);
    claim_.trial = PathCombine(claim_.folder, "export_autosave.txt");
    claim_.motion = PathCombine(claim_.folder, "gyro_autosave.txt");
    claim_.noteSeen = StampOf(claim_.note);
    claim_.trialSeen = StampOf(claim_.trial);
    claim_.motionSeen = StampOf(claim_.motion);
    claim_.owner = std::move(owner);
}

CSVBuilder::FileStamp CSVBuilder::StampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true,
            static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec)};
}

// Read in place, so that the check allocates nothing.
bool CSVBuilder::ClaimStillHolds() {
    if (claimChecked_) return true;
    // A run a sign-up opened since the claim is the one the tables join.
    if (const OutboxRun* run = OutboxRun::Existing(); keyMadeByClaim_ && run && run->KeyWaiting()) {
        runStart.clear();
        return false;
    }
    static const std::optional<std::string> kNobody;
    const UserCreator* users = UserCreator::Existing();
    const FileUploader* labels = FileUploader::Existing();
    const AutosaveOwner& owner = claim_.owner;
    return claim_.folder == PersistentDataPath() && owner.run == runStart && owner.sends == sendResults &&
           owner.userId == (users ? users->userid : kNobody) &&
           owner.registered == (users && users->isRegistered) &&
           (!labels || !labels->location || owner.location == labels->location) &&
           StampOf(claim_.note) == claim_.noteSeen && StampOf(claim_.trial) == claim_.trialSeen &&
           StampOf(claim_.motion) == claim_.motionSeen;
}

void CSVBuilder::Awake() {
    GenericSingleton<CSVBuilder>::Awake();
    rowText_.reserve(256);
    const RandomButtonGenerator* scheduler = RandomButtonGenerator::Existing();
    if (!scheduler || !scheduler->levelsData) return;
    BackgroundSync& sync = BackgroundSync::Shared();
    try {
        ClaimAutosaves();
        const std::string& folder = PersistentDataPath();
        autosave_ = std::make_unique<AutosaveFile>(PathCombine(folder, "export_autosave.txt"), &sync);
        autoSavePath.reserve(autosave_->Path().size());
        gyroAutosave_ = std::make_unique<AutosaveFile>(PathCombine(folder, "gyro_autosave.txt"), &sync);
        gyroAutoSaveFolder_ = folder;
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("Autosaves not made ready: ") + e.what());
    }
}

void CSVBuilder::KeepRoomForTheRun(size_t trials, size_t samplesPerWindow, size_t motionRows) {
    // At most: a row of a level's description, the stimulus and its times, and its counts; a motion row of a
    // second, a counter and six numbers.
    constexpr size_t kTrialRowRoom = 256, kMotionRowRoom = 128;
    sb.Reserve(sb.size() + trials * kTrialRowRoom);
    windowRows_.reserve(samplesPerWindow * kMotionRowRoom);
    stringBuilder.Reserve(stringBuilder.size() + motionRows * kMotionRowRoom);
}

void CSVBuilder::NoteProgress(AutosaveProgress progress) {
    // Only a new row takes the tables back from where they got.
    if (!autosavesClaimed_ || progress == progress_ ||
        (progress < progress_ && progress != AutosaveProgress::Open))
        return;
    progress_ = progress;
    NoteAutosaveProgress(runStart, progress);
}

void CSVBuilder::KeepUntilDelivered(bool trialTable, bool delivered, const SharedText& sent) {
    try {
        Outbox outbox = Outbox::InDataDirectory();
        UserCreator* users = UserCreator::Existing();
        const std::optional<std::string> user = users ? users->userid : std::nullopt;
        if (delivered) {
            // The motion table's arrival completes the run's tables; answers that still wait stay, now under
            // the user that holds the run.
            if (trialTable) {
                outbox.Arrived(runStart, {Outbox::kTrialTable}, user);
            } else {
                outbox.Arrived(runStart, {Outbox::kTrialTable, Outbox::kMotionTable}, user);
                // The audit and the record go into the entry before their upload starts, as the answers do:
                // whatever happens from here on, the next start finds them and sends them.
                if (const auto audit = AuditToSend()) {
                    const FileUploader* labels = FileUploader::Existing();
                    outbox.Keep(runStart, user, true, std::nullopt, std::nullopt,
                                labels ? labels->location : std::nullopt, *audit);
                }
            }
            NoteProgress(trialTable ? AutosaveProgress::TrialTableArrived : AutosaveProgress::Settled);
            return;
        }
        const bool registered = users && users->isRegistered;
        const FileUploader* labels = FileUploader::Existing();
        const std::optional<std::string> location = labels ? labels->location : std::nullopt;
        // A trial table that did not arrive stops the chain before "gyro.txt": the motion table as it is now
        // goes with it, and the run's folder keeps it too.
        if (trialTable) KeepInRunFolder("gyro.txt", gyroDataString);
        const Outbox::Audit audit = AuditToSend().value_or(Outbox::Audit{});
        const std::string folder =
            trialTable
                ? outbox.Keep(runStart, user, registered, sent.str(), gyroDataString.str(), location, audit)
                : outbox.Keep(runStart, user, registered, std::nullopt, sent.str(), location, audit);
        NoteProgress(AutosaveProgress::Settled);  // the outbox holds what is left
        if (auto* screen = ScreenDebug::Existing()) screen->Debug("Kept in the outbox: " + folder);
        // Read in the upload's own callback, so it is this upload's reason.
        const FileUploader* uploader = FileUploader::Existing();
        if (uploader && uploader->lastFailure == FileUploader::Failure::Refused)
            outbox.MarkRefused(runStart, RefusalReason(trialTable ? "export" : "gyro", uploader->lastStatus));
    } catch (const std::exception& e) {
        Debug::LogError(std::string("Outbox write failed: ") + e.what());
    }
}

bool CSVBuilder::WaitsInOutbox() const {
    try {
        for (const OutboxEntry& entry : Outbox::InDataDirectory().List())
            if (entry.runStart == runStart && !entry.refused) return true;
    } catch (const std::exception& e) {
        Debug::LogError(std::string("Outbox could not be read: ") + e.what());
    }
    return false;
}

void CSVBuilder::SendAgain() { SendRun(); }

bool CSVBuilder::SendRun() {
    OutboxSender* sender = OutboxSender::Instance();
    if (!sender || sender->Busy()) return false;
    ShowUpload(UploadState::wait);
    std::function<void(OutboxSender::Result)> done = [self = SelfRef<CSVBuilder>()](OutboxSender::Result r) {
        if (CSVBuilder* table = self.get())
            table->ShowUpload(r.waiting == 0 && r.refused == 0 ? UploadState::completed
                                                               : UploadState::failed);
    };
    sender->StartCoroutine("SendAll", sender->SendAll(std::move(done), runStart));
    return true;
}

// --- motion table
// --------------------------------------------------------------------------------------------

void CSVBuilder::GatherGyroscopeData(const GyroData* data) {
    if (!data) return;
    size_t n = std::min(data->acceleration.size(), data->gyroscope.size());
    std::string& rows = windowRows_;
    rows.clear();
    for (size_t i = 0; i < n; ++i) {
        const Vector3& g = data->gyroscope[i];
        const Vector3& a = data->acceleration[i];
        rows += '\n';
        AppendInt(rows, data->second);
        rows += space;
        AppendInt(rows, static_cast<int32_t>(i + 1));
        for (float value : {g.x, g.y, g.z, a.x, a.y, a.z}) {
            rows += space;
            AppendFloat(rows, value);
        }
    }
    stringBuilder += rows;
    gyroDataString = stringBuilder.View();  // the first window, even without rows, brings the header
}

void CSVBuilder::AutoSaveGyro() {
    if (!autosavesClaimed_ || !ClaimStillHolds()) ClaimAutosaves();
    claimChecked_ = true;
    try {
        // The file follows the data folder; its path is made again only when the folder moved.
        if (!gyroAutosave_ || gyroAutoSaveFolder_ != PersistentDataPath()) {
            gyroAutosave_ = std::make_unique<AutosaveFile>(
                PathCombine(PersistentDataPath(), "gyro_autosave.txt"), &BackgroundSync::Shared());
            gyroAutoSaveFolder_ = PersistentDataPath();
        }
        gyroAutosave_->Write(gyroDataString);
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("Gyro autosave failed: ") + e.what());
    }
}

void CSVBuilder::SaveGyroToFile() {
    StartCoroutine("SaveGyroToFile", SaveTable("gyro.txt", gyroDataString, false));
}

}  // namespace fishtap

// The tables of a run that ended before its save step, kept from its autosaves on real files: once, under the
// run's user with its answers, only the autosaves the run wrote itself, never for a run that got its tables
// delivered or kept; autosaves without a note kept under a run of their own; a last row cut short left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/Outbox.h"
#include "export/OutboxRecovery.h"
#include "platform/BackgroundSync.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace fishtap {
namespace {

const std::string kTrial =
    "Type,Mode,StartingTime,ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,upperMiddle,"
    "middleMiddle,lowerMiddle,upperRight,middleRight,lowerRight,starTaps,Interrupted"
    "\nTest  ,  Fish Visual  ,  1.6  ,  0.42  ,  Hit  ,  1  ,  0  ,  0  ,  0  ,  0  ,  1  ,  0  ,  0  ,  0  "
    ",  0  "
    ",  2  ,  0"
    "\nTest  ,  Shark Visual  ,  1.6  ,  1  ,  correct reject  ,  2  ,  0  ,  0  ,  0  ,  0  ,  0  ,  0  ,  "
    "0  "
    ",  0  ,  0  ,  12  ,  1";
const std::string kMotion =
    "Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z"
    "\n1  ,  1  ,  0.01  ,  -0.02  ,  0  ,  0.1  ,  -0.98  ,  0.05"
    "\n1  ,  2  ,  0.011  ,  -0.021  ,  0  ,  0.1  ,  -0.9876543  ,  0.05";

struct OutboxRecoveryTest : ::testing::Test {
    fs::path dir;
    LogSink previous;
    std::string errors;

    void SetUp() override {
        previous = SetLogSink([this](LogLevel level, std::string_view line) {
            if (level == LogLevel::Error) errors += std::string(line) + "\n";
        });
        dir = fishtap::testing::ScratchDir("fishtap-recovery");
        SetPersistentDataPath(dir.string());
    }
    void TearDown() override {
        BackgroundSync::Shared().Flush(std::chrono::seconds(5));
        SetLogSink(previous);
        fs::remove_all(dir);
        EXPECT_EQ(errors, "");
    }
    // A run writes its autosaves as the app does: a whole file renamed into place.
    void Autosave(const char* name, const std::string& text) { WriteAllText((dir / name).string(), text); }
    void Play(const std::string& run, const std::string& trial, const std::string& motion) {
        ClaimAutosaves(Owner(run));
        if (!motion.empty()) Autosave("gyro_autosave.txt", motion);
        if (!trial.empty()) Autosave("export_autosave.txt", trial);
    }
    static AutosaveOwner Owner(const std::string& run) {
        AutosaveOwner o;
        o.run = run;
        o.userId = "user-" + run;
        o.registered = true;
        o.location = "سارا";
        return o;
    }
    Outbox Box() { return Outbox((dir / "outbox").string()); }
    // Each entry as run: tables, with the user.
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        Outbox outbox = Box();
        for (const OutboxEntry& e : outbox.List()) {
            std::string line = e.runStart + " " + e.userId.value_or("none") + ":";
            for (const std::string& t : e.Tables()) line += " " + t;
            out.push_back(line);
        }
        return out;
    }
    std::string Read(const std::string& run, const std::string& table) {
        Outbox outbox = Box();
        for (const OutboxEntry& e : outbox.List())
            if (e.runStart == run) return outbox.Read(e, table);
        return "(no entry)";
    }
};

TEST_F(OutboxRecoveryTest, AnInterruptedRunIsKeptOnceUnderItsUserBesideItsAnswers) {
    // Its answers wait from the sign-up, registered under nobody yet.
    Box().KeepSignUp("R1", std::nullopt, false, "answers", std::string("سارا"));
    Play("R1", kTrial, kMotion);

    // The next start keeps the tables in the run's entry, under the user the run had.
    ASSERT_TRUE(KeepInterruptedRun());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"R1 user-R1: SignUp export gyro"}));
    EXPECT_EQ(Read("R1", "export"), kTrial);
    EXPECT_EQ(Read("R1", "gyro"), kMotion);
    EXPECT_EQ(Read("R1", "SignUp"), "answers");
    EXPECT_EQ(Box().List()[0].location.value_or(""), "سارا");
    EXPECT_TRUE(Box().List()[0].registered);

    // Not twice: not at the start after, nor when the next run claims the autosaves.
    EXPECT_FALSE(KeepInterruptedRun());
    Box().Arrived("R1", {"SignUp", "export", "gyro"}, std::string("user-R1"));
    Play("R2", "", "");
    EXPECT_FALSE(KeepInterruptedRun());  // R2 never wrote a row: nothing of it, and R1's files are not R2's
    EXPECT_TRUE(Entries().empty());
}

TEST_F(OutboxRecoveryTest, HowFarTheTablesGotDecidesWhatIsKept) {
    struct Case {
        const char* name;
        std::optional<AutosaveProgress> progress;  // none: nothing was noted after the claim
        bool sends;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {"open", std::nullopt, true, {"R user-R: export gyro"}},
        {"the trial table arrived", AutosaveProgress::TrialTableArrived, true, {"R user-R: gyro"}},
        {"settled", AutosaveProgress::Settled, true, {}},
        {"a row after settling", AutosaveProgress::Open, true, {"R user-R: export gyro"}},
        {"sends nothing", std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        AutosaveOwner owner = Owner("R");
        owner.sends = c.sends;
        ClaimAutosaves(owner);
        Autosave("gyro_autosave.txt", kMotion);
        Autosave("export_autosave.txt", kTrial);
        if (c.progress) {
            NoteAutosaveProgress("R", AutosaveProgress::Settled);
            NoteAutosaveProgress("R", *c.progress);
        }
        NoteAutosaveProgress("another run", AutosaveProgress::Settled);  // not the autosaves' run: no effect
        KeepInterruptedRun();
        EXPECT_EQ(Entries(), c.entries);
    }
}

TEST_F(OutboxRecoveryTest, TwoCrashesInARowKeepEachRunWithOnlyTheAutosavesItWrote) {
    Play("A", kTrial, kMotion);
    // B's claim keeps A's tables before B writes; B is killed after its first motion window, before its
    // first row, so the trial autosave is still A's.
    const std::string bMotion = kMotion.substr(0, kMotion.rfind('\n'));
    Play("B", "", bMotion);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"A user-A: export gyro"}));
    // C's start keeps B's motion table alone.
    ASSERT_TRUE(KeepInterruptedRun());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"A user-A: export gyro", "B user-B: gyro"}));
    EXPECT_EQ(Read("A", "export"), kTrial);
    EXPECT_EQ(Read("B", "gyro"), bMotion);
}

TEST_F(OutboxRecoveryTest, AutosavesWithoutANoteAreKeptUnderARunOfTheirOwnUnlessTheirRunWasSaved) {
    // An earlier build's autosaves, its run killed: kept once, under a key of their own and no user.
    Autosave("export_autosave.txt", kTrial);
    Autosave("gyro_autosave.txt", kMotion);
    const std::optional<std::string> folder = KeepInterruptedRun();
    ASSERT_TRUE(folder);
    const std::vector<OutboxEntry> entries = Box().List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].runStart.size(), std::string("20261223T165212Z-autosave").size());
    EXPECT_EQ(entries[0].runStart.substr(16), "-autosave");
    EXPECT_FALSE(entries[0].userId);
    EXPECT_EQ(Box().Read(entries[0], "export"), kTrial);
    EXPECT_EQ(Box().Read(entries[0], "gyro"), kMotion);
    EXPECT_FALSE(KeepInterruptedRun());
    EXPECT_EQ(Box().List().size(), 1u);

    // Their run reached its save step: "export.txt" holds the same table. Nothing is kept.
    fs::remove_all(dir);
    fs::create_directories(dir);
    Autosave("export_autosave.txt", kTrial);
    Autosave("gyro_autosave.txt", kMotion);
    Autosave("export.txt", kTrial);
    EXPECT_FALSE(KeepInterruptedRun());
    // Nor when a failed upload kept the table in the outbox and a later run's table is in "export.txt".
    fs::remove_all(dir);
    fs::create_directories(dir);
    Box().Keep("20261201T080000Z", std::nullopt, false, kTrial, kMotion);
    Autosave("export_autosave.txt", kTrial);
    Autosave("export.txt", "other");
    EXPECT_FALSE(KeepInterruptedRun());
    EXPECT_EQ(Box().List().size(), 1u);
    // Nor a header alone, a table without a row.
    fs::remove_all(dir);
    fs::create_directories(dir);
    Autosave("gyro_autosave.txt", "Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z");
    EXPECT_FALSE(KeepInterruptedRun());
    EXPECT_TRUE(Entries().empty());
}

TEST_F(OutboxRecoveryTest, ALastRowCutShortIsLeftOutAndEveryWholeRowKept) {
    const std::string twoRows = kTrial.substr(0, kTrial.rfind('\n'));
    const std::string oneMotionRow = kMotion.substr(0, kMotion.rfind('\n'));
    struct Case {
        std::string table;
        bool motion;
        std::optional<std::string> kept;
    };
    const std::vector<Case> cases = {
        {kTrial, false, kTrial},
        {kTrial.substr(0, kTrial.size() - 1), false, twoRows},  // cut before the Interrupted flag
        {kTrial.substr(0, kTrial.size() - 7), false, twoRows},  // within starTaps ("12" cut to "1")
        {twoRows + "\nTest  ,  Fi", false, twoRows},
        {twoRows + "\n", false, twoRows},
        {kTrial.substr(0, kTrial.find('\n')) + "\nTest  ,  Fish", false, std::nullopt},  // its only row
        {"Type,Mode,Starting", false, std::nullopt},                                     // a header cut short
        {"", false, std::nullopt},
        {kMotion, true, kMotion},
        {kMotion.substr(0, kMotion.size() - 10), true, oneMotionRow},  // within the last fields
        {kMotion.substr(0, kMotion.size() - 7), true, oneMotionRow},   // within the last separator
        {oneMotionRow + "\n1  ,  2  ,  0.011  ,  -0.021  ,  0  ,  0.1  ,  -0.98  ,  -", true, oneMotionRow},
        {oneMotionRow + "\n1  ,  2  ,  0.011  ,  -0.021  ,  0  ,  0.1  ,  -0.98  ,  1E-", true, oneMotionRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(WholeRows(c.table, c.motion), c.kept);
    }
    // Rows of a shape of their own throughout (a description holding the separator) are kept as they are.
    std::string odd = kTrial;
    for (size_t at = odd.find("\nTest"); at != std::string::npos; at = odd.find("\nTest", at + 1))
        odd.replace(at, 5, "\nA  ,  B");
    EXPECT_EQ(WholeRows(odd, false), odd);

    // As the next start finds it.
    Play("R", twoRows + "\nTest  ,  Sh", kMotion);
    KeepInterruptedRun();
    EXPECT_EQ(Read("R", "export"), twoRows);
    EXPECT_EQ(Read("R", "gyro"), kMotion);
}

TEST_F(OutboxRecoveryTest, AnOutboxThatCannotBeWrittenLeavesTheRunOpenForTheNextChance) {
    Play("R", kTrial, kMotion);
    std::ofstream((dir / "outbox").string()) << "not a folder";
    EXPECT_FALSE(KeepInterruptedRun());
    EXPECT_NE(errors.find("Interrupted run not kept: "), std::string::npos) << errors;
    errors.clear();
    fs::remove(dir / "outbox");
    ASSERT_TRUE(KeepInterruptedRun());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"R user-R: export gyro"}));
}

}  // namespace
}  // namespace fishtap

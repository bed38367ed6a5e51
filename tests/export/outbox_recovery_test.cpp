// The tables of a run that ended before its save step, kept from its autosaves on real files: once, under the
// run's user with its answers, only the autosaves the run wrote itself, never for a run that got its tables
// delivered or kept; held apart, never in the outbox, for a run that sends nothing; autosaves without a note
// kept under a run of their own unless their trial table plainly arrived; a last row cut short left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/Outbox.h"
#include "export/OutboxRecovery.h"
#include "platform/runtime/Log.h"
#include "platform/services/BackgroundSync.h"
#include "platform/services/Files.h"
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
    static std::string Bytes(const FileStart& part) { return ReadBytesAt(part.path, 0, part.size); }
    // Each entry as run: tables, with the user; of the held runs when `held`.
    std::vector<std::string> Entries(bool held = false) {
        std::vector<std::string> out;
        Outbox outbox = held ? Outbox((dir / "held").string()) : Box();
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
        std::vector<std::string> entries, held;
    };
    const std::vector<Case> cases = {
        {"open", std::nullopt, true, {"R user-R: export gyro"}, {}},
        {"the trial table arrived", AutosaveProgress::TrialTableArrived, true, {"R user-R: gyro"}, {}},
        {"settled", AutosaveProgress::Settled, true, {}, {}},
        {"a row after settling", AutosaveProgress::Open, true, {"R user-R: export gyro"}, {}},
        {"sends nothing", std::nullopt, false, {}, {"R user-R: export gyro"}},
        {"sends nothing, saved", AutosaveProgress::Settled, false, {}, {}},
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
        const std::optional<InterruptedRun> found = FindInterruptedRun();
        EXPECT_EQ(found.has_value(), !c.entries.empty() || !c.held.empty());
        const std::optional<std::string> folder = KeepInterruptedRun();
        EXPECT_EQ(Entries(), c.entries);
        EXPECT_EQ(Entries(true), c.held);
        if (!found) continue;
        // What a listing found before is what was kept, and it is kept once.
        EXPECT_EQ(found->owner.run, "R");
        EXPECT_EQ(found->owner.sends, c.sends);
        ASSERT_TRUE(folder);
        EXPECT_EQ(fs::path(*folder).parent_path(), dir / (c.sends ? "outbox" : "held"));
        Outbox kept(fs::path(*folder).parent_path().string());
        ASSERT_EQ(kept.List().size(), 1u);
        EXPECT_TRUE(kept.List()[0].interrupted);
        EXPECT_EQ(kept.List()[0].location.value_or(""), "سارا");
        ASSERT_TRUE(found->motionTable);
        EXPECT_EQ(Bytes(*found->motionTable), kept.Read(kept.List()[0], "gyro"));
        EXPECT_EQ(found->trialTable.has_value(), kept.List()[0].hasExport);
        if (found->trialTable) {
            EXPECT_EQ(Bytes(*found->trialTable), kept.Read(kept.List()[0], "export"));
        }
        EXPECT_FALSE(FindInterruptedRun());
        EXPECT_FALSE(KeepInterruptedRun());
        EXPECT_EQ(Entries(), c.entries);
        EXPECT_EQ(Entries(true), c.held);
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

TEST_F(OutboxRecoveryTest, AutosavesWithoutANoteAreKeptUnderARunOfTheirOwnUnlessTheirTrialTableArrived) {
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

    // What the save step of that build left beside them. It wrote "export.txt", uploaded it, and only once
    // it had arrived wrote "gyro.txt" from the motion table, which went on growing in its autosave.
    const std::string oneMotionRow = kMotion.substr(0, kMotion.rfind('\n'));
    const auto older = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct Case {
        const char* name;
        std::optional<std::string> finalTrial, finalMotion;
        bool motionOlder;  // "gyro.txt" from before "export.txt" was written
        bool kept;
    };
    const std::vector<Case> cases = {
        {"both tables arrived", kTrial, oneMotionRow, false, false},
        {"killed before the trial table's upload answered", kTrial, std::nullopt, false, true},
        {"the motion table an earlier run's", kTrial, oneMotionRow, true, true},
        {"another motion table", kTrial, kMotion.substr(0, kMotion.size() - 1) + "7", false, true},
        {"a motion table without a row", kTrial, std::string(), false, true},
        {"never saved", std::nullopt, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.finalMotion) {
            Autosave("gyro.txt", *c.finalMotion);
            if (c.motionOlder) fs::last_write_time(dir / "gyro.txt", older);
        }
        if (c.finalTrial) Autosave("export.txt", *c.finalTrial);
        if (c.finalMotion && !c.motionOlder) Autosave("gyro.txt", *c.finalMotion);
        Autosave("export_autosave.txt", kTrial);
        Autosave("gyro_autosave.txt", kMotion);
        EXPECT_EQ(KeepInterruptedRun().has_value(), c.kept);
        EXPECT_EQ(Box().List().size(), c.kept ? 1u : 0u);
    }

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
    // A table in a file is read only near its ends, in blocks, and keeps the same whole rows.
    const std::string file = (dir / "table.txt").string();
    const auto inFile = [&](const std::string& table, bool motion) -> std::optional<std::string> {
        WriteAllText(file, table);
        const std::optional<FileStart> rows = WholeRows(WholeFile(file), motion);
        if (!rows) return std::nullopt;
        EXPECT_EQ(rows->path, file);
        return Bytes(*rows);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(WholeRows(c.table, c.motion), c.kept);
        EXPECT_EQ(inFile(c.table, c.motion), c.kept);
    }
    // A motion row's last number cut short can read as another number: a table cut where a write can be cut,
    // at a block's end, loses its last row; one of any other length ends where its write ended.
    std::string longMotion = kMotion.substr(0, kMotion.find('\n'));
    for (int i = 1; longMotion.size() < 300 * kCutBlock; ++i)
        longMotion +=
            "\n1  ,  " + std::to_string(i) + "  ,  0.01234  ,  -0.02  ,  0  ,  0.1  ,  -0.98  ,  -0.9876543";
    const std::string cut = longMotion.substr(0, 2 * kCutBlock);
    ASSERT_EQ(cut.substr(cut.size() - 12), ",  -0.987654");  // "-0.9876543" cut to a number that reads
    EXPECT_EQ(WholeRows(cut, true), cut.substr(0, cut.rfind('\n')));
    const std::string whole = longMotion.substr(0, longMotion.find('\n', 2 * kCutBlock));
    ASSERT_NE(whole.size() % kCutBlock, 0u);
    EXPECT_EQ(WholeRows(whole, true), whole);
    // Over the reader's blocks: cut at a block's end, one byte into a block, and with a run of line ends
    // that reaches back over a block's edge.
    for (const size_t size : {256 * kCutBlock, 256 * kCutBlock + 1, 257 * kCutBlock}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(inFile(longMotion.substr(0, size), true), WholeRows(longMotion.substr(0, size), true));
    }
    const std::string lineEnds = whole + std::string(70000, '\n') + "\r";
    EXPECT_EQ(inFile(lineEnds, true), whole);
    EXPECT_EQ(inFile(lineEnds, false), whole);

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

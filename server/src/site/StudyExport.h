#pragma once
// The study-wide tables: every stored child in one table per kind, for pandas or R without a line of
// cleaning, the same bytes from the results site and from `fishtap-server export`.
//
//   trials.csv        one row per trial of every child's run (long format)
//   scores.csv        one row per child and group: the run and each level, each for all, visual and
//                     auditory trials, with every figure of the scores and the group's activity
//   motion.csv        one row per motion sample of every child's run
//   participants.csv  one row per child, one column per sign-up question (or labelled box)
//
// Each has a data dictionary (`Sidecar`, JSON: per column its meaning, unit and type). The tables are plain
// comma-separated values: one header row, a line feed after every row, UTF-8 without a byte-order mark,
// numbers as the device wrote them (or, for computed figures, the shortest text that reads back as the same
// double), a field quoted (doubled quotes) only where it holds a comma, a quote or a line break, and an
// empty field where a value cannot be had (an unanswered question, a mean without hits).
//
// A child counts with the newest upload of each file name, as on the site. The tables are written a child
// at a time, and every upload is read through the store's pieces straight into the table reader: memory
// holds one child's trial rows and one piece of an upload, never a table or a whole motion table, which is
// read (once to check it, then to write or score it) and written a store piece at a time. A child's
// table that cannot be read (a damaged upload) is left out and named in `Problems()`; a last row a crash cut
// short is left out as everywhere else.
//
// The dataset (`WriteDataset`) is a folder in the layout of the Psych-DS standard, as one zip:
// dataset_description.json (schema.org Dataset with every column as a variable) and data/ with one trial
// table and one motion table per child and run, named by keywords (subject-ID_run-N_table-trials_data.csv),
// and the study-wide scores and sign-up answers (table-scores_data.csv, table-participants_data.csv).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "results/Scores.h"
#include "site/ByteSink.h"
#include "store/Database.h"

namespace fishtap {

enum class StudyTable { Trials, Scores, Motion, Participants };

// "trials", "scores", "motion", "participants"; and back (nullopt for anything else).
const char* StudyTableName(StudyTable table);
std::optional<StudyTable> StudyTableNamed(std::string_view name);

struct StudyExportOptions {
    // Levels left out of the run's scores, as on the site.
    std::set<std::string> trainingLevels = {"Training"};
};

// A child as the study page lists it: who, and the upload of the newest trial table.
struct StudyChild {
    std::string userId, nameLabel, registered;
    std::optional<int64_t> trialsUpload;
};

struct ExportProblem {
    std::string userId;
    std::string what;  // which table and why, in a sentence
};

class StudyExport {
  public:
    explicit StudyExport(Database& database, StudyExportOptions options = {});
    ~StudyExport();

    // One of the export's files written a step at a time: each step writes what one child gives (or one
    // store piece of a long motion table), so that an answer can be sent while it is made, in the memory of
    // a step. The writer uses the export it came from, which must outlive it.
    class Writer {
      public:
        virtual ~Writer() = default;
        // False when the store or the sink failed (the export's `Error()` says why); what was written then
        // is a prefix.
        virtual bool Step(ByteSink& out) = 0;
        virtual bool Done() const = 0;
    };
    std::unique_ptr<Writer> TableWriter(StudyTable table);
    std::unique_ptr<Writer> SidecarWriter(StudyTable table);
    std::unique_ptr<Writer> DatasetWriter();

    // The same files at once: every step of their writer, one after the other.
    bool WriteTable(StudyTable table, ByteSink& out);
    bool WriteSidecar(StudyTable table, ByteSink& out);
    bool WriteDataset(ByteSink& out);
    // The command line's folder: the four tables with their sidecars (trials.csv, trials.json, ...), and
    // dataset.zip.
    bool WriteFolder(const std::filesystem::path& dir);
    // Every child, in registration order; `each` returns false to stop.
    bool ForEachChild(const std::function<bool(const StudyChild&)>& each);
    // The run's scores from its trial table alone, without the motion table's activity: false when the store
    // failed; `scored` empty when the table holds no trial or cannot be read (a damaged one is named in
    // `Problems()`).
    bool ScoreTrialTable(const std::string& userId, int64_t uploadId,
                         std::optional<results::RunScores>& scored);

    const std::vector<ExportProblem>& Problems() const { return problems_; }
    const std::string& Error() const { return error_; }

    struct Column;
    struct Child;

  private:
    class Children;
    class MotionPieces;
    class TableSteps;
    class SidecarSteps;
    class DatasetSteps;
    enum class Reading { Read, Damaged, Failed };

    // The upload's file part handed to `piece` a store piece at a time; false when the store failed.
    bool EachPiece(int64_t uploadId, const std::function<void(std::string_view)>& piece);
    // The whole file part (for the sign-up answers, which are a few lines).
    bool Load(int64_t uploadId, std::string& text);
    // A child's tables read through the store's pieces: Damaged (and `problem` said) when the table cannot
    // be read. A motion table is only checked: its rows are counted.
    Reading ReadTrials(int64_t uploadId, std::vector<results::TrialRow>& rows, std::string& problem);
    Reading CheckMotion(int64_t uploadId, int& rows, std::string& problem);
    // The child's run scored; false when the store failed, `scored` empty when there is nothing to score.
    bool Score(const Child& child, std::optional<results::RunScores>& scored, int64_t& uploadId);
    // The same from the uploads' ids, the motion table's activity only with a motion table.
    bool ScoreTables(const std::string& userId, int64_t trialsUpload, std::optional<int64_t> gyro,
                     std::optional<results::RunScores>& scored);
    bool ParticipantColumns(std::vector<Column>& columns);
    bool Drain(Writer& writer, ByteSink& out);
    bool Fail(std::string what);
    void Problem(const std::string& userId, std::string what);

    Database& database_;
    StudyExportOptions options_;
    std::vector<ExportProblem> problems_;
    std::set<std::string> problemKeys_;  // each problem once, whichever table met it
    std::string error_;
};

}  // namespace fishtap

#include "site/StudyExport.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "results/Scores.h"
#include "results/Tables.h"
#include "site/SignUpAnswers.h"
#include "site/ZipWriter.h"

namespace fishtap {

// One column of a study table: its name in the header and what the data dictionary says of it.
struct StudyExport::Column {
    std::string name;
    std::string type;  // "string", "integer", "number", "boolean"
    std::string description;
    std::string unit;  // empty where the column has none
    std::vector<std::string> levels;
    std::string question, label;  // participants.csv: the sign-up question (and box) the column answers
};

// A child as the tables see it: who, and the newest upload of each file name.
struct StudyExport::Child {
    UserSummary user;
    std::string nameLabel;
    std::map<std::string, int64_t> latest;
};

namespace {

using Column = StudyExport::Column;
using Child = StudyExport::Child;
using Json = nlohmann::ordered_json;

const std::vector<Column>& IdentityColumns() {
    static const std::vector<Column> columns = {
        {"user_id", "string", "the test user's id, as the device registered it", "", {}, "", ""},
        {"name_label",
         "string",
         "the name typed at sign-up (the sign-up upload's location label); empty without a sign-up upload",
         "",
         {},
         "",
         ""},
        {"registered", "string", "when the server registered the test user, UTC (ISO 8601)", "", {}, "", ""},
        {"upload_id", "integer", "the server's id of the upload the row comes from", "", {}, "", ""},
    };
    return columns;
}

std::vector<Column> WithIdentity(std::vector<Column> own) {
    std::vector<Column> all = IdentityColumns();
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

const std::vector<Column>& TrialColumns() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> own = {
            {"level_order", "integer", "the level's place in the run, in play order, from 1", "", {}, "", ""},
            {"training",
             "boolean",
             "whether the level is a training level (left out of the run's scores)",
             "",
             {},
             "",
             ""},
            {"type",
             "string",
             "the trial table's Type: the description of the trial's level",
             "",
             {},
             "",
             ""},
            {"mode",
             "string",
             "the stimulus: a fish (target) or a shark (foil), seen or heard; empty when the device wrote "
             "none",
             "",
             {"Fish Visual", "Shark Visual", "Fish Auditory", "Shark Auditory"},
             "",
             ""},
            {"starting_time",
             "number",
             "the trial's display time: 2 for a heard stimulus, 1.6 for a seen one",
             "s",
             {},
             "",
             ""},
            {"reaction_time",
             "number",
             "time from the stimulus to the tap; for an untapped trial the time the window stayed open",
             "s",
             {},
             "",
             ""},
            {"response",
             "string",
             "the outcome as the device wrote it; empty when it wrote none",
             "",
             {"Hit", "omission error", "comission error", "correct reject"},
             "",
             ""},
            {"trial", "integer", "the trial's number within its level, from 1", "", {}, "", ""},
        };
        const char* regions[] = {"upper_left",   "middle_left",   "lower_left",
                                 "upper_middle", "middle_middle", "lower_middle",
                                 "upper_right",  "middle_right",  "lower_right"};
        for (const char* r : regions)
            own.push_back({r,
                           "integer",
                           fmt::format("touches of the {} screen region since the previous trial",
                                       std::string(r).replace(std::string(r).find('_'), 1, " ")),
                           "",
                           {},
                           "",
                           ""});
        own.push_back({"star_taps",
                       "integer",
                       "presses of the start control while the last tutorial's narration still played",
                       "",
                       {},
                       "",
                       ""});
        own.push_back(
            {"interrupted", "boolean", "1 when a phone call cut the trial, else 0", "", {}, "", ""});
        return WithIdentity(own);
    }();
    return columns;
}

const std::vector<Column>& MotionColumns() {
    static const std::vector<Column> columns = WithIdentity({
        {"second", "integer", "the motion window (about a second) the sample belongs to", "", {}, "", ""},
        {"data_counter", "integer", "the sample's number within its window, from 1", "", {}, "", ""},
        {"gsd_x", "number", "acceleration without gravity, device x axis", "g", {}, "", ""},
        {"gsd_y", "number", "acceleration without gravity, device y axis", "g", {}, "", ""},
        {"gsd_z", "number", "acceleration without gravity, device z axis", "g", {}, "", ""},
        {"acc_x", "number", "accelerometer reading, device x axis", "g", {}, "", ""},
        {"acc_y", "number", "accelerometer reading, device y axis", "g", {}, "", ""},
        {"acc_z", "number", "accelerometer reading, device z axis", "g", {}, "", ""},
    });
    return columns;
}

// The figures of one group, in the order and with the meaning of the report's JSON.
struct Figure {
    const char* name;
    const char* type;
    const char* description;
    const char* unit;
};
const Figure kFigures[] = {
    {"trials", "integer", "rows of the group, interrupted ones included", ""},
    {"hits", "integer", "fish trials tapped", ""},
    {"omissions", "integer", "fish trials not tapped", ""},
    {"commissions", "integer", "shark trials tapped", ""},
    {"correct_rejections", "integer", "shark trials not tapped", ""},
    {"fish_trials", "integer", "hits + omissions", ""},
    {"shark_trials", "integer", "commissions + correct rejections", ""},
    {"omission_percent", "number", "omissions of fish trials", "%"},
    {"commission_percent", "number", "commissions of shark trials", "%"},
    {"hit_rt_count", "integer", "hits whose reaction time enters the RT figures (perseverations left out)",
     ""},
    {"hit_rt_mean", "number", "mean hit reaction time", "s"},
    {"hit_rt_sd", "number", "standard deviation of the hit reaction times (n - 1)", "s"},
    {"hit_rt_se", "number", "standard error of the hit reaction time, SD / sqrt(n)", "s"},
    {"blocks", "integer", "complete blocks of 20 consecutive trials, interrupted ones skipped", ""},
    {"variability", "number", "SD of the blocks' hit RT standard errors", "s"},
    {"hit_rt_block_change", "number", "least-squares slope of the blocks' mean hit RT over the block number",
     "s per block"},
    {"d_prime", "number", "z(H) - z(F), log-linear corrected when a rate is 0 or 1", ""},
    {"beta", "number", "exp((z(F)^2 - z(H)^2) / 2)", ""},
    {"perseverations", "integer", "taps faster than 100 ms", ""},
    {"anticipations", "integer", "taps from 100 ms up to 200 ms", ""},
    {"interrupted", "integer", "trials cut by a phone call, left out of every other figure", ""},
};

const std::vector<Column>& ScoreColumns() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> own = {
            {"scope",
             "string",
             "what the row scores: the whole run or one level",
             "",
             {"run", "level"},
             "",
             ""},
            {"level_order",
             "integer",
             "the level's place in the run, from 1; empty for the run",
             "",
             {},
             "",
             ""},
            {"level", "string", "the level's description; empty for the run", "", {}, "", ""},
            {"training",
             "boolean",
             "whether the level is a training level; empty for the run",
             "",
             {},
             "",
             ""},
            {"training_included",
             "boolean",
             "run rows: whether training levels count in the run's figures (they do not here)",
             "",
             {},
             "",
             ""},
            {"modality",
             "string",
             "which trials of the group: all, or the seen or heard ones alone",
             "",
             {"all", "visual", "auditory"},
             "",
             ""},
        };
        for (const Figure& f : kFigures) own.push_back({f.name, f.type, f.description, f.unit, {}, "", ""});
        own.push_back({"activity_windows",
                       "integer",
                       "motion windows of the group (all rows only; empty without a motion table)",
                       "",
                       {},
                       "",
                       ""});
        own.push_back({"activity_samples", "integer", "motion samples in those windows", "", {}, "", ""});
        own.push_back({"activity_mean_magnitude",
                       "number",
                       "mean magnitude of the acceleration without gravity",
                       "g",
                       {},
                       "",
                       ""});
        own.push_back(
            {"activity_bursts", "integer", "runs of consecutive samples above 0.2 g", "", {}, "", ""});
        return WithIdentity(own);
    }();
    return columns;
}

// Standard CSV: quoted only where needed.
void Cell(std::string& line, std::string_view text) {
    if (!line.empty() && line.back() != '\n') line += ',';
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += text;
        return;
    }
    line += '"';
    for (char c : text) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

void Cell(std::string& line, int64_t value) { Cell(line, std::to_string(value)); }

// The shortest text that reads back as the same double; empty for a figure that cannot be had.
void Cell(std::string& line, const std::optional<double>& value) {
    if (!value) return Cell(line, std::string_view());
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *value);
    Cell(line, std::string_view(buf, ec == std::errc() ? end - buf : 0));
}

void BoolCell(std::string& line, bool value) { Cell(line, value ? "true" : "false"); }

std::string Header(const std::vector<Column>& columns) {
    std::string line;
    for (const Column& c : columns) Cell(line, c.name);
    return line + "\n";
}

void Identity(std::string& line, const Child& child, int64_t uploadId) {
    Cell(line, child.user.id);
    Cell(line, child.nameLabel);
    Cell(line, child.user.created);
    Cell(line, uploadId);
}

Json Dictionary(const std::vector<Column>& columns) {
    Json out = Json::object();
    for (const Column& c : columns) {
        Json entry = {{"Description", c.description}, {"Type", c.type}};
        if (!c.unit.empty()) entry["Units"] = c.unit;
        if (!c.levels.empty()) entry["Levels"] = c.levels;
        if (!c.question.empty()) entry["Question"] = c.question;
        if (!c.label.empty()) entry["Box"] = c.label;
        out[c.name] = std::move(entry);
    }
    return out;
}

std::string DumpJson(const Json& json) {
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// A keyword value of the dataset's file names: letters and digits only.
std::string KeywordValue(const std::string& text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out += c;
    return out.empty() ? "unknown" : out;
}

}  // namespace

const char* StudyTableName(StudyTable table) {
    switch (table) {
        case StudyTable::Trials:
            return "trials";
        case StudyTable::Scores:
            return "scores";
        case StudyTable::Motion:
            return "motion";
        case StudyTable::Participants:
            return "participants";
    }
    return "";
}

std::optional<StudyTable> StudyTableNamed(std::string_view name) {
    for (StudyTable t :
         {StudyTable::Trials, StudyTable::Scores, StudyTable::Motion, StudyTable::Participants})
        if (name == StudyTableName(t)) return t;
    return std::nullopt;
}

StudyExport::StudyExport(Database& database, StudyExportOptions options)
    : database_(database), options_(std::move(options)) {}

bool StudyExport::Fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
    return false;
}

void StudyExport::Problem(const std::string& userId, std::string what) {
    if (problemKeys_.insert(userId + "\n" + what).second) problems_.push_back({userId, std::move(what)});
}

namespace {

void TrialRows(std::string& out, const Child& child, int64_t uploadId,
               const std::vector<results::TrialRow>& rows, const std::set<std::string>& training) {
    const auto levels = results::SplitLevels(rows);
    for (size_t l = 0; l < levels.size(); ++l) {
        const auto [first, count] = levels[l];
        for (int i = first; i < first + count; ++i) {
            const results::TrialRow& row = rows[i];
            Identity(out, child, uploadId);
            Cell(out, static_cast<int64_t>(l + 1));
            BoolCell(out, training.count(row.description) > 0);
            for (const std::string& field : row.text) Cell(out, field);
            out += '\n';
        }
    }
}

void FigureCells(std::string& out, const results::Scores& s) {
    Cell(out, s.trials);
    Cell(out, s.hits);
    Cell(out, s.omissions);
    Cell(out, s.commissions);
    Cell(out, s.correctRejections);
    Cell(out, s.fishTrials);
    Cell(out, s.sharkTrials);
    Cell(out, s.omissionPercent);
    Cell(out, s.commissionPercent);
    Cell(out, s.hitRtCount);
    Cell(out, s.hitRtMean);
    Cell(out, s.hitRtSd);
    Cell(out, s.hitRtSe);
    Cell(out, s.blocks);
    Cell(out, s.variability);
    Cell(out, s.hitRtBlockChange);
    Cell(out, s.dPrime);
    Cell(out, s.beta);
    Cell(out, s.perseverations);
    Cell(out, s.anticipations);
    Cell(out, s.interrupted);
}

void ActivityCells(std::string& out, const std::optional<results::Activity>& a) {
    if (!a) {
        for (int i = 0; i < 4; ++i) Cell(out, std::string_view());
        return;
    }
    Cell(out, a->windows);
    Cell(out, a->samples);
    Cell(out, a->meanMagnitude);
    Cell(out, a->bursts);
}

void ScoreRows(std::string& out, const Child& child, int64_t uploadId, const results::RunScores& run) {
    const char* modalities[] = {"all", "visual", "auditory"};
    auto group = [&](const results::GroupScores& g, auto&& prefix,
                     const std::optional<results::Activity>& a) {
        const results::Scores* parts[] = {&g.all, &g.visual, &g.auditory};
        for (int m = 0; m < 3; ++m) {
            Identity(out, child, uploadId);
            prefix();
            Cell(out, modalities[m]);
            FigureCells(out, *parts[m]);
            ActivityCells(out, m == 0 ? a : std::nullopt);
            out += '\n';
        }
    };
    group(
        run.scores,
        [&] {
            Cell(out, "run");
            Cell(out, std::string_view());
            Cell(out, std::string_view());
            Cell(out, std::string_view());
            BoolCell(out, run.trainingIncluded);
        },
        run.activity);
    for (size_t l = 0; l < run.levels.size(); ++l) {
        const results::LevelScores& level = run.levels[l];
        group(
            level.scores,
            [&] {
                Cell(out, "level");
                Cell(out, static_cast<int64_t>(l + 1));
                Cell(out, level.description);
                BoolCell(out, level.training);
                Cell(out, std::string_view());
            },
            level.activity);
    }
}

// The key of a participants column: the question, and the box's label for a box.
std::string AnswerKey(const std::string& question, const std::string& label) {
    return question + '\x1f' + label;
}

}  // namespace

StudyExport::~StudyExport() = default;

// The children in the order they registered, each with the newest upload of each file name, one at a time.
class StudyExport::Children {
  public:
    enum class Next { Child, End, Failed };
    explicit Children(StudyExport& study) : study_(study) {}

    Next Take(Child& child) {
        if (!listed_) {
            if (study_.database_.ListUsers(users_) != Database::Result::Done) {
                study_.Fail("the users could not be listed");
                return Next::Failed;
            }
            listed_ = true;
        }
        if (next_ == users_.size()) return Next::End;
        child = Child{};
        child.user = std::move(users_[next_++]);
        std::vector<UploadSummary> uploads;
        if (study_.database_.ListUploads(child.user.id, uploads) != Database::Result::Done) {
            study_.Fail("the uploads of " + child.user.id + " could not be listed");
            return Next::Failed;
        }
        for (const UploadSummary& up : uploads) {
            child.latest[up.fileName] = up.id;  // in upload order: the last one wins
            if (up.fileName == "SignUp") child.nameLabel = NameLabel(up.location);
        }
        return Next::Child;
    }

  private:
    StudyExport& study_;
    std::vector<UserSummary> users_;
    size_t next_ = 0;
    bool listed_ = false;
};

namespace {

// A store that fails while scoring reads the motion table leaves ScoreRun through this.
struct StoreFailed {};

// An upload is read from the store this much at a time.
constexpr size_t kStorePiece = 1 << 18;

std::optional<int64_t> Latest(const Child& child, const char* name) {
    auto it = child.latest.find(name);
    if (it == child.latest.end()) return std::nullopt;
    return it->second;
}

void MotionLine(std::string& out, const Child& child, int64_t uploadId, const results::MotionRow& row) {
    Identity(out, child, uploadId);
    for (const std::string& field : row.text) Cell(out, field);
    out += '\n';
}

}  // namespace

bool StudyExport::EachPiece(int64_t uploadId, const std::function<void(std::string_view)>& piece) {
    std::unique_ptr<Database::FileReader> reader;
    if (database_.OpenUploadFile(uploadId, reader) != Database::Result::Done)
        return Fail(fmt::format("upload {} could not be read", uploadId));
    std::string buffer;
    for (uint64_t offset = 0; offset < reader->Size(); offset += buffer.size()) {
        buffer.clear();
        if (reader->Read(offset, kStorePiece, buffer) != Database::Result::Done || buffer.empty())
            return Fail(fmt::format("upload {} could not be read", uploadId));
        piece(buffer);
    }
    return true;
}

bool StudyExport::Load(int64_t uploadId, std::string& text) {
    text.clear();
    return EachPiece(uploadId, [&](std::string_view piece) { text.append(piece); });
}

StudyExport::Reading StudyExport::ReadTrials(int64_t uploadId, std::vector<results::TrialRow>& rows,
                                             std::string& problem) {
    rows.clear();
    results::TrialTableReader reader([&](const results::TrialRow& row) { rows.push_back(row); });
    try {
        if (!EachPiece(uploadId, [&](std::string_view piece) { reader.Put(piece); })) return Reading::Failed;
        reader.Finish();
        return Reading::Read;
    } catch (const results::TableError& e) {
        problem = e.what();
        return Reading::Damaged;
    }
}

// A motion table is read twice: once here to check it (a child's table that cannot be read is left out
// whole, so nothing of it may be written before its last row has read), then again to write or score it.
StudyExport::Reading StudyExport::CheckMotion(int64_t uploadId, int& rows, std::string& problem) {
    results::MotionTableReader reader([](const results::MotionRow&) {});
    try {
        if (!EachPiece(uploadId, [&](std::string_view piece) { reader.Put(piece); })) return Reading::Failed;
        reader.Finish();
        rows = reader.rows();
        return Reading::Read;
    } catch (const results::TableError& e) {
        problem = e.what();
        return Reading::Damaged;
    }
}

// A checked motion table's rows, written a store piece at a time.
class StudyExport::MotionPieces {
  public:
    MotionPieces(const Child& child, int64_t uploadId)
        : child_{child.user, child.nameLabel, {}},
          uploadId_(uploadId),
          rows_([this](const results::MotionRow& row) { MotionLine(*out_, child_, uploadId_, row); }) {}

    bool Open(StudyExport& study) {
        if (study.database_.OpenUploadFile(uploadId_, reader_) != Database::Result::Done)
            return study.Fail(fmt::format("upload {} could not be read", uploadId_));
        return true;
    }
    // The rows of the next piece, after what `out` holds; false when the store failed.
    bool Next(StudyExport& study, std::string& out) {
        out_ = &out;
        piece_.clear();
        if (offset_ < reader_->Size() &&
            (reader_->Read(offset_, kStorePiece, piece_) != Database::Result::Done || piece_.empty()))
            return study.Fail(fmt::format("upload {} could not be read", uploadId_));
        offset_ += piece_.size();
        try {
            rows_.Put(piece_);
            if (Done()) rows_.Finish();
        } catch (const results::TableError& e) {
            // It read when it was checked: a stored upload never changes, so this is the store failing.
            return study.Fail(
                fmt::format("upload {} read differently the second time: {}", uploadId_, e.what()));
        }
        return true;
    }
    bool Done() const { return offset_ >= reader_->Size(); }

  private:
    Child child_;
    int64_t uploadId_;
    std::unique_ptr<Database::FileReader> reader_;
    uint64_t offset_ = 0;
    std::string piece_;
    std::string* out_ = nullptr;
    results::MotionTableReader rows_;
};

bool StudyExport::ParticipantColumns(std::vector<Column>& columns) {
    // Questions in the order they first appear, over every child's answers.
    columns = IdentityColumns();
    std::map<std::string, size_t> known;
    std::map<std::string, int> questionNumber;
    bool unread = false;
    auto add = [&](const std::string& question, const std::string& label, int box) {
        const std::string key = AnswerKey(question, label);
        if (known.count(key)) return;
        auto [it, fresh] = questionNumber.try_emplace(question, static_cast<int>(questionNumber.size()) + 1);
        std::string name = fmt::format("q{:02}", it->second);
        if (box > 0) name += fmt::format("_{}", box);
        Column c{name,
                 "string",
                 box > 0 ? "the answer in the question's labelled box; empty when the box was left empty"
                         : "the answer typed or chosen; empty when the question was left unanswered",
                 "",
                 {},
                 question,
                 label};
        known[key] = columns.size();
        columns.push_back(std::move(c));
    };
    Children children(*this);
    Child child;
    std::string text;
    while (true) {
        const Children::Next next = children.Take(child);
        if (next == Children::Next::Failed) return false;
        if (next == Children::Next::End) break;
        const auto id = Latest(child, "SignUp");
        if (!id) continue;
        if (!Load(*id, text)) return false;
        for (const SignUpEntry& e : ReadSignUpAnswers(text)) {
            if (e.shape == SignUpEntry::Shape::Unread) {
                unread = true;
                continue;
            }
            if (e.shape != SignUpEntry::Shape::Boxes) add(e.question, "", 0);
            for (size_t b = 0; b < e.boxes.size(); ++b)
                add(e.question, e.boxes[b].label, static_cast<int>(b) + 1);
        }
    }
    if (unread)
        columns.push_back({"unread_answers",
                           "string",
                           "sign-up entries in no shape the form writes, as written, one a line",
                           "",
                           {},
                           "",
                           ""});
    return true;
}

bool StudyExport::Score(const Child& child, std::optional<results::RunScores>& scored, int64_t& uploadId) {
    scored.reset();
    const auto id = Latest(child, "export");
    if (!id) return true;
    uploadId = *id;
    return ScoreTables(child.user.id, *id, Latest(child, "gyro"), scored);
}

bool StudyExport::ScoreTables(const std::string& userId, int64_t trialsUpload, std::optional<int64_t> gyro,
                              std::optional<results::RunScores>& scored) {
    scored.reset();
    std::vector<results::TrialRow> trials;
    std::string problem;
    switch (ReadTrials(trialsUpload, trials, problem)) {
        case Reading::Failed:
            return false;
        case Reading::Damaged:
            Problem(userId, "its trial table could not be read: " + problem);
            return true;
        case Reading::Read:
            break;
    }
    if (trials.empty()) return true;
    if (gyro) {
        int rows = 0;
        const Reading motion = CheckMotion(*gyro, rows, problem);
        if (motion == Reading::Failed) return false;
        if (motion == Reading::Damaged) {
            Problem(userId, "its motion table could not be read: " + problem);
            gyro.reset();
        }
    }
    results::ScoreOptions scoring;
    scoring.trainingLevels = options_.trainingLevels;
    // Scoring reads the motion table as often as it needs it, each time through the store's pieces.
    const results::MotionRows rows = [&](const std::function<void(const results::MotionRow&)>& row) {
        results::MotionTableReader reader(row);
        if (!EachPiece(*gyro, [&](std::string_view piece) { reader.Put(piece); })) throw StoreFailed{};
        reader.Finish();
    };
    try {
        scored =
            gyro ? results::ScoreRun(trials, rows, scoring) : results::ScoreRun(trials, nullptr, scoring);
    } catch (const StoreFailed&) {
        return false;
    }
    return true;
}

bool StudyExport::ForEachChild(const std::function<bool(const StudyChild&)>& each) {
    Children children(*this);
    Child child;
    while (true) {
        const Children::Next next = children.Take(child);
        if (next == Children::Next::Failed) return false;
        if (next == Children::Next::End) return true;
        if (!each(StudyChild{child.user.id, child.nameLabel, child.user.created, Latest(child, "export")}))
            return true;
    }
}

bool StudyExport::ScoreTrialTable(const std::string& userId, int64_t uploadId,
                                  std::optional<results::RunScores>& scored) {
    return ScoreTables(userId, uploadId, std::nullopt, scored);
}

// A study table: its header, then each step a child's rows (or a piece of a child's motion table).
class StudyExport::TableSteps final : public StudyExport::Writer {
  public:
    TableSteps(StudyExport& study, StudyTable table) : study_(study), table_(table), children_(study) {}

    bool Step(ByteSink& out) override {
        rows_.clear();
        if (!started_) {
            started_ = true;
            if (table_ == StudyTable::Participants) {
                if (!study_.ParticipantColumns(participantColumns_)) return false;
                for (size_t i = 0; i < participantColumns_.size(); ++i)
                    if (!participantColumns_[i].question.empty())
                        columnOf_[AnswerKey(participantColumns_[i].question, participantColumns_[i].label)] =
                            i;
            }
            return Write(out, Header(Columns()));
        }
        if (motion_) {
            if (!motion_->Next(study_, rows_)) return false;
            if (motion_->Done()) motion_.reset();
            return Write(out, rows_);
        }
        Child child;
        switch (children_.Take(child)) {
            case Children::Next::Failed:
                return false;
            case Children::Next::End:
                done_ = true;
                return true;
            case Children::Next::Child:
                break;
        }
        if (!Rows(child)) return false;
        return Write(out, rows_);
    }
    bool Done() const override { return done_; }

  private:
    const std::vector<Column>& Columns() const {
        return table_ == StudyTable::Trials   ? TrialColumns()
               : table_ == StudyTable::Scores ? ScoreColumns()
               : table_ == StudyTable::Motion ? MotionColumns()
                                              : participantColumns_;
    }

    bool Write(ByteSink& out, std::string_view bytes) {
        if (!bytes.empty() && !out.Write(bytes)) return study_.Fail("the table could not be written");
        return true;
    }

    // The child's rows into rows_ (a motion table's are left to the steps after); false when the store
    // failed.
    bool Rows(const Child& child) {
        std::string problem;
        if (table_ == StudyTable::Trials) {
            const auto id = Latest(child, "export");
            if (!id) return true;
            std::vector<results::TrialRow> trials;
            const Reading read = study_.ReadTrials(*id, trials, problem);
            if (read == Reading::Damaged)
                study_.Problem(child.user.id, "its trial table could not be read: " + problem);
            if (read == Reading::Read) TrialRows(rows_, child, *id, trials, study_.options_.trainingLevels);
            return read != Reading::Failed;
        }
        if (table_ == StudyTable::Scores) {
            std::optional<results::RunScores> scored;
            int64_t id = 0;
            if (!study_.Score(child, scored, id)) return false;
            if (scored) ScoreRows(rows_, child, id, *scored);
            return true;
        }
        if (table_ == StudyTable::Motion) {
            const auto id = Latest(child, "gyro");
            if (!id) return true;
            int count = 0;
            const Reading read = study_.CheckMotion(*id, count, problem);
            if (read == Reading::Damaged)
                study_.Problem(child.user.id, "its motion table could not be read: " + problem);
            if (read == Reading::Read && count > 0) {
                motion_.emplace(child, *id);
                return motion_->Open(study_);
            }
            return read != Reading::Failed;
        }
        const auto id = Latest(child, "SignUp");
        if (!id) return true;
        std::string text;
        if (!study_.Load(*id, text)) return false;
        std::vector<std::string> cells(participantColumns_.size());
        std::string unread;
        for (const SignUpEntry& e : ReadSignUpAnswers(text)) {
            if (e.shape == SignUpEntry::Shape::Unread) {
                unread += (unread.empty() ? "" : "\n") + e.raw;
                continue;
            }
            if (e.shape != SignUpEntry::Shape::Boxes && e.answer)
                cells[columnOf_.at(AnswerKey(e.question, ""))] = *e.answer;
            for (const SignUpBox& b : e.boxes)
                if (b.answer) cells[columnOf_.at(AnswerKey(e.question, b.label))] = *b.answer;
        }
        if (participantColumns_.back().name == "unread_answers") cells.back() = unread;
        Identity(rows_, child, *id);
        for (size_t i = IdentityColumns().size(); i < cells.size(); ++i) Cell(rows_, cells[i]);
        rows_ += '\n';
        return true;
    }

    StudyExport& study_;
    StudyTable table_;
    Children children_;
    bool started_ = false, done_ = false;
    std::vector<Column> participantColumns_;
    std::map<std::string, size_t> columnOf_;
    std::optional<MotionPieces> motion_;
    std::string rows_;
};

// A data dictionary, in one step.
class StudyExport::SidecarSteps final : public StudyExport::Writer {
  public:
    SidecarSteps(StudyExport& study, StudyTable table) : study_(study), table_(table) {}

    bool Step(ByteSink& out) override {
        done_ = true;
        std::vector<Column> columns;
        if (table_ == StudyTable::Participants) {
            if (!study_.ParticipantColumns(columns)) return false;
        } else {
            columns = table_ == StudyTable::Trials   ? TrialColumns()
                      : table_ == StudyTable::Scores ? ScoreColumns()
                                                     : MotionColumns();
        }
        if (!out.Write(DumpJson(Dictionary(columns))))
            return study_.Fail("the data dictionary could not be written");
        return true;
    }
    bool Done() const override { return done_; }

  private:
    StudyExport& study_;
    StudyTable table_;
    bool done_ = false;
};

// The dataset's zip: its description, then each step a child's trial file or a piece of its motion file,
// then the study-wide tables a step of theirs at a time, then the archive's directory.
class StudyExport::DatasetSteps final : public StudyExport::Writer {
  public:
    explicit DatasetSteps(StudyExport& study) : study_(study), children_(study), zip_(sink_) {}

    bool Step(ByteSink& out) override {
        sink_.to = &out;
        switch (phase_) {
            case Phase::Description:
                phase_ = Phase::Children;
                return Description();
            case Phase::Children:
                return ChildStep();
            case Phase::Tables:
                return TableStep();
            case Phase::Directory:
                phase_ = Phase::Done;
                return zip_.Finish() || study_.Fail(zip_.Error());
            case Phase::Done:
                return true;
        }
        return true;
    }
    bool Done() const override { return phase_ == Phase::Done; }

  private:
    enum class Phase { Description, Children, Tables, Directory, Done };
    static constexpr const char* kRoot = "fishtap-dataset/";

    // Hands the archive's bytes to the sink of the step under way.
    struct Forward : ByteSink {
        ByteSink* to = nullptr;
        bool Write(std::string_view bytes) override { return to->Write(bytes); }
    };
    // Hands a study table's bytes to the entry under way.
    struct Entry : ByteSink {
        ZipWriter& zip;
        explicit Entry(ZipWriter& z) : zip(z) {}
        bool Write(std::string_view bytes) override { return zip.Write(bytes); }
    };

    bool Description() {
        std::vector<Column> participantColumns;
        if (!study_.ParticipantColumns(participantColumns)) return false;
        // Every column of every data file, once, as the dataset's variables.
        Json variables = Json::array();
        std::set<std::string> seen;
        for (const std::vector<Column>* columns :
             {&TrialColumns(), &MotionColumns(), &ScoreColumns(),
              const_cast<const std::vector<Column>*>(&participantColumns)})
            for (const Column& c : *columns) {
                if (!seen.insert(c.name).second) continue;
                Json v = {{"@type", "PropertyValue"}, {"name", c.name}, {"description", c.description}};
                if (!c.question.empty())
                    v["description"] =
                        c.description + ": " + c.question + (c.label.empty() ? "" : " / " + c.label);
                if (!c.unit.empty()) v["unitText"] = c.unit;
                variables.push_back(std::move(v));
            }
        const Json description = {
            {"@context", "https://schema.org/"},
            {"@type", "Dataset"},
            {"name", "fishtap study results"},
            {"description",
             "The attention test's results for every stored test user: per child and run its trial table and "
             "motion "
             "table (data/subject-ID_run-N_table-trials_data.csv, ..._table-motion_data.csv), the scores of "
             "every "
             "run (data/table-scores_data.csv) and the sign-up answers (data/table-participants_data.csv). "
             "The "
             "figures are raw scores of the run; they are not norm-referenced."},
            {"variableMeasured", std::move(variables)},
        };
        if (!zip_.Add(std::string(kRoot) + "dataset_description.json", DumpJson(description)))
            return study_.Fail(zip_.Error());
        return true;
    }

    bool ChildStep() {
        if (motion_) {
            rows_.clear();
            if (!motion_->Next(study_, rows_)) return false;
            if (!zip_.Write(rows_)) return study_.Fail(zip_.Error());
            if (motion_->Done()) {
                motion_.reset();
                if (!zip_.End()) return study_.Fail(zip_.Error());
            }
            return true;
        }
        Child child;
        switch (children_.Take(child)) {
            case Children::Next::Failed:
                return false;
            case Children::Next::End:
                phase_ = Phase::Tables;
                return true;
            case Children::Next::Child:
                break;
        }
        const std::string subject = KeywordValue(child.user.id);
        const auto trialsId = Latest(child, "export"), gyroId = Latest(child, "gyro");
        const int64_t run = trialsId ? *trialsId : gyroId ? *gyroId : 0;
        const std::string stem =
            std::string(kRoot) + "data/subject-" + subject + "_run-" + std::to_string(run);
        std::string problem;
        if (trialsId) {
            std::vector<results::TrialRow> trials;
            const Reading read = study_.ReadTrials(*trialsId, trials, problem);
            if (read == Reading::Failed) return false;
            if (read == Reading::Damaged) {
                study_.Problem(child.user.id, "its trial table could not be read: " + problem);
            } else if (!trials.empty()) {
                rows_ = Header(TrialColumns());
                TrialRows(rows_, child, *trialsId, trials, study_.options_.trainingLevels);
                if (!zip_.Add(stem + "_table-trials_data.csv", rows_)) return study_.Fail(zip_.Error());
            }
        }
        if (gyroId) {
            int count = 0;
            const Reading read = study_.CheckMotion(*gyroId, count, problem);
            if (read == Reading::Failed) return false;
            if (read == Reading::Damaged) {
                study_.Problem(child.user.id, "its motion table could not be read: " + problem);
            } else if (count > 0) {
                if (!zip_.Begin(stem + "_table-motion_data.csv") || !zip_.Write(Header(MotionColumns())))
                    return study_.Fail(zip_.Error());
                motion_.emplace(child, *gyroId);
                return motion_->Open(study_);
            }
        }
        return true;
    }

    bool TableStep() {
        static constexpr std::pair<StudyTable, const char*> kTables[] = {
            {StudyTable::Scores, "table-scores"}, {StudyTable::Participants, "table-participants"}};
        if (!table_) {
            table_ = std::make_unique<TableSteps>(study_, kTables[tableIndex_].first);
            if (!zip_.Begin(std::string(kRoot) + "data/" + kTables[tableIndex_].second + "_data.csv"))
                return study_.Fail(zip_.Error());
        }
        if (!table_->Step(entry_)) return study_.Fail(zip_.Error());
        if (table_->Done()) {
            table_.reset();
            if (!zip_.End()) return study_.Fail(zip_.Error());
            if (++tableIndex_ == std::size(kTables)) phase_ = Phase::Directory;
        }
        return true;
    }

    StudyExport& study_;
    Phase phase_ = Phase::Description;
    Children children_;
    Forward sink_;
    ZipWriter zip_;
    Entry entry_{zip_};
    std::optional<MotionPieces> motion_;
    std::unique_ptr<TableSteps> table_;
    size_t tableIndex_ = 0;
    std::string rows_;
};

std::unique_ptr<StudyExport::Writer> StudyExport::TableWriter(StudyTable table) {
    return std::make_unique<TableSteps>(*this, table);
}

std::unique_ptr<StudyExport::Writer> StudyExport::SidecarWriter(StudyTable table) {
    return std::make_unique<SidecarSteps>(*this, table);
}

std::unique_ptr<StudyExport::Writer> StudyExport::DatasetWriter() {
    return std::make_unique<DatasetSteps>(*this);
}

bool StudyExport::Drain(Writer& writer, ByteSink& out) {
    while (!writer.Done())
        if (!writer.Step(out)) return false;
    return true;
}

bool StudyExport::WriteTable(StudyTable table, ByteSink& out) { return Drain(*TableWriter(table), out); }

bool StudyExport::WriteSidecar(StudyTable table, ByteSink& out) { return Drain(*SidecarWriter(table), out); }

bool StudyExport::WriteDataset(ByteSink& out) { return Drain(*DatasetWriter(), out); }

bool StudyExport::WriteFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Fail("the folder " + dir.string() + " could not be made: " + ec.message());
    auto write = [&](const std::string& name, auto&& produce) {
        const std::filesystem::path path = dir / name;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
        if (!file) return Fail(path.string() + " could not be opened for writing");
        FileSink sink(file.get());
        if (!produce(sink)) return false;
        if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
            return Fail(path.string() + " could not be written");
        return true;
    };
    for (StudyTable t :
         {StudyTable::Trials, StudyTable::Scores, StudyTable::Motion, StudyTable::Participants}) {
        const std::string name = StudyTableName(t);
        if (!write(name + ".csv", [&](ByteSink& s) { return WriteTable(t, s); })) return false;
        if (!write(name + ".json", [&](ByteSink& s) { return WriteSidecar(t, s); })) return false;
    }
    return write("dataset.zip", [&](ByteSink& s) { return WriteDataset(s); });
}

}  // namespace fishtap

#pragma once
// The two result tables as the device writes them, read back: the trial table ("export.txt", one row per
// trial) and the motion table ("gyro.txt", one row per motion sample). Both files have a header with bare
// commas and data rows whose fields are joined by "  ,  ", each row after a line feed. Reading is strict
// about what a row holds, so a damaged file is refused with the line and the column that are wrong, instead
// of giving scores made from shifted columns. Every field keeps its text as written, so a table can be
// handed on (CSV, JSON) without any number changing its spelling.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fishtap::results {

// A table that cannot be read. line counts from 1 (the header is line 1); column is the header name of the
// field at fault, or empty when the line as a whole is wrong. The problem is an English pattern with a {} for
// each of its arguments (a field as written, quoted, or "an empty field"; a number; the values a field may
// hold), so that a reader in another language can say the same in its words; what() is
// "line N, Column: " (or "line N: ") and the pattern filled in.
class TableError : public std::runtime_error {
  public:
    TableError(int line, std::string column, std::string pattern, std::vector<std::string> args = {});
    int line;
    std::string column;
    std::string pattern;
    std::vector<std::string> args;
};
// The pattern with each {} replaced by the next argument.
std::string FillPattern(std::string_view pattern, const std::vector<std::string>& args);

// The whole text read as a decimal number the way the tables write one (an optional sign, digits, a point, an
// exponent; no space, no hexadecimal), with or without the standard library's floating-point from_chars (the
// browser build's has none). False when the text is not such a number; the value may then be anything.
bool ReadDecimal(const std::string& text, double& value);

enum class Modality { Visual, Auditory, None };
enum class Response { Hit, Omission, Commission, CorrectRejection, None };

constexpr int kTrialColumns = 17;
constexpr int kMotionColumns = 8;
extern const std::array<const char*, kTrialColumns> kTrialHeader;
extern const std::array<const char*, kMotionColumns> kMotionHeader;
// The same headers as the device writes them: the first line of each table.
inline constexpr const char* kTrialHeaderLine =
    "Type,Mode,StartingTime,ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,upperMiddle,"
    "middleMiddle,lowerMiddle,upperRight,middleRight,lowerRight,starTaps,Interrupted";
inline constexpr const char* kMotionHeaderLine = "Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z";

struct TrialRow {
    int line = 0;                                 // line of the file the row came from
    std::array<std::string, kTrialColumns> text;  // the fields as written
    std::string description;                      // Type: the level's description
    Modality modality = Modality::None;           // from Mode
    bool fish = false;                            // Mode names a fish (a target)
    double startingTime = 0;
    double reactionTime = 0;
    Response response = Response::None;
    int32_t trial = 0;
    std::array<int32_t, 9> regions{};  // upperLeft ... lowerRight
    int32_t starTaps = 0;
    bool interrupted = false;

    bool Tapped() const { return response == Response::Hit || response == Response::Commission; }
};

struct MotionRow {
    int line = 0;
    std::array<std::string, kMotionColumns> text;
    int32_t second = 0;
    int32_t counter = 0;
    std::array<double, 3> user{};  // GSD_X, GSD_Y, GSD_Z: acceleration without gravity, in g
    std::array<double, 3> acc{};   // Acc_X, Acc_Y, Acc_Z: accelerometer, in g
};

// An empty text (the file before the first row) gives no rows. A final line feed is tolerated, and so are
// carriage returns before line feeds; anything else out of shape throws TableError.
std::vector<TrialRow> ParseTrialTable(std::string_view text);
std::vector<MotionRow> ParseMotionTable(std::string_view text);

enum class TableKind { Trial, Motion };

// The device appends each row to its autosave, so a crash or power cut while it writes can leave the file
// ending inside that row. Such a last row has fewer fields than a row (or its last field still empty, or cut
// inside its number, as "-" or "1E-") and what it has reads as the start of a row. The device's recovery of
// its autosaves and the results reader both go by this rule. `whole` is the text without it and `line` its
// line; for any other text `whole` is the text itself and `line` 0, so that a row damaged in another way is
// still refused.
struct CutRow {
    std::string_view whole;
    int line = 0;
};
CutRow WithoutCutLastRow(std::string_view text, TableKind kind);

// Reads a table as a stream: its text is handed over in pieces of any size as they come (a file read in
// blocks, a stored upload read in chunks), and each row is handed on as soon as its line is whole, so what is
// held is one row, not the table. The checks and the error texts are those of ParseTrialTable and
// ParseMotionTable, line by line. A last row cut short (see WithoutCutLastRow) is left out and its line given
// by cutLine() once Finish() has seen the end; a row that fails anywhere else throws TableError at once.
//
//     MotionTableReader reader([&](const MotionRow& row) { ... });
//     while (read a piece) reader.Put(piece);
//     reader.Finish();
//
// The row handed on is reused for the next one: copy what must outlive the call.
template <typename Row>
class TableReader {
  public:
    using OnRow = std::function<void(const Row&)>;
    // Without leaveOutCutRow, a last row cut short is an error like any other.
    explicit TableReader(OnRow onRow, bool leaveOutCutRow = true);
    // The next piece of the text. Throws TableError at the first row that cannot be read.
    void Put(std::string_view piece);
    // The text has ended: the last line (without a line feed after it) is read, or left out when it is a row
    // cut short. Throws TableError as Put does.
    void Finish();
    int rows() const { return rows_; }
    // The line of a last row cut short and left out; 0 when there was none. Valid after Finish().
    int cutLine() const { return cutLine_; }

  private:
    void Line(std::string_view line);

    OnRow onRow_;
    bool leaveOutCutRow_;
    std::string pending_;  // the line being read, up to its line feed
    std::string header_;
    Row row_;
    int line_ = 0;
    int rows_ = 0;
    int cutLine_ = 0;
    // A row that did not read: an error, unless it turns out to be the last line and a cut row.
    std::optional<TableError> failure_;
    std::string failed_;
    // The row before, for the motion table's order of seconds.
    int32_t previousSecond_ = 0;
    std::string previousSecondText_;
};
using TrialTableReader = TableReader<TrialRow>;
using MotionTableReader = TableReader<MotionRow>;

// Standard comma-separated text: the header, then one line per row with the fields as written, quoted
// (RFC 4180) only where a field holds a comma, a quote or a line break; every line ends in a line feed. A
// text field (Type, Mode, Response) that begins with =, +, -, @, a tab or a carriage return gets an
// apostrophe in front, so that a spreadsheet shows it instead of evaluating it; numbers are written as they
// were.
std::string TrialTableCsv(const std::vector<TrialRow>& rows);
std::string MotionTableCsv(const std::vector<MotionRow>& rows);
// The same, a line at a time, for a table read as a stream: the header line, then one line per row.
std::string CsvHeaderLine(TableKind kind);
template <typename Row>
void AppendCsvLine(const Row& row, std::string& out);
// A JSON array of objects, one per row, keyed by the header's names: numbers as JSON numbers, Type, Mode and
// Response as strings, Interrupted as a boolean.
std::string TrialTableJson(const std::vector<TrialRow>& rows);
std::string MotionTableJson(const std::vector<MotionRow>& rows);
// One row's object of those arrays, for a table read as a stream ("[", the objects joined by ",", "]").
std::string TrialRowJson(const TrialRow& row);
std::string MotionRowJson(const MotionRow& row);

// Reads standard comma-separated text back into records (quoted fields, doubled quotes, "\n" or "\r\n").
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);

}  // namespace fishtap::results

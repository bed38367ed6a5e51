#include "results/Tables.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace fishtap::results {

const std::array<const char*, kTrialColumns> kTrialHeader = {
    "Type",       "Mode",        "StartingTime", "ReactionTime", "Response",     "Trial",
    "upperLeft",  "middleLeft",  "lowerLeft",    "upperMiddle",  "middleMiddle", "lowerMiddle",
    "upperRight", "middleRight", "lowerRight",   "starTaps",     "Interrupted"};
const std::array<const char*, kMotionColumns> kMotionHeader = {"Second", "DataCounter", "GSD_X", "GSD_Y",
                                                               "GSD_Z",  "Acc_X",       "Acc_Y", "Acc_Z"};

namespace {

constexpr std::string_view kSeparator = "  ,  ";

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string Describe(std::string_view text) { return text.empty() ? "an empty field" : Quote(text); }

TableError LineError(int line, std::string pattern, std::vector<std::string> args) {
    return TableError(line, "", std::move(pattern), std::move(args));
}

// Splits the text into lines; a final line feed and carriage returns before line feeds are not content.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty()) return lines;
    if (text.back() == '\n') text.remove_suffix(1);
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

template <size_t N>
void CheckHeader(std::string_view line, const std::array<const char*, N>& header, const char* what) {
    std::string expected;
    for (size_t i = 0; i < N; ++i) expected += (i ? "," : "") + std::string(header[i]);
    if (line != expected)
        throw LineError(1, std::string("the header is not that of a ") + what + ": expected {}, found {}",
                        {Quote(expected), Quote(line)});
}

// Into the row's fields as they stand, so that a row read after another reuses their room.
template <size_t N>
void SplitRow(std::string_view line, int lineNumber, std::array<std::string, N>& fields) {
    size_t count = 0, start = 0;
    while (true) {
        size_t end = line.find(kSeparator, start);
        if (count < N)
            fields[count].assign(line.substr(start, end == std::string_view::npos ? end : end - start));
        ++count;
        if (end == std::string_view::npos) break;
        start = end + kSeparator.size();
    }
    if (count != N)
        throw LineError(lineNumber, "expected {} fields separated by {}, found {}",
                        {std::to_string(N), Quote(kSeparator), std::to_string(count)});
}

int32_t Integer(const std::string& text, int line, const char* column) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        throw TableError(line, column, "{} is out of range", {Describe(text)});
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw TableError(line, column, "{} is not a whole number", {Describe(text)});
    return value;
}

int32_t Count(const std::string& text, int line, const char* column) {
    int32_t value = Integer(text, line, column);
    if (value < 0) throw TableError(line, column, "{} is negative", {Describe(text)});
    return value;
}

double Number(const std::string& text, int line, const char* column) {
    double value = 0;
    if (!ReadDecimal(text, value)) throw TableError(line, column, "{} is not a number", {Describe(text)});
    if (!std::isfinite(value)) throw TableError(line, column, "{} is not a finite number", {Describe(text)});
    return value;
}

}  // namespace

bool ReadDecimal(const std::string& text, double& value) {
    value = 0;
    if (text.empty()) return false;
    const char* first = text.data();
    if (text[0] == '+') ++first;  // never written, but harmless
#if defined(__cpp_lib_to_chars)
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
#else
    // A standard library without floating-point from_chars: strtod reads the same texts once the forms it
    // alone takes (leading space, a second sign, hexadecimal) are turned away.
    if (first == text.data() + text.size() || std::isspace(static_cast<unsigned char>(*first)) ||
        *first == '+' || text.find_first_of("xXpP") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(first, &end);
    return errno != ERANGE && end == text.data() + text.size();
#endif
}

std::string FillPattern(std::string_view pattern, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "{}") == 0 && next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

TableError::TableError(int line, std::string column, std::string pattern, std::vector<std::string> args)
    : std::runtime_error("line " + std::to_string(line) + (column.empty() ? "" : ", " + column) + ": " +
                         FillPattern(pattern, args)),
      line(line),
      column(std::move(column)),
      pattern(std::move(pattern)),
      args(std::move(args)) {}

namespace {

void ReadRow(std::string_view text, int line, TrialRow& row) {
    row.line = line;
    SplitRow<kTrialColumns>(text, line, row.text);
    const auto& f = row.text;
    row.description = f[0];
    if (f[1] == "Fish Visual" || f[1] == "Shark Visual")
        row.modality = Modality::Visual;
    else if (f[1] == "Fish Auditory" || f[1] == "Shark Auditory")
        row.modality = Modality::Auditory;
    else if (!f[1].empty())
        throw TableError(
            line, "Mode", "{} is none of {} or empty",
            {Describe(f[1]), "\"Fish Visual\", \"Shark Visual\", \"Fish Auditory\", \"Shark Auditory\""});
    else
        row.modality = Modality::None;
    row.fish = f[1].rfind("Fish", 0) == 0;
    row.startingTime = Number(f[2], line, "StartingTime");
    row.reactionTime = Number(f[3], line, "ReactionTime");
    if (row.reactionTime < 0) throw TableError(line, "ReactionTime", "{} is negative", {Describe(f[3])});
    if (f[4] == "Hit")
        row.response = Response::Hit;
    else if (f[4] == "omission error")
        row.response = Response::Omission;
    else if (f[4] == "comission error")
        row.response = Response::Commission;
    else if (f[4] == "correct reject")
        row.response = Response::CorrectRejection;
    else if (!f[4].empty())
        throw TableError(
            line, "Response", "{} is none of {} or empty",
            {Describe(f[4]), "\"Hit\", \"omission error\", \"comission error\", \"correct reject\""});
    else
        row.response = Response::None;
    row.trial = Integer(f[5], line, "Trial");
    for (int r = 0; r < 9; ++r) row.regions[r] = Count(f[6 + r], line, kTrialHeader[6 + r]);
    row.starTaps = Count(f[15], line, "starTaps");
    if (f[16] != "0" && f[16] != "1")
        throw TableError(line, "Interrupted", "{} is neither {} nor {}", {Describe(f[16]), "\"0\"", "\"1\""});
    row.interrupted = f[16] == "1";
}

void ReadRow(std::string_view text, int line, MotionRow& row) {
    row.line = line;
    SplitRow<kMotionColumns>(text, line, row.text);
    row.second = Integer(row.text[0], line, "Second");
    row.counter = Count(row.text[1], line, "DataCounter");
    for (int k = 0; k < 3; ++k) {
        row.user[k] = Number(row.text[2 + k], line, kMotionHeader[2 + k]);
        row.acc[k] = Number(row.text[5 + k], line, kMotionHeader[5 + k]);
    }
}

template <typename Row>
constexpr TableKind KindOf() {
    return std::is_same_v<Row, TrialRow> ? TableKind::Trial : TableKind::Motion;
}

// Whether a last line that did not read is a row the writer was cut off in: fewer fields than a row (or
// its last one still empty), and what it has reads as the start of a row.
bool IsCutRow(std::string_view header, std::string_view last, TableKind kind);

template <typename Row>
std::vector<Row> ParseTable(std::string_view text) {
    std::vector<Row> rows;
    TableReader<Row> reader([&](const Row& row) { rows.push_back(row); }, false);
    reader.Put(text);
    reader.Finish();
    return rows;
}

}  // namespace

template <typename Row>
TableReader<Row>::TableReader(OnRow onRow, bool leaveOutCutRow)
    : onRow_(std::move(onRow)), leaveOutCutRow_(leaveOutCutRow) {}

template <typename Row>
void TableReader<Row>::Put(std::string_view piece) {
    while (!piece.empty()) {
        const size_t end = piece.find('\n');
        if (end == std::string_view::npos) {
            pending_.append(piece);
            return;
        }
        if (pending_.empty()) {
            Line(piece.substr(0, end));
        } else {
            pending_.append(piece.substr(0, end));
            Line(pending_);
            pending_.clear();
        }
        piece.remove_prefix(end + 1);
    }
}

template <typename Row>
void TableReader<Row>::Finish() {
    // A final line feed ends the last line; text after it is a last line of its own.
    if (!pending_.empty()) {
        Line(pending_);
        pending_.clear();
    }
    if (!failure_) return;
    if (leaveOutCutRow_ && IsCutRow(header_, failed_, KindOf<Row>())) {
        cutLine_ = failure_->line;
        failure_.reset();
        return;
    }
    const TableError error = *failure_;
    failure_.reset();
    throw error;
}

template <typename Row>
void TableReader<Row>::Line(std::string_view line) {
    // A row that did not read is an error now that another line follows it.
    if (failure_) {
        const TableError error = *failure_;
        failure_.reset();
        throw error;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_;
    if (line_ == 1) {
        if (KindOf<Row>() == TableKind::Trial)
            CheckHeader(line, kTrialHeader, "trial table");
        else
            CheckHeader(line, kMotionHeader, "motion table");
        header_.assign(line);
        return;
    }
    try {
        ReadRow(line, line_, row_);
        if constexpr (std::is_same_v<Row, MotionRow>) {
            if (rows_ > 0 && row_.second < previousSecond_)
                throw TableError(line_, "Second", "{} is below the previous row's {}",
                                 {Describe(row_.text[0]), previousSecondText_});
            previousSecond_ = row_.second;
            previousSecondText_ = row_.text[0];
        }
    } catch (const TableError& e) {
        // Perhaps the last line, cut off while it was written: that is known once the text has ended.
        failure_ = e;
        failed_.assign(line);
        return;
    }
    ++rows_;
    onRow_(row_);
}

template class TableReader<TrialRow>;
template class TableReader<MotionRow>;

std::vector<TrialRow> ParseTrialTable(std::string_view text) { return ParseTable<TrialRow>(text); }
std::vector<MotionRow> ParseMotionTable(std::string_view text) { return ParseTable<MotionRow>(text); }

namespace {

bool Reads(std::string_view header, std::string_view row, bool trial) {
    std::string probe = std::string(header) + "\n" + std::string(row);
    try {
        if (trial)
            ParseTrialTable(probe);
        else
            ParseMotionTable(probe);
    } catch (const TableError&) {
        return false;
    }
    return true;
}

bool IsCutRow(std::string_view header, std::string_view last, TableKind kind) {
    const bool trial = kind == TableKind::Trial;
    const size_t columns = trial ? kTrialColumns : kMotionColumns;
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t end = last.find(kSeparator, start);
        fields.push_back(last.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + kSeparator.size();
    }
    if (fields.size() > columns) return false;
    if (fields.size() == columns && !fields.back().empty()) {
        // Every field is there, but the last may have been cut inside its number ("-", "1E-"): such a row
        // does not read as it stands and reads once a digit follows. A wrong last field reads neither way.
        return !Reads(header, last, trial) && Reads(header, std::string(last) + "0", trial);
    }
    // The fields before the one the cut went through must be those of a row: the rest is filled in from a
    // row that reads, and the whole must read too.
    static const char* const kTrialFill[kTrialColumns] = {"",  "",  "1.6", "0", "",  "1", "0", "0", "0",
                                                          "0", "0", "0",   "0", "0", "0", "0", "0"};
    static const char* const kMotionFill[kMotionColumns] = {"1", "1", "0", "0", "0", "0", "0", "0"};
    std::string row;
    for (size_t i = 0; i < columns; ++i) {
        if (i) row += kSeparator;
        row += i + 1 < fields.size() ? std::string(fields[i]) : (trial ? kTrialFill : kMotionFill)[i];
    }
    return Reads(header, row, trial);
}

}  // namespace

CutRow WithoutCutLastRow(std::string_view text, TableKind kind) {
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() < 2 || !IsCutRow(lines.front(), lines.back(), kind)) return {text, 0};
    const size_t cut = lines.back().data() - text.data();
    std::string_view whole = text.substr(0, cut == 0 ? 0 : cut - 1);  // without the line feed before it
    if (!whole.empty() && whole.back() == '\r') whole.remove_suffix(1);
    return {whole, static_cast<int>(lines.size())};
}

namespace {

// A spreadsheet takes a cell that begins with one of these for a formula (tab and carriage return too, in
// some), and a formula can fetch addresses or run commands on the machine that opens the download.
bool LooksLikeFormula(const std::string& text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string CsvField(const std::string& text, bool isText) {
    // A text cell is made inert with a leading apostrophe, which spreadsheets show as text and do not
    // evaluate; number cells were read as numbers, so a minus sign there is a number's and stays.
    const std::string cell = isText && LooksLikeFormula(text) ? "'" + text : text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    return Quote(cell);
}

// The columns that hold text; every other column of the two tables was read as a number.
constexpr std::array<bool, kTrialColumns> kTrialText = {true, true, false, false, true};
constexpr std::array<bool, kMotionColumns> kMotionText = {};

template <typename Row, size_t N>
void CsvLine(const Row& row, std::string& out, const std::array<bool, N>& isText) {
    for (size_t i = 0; i < N; ++i) {
        if (i) out += ',';
        out += CsvField(row.text[i], isText[i]);
    }
    out += '\n';
}

template <size_t N>
std::string HeaderLine(const std::array<const char*, N>& header) {
    std::string out;
    for (size_t i = 0; i < N; ++i) out += (i ? "," : "") + std::string(header[i]);
    return out + '\n';
}

template <typename Row, size_t N>
std::string Csv(const std::vector<Row>& rows, const std::array<const char*, N>& header,
                const std::array<bool, N>& isText) {
    std::string out = HeaderLine(header);
    for (const Row& row : rows) CsvLine<Row, N>(row, out, isText);
    return out;
}

nlohmann::ordered_json TrialObject(const TrialRow& row) {
    nlohmann::ordered_json o;
    o["Type"] = row.text[0];
    o["Mode"] = row.text[1];
    o["StartingTime"] = row.startingTime;
    o["ReactionTime"] = row.reactionTime;
    o["Response"] = row.text[4];
    o["Trial"] = row.trial;
    for (int r = 0; r < 9; ++r) o[kTrialHeader[6 + r]] = row.regions[r];
    o["starTaps"] = row.starTaps;
    o["Interrupted"] = row.interrupted;
    return o;
}

nlohmann::ordered_json MotionObject(const MotionRow& row) {
    nlohmann::ordered_json o;
    o["Second"] = row.second;
    o["DataCounter"] = row.counter;
    for (int k = 0; k < 3; ++k) o[kMotionHeader[2 + k]] = row.user[k];
    for (int k = 0; k < 3; ++k) o[kMotionHeader[5 + k]] = row.acc[k];
    return o;
}

}  // namespace

std::string CsvHeaderLine(TableKind kind) {
    return kind == TableKind::Trial ? HeaderLine(kTrialHeader) : HeaderLine(kMotionHeader);
}

template <>
void AppendCsvLine(const TrialRow& row, std::string& out) {
    CsvLine<TrialRow, kTrialColumns>(row, out, kTrialText);
}
template <>
void AppendCsvLine(const MotionRow& row, std::string& out) {
    CsvLine<MotionRow, kMotionColumns>(row, out, kMotionText);
}

std::string TrialRowJson(const TrialRow& row) {
    return TrialObject(row).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
std::string MotionRowJson(const MotionRow& row) { return MotionObject(row).dump(); }

std::string TrialTableCsv(const std::vector<TrialRow>& rows) { return Csv(rows, kTrialHeader, kTrialText); }
std::string MotionTableCsv(const std::vector<MotionRow>& rows) {
    return Csv(rows, kMotionHeader, kMotionText);
}

std::string TrialTableJson(const std::vector<TrialRow>& rows) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TrialRow& row : rows) list.push_back(TrialObject(row));
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string MotionTableJson(const std::vector<MotionRow>& rows) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MotionRow& row : rows) list.push_back(MotionObject(row));
    return list.dump();
}

std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        any = true;
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            any = false;
        } else {
            field += c;
        }
    }
    if (any) {
        record.push_back(std::move(field));
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace fishtap::results

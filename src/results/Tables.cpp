#include "results/Tables.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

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

TableError LineError(int line, const std::string& problem) { return TableError(line, "", problem); }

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
        throw LineError(1, std::string("the header is not that of a ") + what + ": expected " +
                               Quote(expected) + ", found " + Quote(line));
}

template <size_t N>
std::array<std::string, N> SplitRow(std::string_view line, int lineNumber) {
    std::array<std::string, N> fields;
    size_t count = 0, start = 0;
    while (true) {
        size_t end = line.find(kSeparator, start);
        if (count < N)
            fields[count] =
                std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
        ++count;
        if (end == std::string_view::npos) break;
        start = end + kSeparator.size();
    }
    if (count != N)
        throw LineError(lineNumber, "expected " + std::to_string(N) +
                                        " fields separated by \"  ,  \", found " + std::to_string(count));
    return fields;
}

int32_t Integer(const std::string& text, int line, const char* column) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        throw TableError(line, column, Describe(text) + " is out of range");
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw TableError(line, column, Describe(text) + " is not a whole number");
    return value;
}

int32_t Count(const std::string& text, int line, const char* column) {
    int32_t value = Integer(text, line, column);
    if (value < 0) throw TableError(line, column, Describe(text) + " is negative");
    return value;
}

double Number(const std::string& text, int line, const char* column) {
    double value = 0;
    const char* first = text.data();
    if (!text.empty() && text[0] == '+') ++first;  // never written, but harmless
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw TableError(line, column, Describe(text) + " is not a number");
    if (!std::isfinite(value)) throw TableError(line, column, Describe(text) + " is not a finite number");
    return value;
}

}  // namespace

TableError::TableError(int line, std::string column, const std::string& problem)
    : std::runtime_error("line " + std::to_string(line) + (column.empty() ? "" : ", " + column) + ": " +
                         problem),
      line(line),
      column(std::move(column)) {}

std::vector<TrialRow> ParseTrialTable(std::string_view text) {
    std::vector<std::string_view> lines = Lines(text);
    std::vector<TrialRow> rows;
    if (lines.empty()) return rows;
    CheckHeader(lines[0], kTrialHeader, "trial table");
    rows.reserve(lines.size() - 1);
    for (size_t i = 1; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        TrialRow row;
        row.line = line;
        row.text = SplitRow<kTrialColumns>(lines[i], line);
        const auto& f = row.text;
        row.description = f[0];
        if (f[1] == "Fish Visual" || f[1] == "Shark Visual")
            row.modality = Modality::Visual;
        else if (f[1] == "Fish Auditory" || f[1] == "Shark Auditory")
            row.modality = Modality::Auditory;
        else if (!f[1].empty())
            throw TableError(line, "Mode",
                             Describe(f[1]) +
                                 " is none of \"Fish Visual\", \"Shark Visual\", \"Fish "
                                 "Auditory\", \"Shark Auditory\" or empty");
        row.fish = f[1].rfind("Fish", 0) == 0;
        row.startingTime = Number(f[2], line, "StartingTime");
        row.reactionTime = Number(f[3], line, "ReactionTime");
        if (row.reactionTime < 0) throw TableError(line, "ReactionTime", Describe(f[3]) + " is negative");
        if (f[4] == "Hit")
            row.response = Response::Hit;
        else if (f[4] == "omission error")
            row.response = Response::Omission;
        else if (f[4] == "comission error")
            row.response = Response::Commission;
        else if (f[4] == "correct reject")
            row.response = Response::CorrectRejection;
        else if (!f[4].empty())
            throw TableError(line, "Response",
                             Describe(f[4]) +
                                 " is none of \"Hit\", \"omission error\", \"comission "
                                 "error\", \"correct reject\" or empty");
        row.trial = Integer(f[5], line, "Trial");
        for (int r = 0; r < 9; ++r) row.regions[r] = Count(f[6 + r], line, kTrialHeader[6 + r]);
        row.starTaps = Count(f[15], line, "starTaps");
        if (f[16] != "0" && f[16] != "1")
            throw TableError(line, "Interrupted", Describe(f[16]) + " is neither \"0\" nor \"1\"");
        row.interrupted = f[16] == "1";
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<MotionRow> ParseMotionTable(std::string_view text) {
    std::vector<std::string_view> lines = Lines(text);
    std::vector<MotionRow> rows;
    if (lines.empty()) return rows;
    CheckHeader(lines[0], kMotionHeader, "motion table");
    rows.reserve(lines.size() - 1);
    for (size_t i = 1; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        MotionRow row;
        row.line = line;
        row.text = SplitRow<kMotionColumns>(lines[i], line);
        row.second = Integer(row.text[0], line, "Second");
        row.counter = Count(row.text[1], line, "DataCounter");
        for (int k = 0; k < 3; ++k) {
            row.user[k] = Number(row.text[2 + k], line, kMotionHeader[2 + k]);
            row.acc[k] = Number(row.text[5 + k], line, kMotionHeader[5 + k]);
        }
        if (!rows.empty() && row.second < rows.back().second)
            throw TableError(line, "Second",
                             Describe(row.text[0]) + " is below the previous row's " + rows.back().text[0]);
        rows.push_back(std::move(row));
    }
    return rows;
}

CutRow WithoutCutLastRow(std::string_view text, TableKind kind) {
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() < 2) return {text, 0};
    const std::string_view last = lines.back();
    const bool trial = kind == TableKind::Trial;
    const size_t columns = trial ? kTrialColumns : kMotionColumns;
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t end = last.find(kSeparator, start);
        fields.push_back(last.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + kSeparator.size();
    }
    if (fields.size() > columns || (fields.size() == columns && !fields.back().empty())) return {text, 0};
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
    std::string probe = std::string(lines.front()) + "\n" + row;
    try {
        if (trial)
            ParseTrialTable(probe);
        else
            ParseMotionTable(probe);
    } catch (const TableError&) {
        return {text, 0};
    }
    const size_t cut = last.data() - text.data();
    std::string_view whole = text.substr(0, cut == 0 ? 0 : cut - 1);  // without the line feed before it
    if (!whole.empty() && whole.back() == '\r') whole.remove_suffix(1);
    return {whole, static_cast<int>(lines.size())};
}

namespace {

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    return Quote(text);
}

template <typename Row, size_t N>
std::string Csv(const std::vector<Row>& rows, const std::array<const char*, N>& header) {
    std::string out;
    for (size_t i = 0; i < N; ++i) out += (i ? "," : "") + std::string(header[i]);
    out += '\n';
    for (const Row& row : rows) {
        for (size_t i = 0; i < N; ++i) {
            if (i) out += ',';
            out += CsvField(row.text[i]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace

std::string TrialTableCsv(const std::vector<TrialRow>& rows) { return Csv(rows, kTrialHeader); }
std::string MotionTableCsv(const std::vector<MotionRow>& rows) { return Csv(rows, kMotionHeader); }

std::string TrialTableJson(const std::vector<TrialRow>& rows) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TrialRow& row : rows) {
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
        list.push_back(std::move(o));
    }
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string MotionTableJson(const std::vector<MotionRow>& rows) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MotionRow& row : rows) {
        nlohmann::ordered_json o;
        o["Second"] = row.second;
        o["DataCounter"] = row.counter;
        for (int k = 0; k < 3; ++k) o[kMotionHeader[2 + k]] = row.user[k];
        for (int k = 0; k < 3; ++k) o[kMotionHeader[5 + k]] = row.acc[k];
        list.push_back(std::move(o));
    }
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

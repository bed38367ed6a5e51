#pragma once
// What the fuzz targets of the two result tables check on any text: reading it whole and reading it as a
// stream, in pieces of any size, give the same rows or fail at the same line and column; and the rows that
// were read come out of the CSV writer as records that read back to their fields (text cells that look
// like formulas behind an apostrophe), and out of the JSON writer as a valid array of one object per row.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Require.h"
#include "results/Tables.h"

namespace fishtap::fuzz {

template <typename Row>
struct TableRead {
    std::vector<Row> rows;
    std::optional<results::TableError> error;
};

template <typename Row, typename ParseWhole>
TableRead<Row> ReadWhole(std::string_view text, ParseWhole parse) {
    TableRead<Row> read;
    try {
        read.rows = parse(text);
    } catch (const results::TableError& e) {
        read.error = e;
    }
    return read;
}

template <typename Row>
TableRead<Row> ReadInPieces(std::string_view text, size_t piece) {
    TableRead<Row> read;
    try {
        results::TableReader<Row> reader([&](const Row& row) { read.rows.push_back(row); },
                                         /*leaveOutCutRow=*/false);
        for (size_t at = 0; at < text.size(); at += piece) reader.Put(text.substr(at, piece));
        reader.Finish();
    } catch (const results::TableError& e) {
        read.error = e;
    }
    return read;
}

template <typename Row>
void RequireSameRead(const TableRead<Row>& a, const TableRead<Row>& b) {
    Require(a.error.has_value() == b.error.has_value());
    if (a.error) {
        Require(a.error->line == b.error->line);
        Require(a.error->column == b.error->column);
        Require(std::string_view(a.error->what()) == b.error->what());
        return;
    }
    Require(a.rows.size() == b.rows.size());
    for (size_t i = 0; i < a.rows.size(); ++i) {
        Require(a.rows[i].line == b.rows[i].line);
        Require(a.rows[i].text == b.rows[i].text);
    }
}

inline bool LooksLikeFormula(const std::string& cell) {
    return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

template <typename Row, typename Csv, typename Json>
void RequireWritersRoundTrip(const std::vector<Row>& rows, const std::vector<bool>& isText, Csv csv,
                             Json json) {
    const auto records = results::ParseCsv(csv(rows));
    Require(records.size() == rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& record = records[i + 1];
        Require(record.size() == rows[i].text.size());
        for (size_t k = 0; k < record.size(); ++k) {
            const std::string& cell = rows[i].text[k];
            Require(record[k] == (isText[k] && LooksLikeFormula(cell) ? "'" + cell : cell));
        }
    }
    const auto parsed = nlohmann::json::parse(json(rows), nullptr, /*allow_exceptions=*/false);
    Require(parsed.is_array());
    Require(parsed.size() == rows.size());
}

// isText marks the columns the CSV writer treats as text; the others were read as numbers.
template <typename Row, typename ParseWhole, typename Csv, typename Json>
void CheckTable(const uint8_t* data, size_t size, ParseWhole parse, const std::vector<bool>& isText, Csv csv,
                Json json) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TableRead<Row> whole = ReadWhole<Row>(text, parse);
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}})
        RequireSameRead(whole, ReadInPieces<Row>(text, piece));
    if (!whole.error) RequireWritersRoundTrip(whole.rows, isText, csv, json);
}

}  // namespace fishtap::fuzz

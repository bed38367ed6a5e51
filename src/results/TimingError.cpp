#include "results/TimingError.h"

#include <cmath>
#include <cstdio>

namespace fishtap::results {
namespace {

constexpr int kColumns = 13;
constexpr int kTrial = 0, kLevel = 1, kRtTable = 10, kRtEvent = 11;
constexpr const char* kNames[kColumns] = {
    "trial",         "level",         "type",        "mode",       "onset_frame", "onset_s",    "refresh_s",
    "audio_onset_s", "press_event_s", "press_frame", "rt_table_s", "rt_event_s",  "late_frames"};

// One line's fields, standard CSV: a field in quotes may hold commas, doubled quotes and line breaks, so
// `at` moves past the whole record.
std::optional<std::vector<std::string>> Record(std::string_view text, size_t& at, int& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                fields.back() += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                fields.back() += c;
            }
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            ++at;
            return fields;
        } else {
            fields.back() += c;
        }
    }
    if (quoted) return std::nullopt;
    return fields;
}

double Number(const std::string& text, int line, int column) {
    double value = 0;
    if (!ReadDecimal(text, value) || !std::isfinite(value))
        throw TableError(line, kNames[column], "\"" + text + "\" is not a number");
    return value;
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

RtError Figures(const std::vector<std::pair<double, double>>& times) {
    RtError e;
    e.hits = static_cast<int>(times.size());
    if (times.empty()) return e;
    std::vector<double> table, event, error;
    for (auto [t, v] : times) {
        table.push_back(t);
        event.push_back(v);
        error.push_back(t - v);
    }
    e.tableMean = Mean(table);
    e.eventMean = Mean(event);
    e.errorMean = Mean(error);
    if (error.size() >= 2) {
        double squares = 0;
        for (double x : error) squares += (x - *e.errorMean) * (x - *e.errorMean);
        e.errorSd = std::sqrt(squares / static_cast<double>(error.size() - 1));
    }
    return e;
}

}  // namespace

std::vector<TimingRow> ParseTimingAudit(std::string_view text) {
    size_t at = 0;
    int line = 1;
    const auto header = Record(text, at, line);
    std::string expected;
    for (int c = 0; c < kColumns; ++c) expected += std::string(c ? "," : "") + kNames[c];
    std::string got;
    if (header)
        for (size_t c = 0; c < header->size(); ++c) got += (c ? "," : "") + (*header)[c];
    if (got != expected) throw TableError(1, "", "expected the header " + expected);
    std::vector<TimingRow> rows;
    while (at < text.size()) {
        const int first = ++line;
        const auto fields = Record(text, at, line);
        if (!fields) throw TableError(first, "", "a quoted field is not closed");
        if (fields->size() != kColumns)
            throw TableError(
                first, "",
                "expected " + std::to_string(kColumns) + " fields, found " + std::to_string(fields->size()));
        TimingRow row;
        row.line = first;
        const double trial = Number((*fields)[kTrial], first, kTrial);
        if (trial != std::floor(trial) || std::abs(trial) > 2147483647.0)
            throw TableError(first, kNames[kTrial], "\"" + (*fields)[kTrial] + "\" is not a whole number");
        row.trial = static_cast<int32_t>(trial);
        row.level = (*fields)[kLevel];
        row.rtTable = Number((*fields)[kRtTable], first, kRtTable);
        if (!(*fields)[kRtEvent].empty()) row.rtEvent = Number((*fields)[kRtEvent], first, kRtEvent);
        rows.push_back(std::move(row));
    }
    return rows;
}

TimingFigures MeasureRtError(const CompactTrials& trials, const std::vector<TimingRow>& audit,
                             const ScoreOptions& options) {
    TimingFigures figures;
    if (audit.size() != trials.size()) {
        figures.mismatch = "the timing audit has " + std::to_string(audit.size()) +
                           " rows, the trial table " + std::to_string(trials.size());
        return figures;
    }
    std::vector<std::pair<double, double>> all, visual, auditory;
    for (size_t i = 0; i < trials.size(); ++i) {
        const CompactTrial& trial = trials[i];
        const TimingRow& row = audit[i];
        if (row.trial != trial.trial || row.level != trials.Description(i)) {
            figures.mismatch = "row " + std::to_string(i + 1) + " of the timing audit is trial " +
                               std::to_string(row.trial) + " of \"" + row.level +
                               "\", of the trial table trial " + std::to_string(trial.trial) + " of \"" +
                               trials.Description(i) + "\"";
            figures.all = figures.visual = figures.auditory = {};
            return figures;
        }
        const bool training = options.trainingLevels.count(trials.Description(i)) > 0;
        if (trial.interrupted || (training && !options.includeTraining) || trial.response != Response::Hit ||
            trial.reactionTime < options.perseverationSeconds || !row.rtEvent)
            continue;
        const std::pair<double, double> times{trial.reactionTime, *row.rtEvent};
        all.push_back(times);
        if (trial.modality == Modality::Visual) visual.push_back(times);
        if (trial.modality == Modality::Auditory) auditory.push_back(times);
    }
    figures.all = Figures(all);
    figures.visual = Figures(visual);
    figures.auditory = Figures(auditory);
    return figures;
}

namespace {

nlohmann::ordered_json Seconds(const std::optional<double>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json ErrorJson(const RtError& e) {
    return {{"hits", e.hits},
            {"tableRtMean", Seconds(e.tableMean)},
            {"eventRtMean", Seconds(e.eventMean)},
            {"errorMean", Seconds(e.errorMean)},
            {"errorSd", Seconds(e.errorSd)}};
}

std::string Ms(const std::optional<double>& seconds, bool sign = false) {
    if (!seconds) return "-";
    char text[48];
    std::snprintf(text, sizeof text, sign ? "%+.1f ms" : "%.1f ms", *seconds * 1000);
    std::string out = text;
    // A difference that rounds to nothing has no sign.
    if (out == "-0.0 ms" || out == "+0.0 ms") out = "0.0 ms";
    return out;
}

std::string ErrorLine(const char* label, const RtError& e) {
    char head[64];
    std::snprintf(head, sizeof head, "  %-9s %3d %-5s", label, e.hits, e.hits == 1 ? "hit" : "hits");
    return std::string(head) + "table " + Ms(e.tableMean) + ", event-timed " + Ms(e.eventMean) + "; error " +
           Ms(e.errorMean, true) + ", SD " + Ms(e.errorSd) + "\n";
}

}  // namespace

nlohmann::ordered_json TimingJson(const TimingFigures& figures) {
    if (figures.mismatch) return {{"mismatch", *figures.mismatch}};
    nlohmann::ordered_json o = ErrorJson(figures.all);
    o["visual"] = ErrorJson(figures.visual);
    o["auditory"] = ErrorJson(figures.auditory);
    return o;
}

std::string TimingText(const TimingFigures& figures) {
    if (figures.mismatch) return "timing audit not used: " + *figures.mismatch + "\n";
    std::string text =
        "hit RT by the table and by the presses' own times (timing audit), error = table - event:\n";
    text += ErrorLine("run", figures.all);
    if (figures.visual.hits > 0 && figures.auditory.hits > 0)
        text += ErrorLine("visual", figures.visual) + ErrorLine("auditory", figures.auditory);
    return text;
}

}  // namespace fishtap::results

#include "results/Report.h"

#include <cstdio>

#include "results/Validity.h"

namespace fishtap::results {
namespace {

using Json = nlohmann::ordered_json;

Json Optional(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

Json Figures(const Scores& s) {
    Json o;
    o["trials"] = s.trials;
    o["hits"] = s.hits;
    o["omissions"] = s.omissions;
    o["commissions"] = s.commissions;
    o["correctRejections"] = s.correctRejections;
    o["fishTrials"] = s.fishTrials;
    o["sharkTrials"] = s.sharkTrials;
    o["omissionPercent"] = Optional(s.omissionPercent);
    o["commissionPercent"] = Optional(s.commissionPercent);
    o["hitRtCount"] = s.hitRtCount;
    o["hitRtMean"] = Optional(s.hitRtMean);
    o["hitRtSd"] = Optional(s.hitRtSd);
    o["hitRtSe"] = Optional(s.hitRtSe);
    o["blocks"] = s.blocks;
    o["variability"] = Optional(s.variability);
    o["hitRtBlockChange"] = Optional(s.hitRtBlockChange);
    o["dPrime"] = Optional(s.dPrime);
    o["beta"] = Optional(s.beta);
    o["perseverations"] = s.perseverations;
    o["anticipations"] = s.anticipations;
    o["interrupted"] = s.interrupted;
    return o;
}

Json Group(const GroupScores& g) {
    Json o = Figures(g.all);
    o["visual"] = Figures(g.visual);
    o["auditory"] = Figures(g.auditory);
    return o;
}

Json ActivityJson(const std::optional<Activity>& a) {
    if (!a) return nullptr;
    return Json{{"windows", a->windows},
                {"samples", a->samples},
                {"meanMagnitude", Optional(a->meanMagnitude)},
                {"bursts", a->bursts}};
}

std::string Fixed(const std::optional<double>& value, int decimals) {
    if (!value) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, *value);
    // A small negative value that rounds to nothing is nothing, not "-0".
    std::string text = buf;
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

std::string Ms(const std::optional<double>& seconds, int decimals = 0) {
    return seconds ? Fixed(*seconds * 1000, decimals) : std::string("-");
}

void Cell(std::string& line, const std::string& text, size_t width, bool left = false) {
    const std::string pad(text.size() < width ? width - text.size() : 0, ' ');
    line += left ? text + pad : pad + text;
}

// Column widths of the table, the label column first.
constexpr size_t kWidths[] = {24, 8, 6, 11, 13, 14, 8, 8, 11, 7, 6, 6, 9, 13};
const char* const kHeads[] = {
    "",       "trials",    "hits",  "omissions", "commissions", "correct rej.", "omit %",
    "comm %", "hit RT ms", "SD ms", "d'",        "beta",        "persev.",      "interrupted"};

std::string Row(const std::string& label, const Scores& s) {
    const std::string cells[] = {label,
                                 std::to_string(s.trials),
                                 std::to_string(s.hits),
                                 std::to_string(s.omissions),
                                 std::to_string(s.commissions),
                                 std::to_string(s.correctRejections),
                                 Fixed(s.omissionPercent, 1),
                                 Fixed(s.commissionPercent, 1),
                                 Ms(s.hitRtMean),
                                 Ms(s.hitRtSd),
                                 Fixed(s.dPrime, 2),
                                 Fixed(s.beta, 2),
                                 std::to_string(s.perseverations),
                                 std::to_string(s.interrupted)};
    std::string line;
    for (size_t i = 0; i < std::size(cells); ++i) Cell(line, cells[i], kWidths[i], i == 0);
    return line + "\n";
}

std::string Lines(const std::string& label, const GroupScores& g) {
    std::string out = Row(label, g.all);
    // A level of one kind of stimulus would only repeat its own line.
    if (g.visual.trials > 0 && g.auditory.trials > 0)
        out += Row("  visual", g.visual) + Row("  auditory", g.auditory);
    return out;
}

}  // namespace

nlohmann::ordered_json ReportJson(const RunScores& run) {
    Json r = Group(run.scores);
    r["trainingIncluded"] = run.trainingIncluded;
    r["validity"] = ValidityName(JudgeRun(run.scores.all));
    r["activity"] = ActivityJson(run.activity);
    if (run.activity) {
        Json perSecond = Json::array();
        for (const SecondActivity& s : run.seconds)
            perSecond.push_back({{"second", s.second},
                                 {"samples", s.samples},
                                 {"meanMagnitude", s.meanMagnitude},
                                 {"bursts", s.bursts}});
        r["activity"]["perSecond"] = std::move(perSecond);
    }
    Json levels = Json::array();
    for (const LevelScores& level : run.levels) {
        Json l;
        l["description"] = level.description;
        l["training"] = level.training;
        l.update(Group(level.scores));
        l["activity"] = ActivityJson(level.activity);
        levels.push_back(std::move(l));
    }
    return Json{{"run", std::move(r)}, {"levels", std::move(levels)}};
}

std::string ReportText(const RunScores& run) {
    std::string out;
    for (size_t i = 0; i < std::size(kHeads); ++i) Cell(out, kHeads[i], kWidths[i], i == 0);
    out += "\n";
    for (const LevelScores& level : run.levels) {
        std::string label = level.description.empty() ? "(no description)" : level.description;
        if (level.training) label += " (training)";
        out += Lines(label, level.scores);
    }
    out += Lines(run.trainingIncluded ? "run" : "run, without training", run.scores);
    const Scores& s = run.scores.all;
    out += "\nrun: hit RT SE " + Ms(s.hitRtSe) + " ms; variability " + Ms(s.variability) + " ms over " +
           std::to_string(s.blocks) + " blocks; block change " + Ms(s.hitRtBlockChange, 1) +
           " ms per block; anticipations " + std::to_string(s.anticipations) + "\n";
    out += std::string("validity: ") + ValiditySentence(JudgeRun(s)) + "\n";
    if (run.activity) {
        out += "activity: mean " + Fixed(run.activity->meanMagnitude, 3) + " g over " +
               std::to_string(run.activity->windows) +
               (run.activity->windows == 1 ? " motion window (about a second), "
                                           : " motion windows (about a second each), ") +
               std::to_string(run.activity->bursts) + " bursts";
        for (const LevelScores& level : run.levels)
            if (level.activity)
                out += "; " +
                       (level.description.empty() ? std::string("(no description)") : level.description) +
                       " " + Fixed(level.activity->meanMagnitude, 3) + " g, " +
                       std::to_string(level.activity->bursts) + " bursts";
        out += "\n";
    } else {
        out += "activity: no motion table given (name gyro.txt after the trial table)\n";
    }
    return out;
}

}  // namespace fishtap::results

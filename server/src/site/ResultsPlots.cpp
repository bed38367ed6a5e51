#include "site/ResultsPlots.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "site/ResultsPages.h"

namespace fishtap {
namespace {

constexpr double kWidth = 480, kHeight = 300;
constexpr double kLeft = 52, kRight = 10, kTop = 44, kBottom = 40;

struct Frame {
    double xMin, xMax, yMax;
    double X(double x) const {
        return kLeft + (x - xMin) / std::max(1e-9, xMax - xMin) * (kWidth - kLeft - kRight);
    }
    double Y(double y) const {
        return kHeight - kBottom - y / std::max(1e-9, yMax) * (kHeight - kTop - kBottom);
    }
};

// A round step for about five ticks up to `top`.
double TickStep(double top) {
    const double raw = top / 5, power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

std::string Open(const std::string& id, const std::string& title, const std::string& description) {
    return fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" role=\"img\" "
        "aria-labelledby=\"{}-title {}-desc\" class=\"plot\" direction=\"ltr\"><title "
        "id=\"{}-title\">{}</title><desc "
        "id=\"{}-desc\">{}</desc><rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>",
        kWidth, kHeight, id, id, id, EscapeHtml(title), id, EscapeHtml(description));
}

// A label of the plot's own: in Persian it runs right to left, its anchor turned so that it stays where the
// English one stands.
std::string Label(Lang lang, double x, double y, const char* anchor, const char* english,
                  const char* extra = "") {
    std::string a = anchor;
    if (lang == Lang::Fa && a != "middle") a = a == "start" ? "end" : "start";
    return fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"{}\"{}{}>{}</text>", x, y, a,
                       lang == Lang::Fa ? " direction=\"rtl\"" : "", extra, EscapeHtml(Tr(lang, english)));
}

std::string Axes(Lang lang, const Frame& f, double yStep, const char* yLabel, const char* xLabel,
                 int decimals) {
    std::string s;
    for (double y = 0; y <= f.yMax + 1e-9; y += yStep) {
        s += fmt::format("<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#d0d4da\"/>",
                         kLeft, f.Y(y), kWidth - kRight, f.Y(y));
        s += fmt::format(
            "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"14\" text-anchor=\"end\" "
            "fill=\"#333\">{}</text>",
            kLeft - 6, f.Y(y) + 4, Digits(lang, fmt::format("{:.{}f}", y, decimals)));
    }
    s += fmt::format("<line x1=\"{0}\" y1=\"{1:.1f}\" x2=\"{2:.1f}\" y2=\"{1:.1f}\" stroke=\"#333\"/>", kLeft,
                     kHeight - kBottom, kWidth - kRight);
    s += fmt::format("<line x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2:.1f}\" stroke=\"#333\"/>", kLeft, kTop,
                     kHeight - kBottom);
    s += Label(lang, (kLeft + kWidth - kRight) / 2, kHeight - 8, "middle", xLabel,
               " font-size=\"14\" fill=\"#333\"");
    s += Label(lang, 14, (kTop + kHeight - kBottom) / 2, "middle", yLabel,
               fmt::format(" font-size=\"14\" fill=\"#333\" transform=\"rotate(-90 14 {:.1f})\"",
                           (kTop + kHeight - kBottom) / 2)
                   .c_str());
    return s;
}

// A run longer than this many trials is drawn a column of pixels at a time instead of a mark a trial: a
// normal run is a few hundred trials, and a mark a trial would make a picture as long as the run.
constexpr size_t kMostMarks = 2000;
constexpr size_t kColumns = static_cast<size_t>(kWidth - kLeft - kRight);

// The median of `values`, which it reorders.
double Median(std::vector<double>& values) {
    const size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half), values.end());
    const double upper = values[half];
    if (values.size() % 2) return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half)) + upper) /
           2;
}

// The trials drawn a column of pixels at a time, each trial in the column its own mark would stand in. Hits
// and commissions each get a line over the range of their reaction times (solid for hits, dotted for
// commissions, so that they differ in greyscale too) and a short bar at the median, in their own colours; a
// column holding an omission or an interrupted trial gets a tick on the band under the
// axis (omissions above its middle, interrupted trials below it). A few elements of path data a column, so
// the picture's size does not depend on the run's length.
void AppendColumns(std::string& svg, const results::CompactTrials& trials, const Frame& f, double floor) {
    struct Kind {
        const char* range;
        const char* dashes;
        const char* median;
        std::string rangePath, medianPath;
    };
    Kind kinds[2] = {{"#9dbbe0", "", "#1f5fa8", {}, {}},
                     {"#e8a49f", " stroke-dasharray=\"1 1\"", "#b3261e", {}, {}}};
    std::string omissions, interrupted;
    std::vector<double> rts[2];
    const size_t n = trials.size();
    size_t i = 0;
    for (size_t column = 0; column < kColumns; ++column) {
        const double x = kLeft + static_cast<double>(column) + 0.5;
        bool omission = false, cut = false;
        rts[0].clear();
        rts[1].clear();
        // The trials whose mark would fall in this column: trial i + 1 stands at f.X(i + 1).
        for (; i < n && static_cast<size_t>(f.X(static_cast<double>(i + 1)) - kLeft) <= column; ++i) {
            const auto& t = trials[i];
            if (t.interrupted)
                cut = true;
            else if (t.response == results::Response::Hit)
                rts[0].push_back(t.reactionTime);
            else if (t.response == results::Response::Commission)
                rts[1].push_back(t.reactionTime);
            else if (t.response == results::Response::Omission)
                omission = true;
        }
        for (int k = 0; k < 2; ++k) {
            if (rts[k].empty()) continue;
            const auto [low, high] = std::minmax_element(rts[k].begin(), rts[k].end());
            fmt::format_to(std::back_inserter(kinds[k].rangePath), "M{:.1f} {:.1f}V{:.1f}", x, f.Y(*high),
                           f.Y(*low));
            fmt::format_to(std::back_inserter(kinds[k].medianPath), "M{:.1f} {:.1f}h1", x - 0.5,
                           f.Y(Median(rts[k])));
        }
        if (omission) fmt::format_to(std::back_inserter(omissions), "M{:.1f} {:.1f}v4", x, floor - 4);
        if (cut) fmt::format_to(std::back_inserter(interrupted), "M{:.1f} {:.1f}v4", x, floor);
    }
    auto path = [&](const std::string& d, const char* colour, int width, const char* extra = "") {
        if (d.empty()) return;
        fmt::format_to(std::back_inserter(svg),
                       "<path d=\"{}\" stroke=\"{}\" stroke-width=\"{}\"{} fill=\"none\"/>", d, colour, width,
                       extra);
    };
    for (const auto& kind : kinds) path(kind.rangePath, kind.range, 1, kind.dashes);
    for (const auto& kind : kinds) path(kind.medianPath, kind.median, 3);
    path(omissions, "#8a4b00", 1);
    path(interrupted, "#5a6270", 1);
}

}  // namespace

Plot ReactionTimePlot(const results::CompactTrials& trials, const results::RunScores& scores, Lang lang) {
    Plot plot;
    int hits = 0, commissions = 0, omissions = 0, interrupted = 0;
    double top = 0.5;
    for (const auto& t : trials) {
        if (t.Tapped()) top = std::max(top, t.reactionTime);
        if (t.interrupted)
            ++interrupted;
        else if (t.response == results::Response::Hit)
            ++hits;
        else if (t.response == results::Response::Commission)
            ++commissions;
        else if (t.response == results::Response::Omission)
            ++omissions;
    }
    const auto& all = scores.scores.all;
    const std::string mean = all.hitRtMean
                                 ? Trf(lang, "Mean hit reaction time {} ms (run, without training).",
                                       fmt::format("{:.0f}", *all.hitRtMean * 1000))
                                 : Tr(lang, "No hit reaction time.");
    if (lang == Lang::En) {
        auto count = [](size_t n, const char* noun) {
            return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
        };
        plot.summary =
            fmt::format("{} in {}: {}, {}, {}, {} interrupted. {}", count(trials.size(), "trial"),
                        count(scores.levels.size(), "level"), count(hits, "hit"),
                        count(commissions, "commission"), count(omissions, "omission"), interrupted, mean);
    } else {
        plot.summary =
            Trf(lang, "{} trials in {} levels: {} hits, {} commissions, {} omissions, {} interrupted.",
                trials.size(), scores.levels.size(), hits, commissions, omissions, interrupted) +
            " " + Digits(lang, mean);
    }
    if (trials.size() > kMostMarks)
        plot.summary +=
            " " +
            Trf(lang,
                "There are too many trials for a mark each: each of the plot's {} columns stands for about "
                "{} trials in play order, with a line from the shortest to the longest reaction time of "
                "its hits and of its commissions, a mark at the median of each, and a mark under the axis "
                "where it holds an omission or an interrupted trial.",
                kColumns, std::llround(static_cast<double>(trials.size()) / kColumns));

    // A long run makes a long picture: it is written in one string of about its own size (a mark each trial,
    // at most the lengths below), not grown by doubling and copied again around its frame.
    std::string& svg = plot.svg;
    svg = Open("rt-plot", Tr(lang, "Reaction time over trials"), plot.summary);
    const bool columns = trials.size() > kMostMarks;
    svg.reserve(columns ? svg.size() + 4096 + 256 * std::min<size_t>(scores.levels.size(), kColumns) +
                              kColumns * 96
                        : svg.size() + 4096 + 256 * scores.levels.size() + 52 * static_cast<size_t>(hits) +
                              48 * static_cast<size_t>(commissions) + 110 * static_cast<size_t>(omissions) +
                              84 * static_cast<size_t>(interrupted));
    auto out = std::back_inserter(svg);
    Frame f{0.5, std::max(1.5, trials.size() + 0.5), 0};
    const double step = TickStep(top);
    f.yMax = std::ceil(top / step) * step;
    svg += Axes(lang, f, step, "reaction time (s)", "trial, in play order", step < 0.1 ? 2 : 1);
    // A level's name goes on the first of three lines where it clears the names before it, so that a short
    // level (a training level of a few trials) does not print its name over the next one's.
    // When the trials are drawn in columns, so are the levels: a column shows the first level that starts in
    // it, and a name that would stand over another is left out, so that a table of many short levels cannot
    // make the picture long again.
    double lineEnds[3] = {0, 0, 0};
    double lastLine = -1;
    for (const auto& level : scores.levels) {
        const double x = f.X(level.firstRow + 0.5);
        const double width = 7.5 * static_cast<double>(level.description.size());  // about, at 13 px
        int line = 0;
        while (line < 2 && lineEnds[line] > x + 3) ++line;
        if (columns) {
            if (std::floor(x) == lastLine) continue;
            lastLine = std::floor(x);
            if (lineEnds[line] > x + 3) {
                fmt::format_to(out,
                               "<line x1=\"{0:.1f}\" y1=\"{1}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" "
                               "stroke=\"#5a6270\" stroke-dasharray=\"4 3\"/>",
                               x, kTop, kHeight - kBottom);
                continue;
            }
        }
        lineEnds[line] = x + 3 + width + 4;
        fmt::format_to(
            out,
            "<line x1=\"{0:.1f}\" y1=\"{1}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" stroke=\"#5a6270\" "
            "stroke-dasharray=\"4 3\"/><text class=\"level\" x=\"{3:.1f}\" y=\"{4}\" font-size=\"13\" "
            "fill=\"#333\">{5}</text>",
            x, kTop, kHeight - kBottom, x + 3, kTop + 12 + 14 * line, EscapeHtml(level.description));
    }
    const double floor = kHeight - kBottom - 6;  // trials without a tap sit on a band under the axis
    if (columns) AppendColumns(svg, trials, f, floor);
    for (size_t i = 0; !columns && i < trials.size(); ++i) {
        const auto& t = trials[i];
        const double x = f.X(static_cast<double>(i + 1));
        if (t.interrupted) {
            fmt::format_to(
                out, "<path d=\"M{0:.1f} {1:.1f}l8 8m0 -8l-8 8\" stroke=\"#5a6270\" stroke-width=\"2\"/>",
                x - 4, (t.Tapped() ? f.Y(t.reactionTime) : floor) - 4);
        } else if (t.response == results::Response::Hit) {
            fmt::format_to(out, "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"#1f5fa8\"/>", x,
                           f.Y(t.reactionTime));
        } else if (t.response == results::Response::Commission) {
            fmt::format_to(out, "<path d=\"M{:.1f} {:.1f}l5 9h-10z\" fill=\"#b3261e\"/>", x,
                           f.Y(t.reactionTime) - 5);
        } else if (t.response == results::Response::Omission) {
            fmt::format_to(out,
                           "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"8\" height=\"8\" fill=\"none\" "
                           "stroke=\"#8a4b00\" stroke-width=\"2\"/>",
                           x - 4, floor - 4);
        }
    }
    // The key, in the same shapes: a mark a trial's, or the columns'.
    static const char* const kMarks[2][4] = {
        {"<circle cx=\"60\" cy=\"16\" r=\"4\" fill=\"#1f5fa8\"/>",
         "<path d=\"M136 11l5 9h-10z\" fill=\"#b3261e\"/>",
         "<rect x=\"240\" y=\"12\" width=\"8\" height=\"8\" fill=\"none\" stroke=\"#8a4b00\" "
         "stroke-width=\"2\"/>",
         "<path d=\"M340 12l8 8m0 -8l-8 8\" stroke=\"#5a6270\" stroke-width=\"2\"/>"},
        {"<path d=\"M60 8v16\" stroke=\"#9dbbe0\" stroke-width=\"2\"/><path d=\"M57 16h6\" "
         "stroke=\"#1f5fa8\" "
         "stroke-width=\"3\"/>",
         "<path d=\"M136 8v16\" stroke=\"#e8a49f\" stroke-width=\"2\" stroke-dasharray=\"2 2\"/><path "
         "d=\"M133 16h6\" stroke=\"#b3261e\" stroke-width=\"3\"/>",
         "<path d=\"M244 8v8\" stroke=\"#8a4b00\" stroke-width=\"2\"/>",
         "<path d=\"M344 16v8\" stroke=\"#5a6270\" stroke-width=\"2\"/>"}};
    const char* const* marks = kMarks[columns ? 1 : 0];
    svg += "<g font-size=\"14\" fill=\"#333\">";
    svg += marks[0];
    svg += Label(lang, 70, 21, "start", "hit");
    svg += marks[1];
    svg += Label(lang, 148, 21, "start", "commission");
    svg += marks[2];
    svg += Label(lang, 254, 21, "start", "omission");
    svg += marks[3];
    svg += Label(lang, 354, 21, "start", "interrupted");
    svg += "</g></svg>";
    return plot;
}

Plot DistributionPlot(const std::string& id, const std::string& title, const std::string& axis,
                      const std::vector<double>& values, int decimals, Lang lang) {
    Plot plot;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    auto number = [&](double v) { return Digits(lang, fmt::format("{:.{}f}", v, decimals)); };
    if (sorted.empty()) {
        plot.summary = Tr(lang, "No child has this score.");
        plot.svg = Open(id, title, plot.summary) + "</svg>";
        return plot;
    }
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    double lo = sorted.front(), hi = sorted.back();
    if (hi - lo < 1e-9) lo -= 0.5, hi += 0.5;  // one value: a bin around it
    constexpr int kBins = 10;
    int counts[kBins] = {};
    for (double v : sorted) counts[std::min(kBins - 1, static_cast<int>((v - lo) / (hi - lo) * kBins))]++;
    const int most = *std::max_element(counts, counts + kBins);
    Frame f{lo, hi, 0};
    const double step = std::max(1.0, TickStep(most));
    f.yMax = std::ceil(most / step) * step;
    std::string body = Axes(lang, f, step, "children", axis.c_str(), 0);
    for (int b = 0; b < kBins; ++b) {
        if (!counts[b]) continue;
        const double x0 = f.X(lo + (hi - lo) * b / kBins), x1 = f.X(lo + (hi - lo) * (b + 1) / kBins);
        body += fmt::format(
            "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"#1f5fa8\" "
            "stroke=\"#ffffff\"/>",
            x0, f.Y(counts[b]), std::max(1.0, x1 - x0), f.Y(0) - f.Y(counts[b]));
    }
    // The ends of the range under the axis, and the median as a dashed line.
    body += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"13\" fill=\"#333\">{}</text>", kLeft,
                        kHeight - kBottom + 16, number(sorted.front()));
    body += fmt::format(
        "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"13\" fill=\"#333\" text-anchor=\"end\">{}</text>",
        kWidth - kRight, kHeight - kBottom + 16, number(sorted.back()));
    const double mx = f.X(median);
    body += fmt::format(
        "<line x1=\"{0:.1f}\" y1=\"{1}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" stroke=\"#b3261e\" stroke-width=\"2\" "
        "stroke-dasharray=\"5 3\"/>",
        mx, kTop - 8, kHeight - kBottom);
    body += Label(lang, mx + 4, kTop - 12, "start", "median", " font-size=\"13\" fill=\"#b3261e\"");
    plot.summary = Trf(lang,
                       n == 1 ? "{} child; median {}, lowest {}, highest {}."
                              : "{} children; median {}, lowest {}, highest {}.",
                       n, number(median), number(sorted.front()), number(sorted.back()));
    plot.svg = Open(id, title, plot.summary) + body + "</svg>";
    return plot;
}

Plot ActivityPlot(const results::RunScores& scores, Lang lang) {
    Plot plot;
    double top = 0.05;
    for (const auto& s : scores.seconds) top = std::max(top, s.meanMagnitude);
    const double last = scores.seconds.empty() ? 1 : scores.seconds.back().second;
    Frame f{0, std::max(1.0, last), 0};
    const double step = TickStep(top);
    f.yMax = std::ceil(top / step) * step;
    std::string body =
        Axes(lang, f, step, "movement (g)", "motion window (about a second each)", step < 0.01 ? 3 : 2);
    std::string points;
    for (const auto& s : scores.seconds)
        points += fmt::format("{:.1f},{:.1f} ", f.X(s.second), f.Y(s.meanMagnitude));
    if (!points.empty())
        body += "<polyline fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"2\" points=\"" + points + "\"/>";
    if (scores.activity && scores.activity->meanMagnitude)
        plot.summary = Trf(lang, "{} windows of about a second; mean movement {} g, highest {} g; {} bursts.",
                           scores.activity->windows,
                           Digits(lang, fmt::format("{:.3f}", *scores.activity->meanMagnitude)),
                           Digits(lang, fmt::format("{:.3f}", top)), scores.activity->bursts);
    else
        plot.summary = Tr(lang, "No motion data.");
    plot.svg = Open("activity-plot", Tr(lang, "Movement over the run"), plot.summary) + body + "</svg>";
    return plot;
}

}  // namespace fishtap

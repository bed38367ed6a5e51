#pragma once
// The results site's two plots, drawn on the server as SVG: plain shapes, no script, a title and a
// description for assistive technology, and a sentence the page shows beside the plot as its text
// alternative. Each kind of trial has its own shape as well as its own colour, so the plot reads in
// greyscale. Labels and numbers are in the page's language; the axes run left to right in both.
#include <string>
#include <vector>

#include "results/Scores.h"
#include "results/Tables.h"
#include "site/SiteText.h"

namespace fishtap {

struct Plot {
    std::string svg;
    std::string summary;  // the plot in words
};

// Reaction time over the trials in play order: hits, commissions (taps on a shark), omissions and interrupted
// trials marked, a line at each level's start with its description.
Plot ReactionTimePlot(const results::CompactTrials& trials, const results::RunScores& scores,
                      Lang lang = Lang::En);

// How one score spreads over the study: a histogram of the children's values (those that have one), with
// the median marked. `id` names the plot on its page; `unit` follows the axis label; values are shown with
// `decimals` decimals.
Plot DistributionPlot(const std::string& id, const std::string& title, const std::string& axis,
                      const std::vector<double>& values, int decimals, Lang lang = Lang::En);

// Mean movement per motion window over the run.
Plot ActivityPlot(const results::RunScores& scores, Lang lang = Lang::En);

}  // namespace fishtap

#pragma once
// The results site's pages as HTML text: plain HTML and one stylesheet, no script, one column that fits a
// phone, in English or Persian (right to left, Persian digits) as the page's context says, and the device's
// Persian text marked as such wherever it is shown. These are pure functions of what they are given;
// ResultsSite fetches the data and sends them.
#include <optional>
#include <string>
#include <vector>

#include "results/Scores.h"
#include "results/Tables.h"
#include "results/TimingError.h"
#include "site/ResultsPlots.h"
#include "site/SiteText.h"

namespace fishtap {

std::string EscapeHtml(const std::string& text);

// One line of the users list.
struct SiteUser {
    std::string id;
    std::string nameLabel;           // the name typed at sign-up, empty without a sign-up upload
    std::string created;             // the server's registration time
    std::vector<std::string> files;  // "export", "gyro", "SignUp", "timing", "run" as they arrived
};

struct SiteUserPage {
    SiteUser user;
    std::optional<std::string> signUp;                           // the sign-up answers' text
    std::optional<results::TableError> tableError, motionError;  // why a table could not be read
    std::optional<std::string> tableNote,
        motionNote;  // what a table that was read lacks, in the page's words
    std::optional<results::RunScores> scores;
    std::optional<Plot> rtPlot, activityPlot;
    // The run's timing audit ("timing.csv") and record ("run.json") as uploaded, where the device sent them;
    // the RT figures with their measured error, or why the audit could not be read.
    std::optional<std::string> timing, runRecord;
    std::optional<results::TimingFigures> timingFigures;
    std::optional<std::string> timingError;
};

// One child on the study page: the main scores of the run (without training).
struct StudyRow {
    std::string userId, nameLabel, registered;
    int trials = 0;
    std::optional<double> omissionPercent, commissionPercent, hitRtMean, hitRtSd, dPrime;
};

struct StudyPage {
    std::vector<StudyRow> rows;  // the page's, sorted as asked
    std::string sort;            // the column sorted by ("name", "registered", "omission", ...)
    bool descending = false;
    int page = 1, pages = 1;
    size_t total = 0;                                         // children with a scored run, on every page
    std::vector<std::pair<std::string, Plot>> distributions;  // caption (English), plot
};

// The column keys of the study page, in its order.
const std::vector<std::string>& StudyColumns();

std::string LoginPageHtml(const PageContext& ctx, const std::string& error);
std::string UsersPageHtml(const PageContext& ctx, const std::vector<SiteUser>& users, int page, int pages,
                          int total);
std::string UserPageHtml(const PageContext& ctx, const SiteUserPage& page);
std::string StudyPageHtml(const PageContext& ctx, const StudyPage& page);
// The printable report of one child: the user page's figures laid out for A4, with what the run was given
// and what the figures are.
std::string ReportPageHtml(const PageContext& ctx, const SiteUserPage& page);
// The study-wide tables to download, each with its data dictionary, and the dataset.
std::string ExportPageHtml(const PageContext& ctx);
// The title is English and shown in the page's language; the message is already in it.
std::string MessagePageHtml(const PageContext& ctx, const std::string& title, const std::string& message);
// What the table reader found wrong with a table, in the page's language: the line, the column and the
// problem, with the device's text (the field as written, the values it may hold) kept as it is, left to
// right.
std::string TableErrorHtml(const PageContext& ctx, const results::TableError& error);
// The page of a download whose table could not be read.
std::string TableErrorPageHtml(const PageContext& ctx, const results::TableError& error);
// The guide for the examiner that the game's guide button opens: how a run is given, start to end.
std::string GuidePageHtml(const PageContext& ctx);

// The stylesheet at /results/style.css.
const std::string& SiteStylesheet();

}  // namespace fishtap

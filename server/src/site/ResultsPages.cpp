#include "site/ResultsPages.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "results/Validity.h"
#include "site/SignUpAnswers.h"

namespace fishtap {
namespace {

bool HasArabicScript(const std::string& text) {
    // UTF-8 lead bytes 0xD8-0xDB cover U+0600-U+06FF, the Arabic block Persian is written in.
    for (unsigned char c : text)
        if (c >= 0xD8 && c <= 0xDB) return true;
    return false;
}

// Text from the device: Persian is marked as such and runs right to left; anything else keeps its own
// direction.
std::string DeviceText(const std::string& text, const char* tag = "span") {
    if (HasArabicScript(text))
        return fmt::format("<{0} lang=\"fa\" dir=\"rtl\">{1}</{0}>", tag, EscapeHtml(text));
    return fmt::format("<{0} dir=\"auto\">{1}</{0}>", tag, EscapeHtml(text));
}

// Left-to-right text (an id, a path) inside a page of either direction.
std::string Ltr(const std::string& text) { return "<span dir=\"ltr\">" + EscapeHtml(text) + "</span>"; }

// "2026-12-23T17:42:05.123Z" as "2026-12-23 17:42".
std::string ShortTime(const PageContext& ctx, const std::string& stamp) {
    std::string shown = stamp.substr(0, 16);
    if (shown.size() > 10 && shown[10] == 'T') shown[10] = ' ';
    // Year first in either direction.
    return "<bdi dir=\"ltr\">" + Digits(ctx.lang, shown) + "</bdi>";
}

std::string T(const PageContext& ctx, std::string_view english) { return EscapeHtml(Tr(ctx.lang, english)); }

// The page's own address in the other language: its query with lang set.
std::string OtherLanguageLink(const PageContext& ctx) {
    const Lang other = ctx.lang == Lang::Fa ? Lang::En : Lang::Fa;
    std::string query;
    size_t start = 0;
    while (start <= ctx.query.size() && !ctx.query.empty()) {
        size_t end = ctx.query.find('&', start);
        const std::string pair =
            ctx.query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!pair.empty() && pair.rfind("lang=", 0) != 0 && pair != "lang") query += pair + "&";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    query += std::string("lang=") + LangCode(other);
    return fmt::format("<a href=\"{}?{}\" lang=\"{}\" hreflang=\"{}\">{}</a>", EscapeHtml(ctx.path),
                       EscapeHtml(query), LangCode(other), LangCode(other),
                       other == Lang::Fa ? "فارسی" : "English");
}

std::string Layout(const PageContext& ctx, const std::string& title, const std::string& main, bool signedIn,
                   const char* bodyClass = "") {
    std::string header = "<header><p class=\"site\"><a href=\"/results/\">" + T(ctx, "fishtap results") +
                         "</a></p><div class=\"tools\"><nav aria-label=\"" + T(ctx, "Language") + "\">" +
                         OtherLanguageLink(ctx) + "</nav>";
    if (signedIn)
        header += "<form method=\"post\" action=\"/results/logout\"><button type=\"submit\">" +
                  T(ctx, "Sign out") + "</button></form>";
    header += "</div></header>";
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"{}\" dir=\"{}\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>{}{}</title>"
        "<link rel=\"stylesheet\" "
        "href=\"/results/style.css\"></head><body{}>{}<main>{}</main></body></html>\n",
        LangCode(ctx.lang), ctx.lang == Lang::Fa ? "rtl" : "ltr", EscapeHtml(title),
        T(ctx, " - fishtap results"), *bodyClass ? fmt::format(" class=\"{}\"", bodyClass) : "", header,
        main);
}

std::string Number(const PageContext& ctx, const std::optional<double>& v, int decimals, double scale = 1) {
    if (!v) return "–";
    std::string text = fmt::format("{:.{}f}", *v * scale, decimals);
    // A small negative value that rounds to nothing is nothing, not "-0".
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return Digits(ctx.lang, text);
}

std::string Int(const PageContext& ctx, long long v) { return Digits(ctx.lang, std::to_string(v)); }

std::string ScoreRow(const PageContext& ctx, const std::string& name, const results::Scores& s, bool sub) {
    return fmt::format(
        "<tr{}><th scope=\"row\">{}</th><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
        "<td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
        sub ? " class=\"sub\"" : "", name, Int(ctx, s.trials), Int(ctx, s.hits), Int(ctx, s.omissions),
        Int(ctx, s.commissions), Int(ctx, s.correctRejections), Number(ctx, s.omissionPercent, 1),
        Number(ctx, s.commissionPercent, 1), Number(ctx, s.hitRtMean, 0, 1000),
        Number(ctx, s.hitRtSd, 0, 1000), Number(ctx, s.dPrime, 2), Number(ctx, s.beta, 2),
        Int(ctx, s.perseverations), Int(ctx, s.interrupted));
}

std::string ScoreRows(const PageContext& ctx, const std::string& name, const results::GroupScores& g) {
    std::string rows = ScoreRow(ctx, name, g.all, false);
    if (g.visual.trials > 0 && g.auditory.trials > 0)
        rows += ScoreRow(ctx, T(ctx, "visual"), g.visual, true) +
                ScoreRow(ctx, T(ctx, "auditory"), g.auditory, true);
    return rows;
}

std::string ScoresSection(const PageContext& ctx, const results::RunScores& run) {
    std::string rows;
    for (const auto& level : run.levels)
        rows += ScoreRows(ctx, DeviceText(level.description) + (level.training ? T(ctx, " (training)") : ""),
                          level.scores);
    rows += ScoreRows(ctx, T(ctx, run.trainingIncluded ? "Run" : "Run, without training"), run.scores);
    const auto& s = run.scores.all;
    std::string more =
        "<dl class=\"figures\"><dt>" + T(ctx, "Hit RT standard error") + "</dt><dd>" +
        Trf(ctx.lang, "{} ms", Number(ctx, s.hitRtSe, 0, 1000)) + "</dd><dt>" + T(ctx, "Variability") +
        "</dt><dd>" +
        Trf(ctx.lang, "{} ms over {} blocks of 20 trials", Number(ctx, s.variability, 0, 1000), s.blocks) +
        "</dd><dt>" + T(ctx, "Hit RT block change") + "</dt><dd>" +
        Trf(ctx.lang, "{} ms per block", Number(ctx, s.hitRtBlockChange, 1, 1000)) + "</dd><dt>" +
        T(ctx, "Anticipations") + "</dt><dd>" + Int(ctx, s.anticipations) + "</dd>";
    if (run.activity)
        more +=
            "<dt>" + T(ctx, "Activity") + "</dt><dd>" +
            Trf(ctx.lang,
                run.activity->windows == 1 ? "mean {} g, {} bursts over {} motion window of about a second"
                                           : "mean {} g, {} bursts over {} motion windows of about a second",
                Number(ctx, run.activity->meanMagnitude, 3), run.activity->bursts, run.activity->windows) +
            "</dd>";
    more += "</dl>";
    std::string head;
    for (const char* h :
         {"Level", "Trials", "Hits", "Omissions", "Commissions", "Correct rejections", "Omission %",
          "Commission %", "Hit RT mean", "Hit RT SD", "d′", "β", "Perseverations", "Interrupted"})
        // The two symbols read left to right in either language.
        head += "<th scope=\"col\">" +
                (h[0] == 'd' || std::string_view(h) == "β" ? "<bdi dir=\"ltr\">" + T(ctx, h) + "</bdi>"
                                                           : T(ctx, h)) +
                "</th>";
    return "<section aria-labelledby=\"scores\"><h2 id=\"scores\">" + T(ctx, "Scores") +
           "</h2><div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"" +
           T(ctx, "Scores table") + "\"><table class=\"scores\"><caption>" +
           T(ctx, "Per level in play order, then the run. RT in ms.") + "</caption><thead><tr>" + head +
           "</tr></thead><tbody>" + rows + "</tbody></table></div>" + more + "</section>";
}

// Whether the run can be scored at all, judged as the device's summary and `fishtap report` judge it
// (results/Validity.h), before its figures are read.
std::string ValidityLine(const PageContext& ctx, const results::RunScores& run) {
    const results::Validity validity = results::JudgeRun(run.scores.all);
    return fmt::format("<p class=\"validity\" data-validity=\"{}\"><strong>{}</strong>: {}</p>",
                       results::ValidityName(validity), T(ctx, "Validity"),
                       T(ctx, results::ValiditySentence(validity)));
}

// What a question or box holds: the answer, or that it was left unanswered (never the box's label).
std::string AnswerText(const PageContext& ctx, const std::optional<std::string>& answer) {
    return answer ? DeviceText(*answer)
                  : fmt::format("<span class=\"none\" lang=\"{}\">{}</span>", LangCode(ctx.lang),
                                T(ctx, "unanswered"));
}

// The sign-up answers, one item per entry: the question, then its answer, or the box labels with what each
// box holds. The answers are the device's Persian text: the list runs right to left, markers on the right.
std::string SignUpSection(const PageContext& ctx, const std::string& text) {
    std::string out = HasArabicScript(text) ? "<ul class=\"answers\" lang=\"fa\" dir=\"rtl\">"
                                            : "<ul class=\"answers\" dir=\"auto\">";
    for (const SignUpEntry& e : ReadSignUpAnswers(text)) {
        if (e.shape == SignUpEntry::Shape::Unread) {
            out += "<li>" + EscapeHtml(e.raw) + "</li>";
            continue;
        }
        out += "<li><span class=\"question\">" + EscapeHtml(e.question) + "</span>";
        if (e.shape != SignUpEntry::Shape::Boxes) out += " " + AnswerText(ctx, e.answer);
        if (!e.boxes.empty()) {
            out += "<ul class=\"boxes\">";
            for (const SignUpBox& b : e.boxes)
                out += "<li><span class=\"question\">" + EscapeHtml(b.label) + "</span> " +
                       AnswerText(ctx, b.answer) + "</li>";
            out += "</ul>";
        }
        out += "</li>";
    }
    return out + "</ul>";
}

// Appended where it goes: a long run's plot is megabytes, not worth a copy of its own first.
void AppendPlotFigure(std::string& out, const PageContext& ctx, const Plot& plot,
                      const std::string& caption) {
    out += "<figure>";
    out += plot.svg;
    out += "<figcaption><strong>" + T(ctx, caption) + ".</strong> " + EscapeHtml(plot.summary) +
           "</figcaption></figure>";
}

}  // namespace

std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string LoginPageHtml(const PageContext& ctx, const std::string& error) {
    std::string main = "<h1>" + T(ctx, "Sign in") + "</h1>";
    if (!error.empty())
        main += "<p class=\"error\" role=\"alert\" id=\"login-error\">" + T(ctx, error) + "</p>";
    main += "<form method=\"post\" action=\"/results/login\"><label for=\"token\">" + T(ctx, "Read token") +
            "</label><input id=\"token\" name=\"token\" type=\"password\" autocomplete=\"current-password\" "
            "dir=\"ltr\" required" +
            std::string(error.empty() ? "" : " aria-describedby=\"login-error\"") +
            "><button type=\"submit\">" + T(ctx, "Sign in") + "</button></form>";
    return Layout(ctx, Tr(ctx.lang, "Sign in"), main, false);
}

std::string UsersPageHtml(const PageContext& ctx, const std::vector<SiteUser>& users, int page, int pages,
                          int total) {
    std::string rows;
    for (const SiteUser& u : users) {
        std::string files;
        for (const auto& f : u.files) files += (files.empty() ? "" : ", ") + EscapeHtml(f);
        rows += "<tr><td>" +
                (u.nameLabel.empty() ? "<span class=\"none\">" + T(ctx, "no sign-up") + "</span>"
                                     : DeviceText(u.nameLabel)) +
                "</td><td><a href=\"/results/users/" + EscapeHtml(u.id) + "\" dir=\"ltr\">" +
                EscapeHtml(u.id) + "</a></td><td>" + ShortTime(ctx, u.created) + "</td><td dir=\"ltr\">" +
                (files.empty() ? "–" : files) + "</td></tr>";
    }
    std::string main =
        "<h1>" + T(ctx, "Test users") + "</h1><p>" +
        Trf(ctx.lang,
            total == 1 ? "{} user, newest first. Page {} of {}." : "{} users, newest first. Page {} of {}.",
            total, page, pages) +
        "</p><ul class=\"downloads\"><li><a href=\"/results/study\">" + T(ctx, "Study page") +
        "</a>: " + T(ctx, "every user's main scores side by side, and how they spread") +
        "</li><li><a href=\"/results/export/\">" + T(ctx, "Study tables") +
        "</a>: " + T(ctx, "every user in one table of each kind") + "</li></ul>";
    if (users.empty()) {
        main += "<p>" + T(ctx, "No test users yet.") + "</p>";
    } else {
        main += "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"" + T(ctx, "Test users") +
                "\"><table><thead><tr><th scope=\"col\">" + T(ctx, "Name") + "</th><th scope=\"col\">" +
                T(ctx, "User") + "</th><th scope=\"col\">" + T(ctx, "Registered (UTC)") +
                "</th><th scope=\"col\">" + T(ctx, "Uploads") + "</th></tr></thead><tbody>" + rows +
                "</tbody></table></div>";
    }
    if (pages > 1) {
        main += "<nav aria-label=\"" + T(ctx, "Pages") + "\"><ul class=\"pages\">";
        if (page > 1)
            main += fmt::format("<li><a href=\"/results/?page={}\" rel=\"prev\">{}</a></li>", page - 1,
                                T(ctx, "Newer"));
        if (page < pages)
            main += fmt::format("<li><a href=\"/results/?page={}\" rel=\"next\">{}</a></li>", page + 1,
                                T(ctx, "Older"));
        main += "</ul></nav>";
    }
    return Layout(ctx, Tr(ctx.lang, "Test users"), main, true);
}

namespace {

// A value of the run's record as text: strings as they are, numbers as JSON writes them, "–" for what is
// missing, so that a record of another shape still shows what it has.
std::string RecordValue(const nlohmann::ordered_json& record, std::initializer_list<const char*> path) {
    const nlohmann::ordered_json* at = &record;
    for (const char* key : path) {
        if (!at->is_object() || !at->contains(key)) return "–";
        at = &(*at)[key];
    }
    if (at->is_string()) return at->get<std::string>();
    if (at->is_null()) return "–";
    return at->dump();
}

// "useCombo true, ..." of an object of the record, in its order.
std::string RecordObject(const nlohmann::ordered_json& record, const char* key) {
    if (!record.contains(key) || !record[key].is_object()) return "–";
    std::string out;
    for (const auto& [name, value] : record[key].items())
        out += (out.empty() ? "" : ", ") + name + " " +
               (value.is_string() ? value.get<std::string>() : value.dump());
    return out;
}

std::string ConditionsList(const PageContext& ctx, const std::string& text) {
    const auto record = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!record.is_object())
        return "<p class=\"note\">" + T(ctx, "The run's record could not be read.") + "</p>";
    auto ms = [&](std::initializer_list<const char*> path) {
        const std::string v = RecordValue(record, path);
        double seconds = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
        if (ec != std::errc() || end != v.data() + v.size()) return Ltr(v);
        return Trf(ctx.lang, "{} ms", Number(ctx, seconds, 1, 1000));
    };
    // A measured figure of the record in the page's digits; names, versions and ids stay as the device wrote
    // them.
    auto figure = [&](std::initializer_list<const char*> path) {
        return Digits(ctx.lang, RecordValue(record, path));
    };
    const std::pair<const char*, std::string> items[] = {
        {"Program", Ltr(RecordValue(record, {"program", "version"}) + " (" +
                        RecordValue(record, {"program", "commit"}) + ")")},
        {"Level asset SHA-256", Ltr(RecordValue(record, {"levelAssetSha256"}))},
        {"Backend", Ltr(RecordValue(record, {"backend"}))},
        {"Screen", Ltr(figure({"screen", "width"}) + " × " + figure({"screen", "height"}) + " px, " +
                       figure({"screen", "pixelDensity"}) + " dpi")},
        {"Refresh rate", Ltr(figure({"refreshRateHz"}) + " Hz")},
        {"Input", Ltr(RecordValue(record, {"input"}))},
        {"Audio output latency", ms({"audioOutputLatency"})},
        {"Frames", Ltr(figure({"frames", "count"})) + "; " + T(ctx, "median") + " " +
                       ms({"frames", "median"}) + ", " + T(ctx, "99th percentile") + " " +
                       ms({"frames", "p99"}) + ", " + T(ctx, "longest") + " " + ms({"frames", "worst"}) +
                       "; " + T(ctx, "late") + " " + Ltr(figure({"frames", "lateFrames"}))},
        {"Test began (UTC)", Ltr(RecordValue(record, {"startUtc"}))},
        {"Results saved (UTC)", Ltr(RecordValue(record, {"endUtc"}))},
        {"Settings page", Ltr(RecordObject(record, "settingsPage"))},
        {"Deployment", Ltr(RecordObject(record, "deployment"))},
    };
    std::string out = "<h3>" + T(ctx, "Conditions of the run") + "</h3><dl class=\"figures conditions\">";
    for (const auto& [name, value] : items) out += "<dt>" + T(ctx, name) + "</dt><dd>" + value + "</dd>";
    return out + "</dl>";
}

// The reaction times against the presses' own times, and the conditions the run was played under, from the
// timing audit and the run's record where the device sent them.
std::string TimingSection(const PageContext& ctx, const SiteUserPage& p) {
    if (!p.timing && !p.runRecord) return "";
    std::string out =
        "<section aria-labelledby=\"timing\"><h2 id=\"timing\">" + T(ctx, "Timing and conditions") + "</h2>";
    if (p.timingError)
        out += "<p class=\"error\">" +
               Trf(ctx.lang, "The timing audit could not be read: {}",
                   "<span lang=\"en\" dir=\"ltr\">" + EscapeHtml(*p.timingError) + "</span>") +
               "</p>";
    else if (p.timingFigures && p.timingFigures->mismatch)
        out += "<p class=\"note\">" +
               Trf(ctx.lang, "The timing audit does not belong to this trial table: {}",
                   "<span lang=\"en\" dir=\"ltr\">" + EscapeHtml(*p.timingFigures->mismatch) + "</span>") +
               "</p>";
    else if (p.timingFigures) {
        const results::TimingFigures& f = *p.timingFigures;
        out += "<p>" +
               T(ctx,
                 "Hit RT as the trial table gives it (whole frames) and as the presses' own times give it; "
                 "the error is the table's less the event-timed one.") +
               "</p>";
        out += "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"" +
               T(ctx, "Timing and conditions") +
               "\"><table class=\"timing\"><thead><tr><th scope=\"col\"></th>";
        for (const char* h :
             {"Hits timed", "Hit RT mean, table", "Hit RT mean, event-timed", "Error mean", "Error SD"})
            out += "<th scope=\"col\">" + T(ctx, h) + "</th>";
        out += "</tr></thead><tbody>";
        auto row = [&](const std::string& name, const results::RtError& e, bool sub) {
            out += fmt::format(
                "<tr{}><th scope=\"row\">{}</th><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                sub ? " class=\"sub\"" : "", name, Int(ctx, e.hits), Number(ctx, e.tableMean, 0, 1000),
                Number(ctx, e.eventMean, 0, 1000), Number(ctx, e.errorMean, 1, 1000),
                Number(ctx, e.errorSd, 1, 1000));
        };
        row(T(ctx, "Run"), f.all, false);
        if (f.visual.hits > 0 && f.auditory.hits > 0) {
            row(T(ctx, "visual"), f.visual, true);
            row(T(ctx, "auditory"), f.auditory, true);
        }
        out += "</tbody></table></div><p class=\"note\">" + T(ctx, "Milliseconds.") + "</p>";
    }
    if (p.runRecord) out += ConditionsList(ctx, *p.runRecord);
    return out + "</section>";
}

}  // namespace

std::string UserPageHtml(const PageContext& ctx, const SiteUserPage& p) {
    const SiteUser& u = p.user;
    std::string main =
        "<p><a href=\"/results/\">" + T(ctx, "All test users") + "</a></p><h1>" +
        Trf(ctx.lang, "Test user {}", u.nameLabel.empty() ? Ltr(u.id) : DeviceText(u.nameLabel)) + "</h1>";
    main += "<dl class=\"figures\"><dt>" + T(ctx, "User id") + "</dt><dd>" + Ltr(u.id) + "</dd><dt>" +
            T(ctx, "Registered (UTC)") + "</dt><dd>" + ShortTime(ctx, u.created) + "</dd></dl>";

    main += "<section aria-labelledby=\"signup\"><h2 id=\"signup\">" + T(ctx, "Sign-up answers") + "</h2>";
    main += p.signUp ? SignUpSection(ctx, *p.signUp)
                     : "<p>" + T(ctx, "No sign-up answers were uploaded.") + "</p>";
    main += "</section>";

    if (p.tableError)
        main += "<p class=\"error\">" +
                Trf(ctx.lang, "The trial table could not be read: {}", TableErrorHtml(ctx, *p.tableError)) +
                "</p>";
    if (p.motionError)
        main += "<p class=\"error\">" +
                Trf(ctx.lang, "The motion table could not be read: {}", TableErrorHtml(ctx, *p.motionError)) +
                "</p>";
    for (const auto* note : {&p.tableNote, &p.motionNote})
        if (*note) main += "<p class=\"note\">" + EscapeHtml(**note) + "</p>";
    if (p.scores) {
        main += ValidityLine(ctx, *p.scores);
        main += ScoresSection(ctx, *p.scores);
        main += "<section aria-labelledby=\"plots\"><h2 id=\"plots\">" + T(ctx, "Plots") + "</h2>";
        if (p.rtPlot) AppendPlotFigure(main, ctx, *p.rtPlot, "Reaction time over trials");
        if (p.activityPlot) AppendPlotFigure(main, ctx, *p.activityPlot, "Movement over the run");
        main += "</section>";
    } else if (!p.tableError && !p.tableNote) {
        main += "<p>" + T(ctx, "No trial table was uploaded.") + "</p>";
    }

    main += TimingSection(ctx, p);

    main += "<section aria-labelledby=\"downloads\"><h2 id=\"downloads\">" + T(ctx, "Downloads") +
            "</h2><ul class=\"downloads\">";
    const std::string base = "/results/users/" + EscapeHtml(u.id) + "/";
    auto has = [&](const char* name) {
        return std::find(u.files.begin(), u.files.end(), name) != u.files.end();
    };
    if (has("export"))
        main += "<li>" + T(ctx, "Printable report") + ": <a href=\"" + base + "report\">" +
                T(ctx, "Printable report") + "</a></li>";
    if (has("export"))
        main += "<li>" + T(ctx, "Trial table") + ": <a href=\"" + base + "export.csv\">CSV</a>, <a href=\"" +
                base + "export.json\">JSON</a>, <a href=\"" + base + "export.txt\">" + T(ctx, "as uploaded") +
                "</a></li>";
    if (has("gyro"))
        main += "<li>" + T(ctx, "Motion table") + ": <a href=\"" + base + "gyro.csv\">CSV</a>, <a href=\"" +
                base + "gyro.json\">JSON</a>, <a href=\"" + base + "gyro.txt\">" + T(ctx, "as uploaded") +
                "</a></li>";
    if (has("SignUp"))
        main += "<li>" + T(ctx, "Sign-up answers") + ": <a href=\"" + base + "SignUp.txt\">" +
                T(ctx, "as uploaded") + "</a></li>";
    if (has("timing"))
        main += "<li>" + T(ctx, "Timing audit") + ": <a href=\"" + base + "timing.txt\">" +
                T(ctx, "as uploaded") + "</a></li>";
    if (has("run"))
        main += "<li>" + T(ctx, "Run conditions") + ": <a href=\"" + base + "run.json\">JSON</a></li>";
    if (u.files.empty()) main += "<li>" + T(ctx, "Nothing was uploaded for this user.") + "</li>";
    main += "</ul></section>";
    return Layout(ctx, Trf(ctx.lang, "Test user {}", u.nameLabel.empty() ? u.id : u.nameLabel), main, true);
}

const std::vector<std::string>& StudyColumns() {
    static const std::vector<std::string> keys = {"name",       "registered", "trials", "omission",
                                                  "commission", "rt",         "rtsd",   "dprime"};
    return keys;
}

std::string StudyPageHtml(const PageContext& ctx, const StudyPage& p) {
    const char* heads[] = {"Name",         "Registered (UTC)", "Trials",         "Omission %",
                           "Commission %", "Hit RT mean (ms)", "Hit RT SD (ms)", "d′"};
    std::string head;
    for (size_t i = 0; i < StudyColumns().size(); ++i) {
        const std::string& key = StudyColumns()[i];
        const bool sorted = key == p.sort;
        // A link sorts by the column; on the sorted column it turns the order round.
        const bool descending = sorted ? !p.descending : false;
        head += fmt::format(
            "<th scope=\"col\"{}><a href=\"/results/study?sort={}&amp;order={}\">{}</a>{}</th>",
            sorted ? fmt::format(" aria-sort=\"{}\"", p.descending ? "descending" : "ascending") : "", key,
            descending ? "desc" : "asc", key == "dprime" ? "<bdi dir=\"ltr\">d′</bdi>" : T(ctx, heads[i]),
            sorted ? (p.descending ? " ▼" : " ▲") : "");
    }
    std::string rows;
    for (const StudyRow& r : p.rows)
        rows += fmt::format(
            "<tr><th scope=\"row\"><a href=\"/results/users/{}\">{}</a></th><td>{}</td><td>{}</td><td>{}</td>"
            "<td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
            EscapeHtml(r.userId), r.nameLabel.empty() ? Ltr(r.userId) : DeviceText(r.nameLabel),
            ShortTime(ctx, r.registered), Int(ctx, r.trials), Number(ctx, r.omissionPercent, 1),
            Number(ctx, r.commissionPercent, 1), Number(ctx, r.hitRtMean, 0, 1000),
            Number(ctx, r.hitRtSd, 0, 1000), Number(ctx, r.dPrime, 2));
    std::string main = "<p><a href=\"/results/\">" + T(ctx, "All test users") + "</a></p><h1>" +
                       T(ctx, "Study page") + "</h1><p>" +
                       Trf(ctx.lang,
                           "{} children with a scored run; the figures are those of the run without training "
                           "levels. A column's heading sorts by it.",
                           p.total) +
                       (p.pages > 1 ? " " + Trf(ctx.lang, "Page {} of {}.", p.page, p.pages) : "") + "</p>";
    if (!p.rows.empty())
        main += "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"" + T(ctx, "Main scores") +
                "\"><table class=\"study\"><caption>" + T(ctx, "Main scores of every child. RT in ms.") +
                "</caption><thead><tr>" + head + "</tr></thead><tbody>" + rows + "</tbody></table></div>";
    if (p.pages > 1) {
        // The pages keep the order they are sorted in.
        auto link = [&](int to, const char* rel, const char* text) {
            return fmt::format(
                "<li><a href=\"/results/study?sort={}&amp;order={}&amp;page={}\" rel=\"{}\">{}</a></li>",
                p.sort, p.descending ? "desc" : "asc", to, rel, T(ctx, text));
        };
        main += "<nav aria-label=\"" + T(ctx, "Pages") + "\"><ul class=\"pages\">";
        if (p.page > 1) main += link(p.page - 1, "prev", "Previous page");
        if (p.page < p.pages) main += link(p.page + 1, "next", "Next page");
        main += "</ul></nav>";
    }
    main += "<section aria-labelledby=\"spread\"><h2 id=\"spread\">" + T(ctx, "How the scores spread") +
            "</h2><div class=\"plots\">";
    for (const auto& [caption, plot] : p.distributions) AppendPlotFigure(main, ctx, plot, caption);
    main += "</div></section>";
    return Layout(ctx, Tr(ctx.lang, "Study page"), main, true);
}

std::string ReportPageHtml(const PageContext& ctx, const SiteUserPage& p) {
    const SiteUser& u = p.user;
    std::string main =
        "<p class=\"screen-only\"><a href=\"/results/users/" + EscapeHtml(u.id) + "\">" +
        T(ctx, "Back to the test user") + "</a></p><h1>" +
        Trf(ctx.lang, "Report: {}", u.nameLabel.empty() ? Ltr(u.id) : DeviceText(u.nameLabel)) + "</h1>";
    main += "<dl class=\"figures\"><dt>" + T(ctx, "User id") + "</dt><dd>" + Ltr(u.id) + "</dd><dt>" +
            T(ctx, "Registered (UTC)") + "</dt><dd>" + ShortTime(ctx, u.created) + "</dd></dl>";
    main += "<p class=\"about\">" +
            T(ctx,
              "The figures are the raw scores of this one run, computed from its trial table as the results "
              "site describes them. They are not norm-referenced: they are not compared with an age group or "
              "with any norm sample, and they are no diagnosis on their own.") +
            "</p>";
    main += "<section aria-labelledby=\"signup\"><h2 id=\"signup\">" + T(ctx, "Sign-up answers") + "</h2>";
    main += p.signUp ? SignUpSection(ctx, *p.signUp)
                     : "<p>" + T(ctx, "No sign-up answers were uploaded.") + "</p>";
    main += "</section>";
    for (const auto* note : {&p.tableNote, &p.motionNote})
        if (*note) main += "<p class=\"note\">" + EscapeHtml(**note) + "</p>";
    if (p.tableError)
        main += "<p class=\"error\">" +
                Trf(ctx.lang, "The trial table could not be read: {}", TableErrorHtml(ctx, *p.tableError)) +
                "</p>";
    if (p.scores) {
        const results::RunScores& run = *p.scores;
        main += ScoresSection(ctx, run);
        // What the run was given, as its table shows it.
        std::string levels;
        for (const auto& level : run.levels)
            levels += "<li>" + DeviceText(level.description) + (level.training ? T(ctx, " (training)") : "") +
                      ": " + Trf(ctx.lang, "{} trials", level.rowCount) + "</li>";
        main += "<section aria-labelledby=\"settings\" class=\"settings\"><h2 id=\"settings\">" +
                T(ctx, "The run") + "</h2><p>" + T(ctx, "Levels in play order:") + "</p><ol>" + levels +
                "</ol><p>" +
                T(ctx,
                  "Scoring: training levels are left out of the run's figures; taps faster than 100 ms are "
                  "perseverations and stay out of the reaction times; taps from 100 to 200 ms are counted as "
                  "anticipations; blocks are 20 trials; interrupted trials are left out of every figure.") +
                "</p></section>";
        main += "<section aria-labelledby=\"plots\" class=\"plots\"><h2 id=\"plots\">" + T(ctx, "Plots") +
                "</h2>";
        if (p.rtPlot) AppendPlotFigure(main, ctx, *p.rtPlot, "Reaction time over trials");
        if (p.activityPlot) AppendPlotFigure(main, ctx, *p.activityPlot, "Movement over the run");
        main += "</section>";
    } else if (!p.tableError) {
        main += "<p>" + T(ctx, "No trial table was uploaded.") + "</p>";
    }
    return Layout(ctx, Trf(ctx.lang, "Report: {}", u.nameLabel.empty() ? u.id : u.nameLabel), main, true,
                  "report");
}

std::string ExportPageHtml(const PageContext& ctx) {
    struct Item {
        const char* stem;
        const char* what;
    };
    const Item items[] = {
        {"trials", "every trial of every child's run, one row a trial"},
        {"scores",
         "the scores of every run: per child the run and each level, for all, visual and auditory trials"},
        {"motion", "every motion sample of every child's run"},
        {"participants", "the sign-up answers, one row a child and one column a question"},
    };
    std::string main =
        "<p><a href=\"/results/\">" + T(ctx, "All test users") + "</a></p><h1>" + T(ctx, "Study tables") +
        "</h1><p>" +
        T(ctx,
          "Every stored test user in one table of each kind, comma-separated (UTF-8), with a data "
          "dictionary (JSON) that gives each column's meaning, unit and type. An empty field is a "
          "value that cannot be had, such as an unanswered question.") +
        "</p><ul class=\"downloads\">";
    for (const Item& i : items)
        main += fmt::format(
            "<li><a href=\"/results/export/{0}.csv\" dir=\"ltr\">{0}.csv</a> (<a "
            "href=\"/results/export/{0}.json\">{1}</a>): {2}</li>",
            i.stem, T(ctx, "data dictionary"), T(ctx, i.what));
    main += "<li><a href=\"/results/export/dataset.zip\" dir=\"ltr\">dataset.zip</a>: " +
            T(ctx,
              "the dataset folder in the Psych-DS layout, one trial table and one motion table per child and "
              "run") +
            "</li></ul>";
    return Layout(ctx, Tr(ctx.lang, "Study tables"), main, true);
}

std::string TableErrorHtml(const PageContext& ctx, const results::TableError& error) {
    if (ctx.lang == Lang::En) return "<span lang=\"en\" dir=\"ltr\">" + EscapeHtml(error.what()) + "</span>";
    // The device's text stays as written, isolated so that its quotes and commas keep their places; a bare
    // number is written in the page's digits.
    auto shown = [&](const std::string& arg) {
        if (arg == "an empty field") return T(ctx, "an empty field");
        if (!arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Digits(ctx.lang, arg);
        return "<bdi dir=\"ltr\">" + EscapeHtml(arg) + "</bdi>";
    };
    std::vector<std::string> args;
    for (const std::string& arg : error.args) args.push_back(shown(arg));
    const std::string where = error.column.empty()
                                  ? Trf(ctx.lang, "line {}: ", error.line)
                                  : Trf(ctx.lang, "line {}, {}: ", error.line,
                                        "<bdi dir=\"ltr\">" + EscapeHtml(error.column) + "</bdi>");
    return where + results::FillPattern(Tr(ctx.lang, error.pattern), args);
}

std::string TableErrorPageHtml(const PageContext& ctx, const results::TableError& error) {
    return Layout(
        ctx, Tr(ctx.lang, "The table could not be read"),
        "<h1>" + T(ctx, "The table could not be read") + "</h1><p>" + TableErrorHtml(ctx, error) + "</p>",
        false);
}

std::string MessagePageHtml(const PageContext& ctx, const std::string& title, const std::string& message) {
    return Layout(ctx, Tr(ctx.lang, title),
                  "<h1>" + T(ctx, title) + "</h1><p>" + EscapeHtml(message) + "</p>", false);
}

std::string GuidePageHtml(const PageContext& ctx) {
    static const std::string en = R"GUIDE(<h1>Giving the test</h1>
<p>A run is a fixed sequence of levels of trials. In each trial a fish or a shark is shown or played: the child
taps the bubble for a fish and holds back for a shark.</p>
<h2>Before the test</h2>
<ol>
<li>Read the instruction pages, then fill in the sign-up form about the child, the family and the examination.
The child&#8217;s name labels every file of the run.</li>
<li>Send the form from its last page: the child is registered as a test user on the data server and the
answers are uploaded. The game follows when the upload has answered.</li>
<li>On the settings page, before starting, switch the feedback, the sounds, the diamonds, the oxygen tank and
the story as the examination needs. With custom display times on, the two sliders set the display times of
the visual and the auditory trials, in tenths of a second up to 5 seconds. The least they go to is one frame
at 60 frames a second, 1/60 s (the label reads 0.01666667): a screen of 60 frames a second or fewer then
draws the picture in exactly one frame, a faster one in two. Check both times before starting.</li>
</ol>
<h2>During the test</h2>
<ul>
<li>Each level begins with its tutorial. The start control counts once the narration has ended; presses made
while it plays are recorded.</li>
<li>In a training level the third error brings a short tutorial; the level then goes on where it stopped.</li>
<li>A phone call pauses the test and covers the screen. When the call is over, press the continue button: the
trial the call cut is recorded as interrupted.</li>
<li>The app does not close before the results are exported.</li>
</ul>
<h2>After the test</h2>
<ul>
<li>On the end panel press the save control: the trial table and then the motion table are written and
uploaded, and the upload view says whether that worked.</li>
<li>When the network is down, the results wait on the device and are sent later: from the upload view&#8217;s
send-again control, or when the app starts next.</li>
<li>The results are on the results site of the data server, under <a href="/results/">/results/</a>, for
whoever holds its read token.</li>
</ul>)GUIDE";
    static const std::string fa = R"GUIDE(<h1>اجرای آزمون</h1>
<p>هر اجرا رشته‌ای ثابت از مرحله‌هایی از کوشش‌هاست. در هر کوشش یک ماهی یا یک کوسه نشان داده یا پخش می‌شود: کودک برای
ماهی روی حباب می‌زند و برای کوسه دست نگه می‌دارد.</p>
<h2>پیش از آزمون</h2>
<ol>
<li>صفحه‌های راهنما را بخوانید، سپس فرم ثبت‌نام دربارهٔ کودک، خانواده و آزمون را پر کنید. نام کودک بر همهٔ فایل‌های
اجرا نوشته می‌شود.</li>
<li>فرم را از آخرین صفحه‌اش بفرستید: کودک در سرور داده‌ها به عنوان آزمودنی ثبت می‌شود و پاسخ‌ها بارگذاری می‌شوند.
بازی پس از پاسخ بارگذاری آغاز می‌شود.</li>
<li>در صفحهٔ تنظیمات، پیش از آغاز، بازخورد، صداها، الماس‌ها، مخزن اکسیژن و داستان را به اندازهٔ نیاز آزمون روشن یا
خاموش کنید. با زمان‌های نمایش دلخواه، دو لغزنده زمان نمایش کوشش‌های دیداری و شنیداری را از ۰ تا ۵ ثانیه تعیین
می‌کنند: آن‌ها را بررسی کنید، زیرا در ۰ تصویر اصلاً نشان داده نمی‌شود.</li>
</ol>
<h2>هنگام آزمون</h2>
<ul>
<li>هر مرحله با آموزش خود آغاز می‌شود. دکمهٔ آغاز پس از پایان گفتار به حساب می‌آید؛ فشارهای هنگام پخش آن ثبت
می‌شوند.</li>
<li>در مرحلهٔ تمرینی، خطای سوم آموزشی کوتاه می‌آورد؛ سپس مرحله از همان جایی که ایستاده بود ادامه می‌یابد.</li>
<li>تماس تلفنی آزمون را نگه می‌دارد و صفحه را می‌پوشاند. پس از پایان تماس دکمهٔ ادامه را بزنید: کوششی که تماس آن را
برید قطع‌شده ثبت می‌شود.</li>
<li>برنامه پیش از بیرون فرستادن نتایج بسته نمی‌شود.</li>
</ul>
<h2>پس از آزمون</h2>
<ul>
<li>در صفحهٔ پایانی دکمهٔ ذخیره را بزنید: جدول کوشش‌ها و سپس جدول حرکت نوشته و بارگذاری می‌شوند، و نمای بارگذاری
می‌گوید که کار انجام شد یا نه.</li>
<li>وقتی شبکه در دسترس نیست، نتایج روی دستگاه می‌مانند و بعداً فرستاده می‌شوند: با دکمهٔ فرستادن دوباره در نمای
بارگذاری، یا هنگام آغاز بعدی برنامه.</li>
<li>نتایج در سایت نتایج سرور داده‌ها، در <a href="/results/" dir="ltr">/results/</a>، برای دارندهٔ توکن خواندن آن در
دسترس است.</li>
</ul>
)GUIDE";
    return Layout(ctx, ctx.lang == Lang::Fa ? "راهنما" : "Guide", ctx.lang == Lang::Fa ? fa : en, false);
}

const std::string& SiteStylesheet() {
    static const std::string css = R"CSS(*{box-sizing:border-box}
html{font-family:system-ui,"Noto Sans","Noto Naskh Arabic",sans-serif;line-height:1.5;color:#1a1a1a;background:#fff}
body{margin:0 auto;max-width:80rem;padding:0 1rem 2rem}
header{display:flex;flex-wrap:wrap;align-items:center;justify-content:space-between;gap:.5rem;border-bottom:2px solid #1f5fa8;padding:.5rem 0;margin-bottom:1rem}
.site{margin:0;font-weight:bold}
a{color:#0b4f9c}
a:focus,button:focus,input:focus,.scroll:focus{outline:3px solid #b35c00;outline-offset:2px}
h1{font-size:1.6rem;overflow-wrap:anywhere}
h2{font-size:1.25rem;margin-top:2rem}
label{display:block;font-weight:bold;margin:.5rem 0 .25rem}
input{font:inherit;padding:.5rem;border:2px solid #5a6270;border-radius:4px;width:100%;max-width:24rem}
button{font:inherit;padding:.5rem 1rem;margin-top:.75rem;border:2px solid #1f5fa8;border-radius:4px;background:#1f5fa8;color:#fff;cursor:pointer;min-height:44px}
header button{margin:0;background:#fff;color:#0b4f9c}
header .tools{display:flex;flex-wrap:wrap;align-items:center;gap:1rem}
header .tools a{display:inline-block;min-height:44px;line-height:44px}
.error{color:#9d1d14;font-weight:bold}
.none{color:#555}
.note{border-inline-start:4px solid #b35c00;padding-inline-start:.5rem}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;margin:.5rem 0}
caption{text-align:start;color:#333;padding:.25rem 0}
th,td{border-bottom:1px solid #c8ccd2;padding:.35rem .5rem;text-align:end;white-space:nowrap}
thead th{white-space:normal;vertical-align:bottom;min-width:3.5rem}
table.scores th,table.scores td{padding:.35rem .4rem}
table.scores tbody th{white-space:normal;min-width:7rem}
th[scope=row],td:first-child,thead th:first-child{text-align:start}
tr.sub th{font-weight:normal;padding-inline-start:1.5rem}
td a{overflow-wrap:anywhere;white-space:normal}
dl.figures{display:grid;grid-template-columns:max-content 1fr;gap:.25rem 1rem}
dl.figures dt{font-weight:bold}
dl.figures dd{margin:0;overflow-wrap:anywhere}
.answers li{margin:.25rem 0;white-space:pre-wrap}
.answers [dir=rtl]{text-align:right}
.answers .question{font-weight:bold}
.answers .boxes{margin:0;padding-inline-start:1.5rem}
figure{margin:1rem 0}
svg.plot{width:100%;max-width:48rem;height:auto;border:1px solid #c8ccd2}
figcaption{margin-top:.25rem}
.pages{list-style:none;display:flex;gap:1rem;padding:0}
@media (max-width:30rem){dl.figures{grid-template-columns:1fr}dl.figures dd{margin-bottom:.5rem}}
main p,main li,figcaption{max-width:48rem}
.plots{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,24rem),1fr));gap:0 1.5rem}
.about{border-inline-start:4px solid #1f5fa8;padding-inline-start:.5rem}
@page{size:A4;margin:14mm 12mm}
@media print{
html{font-size:10pt;line-height:1.35}
body{max-width:none;padding:0}
header .tools,.screen-only{display:none}
a{color:inherit;text-decoration:none}
h1{font-size:16pt;margin:0 0 .3rem}
h2{font-size:12pt;margin:.8rem 0 .3rem;break-after:avoid}
.scroll{overflow:visible}
table,figure,dl,.settings,.answers>li{break-inside:avoid}
thead th{min-width:0}
table.scores th,table.scores td{padding:.15rem .25rem}
table.scores tbody th{min-width:0}
.report .plots{display:grid;grid-template-columns:1fr 1fr;gap:0 .6cm;break-inside:avoid}
.report .plots h2{grid-column:1/-1}
svg.plot{max-width:none}
figure{margin:.3rem 0}
}
)CSS";
    return css;
}

}  // namespace fishtap

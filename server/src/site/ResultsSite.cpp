#include "site/ResultsSite.h"

#include <fmt/format.h>
#include <sodium.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "api/StoredFileBody.h"
#include "http/SecurityHeaders.h"
#include "results/Scores.h"
#include "results/Tables.h"
#include "site/ResultsPages.h"
#include "site/ResultsPlots.h"
#include "site/SignUpAnswers.h"
#include "site/StudyExport.h"

namespace fishtap {
namespace {

constexpr const char* kCookie = "fishtap_results";

void Html(HttpResponse& res, int status, std::string html) {
    res.status = status;
    res.SetContent(std::move(html), "text/html; charset=utf-8");
}

// What every answer of the site carries: nothing cached, nothing framed, nothing but our own resources.
void Harden(HttpResponse& res) {
    res.SetHeader("Cache-Control", "no-store");
    res.SetHeader("X-Content-Type-Options", "nosniff");
    res.SetHeader("Referrer-Policy", "no-referrer");
    res.SetHeader("Content-Security-Policy", std::string(kContentSecurityPolicy));
}

void SeeOther(HttpResponse& res, const std::string& location) {
    res.status = 303;
    res.SetHeader("Location", location);
    res.SetContent("", "text/plain");
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One field of an application/x-www-form-urlencoded body (or query), decoded.
std::optional<std::string> FormField(std::string_view body, std::string_view name) {
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        std::string_view pair =
            body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            std::string value;
            std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '+') {
                    value += ' ';
                } else if (raw[i] == '%' && i + 2 < raw.size() + 0 && HexValue(raw[i + 1]) >= 0 &&
                           HexValue(raw[i + 2]) >= 0) {
                    value += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
                    i += 2;
                } else {
                    value += raw[i];
                }
            }
            return value;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

std::string CookieValue(const HttpRequest& req, std::string_view name) {
    for (const HeaderField& h : req.headers) {
        if (h.name.size() != 6 || strncasecmp(h.name.c_str(), "cookie", 6) != 0) continue;
        std::string_view rest = h.value;
        while (!rest.empty()) {
            size_t semi = rest.find(';');
            std::string_view item = rest.substr(0, semi);
            while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
            if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
                return std::string(item.substr(name.size() + 1));
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
    }
    return "";
}

// What the store keeps of a session id: its digest, so that a copy of the store opens no session.
std::string SessionDigest(std::string_view id) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(id.data()), id.size(),
                       nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A session id as NewSessionId makes them: 64 lower-case hex digits. Anything else is not looked up.
bool IsSessionId(std::string_view id) {
    return id.size() == 64 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string NewSessionId() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    std::string hex(sizeof bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, sizeof bytes);
    hex.pop_back();
    return hex;
}

// A piece of a stored table that could not be read out of the store (the store has logged why).
struct StoreFailure : std::runtime_error {
    StoreFailure() : std::runtime_error("a stored table could not be read") {}
};

// Reads an uploaded table from the store as a stream, a piece at a time, handing each row on as it is read,
// so that what is held is a piece and a row and not the table. A last row that a crash cut short while the
// device wrote it is left out; its line is returned (0: none). Throws TableError for a table that does not
// read, StoreFailure when the store fails.
template <typename Row>
int ReadRows(Database::FileReader& file, const std::function<void(const Row&)>& row) {
    results::TableReader<Row> reader(row);
    if (!ReadInPieces(file, [&](std::string_view piece) { reader.Put(piece); })) throw StoreFailure();
    reader.Finish();
    return reader.cutLine();
}

// A stored table as a CSV or JSON download, converted as it is read from the store: the header (or "["),
// then the rows of each piece as they come, then (for JSON) "]". A row cut short is left out, as on the user
// page; the original keeps it.
template <typename Row>
class TableConversion final : public ProducedBody::Producer {
  public:
    TableConversion(std::unique_ptr<Database::FileReader> file, bool csv)
        : file_(std::move(file)), csv_(csv) {}

    void Restart() override {
        offset_ = 0;
        begun_ = finished_ = false;
        first_ = true;
        rows_.emplace([this](const Row& row) {
            if (csv_) return results::AppendCsvLine(row, *out_);
            if (!first_) *out_ += ',';
            first_ = false;
            if constexpr (std::is_same_v<Row, results::TrialRow>)
                *out_ += results::TrialRowJson(row);
            else
                *out_ += results::MotionRowJson(row);
        });
    }

    ProducedBody::Step Next(std::string& out) override {
        out_ = &out;
        if (!begun_) {
            begun_ = true;
            out += csv_ ? results::CsvHeaderLine(std::is_same_v<Row, results::TrialRow>
                                                     ? results::TableKind::Trial
                                                     : results::TableKind::Motion)
                        : "[";
        } else if (offset_ < file_->Size()) {
            piece_.clear();
            if (file_->Read(offset_, kStoredPiece, piece_) != Database::Result::Done || piece_.empty())
                return ProducedBody::Step::Failed;
            offset_ += piece_.size();
            rows_->Put(piece_);
        } else if (!finished_) {
            finished_ = true;
            rows_->Finish();
            if (!csv_) out += ']';
        } else {
            return ProducedBody::Step::End;
        }
        return ProducedBody::Step::More;
    }

  private:
    std::unique_ptr<Database::FileReader> file_;
    bool csv_;
    std::optional<results::TableReader<Row>> rows_;
    std::string piece_;
    std::string* out_ = nullptr;  // where the rows of the piece being read go
    uint64_t offset_ = 0;
    bool begun_ = false, finished_ = false, first_ = true;
};

std::string CutNote(Lang lang, bool trial, int line) {
    return Trf(
        lang,
        trial ? "The trial table ends inside its last row (line {}), as a crash while the device wrote it "
                "leaves it: that row is left out."
              : "The motion table ends inside its last row (line {}), as a crash while the device wrote it "
                "leaves it: that row is left out.",
        line);
}

void Failure(const PageContext& ctx, HttpResponse& res) {
    Html(res, 500,
         MessagePageHtml(ctx, "Something went wrong",
                         Tr(ctx.lang, "The data could not be read. Try again later.")));
}

void ResultsOff(const PageContext& ctx, HttpResponse& res) {
    Html(res, 403,
         MessagePageHtml(ctx, "Results are off",
                         Tr(ctx.lang, "This server has no read token, so its results site is off.")));
}

// The page a query asks for (?page=N), within 1 ... pages; 1 when it asks for none.
int PageAsked(std::string_view query, int pages) {
    const auto text = FormField(query, "page");
    if (!text || text->empty()) return 1;
    // A number too large for an int is a page past the end, which shows the last.
    long long asked = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), asked);
    if (ec == std::errc::result_out_of_range) asked = text->front() == '-' ? 1 : pages;
    return static_cast<int>(std::clamp<long long>(asked, 1, pages));
}

// The language a browser asks for: of Persian and English, the one with the higher weight.
std::optional<Lang> AcceptedLanguage(const std::string& header) {
    std::optional<Lang> best;
    double bestWeight = 0;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(',', start);
        std::string item = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? header.size() : end + 1;
        double weight = 1;
        if (size_t q = item.find(";q="); q != std::string::npos) {
            weight = std::atof(item.c_str() + q + 3);
            item.resize(q);
        }
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        const std::string primary = item.substr(0, item.find('-'));
        std::optional<Lang> lang;
        if (strcasecmp(primary.c_str(), "fa") == 0) lang = Lang::Fa;
        if (strcasecmp(primary.c_str(), "en") == 0) lang = Lang::En;
        if (lang && weight > bestWeight) {
            best = lang;
            bestWeight = weight;
        }
    }
    return best;
}

// A study-wide table (or its dictionary, or the dataset) as an answer's body, made while it is sent: each
// piece the client is ready for runs the export's steps (a child at a time) until the piece is full, so the
// answer holds a piece and a step, not the file. Its length is known only at its end, so it goes out
// chunked. A store that fails half way cuts the answer off, without its last chunk, so a client cannot take
// the part for the whole.
class StudyExportBody final : public BodySource {
  public:
    using Open = std::function<std::unique_ptr<StudyExport::Writer>(StudyExport&)>;
    StudyExportBody(Database& database, const StudyExportOptions& options, const Open& open)
        : study_(database, options), writer_(open(study_)) {}

    uint64_t Size() const override { return kUnknownSize; }
    bool Read(uint64_t offset, size_t max, std::string& out) override {
        if (offset != sent_) {
            fmt::print(stderr, "a study export was asked for byte {} after byte {}\n", offset, sent_);
            return false;
        }
        made_.erase(0, taken_);
        taken_ = 0;
        while (made_.size() < max && !writer_->Done())
            if (!Step()) {
                fmt::print(stderr, "a study export was cut off at byte {}: {}\n", sent_, study_.Error());
                return false;
            }
        taken_ = std::min(max, made_.size());
        out.append(made_, 0, taken_);
        sent_ += taken_;
        return true;
    }
    // The first step (the header, or the dictionary's pass over the sign-up answers), run before the
    // answer's head is sent, so that a store that fails in it gets an error page, not a cut-off download.
    bool Begin() { return Step(); }
    const std::string& Error() const { return study_.Error(); }

  private:
    bool Step() {
        StringSink sink(made_);
        return writer_->Step(sink);
    }

    StudyExport study_;
    std::unique_ptr<StudyExport::Writer> writer_;
    std::string made_;  // what the steps made that is not with the client yet; taken_ of it is being sent
    size_t taken_ = 0;
    uint64_t sent_ = 0;
};

}  // namespace

ResultsSite::ResultsSite(Database& database, const ReadAccess& access, GuessLimiter& guesses,
                         SiteOptions options)
    : database_(database), access_(access), guesses_(guesses), options_(std::move(options)) {}

Database::Result ResultsSite::SignedIn(const HttpRequest& req) {
    const std::string id = CookieValue(req, kCookie);
    if (!IsSessionId(id)) return Database::Result::Missing;
    return database_.FindSession(SessionDigest(id), UnixNow());
}

PageContext ResultsSite::Context(const HttpRequest& req, HttpResponse& res) const {
    PageContext ctx;
    ctx.path = req.path;
    ctx.query = req.query;
    const auto asked = FormField(req.query, "lang");
    const std::string kept = CookieValue(req, "fishtap_lang");
    if (asked && (*asked == "fa" || *asked == "en")) {
        ctx.lang = *asked == "fa" ? Lang::Fa : Lang::En;
        res.SetHeader("Set-Cookie", LangCookie(ctx.lang, options_.secureCookie));
    } else if (kept == "fa" || kept == "en") {
        ctx.lang = kept == "fa" ? Lang::Fa : Lang::En;
    } else {
        ctx.lang = AcceptedLanguage(req.HeaderValue("Accept-Language")).value_or(Lang::En);
    }
    res.SetHeader("Content-Language", LangCode(ctx.lang));
    res.SetHeader("Vary", "Accept-Language, Cookie");
    return ctx;
}

bool ResultsSite::Guard(const HttpRequest& req, HttpResponse& res, PageContext& ctx) {
    Harden(res);
    ctx = Context(req, res);
    if (!access_.Enabled()) {
        ResultsOff(ctx, res);
        return false;
    }
    switch (SignedIn(req)) {
        case Database::Result::Done:
            return true;
        case Database::Result::Failed:
            Failure(ctx, res);
            return false;
        default:
            SeeOther(res, "/results/login");
            return false;
    }
}

void ResultsSite::LoginForm(const HttpRequest& req, HttpResponse& res) const {
    Harden(res);
    const PageContext ctx = Context(req, res);
    if (!access_.Enabled()) return ResultsOff(ctx, res);
    Html(res, 200, LoginPageHtml(ctx, ""));
}

void ResultsSite::Login(const HttpRequest& req, HttpResponse& res) {
    const auto answerAt = std::chrono::steady_clock::now() + options_.signInAnswerTime;
    Harden(res);
    PageContext ctx = Context(req, res);
    ctx.path = "/results/login";
    // Turned away before the token is looked at, so this answer says nothing about it.
    GuessLimiter::Turn turn = guesses_.Begin(req.remoteAddress);
    if (!turn) {
        res.SetHeader("Retry-After", std::to_string(turn.RetryAfterSeconds()));
        return Html(res, 429,
                    LoginPageHtml(ctx, "Too many sign-ins from this address. Try again in a moment."));
    }
    const std::optional<std::string> token = FormField(req.body.View(), "token");
    const bool right =
        token && !token->empty() && access_.Check("Bearer " + *token) == ReadAccess::Decision::Allowed;
    std::string id = NewSessionId();  // made either way, so both answers do the same work
    if (!right) turn.Wrong();
    const int64_t now = UnixNow();
    const bool stored =
        right && database_.InsertSession(SessionDigest(id), now + options_.sessionLifetime.count(), now) ==
                     Database::Result::Done;
    std::this_thread::sleep_until(answerAt);
    if (!access_.Enabled()) return ResultsOff(ctx, res);
    if (!right) return Html(res, 401, LoginPageHtml(ctx, "That token is not right."));
    if (!stored) return Failure(ctx, res);
    res.SetHeader("Set-Cookie",
                  fmt::format("{}={}; Path=/results; Max-Age={}; HttpOnly; SameSite=Strict{}", kCookie, id,
                              options_.sessionLifetime.count(), options_.secureCookie ? "; Secure" : ""));
    SeeOther(res, "/results/");
}

void ResultsSite::Logout(const HttpRequest& req, HttpResponse& res) {
    Harden(res);
    const PageContext ctx = Context(req, res);
    const std::string id = CookieValue(req, kCookie);
    if (IsSessionId(id) && database_.DeleteSession(SessionDigest(id)) == Database::Result::Failed)
        return Failure(ctx, res);
    res.SetHeader("Set-Cookie", fmt::format("{}=; Path=/results; Max-Age=0; HttpOnly; SameSite=Strict{}",
                                            kCookie, options_.secureCookie ? "; Secure" : ""));
    SeeOther(res, "/results/login");
}

void ResultsSite::Users(const HttpRequest& req, HttpResponse& res) {
    PageContext ctx;
    if (!Guard(req, res, ctx)) return;
    int64_t count = 0;
    if (database_.CountUsers(count) != Database::Result::Done) return Failure(ctx, res);
    const int total = static_cast<int>(std::min<int64_t>(count, std::numeric_limits<int>::max()));
    const int pages =
        std::max(1, static_cast<int>((count + options_.usersPerPage - 1) / options_.usersPerPage));
    const int page = PageAsked(req.query, pages);
    // Only the page's users are read, newest first.
    std::vector<UserSummary> users;
    if (database_.ListNewestUsers(int64_t{page - 1} * options_.usersPerPage, options_.usersPerPage, users) !=
        Database::Result::Done)
        return Failure(ctx, res);
    std::vector<SiteUser> shown;
    for (const UserSummary& user : users) {
        SiteUser u{user.id, "", user.created, {}};
        std::vector<UploadSummary> uploads;
        if (database_.ListUploads(u.id, uploads) != Database::Result::Done) return Failure(ctx, res);
        for (const UploadSummary& up : uploads) {
            if (up.fileName == "SignUp") u.nameLabel = NameLabel(up.location);
            if (std::find(u.files.begin(), u.files.end(), up.fileName) == u.files.end())
                u.files.push_back(up.fileName);
        }
        shown.push_back(std::move(u));
    }
    Html(res, 200, UsersPageHtml(ctx, shown, page, pages, total));
}

bool ResultsSite::LatestUploads(const PageContext& ctx, const std::string& userId, UserSummary& user,
                                std::map<std::string, int64_t>& latest, HttpResponse& res) {
    const auto found = database_.FindUser(userId, user);
    if (found == Database::Result::Missing) {
        Html(res, 404,
             MessagePageHtml(ctx, "No such test user", Trf(ctx.lang, "There is no test user {}.", userId)));
        return false;
    }
    std::vector<UploadSummary> uploads;
    if (found != Database::Result::Done || database_.ListUploads(userId, uploads) != Database::Result::Done) {
        Failure(ctx, res);
        return false;
    }
    for (const UploadSummary& up : uploads)
        latest[up.fileName] = up.id;  // in upload order: the last one wins
    return true;
}

void ResultsSite::User(const HttpRequest& req, HttpResponse& res) {
    PageContext ctx;
    if (!Guard(req, res, ctx)) return;
    SiteUserPage page;
    if (!ReadUserPage(ctx, req.params.at(0), res, page)) return;
    Html(res, 200, UserPageHtml(ctx, page));
}

void ResultsSite::Report(const HttpRequest& req, HttpResponse& res) {
    PageContext ctx;
    if (!Guard(req, res, ctx)) return;
    SiteUserPage page;
    if (!ReadUserPage(ctx, req.params.at(0), res, page)) return;
    Html(res, 200, ReportPageHtml(ctx, page));
}

bool ResultsSite::StudyFigures(StudyExport& study, const StudyChild& child, std::optional<StudyRow>& row) {
    const int64_t id = *child.trialsUpload;
    {
        std::lock_guard lock(studyCacheMutex_);
        if (auto it = studyCache_.find(id); it != studyCache_.end()) {
            row = it->second;
            return true;
        }
    }
    std::optional<results::RunScores> scored;
    if (!study.ScoreTrialTable(child.userId, id, scored)) return false;
    row.reset();
    if (scored) {
        const results::Scores& s = scored->scores.all;
        row = StudyRow{"",          "",        "",      s.trials, s.omissionPercent, s.commissionPercent,
                       s.hitRtMean, s.hitRtSd, s.dPrime};
    }
    // Far more than any study's children, and each entry is a few dozen bytes.
    constexpr size_t kCacheBound = 1'000'000;
    std::lock_guard lock(studyCacheMutex_);
    if (studyCache_.size() >= kCacheBound) studyCache_.clear();
    studyCache_.emplace(id, row);
    return true;
}

void ResultsSite::Study(const HttpRequest& req, HttpResponse& res) {
    PageContext ctx;
    if (!Guard(req, res, ctx)) return;
    StudyPage page;
    page.sort = FormField(req.query, "sort").value_or("registered");
    if (std::find(StudyColumns().begin(), StudyColumns().end(), page.sort) == StudyColumns().end())
        page.sort = "registered";
    page.descending = FormField(req.query, "order").value_or("asc") == "desc";
    StudyExportOptions options;
    options.trainingLevels = options_.trainingLevels;
    StudyExport study(database_, options);
    bool failed = false;
    const bool listed = study.ForEachChild([&](const StudyChild& child) {
        if (!child.trialsUpload) return true;
        std::optional<StudyRow> row;
        if (!StudyFigures(study, child, row)) return !(failed = true);
        if (!row) return true;
        row->userId = child.userId;
        row->nameLabel = child.nameLabel;
        row->registered = child.registered;
        page.rows.push_back(std::move(*row));
        return true;
    });
    if (!listed || failed) return Failure(ctx, res);
    // Missing figures sort last either way; ties keep the registration order.
    auto key = [&](const StudyRow& r) -> std::optional<double> {
        if (page.sort == "trials") return r.trials;
        if (page.sort == "omission") return r.omissionPercent;
        if (page.sort == "commission") return r.commissionPercent;
        if (page.sort == "rt") return r.hitRtMean;
        if (page.sort == "rtsd") return r.hitRtSd;
        if (page.sort == "dprime") return r.dPrime;
        return std::nullopt;
    };
    std::stable_sort(page.rows.begin(), page.rows.end(), [&](const StudyRow& a, const StudyRow& b) {
        if (page.sort == "name" || page.sort == "registered") {
            const std::string& x = page.sort == "name" ? a.nameLabel : a.registered;
            const std::string& y = page.sort == "name" ? b.nameLabel : b.registered;
            return page.descending ? y < x : x < y;
        }
        const auto x = key(a), y = key(b);
        if (!x || !y) return x.has_value() && !y.has_value();
        return page.descending ? *y < *x : *x < *y;
    });
    struct Spread {
        const char* caption;
        const char* axis;
        const char* id;
        std::optional<double> StudyRow::*field;
        double scale;
        int decimals;
    };
    const Spread spreads[] = {
        {"Omission % over the study", "omission %", "spread-omission", &StudyRow::omissionPercent, 1, 1},
        {"Commission % over the study", "commission %", "spread-commission", &StudyRow::commissionPercent, 1,
         1},
        {"Hit RT mean over the study", "hit RT mean (ms)", "spread-rt", &StudyRow::hitRtMean, 1000, 0},
        {"d′ over the study", "d′", "spread-dprime", &StudyRow::dPrime, 1, 2},
    };
    for (const Spread& spread : spreads) {
        std::vector<double> values;
        for (const StudyRow& r : page.rows)
            if (r.*spread.field) values.push_back(*(r.*spread.field) * spread.scale);
        page.distributions.emplace_back(
            spread.caption, DistributionPlot(spread.id, Tr(ctx.lang, spread.caption), spread.axis, values,
                                             spread.decimals, ctx.lang));
    }
    // The spread is the whole study's; the table shows one page of it.
    page.total = page.rows.size();
    const int perPage = std::max(1, options_.studyRowsPerPage);
    page.pages = std::max<int>(1, static_cast<int>((page.total + perPage - 1) / perPage));
    page.page = PageAsked(req.query, page.pages);
    const size_t first = static_cast<size_t>(page.page - 1) * perPage;
    page.rows.erase(page.rows.begin(), page.rows.begin() + static_cast<std::ptrdiff_t>(first));
    if (page.rows.size() > static_cast<size_t>(perPage)) page.rows.resize(perPage);
    Html(res, 200, StudyPageHtml(ctx, page));
}

bool ResultsSite::ReadUserPage(const PageContext& ctx, const std::string& userId, HttpResponse& res,
                               SiteUserPage& page) {
    UserSummary user;
    std::map<std::string, int64_t> latest;
    if (!LatestUploads(ctx, userId, user, latest, res)) return false;
    page.user = {user.id, "", user.created, {}};
    auto failed = [&] {
        Failure(ctx, res);
        return false;
    };
    auto uploaded = [&](const char* name) -> std::optional<int64_t> {
        auto it = latest.find(name);
        if (it == latest.end()) return std::nullopt;
        page.user.files.push_back(name);
        return it->second;
    };
    // The sign-up answers are shown whole (but not read twice: the row's rawdata holds them again); the
    // tables are read from the store a piece at a time.
    if (const auto id = uploaded("SignUp")) {
        StoredUpload signUp;
        std::unique_ptr<Database::FileReader> answers;
        std::string text;
        if (database_.FindUploadHead(*id, signUp) != Database::Result::Done ||
            database_.OpenUploadFile(*id, answers) != Database::Result::Done ||
            !ReadInPieces(*answers, [&](std::string_view piece) { text += piece; }))
            return failed();
        page.signUp = std::move(text);
        page.user.nameLabel = NameLabel(signUp.parts.location);
    }
    std::unique_ptr<Database::FileReader> table, motion;
    for (auto [name, file] : {std::pair{"export", &table}, {"gyro", &motion}})
        if (const auto id = uploaded(name))
            if (database_.OpenUploadFile(*id, *file) != Database::Result::Done) return failed();
    // The run's timing audit and record, a short row a trial and a page of conditions: read whole.
    for (auto [name, text] : {std::pair{"timing", &page.timing}, {"run", &page.runRecord}})
        if (const auto id = uploaded(name)) {
            StoredUpload stored;
            if (database_.FindUpload(*id, stored) != Database::Result::Done) return failed();
            *text = std::move(stored.parts.file);
        }
    // Only what scoring and the plot take of each trial is kept, not the rows' text.
    results::CompactTrials trials;
    bool haveTrials = false, haveMotion = false;
    int cut = 0;
    try {
        // Nothing at all is a table saved before its first row (or a failed write): nothing to score.
        if (table && table->Size() == 0)
            page.tableNote = Tr(ctx.lang,
                                "The trial table is empty: it was saved before the first trial, so there is "
                                "nothing to score.");
        else if (table) {
            // Room for as many trials as the table can hold, so that the records are not copied as they grow:
            // a row is at least its 16 separators of five characters, 14 numbers of a digit and a line feed.
            trials.Reserve(table->Size() / 95);
            cut = ReadRows<results::TrialRow>(*table, [&](const results::TrialRow& row) { trials.Add(row); });
            haveTrials = true;
        }
        if (cut) page.tableNote = CutNote(ctx.lang, true, cut);
    } catch (const results::TableError& e) {
        page.tableError = e;
    } catch (const StoreFailure&) {
        return failed();
    }
    table.reset();
    try {
        cut = 0;
        if (motion && motion->Size() == 0)
            page.motionNote =
                Tr(ctx.lang, "The motion table is empty: it was saved before its first window ended.");
        else if (motion)
            // Read here to check it; scoring reads it again, row by row.
            cut = ReadRows<results::MotionRow>(*motion, [](const results::MotionRow&) {}), haveMotion = true;
        if (cut) page.motionNote = CutNote(ctx.lang, false, cut);
    } catch (const results::TableError& e) {
        page.motionError = e;
    } catch (const StoreFailure&) {
        return failed();
    }
    if (haveTrials) {
        results::ScoreOptions options;
        options.trainingLevels = options_.trainingLevels;
        results::MotionRows samples;
        if (haveMotion)
            samples = [&](const std::function<void(const results::MotionRow&)>& row) {
                ReadRows<results::MotionRow>(*motion, row);
            };
        try {
            page.scores = results::ScoreRun(trials, samples, options);
        } catch (const StoreFailure&) {
            return failed();
        }
        // The RT figures against the presses' own times, where the device sent its timing audit.
        if (page.timing) {
            try {
                page.timingFigures =
                    results::MeasureRtError(trials, results::ParseTimingAudit(*page.timing), options);
            } catch (const results::TableError& e) {
                page.timingError = e.what();
            }
        }
        page.rtPlot = ReactionTimePlot(trials, *page.scores, ctx.lang);
        if (haveMotion) page.activityPlot = ActivityPlot(*page.scores, ctx.lang);
    }
    return true;
}

void ResultsSite::Download(const HttpRequest& req, HttpResponse& res) {
    PageContext ctx;
    if (!Guard(req, res, ctx)) return;
    const std::string& file = req.params.at(1);
    const size_t dot = file.find('.');
    const std::string stem = file.substr(0, dot), kind = dot == std::string::npos ? "" : file.substr(dot + 1);
    const bool known =
        ((stem == "export" || stem == "gyro") && (kind == "csv" || kind == "json" || kind == "txt")) ||
        ((stem == "SignUp" || stem == "timing") && kind == "txt") || (stem == "run" && kind == "json");
    if (!known)
        return Html(res, 404, MessagePageHtml(ctx, "Not found", Tr(ctx.lang, "There is no such download.")));
    UserSummary user;
    std::map<std::string, int64_t> latest;
    if (!LatestUploads(ctx, req.params.at(0), user, latest, res)) return;
    auto it = latest.find(stem);
    if (it == latest.end())
        return Html(res, 404,
                    MessagePageHtml(ctx, "Not found", Trf(ctx.lang, "This user has no {} upload.", stem)));
    // The run's record is JSON as the device wrote it. The timing audit goes as text, like the other
    // originals: a CSV file a spreadsheet opens would run a field that begins with "=".
    if (kind == "txt" || stem == "run") {
        // The original is sent as it is stored, piece by piece, however long the run was.
        std::unique_ptr<Database::FileReader> reader;
        if (database_.OpenUploadFile(it->second, reader) != Database::Result::Done) return Failure(ctx, res);
        res.SetHeader("Content-Disposition", fmt::format("attachment; filename=\"{}-{}\"", user.id, file));
        res.status = 200;
        return res.SetStream(std::make_shared<StoredFileBody>(std::move(reader)),
                             stem == "run" ? "application/json" : "text/plain; charset=utf-8");
    }
    // Converted as it is read from the store and sent, row by row. The length goes first, so a first run
    // through the table measures it, and finds a table that does not read before anything is sent.
    std::unique_ptr<Database::FileReader> reader;
    if (database_.OpenUploadFile(it->second, reader) != Database::Result::Done) return Failure(ctx, res);
    const bool csv = kind == "csv";
    std::unique_ptr<ProducedBody::Producer> conversion;
    if (stem == "export")
        conversion = std::make_unique<TableConversion<results::TrialRow>>(std::move(reader), csv);
    else
        conversion = std::make_unique<TableConversion<results::MotionRow>>(std::move(reader), csv);
    auto body = std::make_shared<ProducedBody>(std::move(conversion));
    try {
        if (!body->Measure()) return Failure(ctx, res);
    } catch (const results::TableError& e) {
        return Html(res, 422, TableErrorPageHtml(ctx, e));
    }
    res.SetHeader("Content-Disposition", fmt::format("attachment; filename=\"{}-{}\"", user.id, file));
    res.status = 200;
    res.SetStream(std::move(body), csv ? "text/csv; charset=utf-8" : "application/json");
}

void ResultsSite::Export(const HttpRequest& req, HttpResponse& res) {
    PageContext ctx;
    if (!Guard(req, res, ctx)) return;
    const std::string& file = req.params.at(0);
    const size_t dot = file.rfind('.');
    const std::string stem = file.substr(0, dot), kind = dot == std::string::npos ? "" : file.substr(dot + 1);
    const auto table = StudyTableNamed(stem);
    const bool known = (table && (kind == "csv" || kind == "json")) || file == "dataset.zip";
    if (!known)
        return Html(res, 404, MessagePageHtml(ctx, "Not found", Tr(ctx.lang, "There is no such download.")));
    StudyExportOptions options;
    options.trainingLevels = options_.trainingLevels;
    auto body = std::make_shared<StudyExportBody>(database_, options, [&](StudyExport& study) {
        return !table          ? study.DatasetWriter()
               : kind == "csv" ? study.TableWriter(*table)
                               : study.SidecarWriter(*table);
    });
    if (!body->Begin()) {
        fmt::print(stderr, "the study export {} could not be made: {}\n", file, body->Error());
        return Failure(ctx, res);
    }
    res.status = 200;
    res.SetHeader("Content-Disposition", fmt::format("attachment; filename=\"{}\"", file));
    res.SetStream(std::move(body), !table          ? "application/zip"
                                   : kind == "csv" ? "text/csv; charset=utf-8"
                                                   : "application/json");
}

void ResultsSite::ExportIndex(const HttpRequest& req, HttpResponse& res) {
    PageContext ctx;
    if (!Guard(req, res, ctx)) return;
    Html(res, 200, ExportPageHtml(ctx));
}

void ResultsSite::Guide(const HttpRequest& req, HttpResponse& res) const {
    Harden(res);
    Html(res, 200, GuidePageHtml(Context(req, res)));
}

void ResultsSite::Stylesheet(const HttpRequest&, HttpResponse& res) const {
    res.SetHeader("Cache-Control", "max-age=3600");
    res.SetHeader("X-Content-Type-Options", "nosniff");
    res.status = 200;
    res.SetContent(SiteStylesheet(), "text/css; charset=utf-8");
}

}  // namespace fishtap

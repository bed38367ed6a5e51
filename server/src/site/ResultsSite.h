#pragma once
// The results site for the test maker, under /results/: sign-in with the read token through a form, a list of
// the test users, a page per user with the sign-up answers, the run's scores and plots, and downloads of the
// tables (CSV, JSON, and the uploads byte for byte). Each page is a function of a plain request and response,
// so the site does not depend on the HTTP layer that carries it.
//
// Sign-in: the token is checked like the read endpoints' bearer token (digest against digest, in constant
// time), and every sign-in answer, right or wrong, is held back to the same answer time. Wrong sign-ins are
// limited per client address (GuessLimiter, shared with the read endpoints): an address out of guesses, or
// with two sign-ins of its own under way, gets 429 before its token is looked at, and no one else does. A
// right token gets a session: a random 256-bit id in an HttpOnly, SameSite=Strict cookie for /results that
// expires, kept in the store by a digest of the id, so that it outlives a restart and every server over the
// same store knows it. Without a session every page and download sends the browser to the sign-in form.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "api/GuessLimiter.h"
#include "api/ReadAccess.h"
#include "http/HttpMessage.h"
#include "site/ResultsPages.h"
#include "site/SiteText.h"
#include "site/StudyExport.h"
#include "store/Database.h"

namespace fishtap {

struct SiteOptions {
    std::chrono::seconds sessionLifetime{8 * 3600};
    std::chrono::milliseconds signInAnswerTime{250};
    int usersPerPage = 20;
    int studyRowsPerPage = 25;
    // Levels left out of the run's scores (the tables do not say which levels train).
    std::set<std::string> trainingLevels = {"Training"};
    bool secureCookie = false;  // mark the cookie Secure (behind TLS)
};

class ResultsSite {
  public:
    ResultsSite(Database& database, const ReadAccess& access, GuessLimiter& guesses,
                SiteOptions options = {});

    void LoginForm(const HttpRequest& req, HttpResponse& res) const;
    void Login(const HttpRequest& req, HttpResponse& res);
    void Logout(const HttpRequest& req, HttpResponse& res);
    void Users(const HttpRequest& req, HttpResponse& res);
    // params[0] is the user id.
    void User(const HttpRequest& req, HttpResponse& res);
    // params[0] is the user id: the user page laid out for printing.
    void Report(const HttpRequest& req, HttpResponse& res);
    // Every child's main scores side by side (?sort=COLUMN&order=asc|desc) and their spread.
    void Study(const HttpRequest& req, HttpResponse& res);
    // params[0] is the user id, params[1] the file: export.csv, export.json, gyro.csv, gyro.json, export.txt,
    // gyro.txt or SignUp.txt.
    void Download(const HttpRequest& req, HttpResponse& res);
    // The study-wide tables: params[0] is trials.csv, trials.json, scores.csv, ... or dataset.zip.
    void Export(const HttpRequest& req, HttpResponse& res);
    // The page that lists them.
    void ExportIndex(const HttpRequest& req, HttpResponse& res);
    void Stylesheet(const HttpRequest& req, HttpResponse& res) const;
    // The examiner's guide, open to all.
    void Guide(const HttpRequest& req, HttpResponse& res) const;

  private:
    // Done when the request carries a session that is in the store and has not expired; Missing when it
    // carries none; Failed when the store could not say.
    Database::Result SignedIn(const HttpRequest& req);
    // The page's language (remembered in a cookie when the query chose it) and address.
    PageContext Context(const HttpRequest& req, HttpResponse& res) const;
    bool Guard(const HttpRequest& req, HttpResponse& res, PageContext& ctx);
    // The newest upload of each file name of a user; false when the user is unknown.
    // The user page's data; false (and the answer made) when the user is unknown or the store failed.
    bool ReadUserPage(const PageContext& ctx, const std::string& userId, HttpResponse& res,
                      SiteUserPage& page);
    bool LatestUploads(const PageContext& ctx, const std::string& userId, UserSummary& user,
                       std::map<std::string, int64_t>& latest, HttpResponse& res);
    // A child's line of the study page, from the cache or scored now; false when the store failed, `row`
    // empty when the trial table has nothing to score.
    bool StudyFigures(StudyExport& study, const StudyChild& child, std::optional<StudyRow>& row);

    Database& database_;
    const ReadAccess& access_;
    GuessLimiter& guesses_;
    SiteOptions options_;
    // The study page's figures by the upload id of the trial table they come from. A stored upload never
    // changes (the stores only ever add one, under an id never used before, and remove none), and the
    // training levels are the server's for its lifetime, so figures once computed hold for good; the cache
    // only forgets everything when it grows past its bound.
    std::mutex studyCacheMutex_;
    std::unordered_map<int64_t, std::optional<StudyRow>> studyCache_;
};

}  // namespace fishtap

#pragma once
// Where this deployment sends its data: the data server's origin, the application identifier the server files
// our data under, and the host of the guide page (its path is always "/guide"); which sign-up form comes
// before the game; and which certificate authorities an https data server is checked against. Read from one
// settings file, then the environment may override each value (FISHTAP_BASE_URL, FISHTAP_APP_ID,
// FISHTAP_GUIDE_HOST, FISHTAP_SIGNUP_FORM, FISHTAP_CA_FILE, FISHTAP_REGISTRATION_TIMEOUT,
// FISHTAP_RETRY_DELAY, FISHTAP_UPLOAD_TIMING_AUDIT). Defaults point at the local data server and the widget
// form, wait on the server as the uploader always has, and send the run's timing audit, which our own data
// server stores.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fishtap {

class DeploymentSettings {
  public:
    static constexpr const char* kDefaultBaseUrl = "http://127.0.0.1:8470";
    static constexpr const char* kDefaultAppId = "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12";
    static constexpr const char* kDefaultGuideHost = "http://127.0.0.1:8470";
    static constexpr const char* kGuidePath = "/guide";
    // "widgets": the form of answer widgets that registers and uploads; "list": the fixed list of 19 rows.
    static constexpr const char* kDefaultSignUpForm = "widgets";

    std::string baseUrl = kDefaultBaseUrl;
    std::string appId = kDefaultAppId;
    // The guide page's scheme, host and port, as baseUrl is written; the page is GuideUrl().
    std::string guideHost = kDefaultGuideHost;
    std::string signUpForm = kDefaultSignUpForm;
    // The settings page as the simulated examiner sets it before the game: a JSON object (see
    // app/SettingsPage.h), empty when the file has none. Only the file sets it.
    std::string settingsPage;
    // A PEM file of the certificate authorities to trust instead of the system's ("": the system's), for a
    // server whose certificate the operator signed. Certificates are checked either way.
    std::string caFile;
    // How long the uploader waits for one registration try, and the base of its pause between upload
    // attempts (seconds). A deployment on a slow network may wait longer; a test against an address where
    // nothing listens waits a fraction of a second instead of minutes.
    static constexpr float kDefaultRegistrationTimeout = 20;
    static constexpr float kDefaultRetryDelaySeconds = 3;
    float registrationTimeout = kDefaultRegistrationTimeout;
    float retryDelaySeconds = kDefaultRetryDelaySeconds;
    // After the motion table, the run's timing audit ("timing.csv") and its record ("run.json") are uploaded
    // too, under the names "timing" and "run". Off: a run uploads its sign-up answers and its two tables and
    // nothing else, for a data server that takes only those.
    bool uploadTimingAudit = true;

    // guideHost + "/guide".
    std::string GuideUrl() const { return guideHost + kGuidePath; }

    // Looks a variable up; nullopt when it is not set.
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    static std::optional<std::string> ProcessEnvironment(const char* name);

    // The file, then the environment, then validation. A missing file leaves the defaults (the local server);
    // a file that is there must be a JSON object with only the keys baseUrl, appId, guideHost, signUpForm and
    // caFile, each a string, registrationTimeout and retryDelaySeconds, each a number, uploadTimingAudit,
    // true or false (FISHTAP_UPLOAD_TIMING_AUDIT: 1 or 0), and settingsPage, an object; the file nested no
    // deeper than kMaxDepth. The guideUrl key (and FISHTAP_GUIDE_URL) of earlier versions is refused with a
    // sentence that says what took its place, rather than ignored. Every problem found is added to `errors`,
    // one sentence each; the settings come back only when there is none.
    static std::optional<DeploymentSettings> Load(const std::string& path, std::vector<std::string>& errors,
                                                  const Environment& environment = ProcessEnvironment);

    // config/deployment.json of the source tree this program was built from.
    static std::string DefaultPath();

    // One sentence per value that is unusable; empty when all are fine.
    std::vector<std::string> Validate() const;

    // baseUrl: "https" and a host (and a port), or "http" to this machine; nothing after it, not even "/".
    static std::optional<std::string> BaseUrlProblem(const std::string& url);
    // appId: 36 characters, lower-case hexadecimal digits in groups of 8-4-4-4-12.
    static std::optional<std::string> AppIdProblem(const std::string& id);
    // guideHost: as baseUrl (the guide button opens https, or http to this machine; the path is fixed).
    static std::optional<std::string> GuideHostProblem(const std::string& host);
    // signUpForm: "widgets" or "list".
    static std::optional<std::string> SignUpFormProblem(const std::string& form);
    // caFile: empty, or a file that is there.
    static std::optional<std::string> CaFileProblem(const std::string& path);
    // registrationTimeout: above 0, at most an hour; retryDelaySeconds: 0 to an hour.
    static std::optional<std::string> WaitProblem(float seconds, bool zeroAllowed);

    // The file is an object holding the settings page, a flat object of switches and sliders; a file nested
    // deeper than this is refused before it is read further, so that its depth costs no stack.
    static constexpr int kMaxDepth = 32;

  private:
    // As Validate, naming where each value came from when `sources` (one entry per value) is given.
    std::vector<std::string> Problems(const std::string* sources) const;
};

}  // namespace fishtap

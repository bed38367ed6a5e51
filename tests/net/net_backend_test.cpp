// Deployment settings, the two endpoint URLs and the redirect rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/Backend.h"
#include "net/DeploymentSettings.h"
#include "net_fixture.h"
#include "platform/services/Files.h"
#include "scratch_dir.h"

namespace fishtap {
namespace {

using nettest::BackendScope;

// A settings file in a directory of its own, removed afterwards.
class SettingsFile {
  public:
    explicit SettingsFile(const std::string& content) {
        dir_ = fishtap::testing::ScratchDir("fishtap-deploy").string();
        path = dir_ + "/deployment.json";
        if (!content.empty()) WriteAllText(path, content);
    }
    ~SettingsFile() {
        std::remove(path.c_str());
        rmdir(dir_.c_str());
    }
    std::string path;

  private:
    std::string dir_;
};

DeploymentSettings::Environment Env(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DeploymentSettingsTest, FileThenEnvironmentOverDefaults) {
    const std::string otherApp = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    struct Case {
        const char* what;
        std::string file;  // empty: no file
        std::map<std::string, std::string> env;
        std::string baseUrl, appId, guideUrl;
    };
    const Case cases[] = {
        {"no file: the local server",
         "",
         {},
         "http://127.0.0.1:8470",
         "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12",
         "http://127.0.0.1:8470/guide"},
        {"file values",
         R"({"baseUrl":"https://data.example.org","appId":")" + otherApp +
             R"(","guideHost":"https://x.org:8443"})",
         {},
         "https://data.example.org",
         otherApp,
         "https://x.org:8443/guide"},
        {"a key left out keeps its default",
         R"({"baseUrl":"https://10.0.0.5:9000"})",
         {},
         "https://10.0.0.5:9000",
         "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12",
         "http://127.0.0.1:8470/guide"},
        {"environment wins",
         R"({"baseUrl":"https://data.example.org"})",
         {{"FISHTAP_BASE_URL", "http://127.0.0.1:9999"},
          {"FISHTAP_APP_ID", otherApp},
          {"FISHTAP_GUIDE_HOST", "http://localhost:9999"}},
         "http://127.0.0.1:9999",
         otherApp,
         "http://localhost:9999/guide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsFile file(c.file);
        std::vector<std::string> errors;
        auto settings = DeploymentSettings::Load(file.path, errors, Env(c.env));
        ASSERT_TRUE(settings.has_value()) << (errors.empty() ? "" : errors.front());
        EXPECT_EQ(settings->baseUrl, c.baseUrl);
        EXPECT_EQ(settings->appId, c.appId);
        EXPECT_EQ(settings->GuideUrl(), c.guideUrl);
    }
}

// The uploader's two waits on the server and whether the timing audit goes too: the defaults, the file's,
// the environment's.
TEST(DeploymentSettingsTest, TheUploadersWaitsAndTheAuditFollowFileThenEnvironment) {
    struct Case {
        std::string file;
        std::map<std::string, std::string> env;
        float registrationTimeout, retryDelaySeconds;
        bool uploadTimingAudit = true;
    };
    const Case cases[] = {
        {"", {}, 20, 3},
        {R"({"registrationTimeout": 0.25, "retryDelaySeconds": 0})", {}, 0.25f, 0},
        {R"({"registrationTimeout": 45})", {{"FISHTAP_RETRY_DELAY", "0.5"}}, 45, 0.5f},
        {R"({"registrationTimeout": 45})", {{"FISHTAP_REGISTRATION_TIMEOUT", "2"}}, 2, 3},
        {R"({"uploadTimingAudit": false})", {}, 20, 3, false},
        {R"({"uploadTimingAudit": false})", {{"FISHTAP_UPLOAD_TIMING_AUDIT", "1"}}, 20, 3, true},
        {"", {{"FISHTAP_UPLOAD_TIMING_AUDIT", "0"}}, 20, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SettingsFile file(c.file);
        std::vector<std::string> errors;
        auto settings = DeploymentSettings::Load(file.path, errors, Env(c.env));
        ASSERT_TRUE(settings.has_value()) << (errors.empty() ? "" : errors.front());
        EXPECT_EQ(settings->registrationTimeout, c.registrationTimeout);
        EXPECT_EQ(settings->retryDelaySeconds, c.retryDelaySeconds);
        EXPECT_EQ(settings->uploadTimingAudit, c.uploadTimingAudit);
    }
    // A deep settings page within the bound still loads: the bound refuses only what no page needs.
    SettingsFile deep(R"({"settingsPage": {"a": )" + std::string(29, '[') + std::string(29, ']') + "}}");
    std::vector<std::string> errors;
    EXPECT_TRUE(DeploymentSettings::Load(deep.path, errors, Env({})).has_value()) << errors.front();
}

TEST(DeploymentSettingsTest, TheRepositorysOwnFileLoads) {
    std::vector<std::string> errors;
    auto settings = DeploymentSettings::Load(DeploymentSettings::DefaultPath(), errors, Env({}));
    ASSERT_TRUE(settings.has_value()) << (errors.empty() ? "" : errors.front());
    EXPECT_TRUE(errors.empty());
}

TEST(DeploymentSettingsTest, EveryProblemIsNamedWithItsSource) {
    struct Case {
        std::string file;
        std::map<std::string, std::string> env;
        std::vector<std::string> errors;  // with "@" standing for the file's path
    };
    const Case cases[] = {
        {R"({"baseUrl":"http://127.0.0.1:8470/"})",
         {},
         {R"(baseUrl "http://127.0.0.1:8470/" (from @) must not end with a slash)"}},
        {R"({"baseUrl":"https://h.org/api"})",
         {},
         {R"(baseUrl "https://h.org/api" (from @) must not have a path)"}},
        {"",
         {{"FISHTAP_BASE_URL", "ftp://h.org"}},
         {R"(baseUrl "ftp://h.org" (from FISHTAP_BASE_URL) must start with http:// or https://)"}},
        {"",
         {{"FISHTAP_BASE_URL", "http://h.org?x=1"}},
         {R"(baseUrl "http://h.org?x=1" (from FISHTAP_BASE_URL) must not have a query or a fragment)"}},
        {"", {{"FISHTAP_BASE_URL", ""}}, {R"(baseUrl "" (from FISHTAP_BASE_URL) is empty)"}},
        // Plain http only where nothing crosses a network: the user's password and the child's answers
        // travel.
        {R"({"baseUrl":"http://10.0.0.5:9000"})",
         {},
         {R"(baseUrl "http://10.0.0.5:9000" (from @) must be an https address, or an http address on this )"
          "machine (127.0.0.1, localhost or [::1])"}},
        {"",
         {{"FISHTAP_BASE_URL", "http://127.0.0.1.fishtap.example"}},
         {R"(baseUrl "http://127.0.0.1.fishtap.example" (from FISHTAP_BASE_URL) must be an https address, or an )"
          "http address on this machine (127.0.0.1, localhost or [::1])"}},
        {"",
         {{"FISHTAP_APP_ID", "3F6C2A9E-7B1D-4C8E-9A25-5D0E8B7C4F12"}},
         {R"(appId "3F6C2A9E-7B1D-4C8E-9A25-5D0E8B7C4F12" (from FISHTAP_APP_ID) must be a GUID of 36 characters: )"
          "lower-case hexadecimal digits in groups 8-4-4-4-12"}},
        {R"({"appId":"{3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12}"})",
         {},
         {R"(appId "{3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12}" (from @) must be a GUID of 36 characters: )"
          "lower-case hexadecimal digits in groups 8-4-4-4-12"}},
        // The guide page's path is the program's: the setting is its host alone.
        {R"({"guideHost":"guide.html"})",
         {},
         {R"(guideHost "guide.html" (from @) must start with http:// or https://)"}},
        {R"({"guideHost":"https://fishtap.example/elsewhere"})",
         {},
         {R"(guideHost "https://fishtap.example/elsewhere" (from @) must not have a path)"}},
        {R"({"guideHost":"http://fishtap.example"})",
         {},
         {R"(guideHost "http://fishtap.example" (from @) must be an https address, or an http address on this )"
          "machine (127.0.0.1, localhost or [::1])"}},
        {R"({"guideUrl":"https://fishtap.example/guide"})",
         {{"FISHTAP_GUIDE_URL", "https://fishtap.example/other"}},
         {R"(@: guideUrl is no longer read: the guide page is always at "/guide"; give its host as guideHost )"
          R"((FISHTAP_GUIDE_HOST), for example "https://fishtap.example")",
          R"(FISHTAP_GUIDE_URL: guideUrl is no longer read: the guide page is always at "/guide"; give its host )"
          R"(as guideHost (FISHTAP_GUIDE_HOST), for example "https://fishtap.example")"}},
        {R"({"baseURL":"http://h.org","appId":7})",
         {},
         {R"(@: unknown key "baseURL" (known: baseUrl, appId, guideHost, signUpForm, caFile, )"
          "registrationTimeout, retryDelaySeconds, uploadTimingAudit, settingsPage)",
          "@: appId must be a string"}},
        {"",
         {{"FISHTAP_SIGNUP_FORM", "Widgets"}},
         {R"(signUpForm "Widgets" (from FISHTAP_SIGNUP_FORM) must be "widgets" (the answer widgets) or "list" )"
          "(the fixed list of questions)"}},
        {"[1,2]", {}, {"@: must hold one JSON object"}},
        {"",
         {{"FISHTAP_CA_FILE", "/no/such/ca.pem"}},
         {R"(caFile "/no/such/ca.pem" (from FISHTAP_CA_FILE) is not a file that is there)"}},
        {R"({"registrationTimeout": 0, "retryDelaySeconds": -1})",
         {},
         {"registrationTimeout 0 (from @) must be a number of seconds above 0 and at most 3600",
          "retryDelaySeconds -1 (from @) must be a number of seconds from 0 to 3600"}},
        {R"({"registrationTimeout": "20"})", {}, {"@: registrationTimeout must be a number of seconds"}},
        {"", {{"FISHTAP_RETRY_DELAY", "3s"}}, {R"(FISHTAP_RETRY_DELAY "3s" must be a number of seconds)"}},
        {R"({"uploadTimingAudit": "no"})", {}, {"@: uploadTimingAudit must be true or false"}},
        {"",
         {{"FISHTAP_UPLOAD_TIMING_AUDIT", "false"}},
         {R"(FISHTAP_UPLOAD_TIMING_AUDIT "false" must be 1 (send) or 0 (do not))"}},
        {"",
         {{"FISHTAP_REGISTRATION_TIMEOUT", "1e9"}},
         {"registrationTimeout 1000000000 (from FISHTAP_REGISTRATION_TIMEOUT) must be a number of seconds "
          "above 0 "
          "and at most 3600"}},
        // Nested past any settings page: refused before anything reads it as a tree.
        {R"({"settingsPage": )" + std::string(40, '[') + std::string(40, ']') + "}",
         {},
         {"@: nested more than 32 levels deep; the settings need no more than 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (c.env.empty() ? "" : " env " + c.env.begin()->second));
        SettingsFile file(c.file);
        std::vector<std::string> expected;
        for (std::string e : c.errors) {
            if (auto at = e.find('@'); at != std::string::npos) e.replace(at, 1, file.path);
            expected.push_back(e);
        }
        std::vector<std::string> errors;
        EXPECT_FALSE(DeploymentSettings::Load(file.path, errors, Env(c.env)).has_value());
        EXPECT_EQ(errors, expected);
    }

    SettingsFile broken("{\"baseUrl\": ");
    std::vector<std::string> errors;
    EXPECT_FALSE(DeploymentSettings::Load(broken.path, errors, Env({})).has_value());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(broken.path + ": [json.exception.parse_error", 0), 0u) << errors[0];
}

TEST(BackendTest, EndpointsFollowTheConfiguredServerAndBadSettingsAreRefused) {
    BackendScope scope("https://data.example.org:8443");
    EXPECT_EQ(Backend::UsersUrl(), "https://data.example.org:8443/Users");
    EXPECT_EQ(Backend::DataUrl("abc"),
              "https://data.example.org:8443/Data/apps/3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12/users/abc");
    EXPECT_EQ(Backend::DataUrl(std::nullopt),
              "https://data.example.org:8443/Data/apps/3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12/users/");
    EXPECT_EQ(Backend::MaxRedirects, 4);

    std::vector<std::string> errors;
    LogSink previous = SetLogSink([&](LogLevel level, std::string_view m) {
        if (level == LogLevel::Error) errors.emplace_back(m);
    });
    DeploymentSettings bad;
    bad.baseUrl = "https://other.example.org/";
    EXPECT_FALSE(Backend::Configure(bad));
    SetLogSink(previous);
    EXPECT_EQ(
        errors,
        std::vector<std::string>{
            R"(Deployment settings refused: baseUrl "https://other.example.org/" must not end with a slash)"});
    EXPECT_EQ(Backend::BaseUrl(), "https://data.example.org:8443");
}

// FollowRedirect on requests that really completed, through the scripted transport.
TEST(BackendTest, FollowRedirectTable) {
    BackendScope scope;
    const std::string users = Backend::UsersUrl();
    const std::string dataAbc = Backend::DataUrl("abc");
    struct Case {
        const char* what;
        long status;
        std::optional<std::string> location;  // none: no Location header at all
        std::string requested;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"absolute on another host", 302, "http://127.0.0.2:9000/Users", users,
         "http://127.0.0.2:9000/Users"},
        {"absolute, 301", 301, "https://data.example.org/x?y=1", users, "https://data.example.org/x?y=1"},
        {"absolute, 303", 303, "http://127.0.0.2:9000/a", users, "http://127.0.0.2:9000/a"},
        {"absolute path", 307, "/Users/", users, Backend::BaseUrl() + "/Users/"},
        {"relative segment", 302, "next", dataAbc, Backend::DataUrl("next")},
        {"dot segments, 308", 308, "../other/def", dataAbc,
         Backend::BaseUrl() + "/Data/apps/" + Backend::AppId() + "/other/def"},
        {"no Location", 301, std::nullopt, users, std::nullopt},
        {"empty Location", 301, "", users, std::nullopt},
        {"304 with Location", 304, "/Users/", users, std::nullopt},
        {"305 with Location", 305, "/Users/", users, std::nullopt},
        {"200 with Location", 200, "/Users/", users, std::nullopt},
        {"no response", 0, "/Users/", users, std::nullopt},
        {"relative against a relative request", 302, "next", "users/abc", std::nullopt},
        {"https to another https host", 302, "https://127.0.0.2:9443/Users", "https://h.org/Users",
         "https://127.0.0.2:9443/Users"},
        {"http up to https", 308, "https://h.org/Users", "http://127.0.0.1:8470/Users",
         "https://h.org/Users"},
        {"https down to http, absolute", 302, "http://h.org/Users", "https://h.org/Users", std::nullopt},
        {"https down to http, upper-case scheme", 307, "HTTP://h.org/Users", "https://h.org/Users",
         std::nullopt},
    };
    std::vector<std::string> warnings;
    LogSink previous = SetLogSink([&](LogLevel level, std::string_view m) {
        if (level == LogLevel::Warning) warnings.emplace_back(m);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHttpClient client([] { return 0.0; },
                                  [&](const WebRequest&) {
                                      ScriptedResponse r;
                                      r.status = c.status;
                                      if (c.location) r.headers.push_back({"Location", *c.location});
                                      return r;
                                  });
        auto request = WebRequest::Post(c.requested, "{}", {{"Content-Type", "text/json"}});
        client.Send(request);
        client.Poll();
        ASSERT_TRUE(request->isDone());
        EXPECT_EQ(Backend::FollowRedirect(*request, c.requested), c.expected);
    }
    SetLogSink(previous);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Redirect to http://h.org/Users not followed: it leaves https",
                                        "Redirect to http://h.org/Users not followed: it leaves https"}));
}

}  // namespace
}  // namespace fishtap

#include "net/DeploymentSettings.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/services/Browser.h"
#include "platform/services/Files.h"
#include "platform/services/Uri.h"

namespace fishtap {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A whole guide address would let a deployment point the button anywhere on a host; only the host is its own.
constexpr const char* kGuideUrlGone =
    "guideUrl is no longer read: the guide page is always at \"/guide\"; give its host as guideHost "
    "(FISHTAP_GUIDE_HOST), for example \"https://fishtap.example\"";

std::optional<std::string> AbsoluteHttpProblem(const std::string& url) {
    if (url.empty()) return "is empty";
    if (!StartsWith(url, "http://") && !StartsWith(url, "https://"))
        return "must start with http:// or https://";
    if (!ParseAbsoluteUri(url)) return "is not a valid absolute URL";
    return std::nullopt;
}

// Whether the JSON text opens more than `limit` arrays and objects inside one another, counted outside
// strings. One pass and no stack: the file is refused on this before anything recursive sees it.
bool NestedDeeperThan(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// A number of seconds as the environment gives it: the whole text must be the number.
std::optional<float> SecondsFromText(const std::string& text) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> DeploymentSettings::ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string DeploymentSettings::DefaultPath() {
#ifdef FISHTAP_SOURCE_DIR
    return std::string(FISHTAP_SOURCE_DIR) + "/config/deployment.json";
#else
    return "config/deployment.json";
#endif
}

std::optional<std::string> DeploymentSettings::BaseUrlProblem(const std::string& url) {
    if (auto problem = AbsoluteHttpProblem(url)) return problem;
    const std::string rest = url.substr(url.find("://") + 3);
    if (rest.empty()) return "has no host";
    if (rest.find('/') != std::string::npos)
        return rest.back() == '/' && rest.find('/') == rest.size() - 1 ? "must not end with a slash"
                                                                       : "must not have a path";
    if (rest.find_first_of("?#") != std::string::npos) return "must not have a query or a fragment";
    if (rest.find('@') != std::string::npos) return "must not carry a user name or password";
    if (rest.front() == ':') return "has no host";
    // The registration body holds the test user's password and the uploads the child's answers: they cross a
    // network only under TLS.
    if (StartsWith(url, "http://") && !Browser::Opens(url))
        return "must be an https address, or an http address on this machine (127.0.0.1, localhost or [::1])";
    return std::nullopt;
}

std::optional<std::string> DeploymentSettings::AppIdProblem(const std::string& id) {
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    bool ok = id.size() == 36;
    size_t at = 0;
    for (int g = 0; ok && g < 5; ++g) {
        if (g > 0) ok = id[at++] == '-';
        for (int i = 0; ok && i < kGroups[g]; ++i, ++at) {
            char c = id[at];
            ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }
    }
    if (!ok) return "must be a GUID of 36 characters: lower-case hexadecimal digits in groups 8-4-4-4-12";
    return std::nullopt;
}

std::optional<std::string> DeploymentSettings::GuideHostProblem(const std::string& host) {
    if (auto problem = BaseUrlProblem(host)) return problem;
    // Said at start-up rather than found out when the examiner presses the guide button.
    if (!Browser::Opens(host + kGuidePath))
        return "is not opened by the guide button: it must be an https address, or an http address on this "
               "machine (127.0.0.1, localhost or [::1])";
    return std::nullopt;
}

std::optional<std::string> DeploymentSettings::SignUpFormProblem(const std::string& form) {
    if (form == "widgets" || form == "list") return std::nullopt;
    return "must be \"widgets\" (the answer widgets) or \"list\" (the fixed list of questions)";
}

std::optional<std::string> DeploymentSettings::CaFileProblem(const std::string& path) {
    if (path.empty() || FileExists(path)) return std::nullopt;
    return "is not a file that is there";
}

std::optional<std::string> DeploymentSettings::WaitProblem(float seconds, bool zeroAllowed) {
    if (!std::isfinite(seconds) || seconds < 0 || (!zeroAllowed && seconds == 0) || seconds > 3600)
        return zeroAllowed ? "must be a number of seconds from 0 to 3600"
                           : "must be a number of seconds above 0 and at most 3600";
    return std::nullopt;
}

std::vector<std::string> DeploymentSettings::Validate() const { return Problems(nullptr); }

std::vector<std::string> DeploymentSettings::Problems(const std::string* sources) const {
    const std::optional<std::string> problems[] = {BaseUrlProblem(baseUrl), AppIdProblem(appId),
                                                   GuideHostProblem(guideHost), SignUpFormProblem(signUpForm),
                                                   CaFileProblem(caFile)};
    const std::string* values[] = {&baseUrl, &appId, &guideHost, &signUpForm, &caFile};
    static const char* const kNames[] = {"baseUrl", "appId", "guideHost", "signUpForm", "caFile"};
    std::vector<std::string> errors;
    for (size_t k = 0; k < std::size(kNames); ++k) {
        if (!problems[k]) continue;
        std::string from = sources ? " (from " + sources[k] + ")" : "";
        errors.push_back(std::string(kNames[k]) + " \"" + *values[k] + "\"" + from + " " + *problems[k]);
    }
    const std::optional<std::string> waitProblems[] = {WaitProblem(registrationTimeout, false),
                                                       WaitProblem(retryDelaySeconds, true)};
    const float waits[] = {registrationTimeout, retryDelaySeconds};
    static const char* const kWaitNames[] = {"registrationTimeout", "retryDelaySeconds"};
    for (size_t k = 0; k < std::size(kWaitNames); ++k) {
        if (!waitProblems[k]) continue;
        std::string from = sources ? " (from " + sources[std::size(kNames) + k] + ")" : "";
        errors.push_back(std::string(kWaitNames[k]) + " " + fmt::format("{}", waits[k]) + from + " " +
                         *waitProblems[k]);
    }
    return errors;
}

std::optional<DeploymentSettings> DeploymentSettings::Load(const std::string& path,
                                                           std::vector<std::string>& errors,
                                                           const Environment& environment) {
    DeploymentSettings settings;
    const size_t before = errors.size();
    struct Key {
        const char* name;
        const char* variable;
        std::string DeploymentSettings::*field;
    };
    static const Key kKeys[] = {
        {"baseUrl", "FISHTAP_BASE_URL", &DeploymentSettings::baseUrl},
        {"appId", "FISHTAP_APP_ID", &DeploymentSettings::appId},
        {"guideHost", "FISHTAP_GUIDE_HOST", &DeploymentSettings::guideHost},
        {"signUpForm", "FISHTAP_SIGNUP_FORM", &DeploymentSettings::signUpForm},
        {"caFile", "FISHTAP_CA_FILE", &DeploymentSettings::caFile},
    };
    constexpr int kCount = static_cast<int>(std::size(kKeys));
    struct WaitKey {
        const char* name;
        const char* variable;
        float DeploymentSettings::*field;
    };
    static const WaitKey kWaitKeys[] = {
        {"registrationTimeout", "FISHTAP_REGISTRATION_TIMEOUT", &DeploymentSettings::registrationTimeout},
        {"retryDelaySeconds", "FISHTAP_RETRY_DELAY", &DeploymentSettings::retryDelaySeconds},
    };
    constexpr int kWaitCount = static_cast<int>(std::size(kWaitKeys));
    // Where each value came from, so an error names the place to fix: the text keys, then the waits.
    std::string source[kCount + kWaitCount] = {"default", "default", "default", "default",
                                               "default", "default", "default"};
    auto waitKey = [&](const std::string& name) {
        int w = 0;
        while (w < kWaitCount && name != kWaitKeys[w].name) ++w;
        return w;
    };

    if (FileExists(path)) {
        try {
            const std::string text = ReadAllText(path);
            if (NestedDeeperThan(text, kMaxDepth))
                throw std::runtime_error("nested more than " + std::to_string(kMaxDepth) +
                                         " levels deep; the settings need no more than 2");
            auto doc = nlohmann::ordered_json::parse(text);  // problems in the order of the file
            if (!doc.is_object()) {
                errors.push_back(path + ": must hold one JSON object");
            } else {
                for (const auto& [name, value] : doc.items()) {
                    if (name == "uploadTimingAudit") {
                        if (value.is_boolean())
                            settings.uploadTimingAudit = value.get<bool>();
                        else
                            errors.push_back(path + ": uploadTimingAudit must be true or false");
                        continue;
                    }
                    if (name == "settingsPage") {
                        if (value.is_object())
                            settings.settingsPage = value.dump();
                        else
                            errors.push_back(path + ": settingsPage must be a JSON object");
                        continue;
                    }
                    if (const int w = waitKey(name); w < kWaitCount) {
                        if (value.is_number()) {
                            settings.*kWaitKeys[w].field = value.get<float>();
                            source[kCount + w] = path;
                        } else {
                            errors.push_back(path + ": " + name + " must be a number of seconds");
                        }
                        continue;
                    }
                    int k = 0;
                    while (k < kCount && name != kKeys[k].name) ++k;
                    if (name == "guideUrl") {
                        errors.push_back(path + ": " + kGuideUrlGone);
                    } else if (k == kCount) {
                        errors.push_back(path + ": unknown key \"" + name +
                                         "\" (known: baseUrl, appId, guideHost, signUpForm, caFile, "
                                         "registrationTimeout, retryDelaySeconds, uploadTimingAudit, "
                                         "settingsPage)");
                    } else if (!value.is_string()) {
                        errors.push_back(path + ": " + name + " must be a string");
                    } else {
                        settings.*kKeys[k].field = value.get<std::string>();
                        source[k] = path;
                    }
                }
            }
        } catch (const std::exception& e) {
            errors.push_back(path + ": " + e.what());
        }
    } else if (DirectoryExists(path)) {
        errors.push_back(path + ": is a directory, not a settings file");
    }

    if (environment("FISHTAP_GUIDE_URL"))
        errors.push_back(std::string("FISHTAP_GUIDE_URL: ") + kGuideUrlGone);
    for (int k = 0; k < kCount; ++k) {
        if (auto value = environment(kKeys[k].variable)) {
            settings.*kKeys[k].field = *value;
            source[k] = kKeys[k].variable;
        }
    }
    for (int w = 0; w < kWaitCount; ++w) {
        if (auto value = environment(kWaitKeys[w].variable)) {
            if (auto seconds = SecondsFromText(*value)) {
                settings.*kWaitKeys[w].field = *seconds;
                source[kCount + w] = kWaitKeys[w].variable;
            } else {
                errors.push_back(std::string(kWaitKeys[w].variable) + " \"" + *value +
                                 "\" must be a number of seconds");
            }
        }
    }

    if (auto value = environment("FISHTAP_UPLOAD_TIMING_AUDIT")) {
        if (*value == "1" || *value == "0")
            settings.uploadTimingAudit = *value == "1";
        else
            errors.push_back("FISHTAP_UPLOAD_TIMING_AUDIT \"" + *value + "\" must be 1 (send) or 0 (do not)");
    }

    for (auto& problem : settings.Problems(source)) errors.push_back(std::move(problem));
    if (errors.size() != before) return std::nullopt;
    return settings;
}

}  // namespace fishtap

#include "net/Backend.h"

#include "platform/runtime/Log.h"
#include "platform/services/Uri.h"

namespace fishtap {

DeploymentSettings& Backend::Current() {
    static DeploymentSettings settings;
    return settings;
}

const std::string& Backend::BaseUrl() { return Current().baseUrl; }
const std::string& Backend::AppId() { return Current().appId; }
const std::string& Backend::GuideHost() { return Current().guideHost; }
std::string Backend::GuideUrl() { return Current().GuideUrl(); }
float Backend::RegistrationTimeout() { return Current().registrationTimeout; }
float Backend::RetryDelaySeconds() { return Current().retryDelaySeconds; }
bool Backend::UploadTimingAudit() { return Current().uploadTimingAudit; }

std::string Backend::UsersUrl() { return BaseUrl() + "/Users"; }

std::string Backend::DataUrl(const std::optional<std::string>& userId) {
    return BaseUrl() + "/Data/apps/" + AppId() + "/users/" + userId.value_or("");
}

std::optional<std::string> Backend::FollowRedirect(const WebRequest& request,
                                                   const std::string& requestedUrl) {
    switch (request.responseCode()) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            break;
        default:
            return std::nullopt;
    }
    auto location = request.GetResponseHeader("Location");
    if (!location || location->empty()) return std::nullopt;
    std::optional<std::string> target = ParseAbsoluteUri(*location);
    if (!target && ParseAbsoluteUri(requestedUrl)) target = ResolveReference(requestedUrl, *location);
    // The same body goes to the target, and it carries the password or the child's answers: a redirect
    // never takes it from https to plain http.
    if (target && requestedUrl.rfind("https://", 0) == 0 && target->rfind("https://", 0) != 0) {
        Debug::LogWarning("Redirect to " + *target + " not followed: it leaves https");
        return std::nullopt;
    }
    return target;
}

bool Backend::Configure(const DeploymentSettings& settings) {
    auto problems = settings.Validate();
    for (const auto& problem : problems) Debug::LogError("Deployment settings refused: " + problem);
    if (!problems.empty()) return false;
    Current() = settings;
    return true;
}

}  // namespace fishtap

#pragma once
// The data server's address, its two endpoints, and the by-hand redirect rule both callers share. The values
// come from the deployment settings the app hands to Configure at start; until then, the defaults.
#include <optional>
#include <string>

#include "net/DeploymentSettings.h"
#include "platform/services/Http.h"

namespace fishtap {

class Backend {
  public:
    static constexpr int MaxRedirects = 4;

    static const std::string& BaseUrl();
    static const std::string& AppId();
    static const std::string& GuideHost();
    // GuideHost + "/guide".
    static std::string GuideUrl();
    // The uploader's waits on the server (seconds): one registration try, and the base of the pause between
    // upload attempts.
    static float RegistrationTimeout();
    static float RetryDelaySeconds();
    // Whether a run's timing audit and record go after its motion table.
    static bool UploadTimingAudit();
    // Every value in force, as a run's record tells them.
    static const DeploymentSettings& Settings() { return Current(); }

    // BaseUrl + "/Users".
    static std::string UsersUrl();
    // BaseUrl + "/Data/apps/" + AppId + "/users/" + userId, the id unescaped; none ends in "/users/".
    static std::string DataUrl(const std::optional<std::string>& userId);

    // The absolute URL a finished request must be re-sent to, or none when its response is not a redirect
    // that can be followed: only 301, 302, 303, 307 and 308 with a non-empty Location, which is taken as it
    // stands when absolute and otherwise resolved against the URL the request went to; never from https to
    // anything else (a warning says so).
    static std::optional<std::string> FollowRedirect(const WebRequest& request,
                                                     const std::string& requestedUrl);

    // Takes the deployment's values. Settings that fail validation are refused, each problem logged as an
    // error, and the values in force stay; returns whether they were taken.
    static bool Configure(const DeploymentSettings& settings);

  private:
    static DeploymentSettings& Current();
};

}  // namespace fishtap

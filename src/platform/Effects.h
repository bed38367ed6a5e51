#pragma once
// Camera shake and other effects that the logic asks for and a backend renders. Headless: recorded.
#include <vector>

namespace fishtap {

struct ShakeRequest {
    double realtime;
    float magnitude, roughness, fadeIn, fadeOut;
};

struct CameraShaker {
    static void ShakeOnce(float magnitude, float roughness, float fadeInTime, float fadeOutTime);
    static const std::vector<ShakeRequest>& Requests();
};

}  // namespace fishtap

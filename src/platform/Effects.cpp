#include "platform/Effects.h"

#include "platform/Engine.h"

namespace fishtap {
namespace {
std::vector<ShakeRequest>& Shakes() {
    static std::vector<ShakeRequest> shakes;
    static bool registered = [] {
        Engine::RegisterStaticReset([] { shakes.clear(); });
        return true;
    }();
    (void)registered;
    return shakes;
}
}  // namespace

void CameraShaker::ShakeOnce(float magnitude, float roughness, float fadeInTime, float fadeOutTime) {
    double now = Engine::Current() ? Engine::Current()->realtime() : 0;
    Shakes().push_back({now, magnitude, roughness, fadeInTime, fadeOutTime});
}

const std::vector<ShakeRequest>& CameraShaker::Requests() { return Shakes(); }

}  // namespace fishtap

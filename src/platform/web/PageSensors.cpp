#include "platform/web/PageSensors.h"

#include <stdexcept>

#include "platform/runtime/Log.h"
#include "platform/web/Page.h"

namespace fishtap::web {

namespace {
constexpr float kStandardGravity = 9.80665f;

Vector3 InG(Vector3 metresPerSecondSquared) {
    return {-metresPerSecondSquared.x / kStandardGravity, -metresPerSecondSquared.y / kStandardGravity,
            -metresPerSecondSquared.z / kStandardGravity};
}
}  // namespace

void PageMotion::NoteAbsent() {
    if (warned_) return;
    warned_ = true;
    Debug::LogWarning(
        "no motion sensor on this device (or no permission): the motion table is written with "
        "zero readings");
}

Vector3 PageMotion::acceleration() {
    const Page& page = Page::Get();
    if (!page.motionPresent()) {
        NoteAbsent();
        return {};
    }
    return InG(page.acceleration());
}

Vector3 PageMotion::userAcceleration() {
    const Page& page = Page::Get();
    if (!enabled_) return {};
    if (!page.motionPresent()) {
        NoteAbsent();
        return {};
    }
    return InG(page.userAcceleration());
}

PhoneBridge::Handle PageAudioMode::CallObject(Handle target, const std::string& method,
                                              const std::vector<std::string>& args) {
    if (target == kActivity && method == "getSystemService" && args.size() == 1 && args[0] == "audio")
        return kAudioService;
    throw std::runtime_error("the page has no " + method);
}

int PageAudioMode::CallInt(Handle target, const std::string& method) {
    if (target == kAudioService && method == "getMode") return Page::Get().TakeCallLike() ? 2 : 0;
    throw std::runtime_error("the page has no " + method);
}

}  // namespace fishtap::web

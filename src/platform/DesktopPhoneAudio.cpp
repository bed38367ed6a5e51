#include "platform/DesktopPhoneAudio.h"

#include <stdexcept>

namespace fishtap {

namespace {
[[noreturn]] void NoPhone() { throw std::runtime_error("no Android runtime on this platform"); }
}  // namespace

PhoneBridge::Handle DesktopPhoneAudio::CurrentActivity() { NoPhone(); }

PhoneBridge::Handle DesktopPhoneAudio::CallObject(Handle, const std::string&,
                                                  const std::vector<std::string>&) {
    NoPhone();
}

int DesktopPhoneAudio::CallInt(Handle, const std::string&) { NoPhone(); }

}  // namespace fishtap

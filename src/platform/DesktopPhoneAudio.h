#pragma once
// The bridge on a desktop: there is no phone behind it, so every call fails and the app runs without call
// detection.
#include "platform/PhoneAudio.h"

namespace fishtap {

class DesktopPhoneAudio : public PhoneBridge {
  public:
    Handle CurrentActivity() override;
    Handle CallObject(Handle target, const std::string& method,
                      const std::vector<std::string>& args) override;
    int CallInt(Handle target, const std::string& method) override;
    void Release(Handle) noexcept override {}
};

}  // namespace fishtap

#pragma once
// Refuses to quit the app until the export of the results has ended.
#include "platform/Engine.h"

namespace fishtap {

class SessionGuard : public Component {
public:
    // False from start-up; the export sets it when it ends, successfully or not.
    static inline bool AllowQuit = false;

private:
    static inline bool registered_ = [] {
        Engine::RegisterStaticReset([] { AllowQuit = false; });
        return true;
    }();
};

}  // namespace fishtap

#pragma once
// Pauses a running test while a phone call holds the audio. Other components only read its class-wide state.
#include "platform/Engine.h"

namespace fishtap {

class CallInterruptionGuard : public Component {
public:
    // True from the start of an interruption until a successful resume.
    static inline bool Paused = false;
    // Real time since start-up of the latest interruption signal; -1 until the first.
    static inline float LastInterruptionTime = -1.0f;

private:
    static inline bool registered_ = [] {
        Engine::RegisterStaticReset([] {
            Paused = false;
            LastInterruptionTime = -1.0f;
        });
        return true;
    }();
};

}  // namespace fishtap

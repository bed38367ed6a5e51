#pragma once
// Scene content: the story is the pre-game video, so when the story player shows its "menu" (the story ended,
// was skipped, or is switched off) the scheduler's video gate ends too and the game starts.
#include "platform/Engine.h"

namespace fishtap {

class StoryEndsVideoGate : public Component {
  public:
    void OnEnable() override;
};

}  // namespace fishtap

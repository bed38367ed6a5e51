#pragma once
// A particle effect that the logic plays and stops and a backend renders. Headless: the state is kept.
#include "platform/Engine.h"

namespace fishtap {

class ParticleSystem : public Component {
  public:
    void Play();
    void Stop();
    bool isPlaying() const { return playing_; }
    int playCount() const { return playCount_; }  // plays since creation

    void OnDisable() override { playing_ = false; }

  private:
    bool playing_ = false;
    int playCount_ = 0;
};

}  // namespace fishtap

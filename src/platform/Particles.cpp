#include "platform/Particles.h"

namespace fishtap {

void ParticleSystem::Play() {
    playing_ = true;
    ++playCount_;
}

void ParticleSystem::Stop() { playing_ = false; }

}  // namespace fishtap

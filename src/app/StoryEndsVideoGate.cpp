#include "app/StoryEndsVideoGate.h"

#include "core/RandomButtonGenerator.h"

namespace fishtap {

void StoryEndsVideoGate::OnEnable() {
    if (RandomButtonGenerator* scheduler = RandomButtonGenerator::Existing()) scheduler->SkipVideo();
}

}  // namespace fishtap

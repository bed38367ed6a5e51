#pragma once
// The service instance when one is in the scene, without creating one: for steps that only act on a service
// that exists (clean-up at destruction, a check that is skipped without it).
#include "platform/Engine.h"

namespace fishtap {

template <class E>
E* ExistingInstance() {
    Engine* engine = Engine::Current();
    if (!engine || !engine->FindObjectOfType<E>(true)) return nullptr;
    return E::Instance();
}

}  // namespace fishtap

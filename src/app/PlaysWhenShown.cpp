#include "app/PlaysWhenShown.h"

#include "scoring/ReactionButton.h"

namespace fishtap {

void PlaysWhenShown::OnEnable() {
    if (ReactionButton* b = button.get()) b->Play();
}

}  // namespace fishtap

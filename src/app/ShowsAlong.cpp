#include "app/ShowsAlong.h"

namespace fishtap {

void ShowsAlong::Show(bool shown) {
    if (GameObject* t = target.get(); t && !t->IsDestroyed()) t->SetActive(shown);
}

}  // namespace fishtap

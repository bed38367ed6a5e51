#include "signup/FormPager.h"

#include <algorithm>

namespace fishtap {

void FormPager::Show(size_t index) {
    if (pages.empty()) return;
    page_ = std::min(index, pages.size() - 1);
    for (size_t i = 0; i < pages.size(); ++i)
        if (GameObject* p = pages[i].get()) p->SetActive(i == page_);
    bool last = page_ + 1 == pages.size();
    if (GameObject* b = previous.get()) b->SetActive(page_ > 0);
    if (GameObject* b = next.get()) b->SetActive(!last);
    if (GameObject* b = submit.get()) b->SetActive(last);
}

}  // namespace fishtap

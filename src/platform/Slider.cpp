#include "platform/Slider.h"

#include <algorithm>

namespace fishtap {

float Slider::Clamp(float v) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    return std::clamp(v, lo, hi);
}

void Slider::SetValueWithoutNotify(float v) { value_ = Clamp(v); }

void Slider::SetValue(float v) {
    float next = Clamp(v);
    if (next == value_) return;
    value_ = next;
    auto listeners = listeners_;  // a listener may remove itself
    for (auto& [id, listener] : listeners)
        if (listener) listener(value_);
}

int Slider::AddListener(std::function<void(float)> listener) {
    int id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Slider::RemoveListener(int id) {
    std::erase_if(listeners_, [id](auto& entry) { return entry.first == id; });
}

}  // namespace fishtap

#include "presentation/ToggleButton.h"

namespace fishtap {

void ToggleButton::OnPointerClick(const PointerEvent& event) {
    Toggle::OnPointerClick(event);
    ShowColour();
}

void ToggleButton::ShowColour() {
    if (Graphic* g = targetGraphic.get()) g->color = isOn() ? colors.pressedColor : colors.normalColor;
}

}  // namespace fishtap

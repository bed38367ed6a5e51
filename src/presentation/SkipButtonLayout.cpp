#include "presentation/SkipButtonLayout.h"

namespace fishtap::skipbutton {

namespace {
void SetLayer(GameObject& o, int layer) {
    o.layer = layer;
    for (auto& child : o.children()) SetLayer(*child, layer);
}
}  // namespace

Canvas* TakeLayerOfCanvasAbove(GameObject& button, GameObject* from) {
    for (GameObject* o = from; o; o = o->parent())
        if (auto* canvas = o->GetComponent<Canvas>()) {
            SetLayer(button, o->layer);
            return canvas;
        }
    return nullptr;
}

void PlaceBottomRight(RectTransform& rt, Vector2 size, Vector2 margin) {
    rt.pivot = {1, 0};
    rt.anchorMin = {1, 0};
    rt.anchorMax = {1, 0};
    rt.sizeDelta = size;
    rt.anchoredPosition = {-margin.x, margin.y};
    rt.localScale = {1, 1};
}

}  // namespace fishtap::skipbutton

#include "platform/Ui.h"

#include <algorithm>

namespace fishtap {

void RectTransform::Stretch() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    anchoredPosition = {0, 0};
    sizeDelta = {0, 0};
}

Rect RectTransform::WorldRect() const {
    const GameObject& self = gameObject();
    Rect parentRect;
    bool haveParent = false;
    for (GameObject* p = self.parent(); p; p = p->parent()) {
        if (auto* prt = p->GetComponent<RectTransform>()) {
            parentRect = prt->WorldRect();
            haveParent = true;
            break;
        }
        if (auto* canvas = p->GetComponent<Canvas>()) {
            parentRect = canvas->rect();
            haveParent = true;
            break;
        }
    }
    if (auto* canvas = self.GetComponent<Canvas>(); canvas && !haveParent) return canvas->rect();
    if (!haveParent) parentRect = Rect{0, 0, 1080, 1920};
    float ax0 = parentRect.x + anchorMin.x * parentRect.width;
    float ay0 = parentRect.y + anchorMin.y * parentRect.height;
    float ax1 = parentRect.x + anchorMax.x * parentRect.width;
    float ay1 = parentRect.y + anchorMax.y * parentRect.height;
    float w = (ax1 - ax0) + sizeDelta.x;
    float h = (ay1 - ay0) + sizeDelta.y;
    float refX = ax0 + (ax1 - ax0) * pivot.x;
    float refY = ay0 + (ay1 - ay0) * pivot.y;
    float px = refX + anchoredPosition.x;
    float py = refY + anchoredPosition.y;
    w *= localScale.x;
    h *= localScale.y;
    return Rect{px - w * pivot.x, py - h * pivot.y, w, h};
}

Vector3 RectTransform::position() const {
    Rect r = WorldRect();
    auto c = r.center();
    return {c.x, c.y, 0};
}

bool Graphic::Hittable() const {
    if (!isActiveAndEnabled() || !raycastTarget) return false;
    Canvas* canvas = ui::CanvasOf(gameObject());
    return canvas && canvas->isActiveAndEnabled() && canvas->hitTesting;
}

int Button::AddListener(std::function<void()> listener) {
    int id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Button::RemoveListener(int id) {
    std::erase_if(listeners_, [&](auto& l) { return l.first == id; });
}

void Button::Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    auto listeners = listeners_;
    for (auto& [id, fn] : listeners)
        if (fn) fn();
}

void Button::OnPointerClick(const PointerEvent&) { Click(); }

namespace ui {

RectTransform& Place(GameObject& object, Vector2 anchoredPosition, Vector2 size, Vector2 anchorMin,
                     Vector2 anchorMax) {
    RectTransform* rt = object.GetComponent<RectTransform>();
    if (!rt) rt = object.AddComponent<RectTransform>().get();
    rt->anchorMin = anchorMin;
    rt->anchorMax = anchorMax;
    rt->anchoredPosition = anchoredPosition;
    rt->sizeDelta = size;
    return *rt;
}

Canvas* CanvasOf(const GameObject& object) {
    for (const GameObject* o = &object; o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>()) return c;
    return nullptr;
}

Graphic* HitTest(float x, float y) {
    // Draw order: canvases by sorting order (stable in hierarchy order), graphics in hierarchy order.
    auto canvases = Engine::Get().FindObjectsOfType<Canvas>();
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    Graphic* top = nullptr;
    for (Canvas* canvas : canvases) {
        if (!canvas->hitTesting) continue;
        std::vector<Graphic*> graphics;
        canvas->gameObject().GetComponentsInChildren<Graphic>(graphics);
        for (Graphic* g : graphics) {
            if (CanvasOf(g->gameObject()) != canvas || !g->Hittable()) continue;
            auto* rt = g->rectTransform();
            if (!rt) continue;
            if (rt->WorldRect().Contains(x, y)) top = g;
        }
    }
    return top;
}

Vector2 CenterOf(const GameObject& object) {
    if (auto* rt = object.GetComponent<RectTransform>()) return rt->WorldRect().center();
    return {540, 960};
}

}  // namespace ui
}  // namespace fishtap

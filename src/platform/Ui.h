#pragma once
// The UI model: layers (canvases), rectangles, images, text labels and buttons, with pointer hit-testing.
// Plain data that any backend can draw: a canvas's elements are drawn in hierarchy order (later on top), canvases
// by sorting order. Coordinates are reference units of the canvas (1080 x 1920 by default), origin lower left.
#include <functional>
#include <string>
#include <vector>

#include "platform/Assets.h"
#include "platform/Engine.h"
#include "platform/Math.h"

namespace fishtap {

struct PointerEvent {
    float x = 0, y = 0;
};

// A component that wants pointer presses that land on its object's graphics (or on those of its children that
// have no handler of their own).
class PointerDownHandler {
public:
    virtual ~PointerDownHandler() = default;
    virtual void OnPointerDown(const PointerEvent& event) = 0;
};
class PointerClickHandler {
public:
    virtual ~PointerClickHandler() = default;
    virtual void OnPointerClick(const PointerEvent& event) = 0;
};

class RectTransform : public Component {
public:
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 anchoredPosition{0, 0};
    Vector2 sizeDelta{100, 100};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 localScale{1, 1};

    // Fills the parent: anchors (0,0)-(1,1), no offsets.
    void Stretch();
    // The rectangle in the root canvas's reference units.
    Rect WorldRect() const;
    Vector3 position() const;
};

// How a layer's reference area is fitted to a screen of another aspect ratio: by width or height, grown until the
// screen is covered in one direction and the whole reference area stays visible (Expand), or shrunk to cover it.
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

class Canvas : public Component {
public:
    int sortingOrder = 0;
    bool screenSpaceOverlay = true;
    Vector2 referenceResolution{1080, 1920};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    bool hitTesting = true;  // pointer events land on this layer's graphics
    Rect rect() const { return {0, 0, referenceResolution.x, referenceResolution.y}; }
};

class Graphic : public Component {
public:
    Color color{1, 1, 1, 1};
    bool raycastTarget = true;
    // Visible and able to receive pointer events: active, enabled, on a canvas.
    bool Hittable() const;
};

class Image : public Graphic {
public:
    SpritePtr sprite;
    float fillAmount = 1.0f;
    bool filled = false;
};

class Text : public Graphic {
public:
    std::string text;
    std::string font;  // the font asset the label is drawn with; empty: none
    int fontSize = 40;
    bool rightToLeft = false;
    Text() { raycastTarget = false; }
};

class Button : public Component, public PointerDownHandler, public PointerClickHandler {
public:
    bool interactable = true;
    Ref<Graphic> targetGraphic;
    // Click listeners, called in the order they were added.
    int AddListener(std::function<void()> listener);
    void RemoveListener(int id);
    void Click();  // as a completed press on the button
    void OnPointerDown(const PointerEvent&) override {}
    void OnPointerClick(const PointerEvent&) override;

private:
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextId_ = 1;
};

namespace ui {
// Adds a RectTransform (if missing) with the given placement inside the parent.
RectTransform& Place(GameObject& object, Vector2 anchoredPosition, Vector2 size,
                     Vector2 anchorMin = {0.5f, 0.5f}, Vector2 anchorMax = {0.5f, 0.5f});
// The canvas an object is drawn on (nearest ancestor with a Canvas), or null.
Canvas* CanvasOf(const GameObject& object);
// The topmost hittable graphic under the point, across all canvases, or null.
Graphic* HitTest(float x, float y);
// Center of an object's rectangle, where a finger would press it.
Vector2 CenterOf(const GameObject& object);
}  // namespace ui

}  // namespace fishtap

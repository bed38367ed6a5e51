#pragma once
// The world-space part of a scene: orthographic cameras and sprite renderers, as far as the screen fitting
// needs them. Sizes are world units; a camera's orthographic size is half the height it shows.
#include "platform/Assets.h"
#include "platform/Engine.h"
#include "platform/Math.h"

namespace fishtap {

class Camera : public Component {
  public:
    bool orthographic = true;
    float orthographicSize = 5.0f;
};

class SpriteRenderer : public Component {
  public:
    SpritePtr sprite;
    Vector2 spriteSize{1, 1};  // the sprite's bounds in world units at scale 1
    Vector2 worldScale{1, 1};
};

}  // namespace fishtap

#pragma once
// Draws the UI model on the page's canvas. Like the desktop renderer it reads the model and computes nothing
// of its own: one layout computation (ui::LayoutScreen for the canvas's pixel size), the world first, then
// the canvases' graphics in their order, particles where they stand in it, the run-time textures of the
// drawing pass last, all moved by the camera shake. Each graphic becomes one call into the page's script,
// which paints pictures from the SVG art at the size drawn, labels with the browser's own text shaping, and
// the story's video element over the canvas.
#include <map>
#include <string>

#include "platform/ui/Texture.h"

namespace fishtap::web {

class CanvasRenderer {
  public:
    // Paints one frame for a canvas of the page's pixel size.
    void Draw();

  private:
    struct Uploaded {
        int version = -1;
        bool used = false;
    };
    std::map<const Texture2D*, Uploaded> textures_;
};

}  // namespace fishtap::web

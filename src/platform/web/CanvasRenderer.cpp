#include "platform/web/CanvasRenderer.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/runtime/Engine.h"
#include "platform/services/Video.h"
#include "platform/ui/Effects.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Particles.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/World.h"
#include "platform/web/Page.h"

namespace fishtap::web {

namespace {

// The page's painter (src/platform/web/page/page.js), one call per graphic. Rectangles are in canvas pixels
// from the upper left; colours are 0..1.
EM_JS(void, paint_begin, (int width, int height), { Module.painter.begin(width, height); });
EM_JS(void, paint_rect, (float x, float y, float w, float h, float r, float g, float b, float a),
      { Module.painter.rect(x, y, w, h, r, g, b, a); });
EM_JS(void, paint_picture,
      (const char* file, float x, float y, float w, float h, float fill, float r, float g, float b, float a),
      { Module.painter.picture(UTF8ToString(file), x, y, w, h, fill, r, g, b, a); });
EM_JS(void, paint_text,
      (const char* text, const char* font, int pixelSize, int rightToLeft, float x, float y, float w, float h,
       float r, float g, float b, float a, int log),
      {
          Module.painter.text(UTF8ToString(text), UTF8ToString(font), pixelSize, rightToLeft != 0, x, y, w, h,
                              r, g, b, a, log != 0);
      });
EM_JS(void, paint_texture,
      (int key, int version, int width, int height, const std::uint8_t* pixels, float x, float y, float w,
       float h, float r, float g, float b, float a),
      {
          const bytes = pixels ? HEAPU8.subarray(pixels, pixels + width * height * 4) : null;
          Module.painter.texture(key, version, width, height, bytes, x, y, w, h, r, g, b, a);
      });
EM_JS(void, paint_forget_texture, (int key), { Module.painter.forgetTexture(key); });
EM_JS(void, paint_dot, (float x, float y, float size, float a), { Module.painter.dot(x, y, size, a); });
EM_JS(void, paint_video, (const char* file, float x, float y, float w, float h, double seconds),
      { Module.painter.video(UTF8ToString(file), x, y, w, h, seconds); });
EM_JS(void, paint_end, (), { Module.painter.end(); });

int KeyOf(const Texture2D* texture) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(texture)); }

void PaintImage(const Image& image, const Rect& at, float alpha) {
    const Color& c = image.color;
    const float a = c.a * alpha;
    if (at.width <= 0 || at.height <= 0 || a <= 0) return;
    // A filled image shows its lower part, fillAmount of its height (the tank drains from the top).
    const float fill = image.filled ? std::clamp(image.fillAmount, 0.0f, 1.0f) : 1.0f;
    if (fill <= 0) return;
    if (image.sprite && !image.sprite->file.empty())
        paint_picture(image.sprite->file.c_str(), at.x, at.y, at.width, at.height, fill, c.r, c.g, c.b, a);
    else
        paint_rect(at.x, at.y + at.height * (1 - fill), at.width, at.height * fill, c.r, c.g, c.b, a);
}

void PaintParticles(const GameObject& emitter, float pixelsPerUnit, float screenHeight, Vector2 shake) {
    auto* system = emitter.GetComponent<ParticleSystem>();
    auto* renderer = emitter.GetComponent<ParticleSystemRenderer>();
    if (!system || !renderer || !renderer->isActiveAndEnabled() || system->particles().empty()) return;
    ui::UiFrame frame = ui::FrameOf(emitter);
    Rect units = frame.CanvasRect();
    const RectTransform* rt = emitter.GetComponent<RectTransform>();
    Vector2 pivot{units.x + units.width * (rt ? rt->pivot.x : 0.5f),
                  units.y + units.height * (rt ? rt->pivot.y : 0.5f)};
    for (const Particle& p : system->particles()) {
        float life = system->lifetime > 0 ? std::clamp(p.age / system->lifetime, 0.0f, 1.0f) : 1.0f;
        float cx = (pivot.x + p.position.x + shake.x) * pixelsPerUnit;
        float cy = screenHeight - (pivot.y + p.position.y + shake.y) * pixelsPerUnit;
        paint_dot(cx, cy, p.size * pixelsPerUnit, 0.7f * (1 - life));
    }
}

}  // namespace

void CanvasRenderer::Draw() {
    const Page& page = Page::Get();
    const float width = static_cast<float>(page.pixelWidth()),
                height = static_cast<float>(page.pixelHeight());
    paint_begin(page.pixelWidth(), page.pixelHeight());
    Engine* engine = Engine::Current();
    const double now = engine ? engine->realtime() : 0;
    const Vector2 shake = engine ? CameraShaker::Offset(now) : Vector2{};
    const std::vector<ui::LaidOutCanvas> canvases = ui::LayoutScreen(width, height);
    // The world first, behind every layer; the shake moves the camera, so the world moves as the layers do.
    const float shakeScale = canvases.empty() ? 1.0f : canvases.front().scaleFactor;
    for (const world::LaidOutSprite& s : world::LayoutWorld(width, height)) {
        Rect r = ui::TopLeft(s.pixels, height);
        paint_picture(s.renderer->sprite->file.c_str(), r.x + shake.x * shakeScale,
                      r.y - shake.y * shakeScale, r.width, r.height, 1, 1, 1, 1, 1);
    }
    for (const ui::LaidOutCanvas& canvas : canvases) {
        for (const ui::LaidOutElement& e : canvas.elements) {
            if (e.graphic && e.graphic->isActiveAndEnabled() && e.alpha > 0) {
                Rect r = ui::TopLeft(e.pixels, height);
                Rect at{r.x + shake.x * canvas.scaleFactor, r.y - shake.y * canvas.scaleFactor, r.width,
                        r.height};
                if (auto* image = dynamic_cast<Image*>(e.graphic)) {
                    PaintImage(*image, at, e.alpha);
                } else if (auto* label = dynamic_cast<Text*>(e.graphic)) {
                    const std::string shown = ui::ShownText(*label);
                    // A label grows and shrinks with its scale (a pulsing streak count), as its rectangle
                    // does.
                    Rect local = ui::FrameOf(*e.object).local;
                    float pixelsPerUnit =
                        local.height > 0 ? e.pixels.height / local.height : canvas.scaleFactor;
                    int pixelSize =
                        static_cast<int>(std::lround(static_cast<float>(label->fontSize) * pixelsPerUnit));
                    const Color& c = label->color;
                    if (!shown.empty() && pixelSize >= 1)
                        paint_text(shown.c_str(), label->font.c_str(), pixelSize, label->rightToLeft ? 1 : 0,
                                   at.x, at.y, at.width, at.height, c.r, c.g, c.b, c.a * e.alpha,
                                   label->maxLines > 0);
                }
                if (auto* player = e.object ? e.object->GetComponent<VideoPlayer>() : nullptr;
                    player && player->isPlaying() && !player->script.file.empty()) {
                    // The clip's own time, also when earlier frames of it were not painted.
                    paint_video(player->script.file.c_str(), at.x, at.y, at.width, at.height,
                                now - player->playStartedAt());
                }
            }
            if (e.object && e.object->GetComponent<ParticleSystem>())
                PaintParticles(*e.object, canvas.scaleFactor, height, shake);
        }
    }
    for (auto& [texture, up] : textures_) up.used = false;
    for (const GuiDraw& d : Gui::Drawn()) {
        if (!d.texture) continue;
        if (!d.texture->file.empty()) {
            paint_picture(d.texture->file.c_str(), d.rect.x, d.rect.y, d.rect.width, d.rect.height, 1,
                          d.color.r, d.color.g, d.color.b, d.color.a);
            continue;
        }
        const Texture2D& t = *d.texture;
        Uploaded& up = textures_[&t];
        up.used = true;
        // The pixels cross over only when they changed; row 0 is the texture's bottom row (the page flips).
        const bool fresh = up.version != t.version();
        up.version = t.version();
        paint_texture(KeyOf(&t), t.version(), t.width(), t.height(), fresh ? t.pixels().data() : nullptr,
                      d.rect.x, d.rect.y, d.rect.width, d.rect.height, d.color.r, d.color.g, d.color.b,
                      d.color.a);
    }
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.used) {
            ++it;
            continue;
        }
        paint_forget_texture(KeyOf(it->first));
        it = textures_.erase(it);
    }
    paint_end();
}

}  // namespace fishtap::web

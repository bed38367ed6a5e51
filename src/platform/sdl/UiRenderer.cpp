#include "platform/sdl/UiRenderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/Log.h"
#include "platform/Ui.h"
#include "platform/UiLayout.h"

namespace fishtap::sdl {

UiRenderer::UiRenderer(SDL_Renderer* renderer, std::string assetDir, TextRenderer& text)
    : renderer_(renderer), assetDir_(std::move(assetDir)), text_(text) {}

UiRenderer::~UiRenderer() {
    for (auto& [file, raster] : pictures_)
        if (raster.texture) SDL_DestroyTexture(raster.texture);
}

namespace {
Uint8 Byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The file to load for a sprite: as named, else an SVG source of the same name.
std::string SourceFile(const std::string& assetDir, const std::string& file) {
    namespace fs = std::filesystem;
    fs::path named = fs::path(assetDir) / file;
    if (fs::exists(named)) return named.string();
    fs::path svg = named;
    svg.replace_extension(".svg");
    if (fs::exists(svg)) return svg.string();
    return {};
}
}  // namespace

SDL_Texture* UiRenderer::Picture(const Sprite& sprite, int width, int height) {
    if (sprite.file.empty() || missing_.count(sprite.file)) return nullptr;
    auto it = pictures_.find(sprite.file);
    // A raster is reused while it is at least four fifths of the size asked for.
    if (it != pictures_.end() &&
        (!it->second.svg || (it->second.width * 5 >= width * 4 && it->second.height * 5 >= height * 4)))
        return it->second.texture;
    std::string path = SourceFile(assetDir_, sprite.file);
    SDL_Surface* surface = nullptr;
    bool svg = path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
    if (!path.empty()) {
        if (svg) {
            SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
            if (rw) {
                surface = IMG_LoadSizedSVG_RW(rw, std::max(width, 1), std::max(height, 1));
                SDL_RWclose(rw);
            }
        } else {
            surface = IMG_Load(path.c_str());
        }
    }
    if (!surface) {
        missing_.insert(sprite.file);
        Debug::LogWarning(
            "picture " + sprite.name + " (" + sprite.file + ") " +
            (path.empty() ? std::string("is missing") : "cannot be loaded: " + std::string(IMG_GetError())) +
            "; drawn as its colour");
        return nullptr;
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    Raster raster{texture, surface->w, surface->h, svg};
    SDL_FreeSurface(surface);
    if (it != pictures_.end()) {
        SDL_DestroyTexture(it->second.texture);
        it->second = raster;
    } else {
        pictures_.emplace(sprite.file, raster);
    }
    return texture;
}

void UiRenderer::DrawImage(const Image& image, const SDL_FRect& at, float alpha) {
    const float x = at.x, y = at.y, w = at.w, h = at.h;
    if (w <= 0 || h <= 0) return;
    const Color& c = image.color;
    float a = c.a * alpha;
    if (a <= 0) return;
    // A filled image shows its lower part, fillAmount of its height (the tank drains from the top).
    float fill = image.filled ? std::clamp(image.fillAmount, 0.0f, 1.0f) : 1.0f;
    if (fill <= 0) return;
    SDL_FRect dst{x, y + h * (1 - fill), w, h * fill};
    SDL_Texture* texture =
        image.sprite ? Picture(*image.sprite, static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)))
                     : nullptr;
    if (!texture) {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, Byte(c.r), Byte(c.g), Byte(c.b), Byte(a));
        SDL_RenderFillRectF(renderer_, &dst);
        return;
    }
    int tw = 0, th = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    SDL_Rect src{0, static_cast<int>(std::lround(static_cast<float>(th) * (1 - fill))), tw,
                 static_cast<int>(std::lround(static_cast<float>(th) * fill))};
    SDL_SetTextureColorMod(texture, Byte(c.r), Byte(c.g), Byte(c.b));
    SDL_SetTextureAlphaMod(texture, Byte(a));
    SDL_RenderCopyF(renderer_, texture, &src, &dst);
}

void UiRenderer::DrawText(const Text& label, const SDL_FRect& at, float pixelsPerUnit, float alpha) {
    if (label.text.empty()) return;
    const float x = at.x, y = at.y, w = at.w, h = at.h;
    int pixelSize = static_cast<int>(std::lround(static_cast<float>(label.fontSize) * pixelsPerUnit));
    auto set = text_.Get(label.text, label.font, pixelSize, label.rightToLeft, static_cast<int>(w));
    if (!set.texture) return;
    const Color& c = label.color;
    SDL_SetTextureColorMod(set.texture, Byte(c.r), Byte(c.g), Byte(c.b));
    SDL_SetTextureAlphaMod(set.texture, Byte(c.a * alpha));
    // Centred in its rectangle; text taller than the rectangle overflows both ways, as on the device.
    SDL_FRect dst{x + (w - static_cast<float>(set.width)) / 2, y + (h - static_cast<float>(set.height)) / 2,
                  static_cast<float>(set.width), static_cast<float>(set.height)};
    SDL_RenderCopyF(renderer_, set.texture, nullptr, &dst);
}

void UiRenderer::Draw() {
    int width = 1, height = 1;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    for (const ui::LaidOutCanvas& canvas :
         ui::LayoutScreen(static_cast<float>(width), static_cast<float>(height))) {
        for (const ui::LaidOutElement& e : canvas.elements) {
            if (!e.graphic || !e.graphic->isActiveAndEnabled() || e.alpha <= 0) continue;
            Rect r = ui::TopLeft(e.pixels, static_cast<float>(height));
            SDL_FRect at{r.x, r.y, r.width, r.height};
            if (auto* image = dynamic_cast<Image*>(e.graphic)) {
                DrawImage(*image, at, e.alpha);
            } else if (auto* text = dynamic_cast<Text*>(e.graphic)) {
                DrawText(*text, at, canvas.scaleFactor, e.alpha);
            }
        }
    }
    text_.EndFrame();
}

}  // namespace fishtap::sdl

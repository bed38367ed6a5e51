#include "platform/sdl/UiRenderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "platform/runtime/Log.h"
#include "platform/ui/Effects.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Particles.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/World.h"

namespace fishtap::sdl {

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

namespace {
bool IsSvg(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
}

// The picture as pixels at the size asked for (an SVG; other pictures come as they are), or null with the
// reason in `error`. Safe on any thread.
SDL_Surface* RasteriseFile(const std::string& path, int width, int height, std::string& error) {
    SDL_Surface* surface = nullptr;
    if (IsSvg(path)) {
        if (SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb")) {
            surface = IMG_LoadSizedSVG_RW(rw, std::max(width, 1), std::max(height, 1));
            SDL_RWclose(rw);
        }
    } else {
        surface = IMG_Load(path.c_str());
    }
    if (!surface) error = IMG_GetError();
    return surface;
}
}  // namespace

UiRenderer::UiRenderer(SDL_Renderer* renderer, std::string assetDir, TextRenderer& text, bool partial)
    : renderer_(renderer),
      assetDir_(assetDir),
      text_(text),
      video_(renderer, std::move(assetDir)),
      partial_(partial) {
    // Without target textures there is no frame to keep. The software renderer scales a clipped copy from a
    // clipped source, which rounds differently from the whole copy: its part would not match the frame drawn
    // whole.
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        if ((info.flags & SDL_RENDERER_TARGETTEXTURE) == 0) targetFailed_ = true;
        if (std::string(info.name) == "software") partial_ = false;
    }
    jobs_ = std::make_unique<JobQueue<Job>>(
        [](Job& job) { job.surface = RasteriseFile(job.path, job.width, job.height, job.error); });
}

UiRenderer::~UiRenderer() {
    jobs_->Stop();
    for (auto& [key, job] : pending_)
        if (job->surface) SDL_FreeSurface(job->surface);
    for (auto& [key, ready] : ready_)
        if (ready.texture) SDL_DestroyTexture(ready.texture);
    for (SDL_Texture* texture : retired_) SDL_DestroyTexture(texture);
    for (auto& [file, raster] : pictures_)
        if (raster.texture) SDL_DestroyTexture(raster.texture);
    for (auto& [key, up] : runTime_)
        if (up.texture) SDL_DestroyTexture(up.texture);
    if (dot_) SDL_DestroyTexture(dot_);
    if (target_) SDL_DestroyTexture(target_);
}

bool UiRenderer::Serves(const std::string& file, int width, int height) const {
    auto it = pictures_.find(file);
    // A raster is reused while the size it was made for is at least four fifths of the size asked for now.
    // The size it was made for, not the raster's own: an SVG keeps its aspect, so a square source asked for
    // at 540 x 960 comes back 540 x 540, and would otherwise be made again at every draw.
    return it != pictures_.end() &&
           (!it->second.svg || (it->second.width * 5 >= width * 4 && it->second.height * 5 >= height * 4));
}

bool UiRenderer::StillComing(const std::string& file, int width, int height) {
    if (!streaming_ || file.empty() || Serves(file, width, height)) return false;
    return pending_.count({file, std::max(width, 1), std::max(height, 1)}) > 0;
}

SDL_Texture* UiRenderer::MakeTexture(SDL_Surface* surface) {
    if (!surface) return nullptr;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    SDL_FreeSurface(surface);
    fresh_.insert(texture);
    return texture;
}

void UiRenderer::Missing(const std::string& name, const std::string& file, const std::string& problem) {
    missing_.insert(file);
    Debug::LogWarning("picture " + name + " (" + file + ") " +
                      (problem.empty() ? std::string("is missing") : "cannot be loaded: " + problem) +
                      "; drawn as its colour");
}

SDL_Texture* UiRenderer::AddRaster(const std::string& file, SDL_Texture* texture, int width, int height,
                                   bool svg) {
    fresh_.insert(texture);
    Raster raster{texture, std::max(width, 1), std::max(height, 1), svg};
    auto it = pictures_.find(file);
    if (it == pictures_.end()) {
        pictures_.emplace(file, raster);
    } else {
        // This frame's draws may still name the one it replaces.
        retired_.push_back(it->second.texture);
        it->second = raster;
    }
    return texture;
}

void UiRenderer::TakeFinished(const SizeKey* wait) {
    if (wait) jobs_->Wait(*pending_.at(*wait));
    jobs_->TakeDone(pending_, [&](Job& job) {
        ready_[{job.file, job.width, job.height}] = {MakeTexture(job.surface), job.svg, job.name, job.error};
        job.surface = nullptr;
    });
    // The first pictures are in: from now on a frame waits for what it shows.
    if (pending_.empty()) streaming_ = false;
}

void UiRenderer::Prefetch() {
    Engine* engine = Engine::Current();
    if (!engine ||
        (engine->activeSceneIndex() == prefetchedScene_ && engine->hierarchyVersion() == prefetchedVersion_))
        return;
    const bool newScene = engine->activeSceneIndex() != prefetchedScene_;
    if (newScene) {
        if (prefetchedScene_ >= 0) streaming_ = false;  // only the first scene's pictures stream in
        for (auto& [key, ready] : ready_)
            if (ready.texture) retired_.push_back(ready.texture);
        ready_.clear();
        text_.DropAhead();
        labelsAhead_.clear();
    }
    prefetchedScene_ = engine->activeSceneIndex();
    prefetchedVersion_ = engine->hierarchyVersion();
    for (VideoPlayer* player : engine->FindObjectsOfType<VideoPlayer>(true)) video_.Prefetch(*player);
    // Labels as DrawText will ask for them, at the size their layout gives them.
    std::vector<Text*> texts;
    engine->FindObjectsOfType<Text>(texts, true);
    std::stable_partition(texts.begin(), texts.end(),
                          [](const Text* text) { return text->gameObject().activeInHierarchy(); });
    for (const Text* label : texts) {
        const ui::UiFrame frame = ui::FrameOf(label->gameObject());
        const Rect r = frame.PixelRect();
        const float pixelsPerUnit =
            frame.local.height > 0 ? r.height / frame.local.height : frame.scaleFactor;
        std::string shown = ui::ShownText(*label);
        if (shown.empty() || r.width <= 0) continue;
        labelsAhead_.push_back(
            {std::move(shown), label->font,
             static_cast<int>(std::lround(static_cast<float>(label->fontSize) * pixelsPerUnit)),
             label->rightToLeft, static_cast<int>(r.width)});
    }
    std::vector<Image*> images;
    engine->FindObjectsOfType<Image>(images, true);
    // What shows now first: it is drawn soonest.
    std::stable_partition(images.begin(), images.end(),
                          [](const Image* image) { return image->gameObject().activeInHierarchy(); });
    std::set<std::string> used;
    auto ahead = [&](const Sprite& sprite, const Rect& r) {
        const std::string& file = sprite.file;
        used.insert(file);
        SizeKey key{file, std::max(static_cast<int>(std::ceil(r.width)), 1),
                    std::max(static_cast<int>(std::ceil(r.height)), 1)};
        if (file.empty() || r.width <= 0 || r.height <= 0 || missing_.count(file) || pending_.count(key) ||
            ready_.count(key) || Serves(file, std::get<1>(key), std::get<2>(key)))
            return;
        Queue(sprite.name, key);
    };
    // The world lies behind everything that shows, as large as the screen: it comes first.
    for (const world::LaidOutSprite& s :
         world::LayoutWorld(static_cast<float>(width_), static_cast<float>(height_)))
        ahead(*s.renderer->sprite, s.pixels);
    for (Image* image : images)
        if (image->sprite) ahead(*image->sprite, ui::FrameOf(image->gameObject()).PixelRect());
    // A scene left takes its pictures along, but for those the new one shows too: a raster is as large as
    // the screen's part it covers, and on a device whose textures are in its memory, the sign-up's stayed
    // through the whole game.
    if (newScene)
        for (auto it = pictures_.begin(); it != pictures_.end();) {
            if (used.count(it->first)) {
                ++it;
                continue;
            }
            retired_.push_back(it->second.texture);
            it = pictures_.erase(it);
        }
}

void UiRenderer::Queue(const std::string& name, const SizeKey& key) {
    auto job = std::make_shared<Job>();
    job->name = name;
    job->file = std::get<0>(key);
    job->path = SourceFile(assetDir_, job->file);
    std::tie(std::ignore, job->width, job->height) = key;
    job->svg = IsSvg(job->path);
    if (job->path.empty()) return;  // said when it is drawn
    pending_[key] = job;
    jobs_->Send(job);
}

void UiRenderer::RenderLabelsAhead() {
    // Text is shaped on this thread only (the font library's faces are not to be shared), so the queue is
    // worked off a little each frame.
    constexpr auto kBudget = std::chrono::microseconds(3000);
    const auto start = std::chrono::steady_clock::now();
    while (!labelsAhead_.empty() && std::chrono::steady_clock::now() - start < kBudget) {
        const LabelKey& k = labelsAhead_.front();
        text_.Ahead(k.text, k.font, k.pixelSize, k.rightToLeft, k.width);
        labelsAhead_.pop_front();
    }
}

std::optional<std::string> UiRenderer::LoadProblem(const std::string&, const std::string& file) {
    // Made and dropped at once: a check, which leaves the caches and the counts to the drawing.
    const std::string path = SourceFile(assetDir_, file);
    if (path.empty()) return "is missing";
    std::string error;
    SDL_Surface* surface = RasteriseFile(path, 64, 64, error);
    if (!surface) return "cannot be loaded: " + error;
    SDL_FreeSurface(surface);
    return std::nullopt;
}

SDL_Texture* UiRenderer::Picture(const std::string& name, const std::string& file, int width, int height) {
    if (file.empty() || missing_.count(file)) return nullptr;
    if (Serves(file, width, height)) return pictures_.at(file).texture;
    const SizeKey key{file, std::max(width, 1), std::max(height, 1)};
    // Made ahead, or on its way from the worker (waited for, which is shorter than making it again here).
    bool pending = false;
    if (auto it = pending_.find(key); it != pending_.end()) {
        // Not begun yet: made here at once rather than after what waits before it.
        if (jobs_->TakeBack(it->second))
            pending_.erase(it);
        else
            pending = true;
    }
    if (pending) TakeFinished(&key);
    // Made ahead for this size, or for one that serves it: a picture that a scale tween draws smaller than
    // its layout is drawn from the raster made for its layout.
    auto ready = ready_.find(key);
    if (ready == ready_.end())
        for (auto it = ready_.lower_bound({file, 0, 0}); it != ready_.end() && std::get<0>(it->first) == file;
             ++it) {
            const auto& [f, w, h] = it->first;
            if (it->second.texture && (!it->second.svg || (w * 5 >= width * 4 && h * 5 >= height * 4)) &&
                (ready == ready_.end() || w * h < std::get<1>(ready->first) * std::get<2>(ready->first)))
                ready = it;
        }
    if (ready != ready_.end()) {
        ++rasterised_;
        const auto [f, w, h] = ready->first;
        Ready made = ready->second;
        ready_.erase(ready);
        if (!made.texture) return Missing(name, file, made.problem), nullptr;
        return AddRaster(file, made.texture, w, h, made.svg);
    }
    // Drawn larger than its raster serves (a scale tween growing it past its layout): the raster there is
    // drawn, scaled, until the worker has made one a quarter larger than this size.
    if (auto it = pictures_.find(file); it != pictures_.end() && it->second.texture) {
        auto job = pending_.lower_bound({file, 0, 0});
        if (job == pending_.end() || std::get<0>(job->first) != file)
            Queue(name, {file, static_cast<int>(std::ceil(static_cast<float>(width) * 1.25f)),
                         static_cast<int>(std::ceil(static_cast<float>(height) * 1.25f))});
        return it->second.texture;
    }
    ++rasterised_;
    ++rasterisedInFrame_;
    const std::string path = SourceFile(assetDir_, file);
    std::string error;
    SDL_Texture* texture = MakeTexture(path.empty() ? nullptr : RasteriseFile(path, width, height, error));
    if (!texture) return Missing(name, file, path.empty() ? "" : error), nullptr;
    return AddRaster(file, texture, width, height, IsSvg(path));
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
    if (image.sprite &&
        StillComing(image.sprite->file, static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))))
        return;
    SDL_Texture* texture = image.sprite
                               ? Picture(image.sprite->name, image.sprite->file,
                                         static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)))
                               : nullptr;
    const SDL_Color color{Byte(c.r), Byte(c.g), Byte(c.b), Byte(a)};
    if (!texture) {
        Op op;
        op.kind = Op::Fill;
        op.dst = dst;
        op.color = color;
        if (clip_) op.clipped = true, op.clip = *clip_;
        ops_.push_back(op);
        return;
    }
    int tw = 0, th = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    SDL_Rect src{0, static_cast<int>(std::lround(static_cast<float>(th) * (1 - fill))), tw,
                 static_cast<int>(std::lround(static_cast<float>(th) * fill))};
    Copy(texture, &src, dst, color);
}

void UiRenderer::DrawText(const Text& label, const SDL_FRect& at, float pixelsPerUnit, float alpha) {
    const std::string shown = ui::ShownText(label);
    if (shown.empty()) return;
    const float x = at.x, y = at.y, w = at.w, h = at.h;
    int pixelSize = static_cast<int>(std::lround(static_cast<float>(label.fontSize) * pixelsPerUnit));
    // A label whose size changes from frame to frame (a pulse, a panel popping in) is drawn from the size
    // rendered nearest to it, scaled, rather than rendered anew in every frame; once it has kept a size for a
    // tenth of a second, it is rendered at that size.
    constexpr std::uint64_t kSettled = 6;
    LabelSize& last = labelSizes_[&label];
    if (last.frame + 1 != frame_ || last.pixelSize != pixelSize) last.since = frame_;
    last.pixelSize = pixelSize;
    last.frame = frame_;
    const bool settled = frame_ - last.since >= kSettled;
    TextRenderer::Label set;
    int made = pixelSize;
    if (!settled && !text_.Has(shown, label.font, pixelSize, label.rightToLeft, static_cast<int>(w)))
        set = text_.Nearest(shown, label.font, pixelSize, label.rightToLeft, static_cast<int>(w), made);
    if (!set.texture) {
        set = text_.Get(shown, label.font, pixelSize, label.rightToLeft, static_cast<int>(w));
        made = pixelSize;
    }
    if (!set.texture) return;
    if (made != pixelSize) {
        const float scale = static_cast<float>(pixelSize) / static_cast<float>(made);
        set.width = static_cast<int>(std::lround(static_cast<float>(set.width) * scale));
        set.height = static_cast<int>(std::lround(static_cast<float>(set.height) * scale));
    }
    const Color& c = label.color;
    const SDL_Color color{Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a * alpha)};
    // Centred in its rectangle; text taller than the rectangle overflows both ways, as on the device.
    // On whole pixels: the text is set at the size it is shown, and a texture half a pixel off is filtered
    // into a blur of every letter.
    SDL_FRect dst{std::round(x + (w - static_cast<float>(set.width)) / 2),
                  std::round(y + (h - static_cast<float>(set.height)) / 2), static_cast<float>(set.width),
                  static_cast<float>(set.height)};
    if (label.maxLines <= 0) {
        Copy(set.texture, nullptr, dst, color);
        return;
    }
    // A log: its newest line sits at the bottom and nothing leaves the rectangle.
    if (dst.h > h) dst.y = y + h - dst.h;
    clip_ = SDL_Rect{static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                     static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
    Copy(set.texture, nullptr, dst, color);
    clip_.reset();
}

SDL_Texture* UiRenderer::RunTimeTexture(const Texture2D& texture) {
    Uploaded& up = runTime_[&texture];
    if (up.texture && up.version == texture.version()) return up.texture;
    if (!up.texture) {
        up.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                       std::max(texture.width(), 1), std::max(texture.height(), 1));
        SDL_SetTextureBlendMode(up.texture, SDL_BLENDMODE_BLEND);
    }
    // Row 0 of the texture is its bottom row; the SDL texture's is its top.
    const auto& pixels = texture.pixels();
    const size_t row = static_cast<size_t>(texture.width()) * 4;
    std::vector<std::uint8_t> flipped(pixels.size());
    for (int y = 0; y < texture.height(); ++y)
        std::copy_n(pixels.begin() + static_cast<long>(row * static_cast<size_t>(y)), row,
                    flipped.begin() + static_cast<long>(row * static_cast<size_t>(texture.height() - 1 - y)));
    if (!flipped.empty()) SDL_UpdateTexture(up.texture, nullptr, flipped.data(), static_cast<int>(row));
    up.version = texture.version();
    fresh_.insert(up.texture);
    return up.texture;
}

void UiRenderer::DrawGuiPass() {
    for (const GuiDraw& d : Gui::Drawn()) {
        if (!d.texture) continue;
        SDL_Texture* texture = d.texture->file.empty() ? RunTimeTexture(*d.texture)
                                                       : Picture(d.texture->name, d.texture->file,
                                                                 static_cast<int>(std::ceil(d.rect.width)),
                                                                 static_cast<int>(std::ceil(d.rect.height)));
        SDL_FRect dst{d.rect.x, d.rect.y, d.rect.width, d.rect.height};
        if (!texture) continue;
        Copy(texture, nullptr, dst, {Byte(d.color.r), Byte(d.color.g), Byte(d.color.b), Byte(d.color.a)});
    }
}

void UiRenderer::DrawParticles(const GameObject& emitter, float pixelsPerUnit, int screenHeight,
                               Vector2 shake) {
    auto* system = emitter.GetComponent<ParticleSystem>();
    auto* renderer = emitter.GetComponent<ParticleSystemRenderer>();
    if (!system || !renderer || !renderer->isActiveAndEnabled() || system->particles().empty()) return;
    if (!dot_) {
        // A soft disc, white, fading out towards its edge.
        const int n = 64;
        std::vector<Uint32> pixels(n * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                float r = std::hypot(static_cast<float>(x) - 31.5f, static_cast<float>(y) - 31.5f) / 32.0f;
                float a = std::clamp((1 - r) * 3, 0.0f, 1.0f);
                pixels[static_cast<size_t>(y * n + x)] = (static_cast<Uint32>(a * 255) << 24) | 0xFFFFFFu;
            }
        dot_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, n, n);
        SDL_UpdateTexture(dot_, nullptr, pixels.data(), n * 4);
        SDL_SetTextureBlendMode(dot_, SDL_BLENDMODE_BLEND);
        fresh_.insert(dot_);
    }
    ui::UiFrame frame = ui::FrameOf(emitter);
    Rect units = frame.CanvasRect();
    const RectTransform* rt = emitter.GetComponent<RectTransform>();
    Vector2 pivot{units.x + units.width * (rt ? rt->pivot.x : 0.5f),
                  units.y + units.height * (rt ? rt->pivot.y : 0.5f)};
    for (const Particle& p : system->particles()) {
        float life = system->lifetime > 0 ? std::clamp(p.age / system->lifetime, 0.0f, 1.0f) : 1.0f;
        float size = p.size * pixelsPerUnit;
        float cx = (pivot.x + p.position.x + shake.x) * pixelsPerUnit;
        float cy = static_cast<float>(screenHeight) - (pivot.y + p.position.y + shake.y) * pixelsPerUnit;
        SDL_FRect dst{cx - size / 2, cy - size / 2, size, size};
        Copy(dot_, nullptr, dst, {255, 255, 255, Byte(0.7f * (1 - life))});
    }
}

namespace {
bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
}  // namespace

bool UiRenderer::Op::operator==(const Op& o) const {
    return kind == o.kind && texture == o.texture && part == o.part && clipped == o.clipped &&
           (!part || SameRect(src, o.src)) && (!clipped || SameRect(clip, o.clip)) && dst.x == o.dst.x &&
           dst.y == o.dst.y && dst.w == o.dst.w && dst.h == o.dst.h && color.r == o.color.r &&
           color.g == o.color.g && color.b == o.color.b && color.a == o.color.a;
}

void UiRenderer::Copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect& dst, SDL_Color color) {
    Op op;
    op.texture = texture;
    op.part = src != nullptr;
    if (src) op.src = *src;
    if (clip_) op.clipped = true, op.clip = *clip_;
    op.dst = dst;
    op.color = color;
    ops_.push_back(op);
}

void UiRenderer::Draw() {
    // Whole, as a screenshot must be: the pictures still coming are waited for.
    const bool streaming = streaming_;
    streaming_ = false;
    Prepare();
    if (streaming) streaming_ = !pending_.empty();
    Render(true);
}

bool UiRenderer::DrawIfChanged() {
    Prepare();
    if (changed_.empty()) return false;
    Render(false);
    return true;
}

SDL_Rect UiRenderer::Bounds(const Op& op) const {
    // A pixel or so beyond the rectangle: the edge pixels of a scaled copy are blended from their
    // neighbours.
    const int x0 = static_cast<int>(std::floor(op.dst.x)) - 1,
              y0 = static_cast<int>(std::floor(op.dst.y)) - 1;
    const int x1 = static_cast<int>(std::ceil(op.dst.x + op.dst.w)) + 1;
    const int y1 = static_cast<int>(std::ceil(op.dst.y + op.dst.h)) + 1;
    SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
    const SDL_Rect output{0, 0, width_, height_};
    SDL_Rect out{};
    if (!SDL_IntersectRect(&r, &output, &out)) return {};
    if (op.clipped && !SDL_IntersectRect(&out, &op.clip, &out)) return {};
    return out;
}

void UiRenderer::FindChanges() {
    changed_.clear();
    const SDL_Rect whole{0, 0, width_, height_};
    if (width_ != shownWidth_ || height_ != shownHeight_) {
        changed_.push_back(whole);
        return;
    }
    const auto same = [&](const Op& was, const Op& is) {
        return was == is && (is.kind != Op::Copy || !fresh_.count(is.texture));
    };
    const auto mark = [&](const Op& op) {
        const SDL_Rect r = Bounds(op);
        if (r.w > 0 && r.h > 0) changed_.push_back(r);
    };
    // The lists matched in order, greedily: an op that was drawn and is drawn again is looked for a little
    // way ahead on either side (a particle born or gone in between), and the shorter skip taken. Any pairing
    // in order is a correct one; this one finds the usual frame's (a few draws moved, some added or gone).
    constexpr size_t kAhead = 32;
    size_t i = 0, j = 0;
    while (i < shown_.size() && j < ops_.size()) {
        if (same(shown_[i], ops_[j])) {
            ++i, ++j;
            continue;
        }
        size_t inNew = 0, inOld = 0;  // how far ahead the other list has the op, 0: not near
        for (size_t k = j + 1; k < std::min(ops_.size(), j + 1 + kAhead) && !inNew; ++k)
            if (same(shown_[i], ops_[k])) inNew = k - j;
        for (size_t k = i + 1; k < std::min(shown_.size(), i + 1 + kAhead) && !inOld; ++k)
            if (same(shown_[k], ops_[j])) inOld = k - i;
        if (inNew && (!inOld || inNew <= inOld)) {
            for (size_t k = 0; k < inNew; ++k) mark(ops_[j++]);
        } else if (inOld) {
            for (size_t k = 0; k < inOld; ++k) mark(shown_[i++]);
        } else {
            mark(shown_[i++]);
            mark(ops_[j++]);
        }
    }
    while (i < shown_.size()) mark(shown_[i++]);
    while (j < ops_.size()) mark(ops_[j++]);
    if (changed_.empty()) return;
    // Rectangles that overlap, or lie so near that one rectangle round both costs little more, become one;
    // the draws under a rectangle are drawn once for it.
    const auto area = [](const SDL_Rect& r) { return static_cast<long>(r.w) * r.h; };
    constexpr long kSlack = 32 * 32;
    bool merged = true;
    while (merged && changed_.size() > 1) {
        merged = false;
        for (size_t a = 0; a < changed_.size() && !merged; ++a)
            for (size_t b = a + 1; b < changed_.size() && !merged; ++b) {
                SDL_Rect both{};
                SDL_UnionRect(&changed_[a], &changed_[b], &both);
                if (area(both) <= area(changed_[a]) + area(changed_[b]) + kSlack) {
                    changed_[a] = both;
                    changed_.erase(changed_.begin() + static_cast<long>(b));
                    merged = true;
                }
            }
    }
    // Past two thirds of the screen, or many pieces, the whole frame is as cheap.
    long total = 0;
    for (const SDL_Rect& r : changed_) total += area(r);
    if (total * 3 >= area(whole) * 2 || changed_.size() > 48) changed_.assign(1, whole);
}

void UiRenderer::DrawOp(const Op& op) {
    switch (op.kind) {
        case Op::Copy:
            SDL_SetTextureColorMod(op.texture, op.color.r, op.color.g, op.color.b);
            SDL_SetTextureAlphaMod(op.texture, op.color.a);
            SDL_RenderCopyF(renderer_, op.texture, op.part ? &op.src : nullptr, &op.dst);
            break;
        case Op::Fill:
            SDL_SetRenderDrawColor(renderer_, op.color.r, op.color.g, op.color.b, op.color.a);
            SDL_RenderFillRectF(renderer_, &op.dst);
            break;
    }
}

void UiRenderer::Render(bool whole) {
    if ((!target_ || width_ != shownWidth_ || height_ != shownHeight_) && !targetFailed_) {
        if (target_) SDL_DestroyTexture(target_);
        target_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width_, height_);
        if (target_) {
            SDL_SetTextureBlendMode(target_, SDL_BLENDMODE_NONE);
            SDL_SetTextureScaleMode(target_, SDL_ScaleModeNearest);
        } else {
            targetFailed_ = true;
            Debug::LogWarning(std::string("no texture to keep the frame in (") + SDL_GetError() +
                              "): every changed frame is drawn whole");
        }
        whole = true;
    }
    if (!target_ || !partial_ || whole) changed_.assign(1, SDL_Rect{0, 0, width_, height_});
    long redrawn = 0;
    if (!target_) {
        // Straight to the output, whole.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        bool clipped = false;
        for (const Op& op : ops_) {
            if (op.clipped || clipped) SDL_RenderSetClipRect(renderer_, op.clipped ? &op.clip : nullptr);
            clipped = op.clipped;
            DrawOp(op);
        }
        if (clipped) SDL_RenderSetClipRect(renderer_, nullptr);
        redrawn = static_cast<long>(width_) * height_;
    } else {
        SDL_SetRenderTarget(renderer_, target_);
        for (const SDL_Rect& region : changed_) {
            SDL_RenderSetClipRect(renderer_, &region);
            // Cleared to the frame's black as a whole frame begins.
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderFillRect(renderer_, &region);
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
            SDL_Rect current = region;
            for (const Op& op : ops_) {
                const SDL_Rect bounds = Bounds(op);
                SDL_Rect touched{};
                if (!SDL_IntersectRect(&bounds, &region, &touched)) continue;
                // Its own clip, inside the region's.
                SDL_Rect clip = region;
                if (op.clipped) SDL_IntersectRect(&op.clip, &region, &clip);
                if (!SameRect(clip, current)) SDL_RenderSetClipRect(renderer_, &clip);
                current = clip;
                DrawOp(op);
            }
            redrawn += static_cast<long>(region.w) * region.h;
        }
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderSetClipRect(renderer_, nullptr);
        SDL_RenderCopy(renderer_, target_, nullptr, nullptr);
    }
    redrawnShare_ = static_cast<double>(redrawn) / std::max(1.0, static_cast<double>(width_) * height_);
    shown_.swap(ops_);
    shownWidth_ = width_;
    shownHeight_ = height_;
    fresh_.clear();
}

void UiRenderer::Prepare() {
    int width = 1, height = 1;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    width_ = width;
    height_ = height;
    ops_.clear();
    // Rasters replaced by larger ones during the frame before, no longer named by any draw.
    for (SDL_Texture* texture : retired_) SDL_DestroyTexture(texture);
    retired_.clear();
    Prefetch();
    TakeFinished(nullptr);
    RenderLabelsAhead();
    Engine* engine = Engine::Current();
    Vector2 shake = engine ? CameraShaker::Offset(engine->realtime()) : Vector2{};
    const std::vector<ui::LaidOutCanvas> canvases =
        ui::LayoutScreen(static_cast<float>(width), static_cast<float>(height));
    // The world first, behind every layer. The shake moves the camera, so the world moves by as many pixels
    // as the layer does.
    const float shakeScale = canvases.empty() ? 1.0f : canvases.front().scaleFactor;
    for (const world::LaidOutSprite& s :
         world::LayoutWorld(static_cast<float>(width), static_cast<float>(height))) {
        Rect r = ui::TopLeft(s.pixels, static_cast<float>(height));
        SDL_FRect at{r.x + shake.x * shakeScale, r.y - shake.y * shakeScale, r.width, r.height};
        if (StillComing(s.renderer->sprite->file, static_cast<int>(std::ceil(r.width)),
                        static_cast<int>(std::ceil(r.height))))
            continue;
        SDL_Texture* texture =
            Picture(s.renderer->sprite->name, s.renderer->sprite->file, static_cast<int>(std::ceil(r.width)),
                    static_cast<int>(std::ceil(r.height)));
        if (!texture) continue;
        Copy(texture, nullptr, at, {255, 255, 255, 255});
    }
    for (const ui::LaidOutCanvas& canvas : canvases) {
        for (const ui::LaidOutElement& e : canvas.elements) {
            if (e.graphic && e.graphic->isActiveAndEnabled() && e.alpha > 0) {
                Rect r = ui::TopLeft(e.pixels, static_cast<float>(height));
                SDL_FRect at{r.x + shake.x * canvas.scaleFactor, r.y - shake.y * canvas.scaleFactor, r.width,
                             r.height};
                if (auto* image = dynamic_cast<Image*>(e.graphic)) {
                    DrawImage(*image, at, e.alpha);
                } else if (auto* text = dynamic_cast<Text*>(e.graphic)) {
                    // A label grows and shrinks with its scale (a pulsing streak count), as its rectangle
                    // does.
                    Rect local = ui::FrameOf(*e.object).local;
                    float pixelsPerUnit =
                        local.height > 0 ? e.pixels.height / local.height : canvas.scaleFactor;
                    DrawText(*text, at, pixelsPerUnit, e.alpha);
                }
                SDL_Texture* picture = nullptr;
                SDL_FRect where{};
                const int updates = video_.updates();
                if (auto* player = e.object ? e.object->GetComponent<VideoPlayer>() : nullptr;
                    player && engine && video_.Draw(*player, at, engine->realtime(), picture, where)) {
                    if (video_.updates() != updates) fresh_.insert(picture);
                    Copy(picture, nullptr, where, {255, 255, 255, 255});
                }
            }
            // In the drawing order like any element, so a page or an overlay drawn later covers them.
            if (e.object && e.object->GetComponent<ParticleSystem>())
                DrawParticles(*e.object, canvas.scaleFactor, height, shake);
        }
    }
    video_.EndFrame();
    DrawGuiPass();
    text_.EndFrame();
    // Run-time textures that are gone free their copies.
    for (auto it = runTime_.begin(); it != runTime_.end();) {
        bool live = false;
        for (const GuiDraw& d : Gui::Drawn())
            if (d.texture.get() == it->first) live = true;
        if (!live) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = runTime_.erase(it);
        } else {
            ++it;
        }
    }
    for (SDL_Texture* texture : text_.TakeMade()) fresh_.insert(texture);
    // Labels not drawn in this frame are forgotten.
    std::erase_if(labelSizes_, [&](const auto& entry) { return entry.second.frame != frame_; });
    ++frame_;
    FindChanges();
}

}  // namespace fishtap::sdl

#pragma once
// Draws the UI model into the window. It reads the model and computes nothing of its own: rectangles come
// from the layout, canvases are drawn by sorting order (hierarchy order among equals), graphics of a canvas
// in hierarchy order, later on top. Pictures are the scene's sprite files; an SVG source is rasterised at the
// size it is drawn, so it is sharp on any screen, and again when it is drawn much larger. A picture that
// cannot be loaded draws as a rectangle of its colour, with one warning per file.
//
// A frame is first laid out into a list of draws (which texture, where, in which colour, inside which clip)
// and drawn only when that list, a texture's pixels or the output's size differ from the frame shown last: a
// screen that does not change costs no drawing and no present.
//
// Partial redraw: the frame is kept in a texture of the output's size, and a frame that differs redraws only
// where it differs. The two lists of draws are matched in order; a draw without its equal in the other list
// (moved, recoloured, new, gone, or its texture's pixels new) marks its rectangle, old and new, as changed.
// Each changed rectangle is cleared and every draw that touches it is drawn again, clipped to it, in the
// frame's order; then the kept frame is copied to the output. Outside the changed rectangles the same draws
// lie over each pixel in the same order as before, so the kept frame is, pixel for pixel, what drawing the
// whole frame again would give. A whole frame is drawn into the kept frame too, so that both are drawn the
// same way up (OpenGL draws into a texture upside down, and an edge that falls on a pixel's centre takes
// that pixel on one side of the flip and not on the other). The software renderer, whose clipped scaled
// copies are not the same pixels as unclipped ones, draws every frame that differs whole; where no texture
// can be a target, it goes straight to the output.
#include <SDL.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/runtime/Engine.h"
#include "platform/runtime/Math.h"
#include "platform/sdl/JobQueue.h"
#include "platform/sdl/TextRenderer.h"
#include "platform/sdl/VideoView.h"
#include "platform/ui/Texture.h"

namespace fishtap {
class Image;
class Text;
class Sprite;
}  // namespace fishtap

namespace fishtap::sdl {

class UiRenderer {
  public:
    // `partial`: redraw only what changed (see above); false draws every changed frame whole.
    UiRenderer(SDL_Renderer* renderer, std::string assetDir, TextRenderer& text, bool partial = true);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // Clears the output and draws the world, every canvas of the running scene, the particles and the drawing
    // pass, for a screen of the output's size.
    void Draw();
    // Lays the frame out as Draw does; draws it and returns true only when it differs from the frame drawn
    // last, else leaves the output as it is and returns false.
    bool DrawIfChanged();
    // Whether changed frames are redrawn in part; and the share of the output's pixels the last drawn frame
    // redrew (1 for a whole frame).
    bool partial() const { return partial_ && !targetFailed_; }
    double redrawnShare() const { return redrawnShare_; }
    // Pictures rasterised so far (a source file made into a texture at a size), in a frame or ahead of it.
    int rasterised() const { return rasterised_; }
    // Of those, the ones made in the frame that first drew them, not ahead of it.
    int rasterisedInFrame() const { return rasterisedInFrame_; }

    // From now until the first scene's pictures made ahead are all done, DrawIfChanged draws a frame without
    // those still being made instead of waiting for them (Draw waits). They show from the frame after, as
    // any change does; once they are in, or another scene is up, every frame has all of its pictures again.
    void StreamFirstPictures() { streaming_ = true; }

    // Loads a picture as drawing it would; nothing when it loads, else why not ("is missing", "cannot be
    // loaded: ...").
    std::optional<std::string> LoadProblem(const std::string& name, const std::string& file);

  private:
    // One draw of the frame: a texture (or, without one, a filled rectangle) tinted by `color`, inside the
    // clip rectangle when there is one.
    struct Op {
        enum Kind : Uint8 { Copy, Fill } kind = Copy;
        SDL_Texture* texture = nullptr;
        bool part = false;     // src holds the part of the texture; else the whole
        bool clipped = false;  // clip holds the rectangle it is drawn inside
        SDL_Rect src{};
        SDL_Rect clip{};
        SDL_FRect dst{};
        SDL_Color color{255, 255, 255, 255};
        bool operator==(const Op& o) const;
    };
    // Lays out the frame into ops_ and finds where it differs from the frame drawn last (changed_, empty
    // when nothing does).
    void Prepare();
    // The output pixels an op can touch, clipped to the output; empty when none.
    SDL_Rect Bounds(const Op& op) const;
    // Marks the output's changed rectangles in changed_: all of it, or where the draws differ.
    void FindChanges();
    // Draws the frame: whole when `whole`, else the changed rectangles.
    void Render(bool whole);
    void DrawOp(const Op& op);
    void Copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect& dst, SDL_Color color);
    void DrawImage(const Image& image, const SDL_FRect& at, float alpha);
    void DrawText(const Text& text, const SDL_FRect& at, float pixelsPerUnit, float alpha);
    SDL_Texture* Picture(const std::string& name, const std::string& file, int width, int height);
    // Whether the picture has a raster that serves this size.
    bool Serves(const std::string& file, int width, int height) const;
    // Whether the frame goes without the picture, which is on its way from the worker (StreamFirstPictures).
    bool StillComing(const std::string& file, int width, int height);
    // Every picture of the running scene, shown or not yet, at the size its layout gives it, goes to the
    // worker thread to be rasterised before it is first drawn; and every label, with its text as it stands,
    // to the queue of labels rendered ahead; once a scene or its hierarchy has changed.
    void Prefetch();
    // Renders labels of that queue, for a few milliseconds of the frame at most.
    void RenderLabelsAhead();
    // Turns what the worker has rasterised into textures, ready for the size they were made at; with `wait`,
    // once the job for `key` is done too.
    using SizeKey = std::tuple<std::string, int, int>;  // file, width, height asked for
    void TakeFinished(const SizeKey* wait);
    // A job for the worker: the picture at the size of `key`.
    void Queue(const std::string& name, const SizeKey& key);
    // The picture's raster from now on: a new one at (width, height), made of `surface` (null: it cannot
    // be had, said once). Returns its texture.
    SDL_Texture* AddRaster(const std::string& file, SDL_Texture* texture, int width, int height, bool svg);
    SDL_Texture* MakeTexture(SDL_Surface* surface);
    void Missing(const std::string& name, const std::string& file, const std::string& problem);
    SDL_Texture* RunTimeTexture(const Texture2D& texture);
    void DrawParticles(const GameObject& emitter, float pixelsPerUnit, int screenHeight, Vector2 shake);
    void DrawGuiPass();

    SDL_Renderer* renderer_;
    std::string assetDir_;
    TextRenderer& text_;
    struct Raster {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;  // the size it was made for
        bool svg = false;
    };
    std::map<std::string, Raster> pictures_;
    struct Uploaded {
        SDL_Texture* texture = nullptr;
        int version = -1;
    };
    std::map<const Texture2D*, Uploaded> runTime_;
    SDL_Texture* dot_ = nullptr;  // a soft white disc for particles
    VideoView video_;
    std::set<std::string> missing_;
    std::vector<Op> ops_, shown_;
    int width_ = 0, height_ = 0;  // of the output, for the frame in ops_
    int shownWidth_ = 0, shownHeight_ = 0;
    std::optional<SDL_Rect> clip_;  // the clip of the draws being laid out
    // Textures made or whose pixels changed since the frame drawn last: a draw of one is a change even where
    // it names the same texture as before, since a texture may be made where one was freed.
    std::set<SDL_Texture*> fresh_;
    std::vector<SDL_Rect> changed_;
    bool partial_;
    SDL_Texture* target_ = nullptr;  // the kept frame
    bool targetFailed_ = false;
    double redrawnShare_ = 0;
    std::vector<SDL_Texture*> retired_;
    int rasterised_ = 0, rasterisedInFrame_ = 0;

    // The worker: pictures rasterised off the frame. Surfaces are made there; textures only here.
    struct Job {
        std::string name, file, path;
        int width = 0, height = 0;
        bool svg = false;
        SDL_Surface* surface = nullptr;
        std::string error;
        bool done = false;
    };
    std::unique_ptr<JobQueue<Job>> jobs_;
    std::map<SizeKey, std::shared_ptr<Job>> pending_;  // until taken
    // Made ahead of the frame at the layout's size, for the first draw that asks for exactly that size, so
    // that what is drawn is what a raster made in that frame would be. Those of a scene left are dropped.
    struct Ready {
        SDL_Texture* texture = nullptr;
        bool svg = false;
        std::string name, problem;  // problem: why there is no texture
    };
    std::map<SizeKey, Ready> ready_;
    bool streaming_ = false;  // StreamFirstPictures, until they are in
    struct LabelKey {
        std::string text, font;
        int pixelSize = 0;
        bool rightToLeft = false;
        int width = 0;
    };
    std::deque<LabelKey> labelsAhead_;
    // The pixel size each label was drawn at, and in which frame.
    struct LabelSize {
        int pixelSize = 0;
        std::uint64_t frame = 0, since = 0;  // drawn last; drawn at this size since
    };
    std::unordered_map<const Text*, LabelSize> labelSizes_;
    std::uint64_t frame_ = 1;  // frames laid out
    int prefetchedScene_ = -1;
    uint64_t prefetchedVersion_ = 0;
};

}  // namespace fishtap::sdl

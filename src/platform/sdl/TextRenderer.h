#pragma once
// Text labels as pixels. A line is split into bidi runs (visual order, see BidiRuns.h); each run is split
// again by font, since the Persian face has no Latin letters, and shaped in one call with its direction and
// script, so Persian letters join and run right to left. Runs are placed left to right on a shared baseline.
// Lines wrap at spaces to the label's width; a word wider than the label is broken too, after a '/', '-',
// '_', '.' or ',' where one falls in the line's second half, else after the last character that fits.
// Rendered labels are kept as textures until a frame goes by without them; a label rendered ahead of the
// frame that first shows it is kept until then, or until DropAhead.
#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/runtime/Math.h"

namespace fishtap::sdl {

class TextRenderer {
  public:
    // `fontDir`: where the font files are; a label's font name is a file in it. The Latin face fills in for
    // characters the label's font lacks.
    TextRenderer(SDL_Renderer* renderer, std::string fontDir, std::string latinFont);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    struct Label {
        SDL_Texture* texture = nullptr;  // white text; tint with colour and alpha modulation
        int width = 0, height = 0;
    };
    // The label set in `maxWidth` pixels (lines wrap as above), or an empty label for empty text. The
    // texture stays valid until EndFrame of a frame in which it was not asked for.
    Label Get(const std::string& text, const std::string& font, int pixelSize, bool rightToLeft,
              int maxWidth);
    void EndFrame();
    // Whether the label is rendered already (Get would not render it).
    bool Has(const std::string& text, const std::string& font, int pixelSize, bool rightToLeft,
             int maxWidth) const {
        return labels_.count({text, font, pixelSize, rightToLeft, maxWidth}) > 0;
    }
    // The label rendered already at the pixel size nearest to `pixelSize` (the same text, font and direction;
    // at most twice or half the size; scaled to this size, about as wide as `maxWidth` at most), the smallest
    // one larger if there is one, to be drawn scaled; `made` says its pixel size. An
    // empty label when there is none. It counts as asked for in this frame.
    Label Nearest(const std::string& text, const std::string& font, int pixelSize, bool rightToLeft,
                  int maxWidth, int& made);
    // Renders a label now for a Get to come; nothing when it is there already.
    void Ahead(const std::string& text, const std::string& font, int pixelSize, bool rightToLeft,
               int maxWidth);
    // Lets go of the labels rendered ahead that no frame has asked for yet.
    void DropAhead();
    // The label textures made since the last call: a new one may show new pixels under an address seen
    // before.
    std::vector<SDL_Texture*> TakeMade() { return std::exchange(madeSince_, {}); }
    // Labels rendered by Get, in the frame that first drew them.
    int madeInFrame() const { return madeInFrame_; }

    // One line as a surface (for tests and for the label cache); null for empty text.
    SDL_Surface* RenderLine(const std::string& text, const std::string& font, int pixelSize,
                            bool rightToLeft);
    int LineWidth(const std::string& text, const std::string& font, int pixelSize, bool rightToLeft);
    // The lines of `text` in `maxWidth` pixels (no limit when 0 or less), as Get sets them.
    std::vector<std::string> Wrap(const std::string& text, const std::string& font, int pixelSize,
                                  bool rightToLeft, int maxWidth);

  private:
    TTF_Font* Font(const std::string& file, int pixelSize);
    struct Piece {
        std::string text;
        TTF_Font* font;
        bool rightToLeft;
    };
    std::vector<Piece> Pieces(const std::string& line, const std::string& font, int pixelSize,
                              bool rightToLeft);
    // How many bytes of `word` make the longest piece that fits in `maxWidth` (whole characters, at least
    // one); the whole word when it fits.
    size_t FittingPrefix(const std::string& word, const std::string& font, int pixelSize, bool rightToLeft,
                         int maxWidth);

    SDL_Renderer* renderer_;
    std::string fontDir_, latinFont_;
    std::map<std::pair<std::string, int>, TTF_Font*> fonts_;
    using Key = std::tuple<std::string, std::string, int, bool, int>;
    Label Make(const Key& key);
    struct Entry {
        Label label;
        bool used = true;
        bool ahead = false;  // rendered ahead and not yet asked for
    };
    std::map<Key, Entry> labels_;
    std::vector<SDL_Texture*> madeSince_;
    int madeInFrame_ = 0;
};

}  // namespace fishtap::sdl

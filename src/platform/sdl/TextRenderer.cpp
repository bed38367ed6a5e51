#include "platform/sdl/TextRenderer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/runtime/Log.h"
#include "platform/sdl/BidiRuns.h"

namespace fishtap::sdl {

TextRenderer::TextRenderer(SDL_Renderer* renderer, std::string fontDir, std::string latinFont)
    : renderer_(renderer), fontDir_(std::move(fontDir)), latinFont_(std::move(latinFont)) {}

TextRenderer::~TextRenderer() {
    for (auto& [key, entry] : labels_)
        if (entry.label.texture) SDL_DestroyTexture(entry.label.texture);
    for (auto& [key, font] : fonts_)
        if (font) TTF_CloseFont(font);
}

TTF_Font* TextRenderer::Font(const std::string& file, int pixelSize) {
    std::string name = file.empty() ? latinFont_ : file;
    auto key = std::make_pair(name, pixelSize);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    std::string path = fontDir_ + "/" + name;
    TTF_Font* font = TTF_OpenFont(path.c_str(), pixelSize);
    if (!font && name != latinFont_) {
        Debug::LogWarning("font " + path + " cannot be opened (" + TTF_GetError() + "); drawing with " +
                          latinFont_);
        font = Font(latinFont_, pixelSize);
        fonts_[key] = font;
        return font;
    }
    if (!font) Debug::LogError("font " + path + " cannot be opened: " + TTF_GetError());
    fonts_[key] = font;
    return font;
}

std::vector<TextRenderer::Piece> TextRenderer::Pieces(const std::string& line, const std::string& font,
                                                      int pixelSize, bool rightToLeft) {
    TTF_Font* main = Font(font, pixelSize);
    TTF_Font* latin = Font(latinFont_, pixelSize);
    std::vector<Piece> pieces;
    if (!main) return pieces;
    for (const BidiRun& run : VisualRuns(line, rightToLeft)) {
        // Within a run, characters the label's face lacks go to the Latin face. Spaces and marks stay with
        // what they follow, so a word is shaped whole.
        std::u32string chars = DecodeUtf8(run.text);
        std::vector<std::pair<TTF_Font*, std::u32string>> parts;
        for (char32_t c : chars) {
            TTF_Font* f = main;
            bool neutral = c == U' ' || c == U'\u200c';
            if (!neutral && !TTF_GlyphIsProvided32(main, c) && latin) f = latin;
            if (parts.empty() || (parts.back().first != f && !neutral)) parts.push_back({f, {}});
            parts.back().second.push_back(c);
        }
        // A right-to-left run's parts are in logical order: the first part is drawn rightmost.
        if (run.rightToLeft) std::reverse(parts.begin(), parts.end());
        for (auto& [f, text] : parts) pieces.push_back({EncodeUtf8(text), f, run.rightToLeft});
    }
    return pieces;
}

namespace {
void SetDirection(TTF_Font* font, bool rightToLeft) {
    TTF_SetFontDirection(font, rightToLeft ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    TTF_SetFontScriptName(font, rightToLeft ? "Arab" : "Latn");
}
}  // namespace

int TextRenderer::LineWidth(const std::string& text, const std::string& font, int pixelSize,
                            bool rightToLeft) {
    int total = 0;
    for (const Piece& p : Pieces(text, font, pixelSize, rightToLeft)) {
        SetDirection(p.font, p.rightToLeft);
        int w = 0, h = 0;
        if (TTF_SizeUTF8(p.font, p.text.c_str(), &w, &h) == 0) total += w;
    }
    return total;
}

SDL_Surface* TextRenderer::RenderLine(const std::string& text, const std::string& font, int pixelSize,
                                      bool rightToLeft) {
    std::vector<Piece> pieces = Pieces(text, font, pixelSize, rightToLeft);
    std::vector<SDL_Surface*> parts;
    int width = 0, ascent = 0, descent = 0;
    for (const Piece& p : pieces) {
        SetDirection(p.font, p.rightToLeft);
        SDL_Surface* s = TTF_RenderUTF8_Blended(p.font, p.text.c_str(), SDL_Color{255, 255, 255, 255});
        parts.push_back(s);
        if (!s) continue;
        width += s->w;
        ascent = std::max(ascent, TTF_FontAscent(p.font));
        descent = std::max(descent, s->h - TTF_FontAscent(p.font));
    }
    SDL_Surface* out = nullptr;
    if (width > 0) {
        out = SDL_CreateRGBSurfaceWithFormat(0, width, ascent + descent, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
        int x = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            SDL_Surface* s = parts[i];
            if (!s) continue;
            SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
            SDL_Rect at{x, ascent - TTF_FontAscent(pieces[i].font), s->w, s->h};
            SDL_BlitSurface(s, nullptr, out, &at);
            x += s->w;
        }
    }
    for (SDL_Surface* s : parts)
        if (s) SDL_FreeSurface(s);
    return out;
}

size_t TextRenderer::FittingPrefix(const std::string& word, const std::string& font, int pixelSize,
                                   bool rightToLeft, int maxWidth) {
    if (LineWidth(word, font, pixelSize, rightToLeft) <= maxWidth) return word.size();
    // The ends of whole characters, so that no letter is split between two lines.
    std::vector<size_t> ends;
    for (size_t i = 1; i <= word.size(); ++i)
        if (i == word.size() || (static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) ends.push_back(i);
    // The longest run of whole characters that fits, at least one, found by halving.
    size_t lo = 0, hi = ends.size() - 1;  // ends[lo] may fit; ends[hi + 1] would not
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (LineWidth(word.substr(0, ends[mid]), font, pixelSize, rightToLeft) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    const size_t fits = ends[lo];
    // Rather after a separator of the word's parts, when one leaves the line at least half full.
    for (size_t i = fits; i > fits / 2; --i)
        if (const char c = word[i - 1]; c == '/' || c == '-' || c == '_' || c == '.' || c == ',') return i;
    return fits;
}

std::vector<std::string> TextRenderer::Wrap(const std::string& text, const std::string& font, int pixelSize,
                                            bool rightToLeft, int maxWidth) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string paragraph = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // Greedy: as many words as fit. A word wider than the label (a path, a long address) is broken
        // where it fits, or it would stand out of the label on both sides and lose its ends.
        std::string current;
        size_t pos = 0;
        while (pos <= paragraph.size()) {
            size_t space = paragraph.find(' ', pos);
            std::string word =
                paragraph.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
            std::string candidate = current.empty() ? word : current + " " + word;
            const bool startsLine = current.empty() || (maxWidth > 0 && LineWidth(candidate, font, pixelSize,
                                                                                  rightToLeft) > maxWidth);
            if (!startsLine) {
                current = candidate;
            } else {
                if (!current.empty()) lines.push_back(current);
                current = word;
                while (maxWidth > 0) {
                    const size_t cut = FittingPrefix(current, font, pixelSize, rightToLeft, maxWidth);
                    if (cut >= current.size()) break;
                    lines.push_back(current.substr(0, cut));
                    current.erase(0, cut);
                }
            }
            if (space == std::string::npos) break;
            pos = space + 1;
        }
        lines.push_back(current);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

TextRenderer::Label TextRenderer::Get(const std::string& text, const std::string& font, int pixelSize,
                                      bool rightToLeft, int maxWidth) {
    if (text.empty() || pixelSize < 1) return {};
    Key key{text, font, pixelSize, rightToLeft, maxWidth};
    if (auto it = labels_.find(key); it != labels_.end()) {
        it->second.used = true;
        it->second.ahead = false;
        return it->second.label;
    }
    Label label = Make(key);
    labels_[key] = Entry{label, true, false};
    ++madeInFrame_;
    return label;
}

TextRenderer::Label TextRenderer::Nearest(const std::string& text, const std::string& font, int pixelSize,
                                          bool rightToLeft, int maxWidth, int& made) {
    Entry* best = nullptr;
    made = 0;
    for (auto it = labels_.lower_bound({text, font, 0, false, 0});
         it != labels_.end() && std::get<0>(it->first) == text && std::get<1>(it->first) == font; ++it) {
        const auto& [t, f, size, rtl, width] = it->first;
        // Drawn at the size asked for, it must still fit the width (a twentieth over at most, for a frame or
        // two of a pulse).
        if (rtl != rightToLeft || !it->second.label.texture || size * 2 < pixelSize || size > pixelSize * 2 ||
            static_cast<long>(it->second.label.width) * pixelSize * 20 >
                static_cast<long>(maxWidth) * size * 21)
            continue;
        const bool larger = size >= pixelSize, bestLarger = made >= pixelSize;
        if (!best || (larger && (!bestLarger || size < made)) || (!larger && !bestLarger && size > made)) {
            best = &it->second;
            made = size;
        }
    }
    if (!best) return {};
    best->used = true;
    return best->label;
}

void TextRenderer::Ahead(const std::string& text, const std::string& font, int pixelSize, bool rightToLeft,
                         int maxWidth) {
    if (text.empty() || pixelSize < 1) return;
    Key key{text, font, pixelSize, rightToLeft, maxWidth};
    if (labels_.count(key)) return;
    labels_[key] = Entry{Make(key), false, true};
}

void TextRenderer::DropAhead() {
    for (auto it = labels_.begin(); it != labels_.end();) {
        if (it->second.ahead) {
            if (it->second.label.texture) SDL_DestroyTexture(it->second.label.texture);
            it = labels_.erase(it);
        } else {
            ++it;
        }
    }
}

TextRenderer::Label TextRenderer::Make(const Key& key) {
    const auto& [text, font, pixelSize, rightToLeft, maxWidth] = key;
    std::vector<SDL_Surface*> lines;
    int width = 0, height = 0;
    TTF_Font* main = Font(font, pixelSize);
    int lineSkip = main ? TTF_FontLineSkip(main) : pixelSize;
    for (const std::string& line : Wrap(text, font, pixelSize, rightToLeft, maxWidth)) {
        SDL_Surface* s = RenderLine(line, font, pixelSize, rightToLeft);
        lines.push_back(s);
        if (s) width = std::max(width, s->w);
        height += lineSkip;
    }
    Label label;
    if (width > 0) {
        SDL_Surface* all = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(all, nullptr, SDL_MapRGBA(all->format, 255, 255, 255, 0));
        int y = 0;
        for (SDL_Surface* s : lines) {
            if (s) {
                // Each line is centred; a right-to-left paragraph would otherwise hang from the wrong side.
                SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
                SDL_Rect at{(width - s->w) / 2, y, s->w, s->h};
                SDL_BlitSurface(s, nullptr, all, &at);
            }
            y += lineSkip;
        }
        label.texture = SDL_CreateTextureFromSurface(renderer_, all);
        label.width = width;
        label.height = height;
        SDL_FreeSurface(all);
    }
    for (SDL_Surface* s : lines)
        if (s) SDL_FreeSurface(s);
    if (label.texture) madeSince_.push_back(label.texture);
    return label;
}

void TextRenderer::EndFrame() {
    for (auto it = labels_.begin(); it != labels_.end();) {
        if (!it->second.used && !it->second.ahead) {
            if (it->second.label.texture) SDL_DestroyTexture(it->second.label.texture);
            it = labels_.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

}  // namespace fishtap::sdl

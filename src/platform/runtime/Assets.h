#pragma once
// Authored media that scenes and the level asset refer to. The headless backend only needs their names and
// lengths; the desktop backend loads the files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fishtap {

struct AudioClip {
    std::string name;
    std::string file;     // relative to the assets folder
    float length = 0.0f;  // seconds
};

struct Sprite {
    std::string name;
    std::string file;  // relative to the assets folder
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;
using SpritePtr = std::shared_ptr<const Sprite>;

// A clip made here is listed while it lives, so that a backend can decode every clip the scenes and the level
// asset may play before its first play (main thread only).
AudioClipPtr MakeClip(std::string name, std::string file, float length);
// The clips made with MakeClip that still live, and a count that changes whenever one is made.
std::vector<AudioClipPtr> LiveClips();
std::uint64_t ClipsMade();

}  // namespace fishtap

#include "platform/runtime/Assets.h"

#include <algorithm>

namespace fishtap {

namespace {
struct Made {
    std::vector<std::weak_ptr<const AudioClip>> clips;
    std::uint64_t count = 0;
};
Made& Clips() {
    static Made made;
    return made;
}
}  // namespace

AudioClipPtr MakeClip(std::string name, std::string file, float length) {
    auto clip = std::make_shared<const AudioClip>(AudioClip{std::move(name), std::move(file), length});
    Made& made = Clips();
    std::erase_if(made.clips, [](const std::weak_ptr<const AudioClip>& c) { return c.expired(); });
    made.clips.push_back(clip);
    ++made.count;
    return clip;
}

std::vector<AudioClipPtr> LiveClips() {
    std::vector<AudioClipPtr> live;
    for (const auto& c : Clips().clips)
        if (AudioClipPtr clip = c.lock()) live.push_back(std::move(clip));
    return live;
}

std::uint64_t ClipsMade() { return Clips().count; }

}  // namespace fishtap

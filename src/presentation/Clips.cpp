#include "presentation/Clips.h"

#include <random>

namespace fishtap {

ClipPtr Clips::ReturnRandonmClip(const std::vector<ClipPtr>& clipArray) {
    if (clipArray.empty()) return nullptr;
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> index(0, clipArray.size() - 1);
    return clipArray[index(generator)];
}

}  // namespace fishtap

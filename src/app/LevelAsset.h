#pragma once
// Reads the level asset (assets/levels.json; the format is in docs/levels-format.md). Every problem found is
// reported, each line naming the file, the level and the field; nothing is thrown.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/LevelsData.h"

namespace fishtap {

struct LevelAssetResult {
    std::optional<LevelsData> levels;   // set only when errors is empty
    std::vector<std::string> errors;    // "file: path: problem", in the order of the file
    std::vector<std::string> warnings;  // the asset loads, but something in it is probably not meant
    bool ok() const;
};

// A run must not start on a result that is not ok().
LevelAssetResult LoadLevelAsset(const std::string& path);

// sourceName stands for the file in the messages.
LevelAssetResult ParseLevelAsset(std::string_view json, std::string_view sourceName);

}  // namespace fishtap

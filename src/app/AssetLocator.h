#pragma once
// Where the program's own files are found when none is named: as an installed program finds them, beside the
// executable (`<dir>/assets`), in the install's data directory (`<dir>/../share/fishtap/assets`), and in the
// source tree the build came from. The working directory is not searched, so a run does not depend on where
// it was started.
#include <optional>
#include <string>
#include <vector>

namespace fishtap {

// The asset folders searched, in order.
std::vector<std::string> DefaultAssetDirectories();

struct AssetLookup {
    std::optional<std::string> path;  // the first existing file
    std::vector<std::string> looked;  // every place tried, in order
    // "no NAME found; looked in: A, B, C" when nothing was found.
    std::string Problem(const std::string& name) const;
};

// Finds `relative` (for example "levels.json") in the first of `directories` that has it.
AssetLookup FindAsset(const std::string& relative, const std::vector<std::string>& directories);

// The deployment settings file used when none is named: "config/deployment.json" of the working folder when
// there is one there (as the checkout's scripts start the program), else the program's own, found as the
// assets are (`<dir>/config`, `<dir>/../share/fishtap/config`, the source tree's `config`), so that an
// installed program started from any folder talks to the server its deployment names, not to the built-in
// defaults. "config/deployment.json" when none is found anywhere (the defaults then apply, as before).
std::string DefaultSettingsFile();

}  // namespace fishtap

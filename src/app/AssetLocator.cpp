#include "app/AssetLocator.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace fishtap {
namespace fs = std::filesystem;

namespace {
std::optional<fs::path> ExecutableDirectory() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self.parent_path();
}
}  // namespace

std::vector<std::string> DefaultAssetDirectories() {
    std::vector<std::string> dirs;
    if (auto exe = ExecutableDirectory()) {
        dirs.push_back((*exe / "assets").lexically_normal().string());
        dirs.push_back((*exe / ".." / "share" / "fishtap" / "assets").lexically_normal().string());
    }
#ifdef FISHTAP_SOURCE_DIR
    dirs.push_back((fs::path(FISHTAP_SOURCE_DIR) / "assets").lexically_normal().string());
#endif
    return dirs;
}

std::string DefaultSettingsFile() {
    const std::string relative = "config/deployment.json";
    std::vector<std::string> dirs{"."};
    if (auto exe = ExecutableDirectory()) {
        dirs.push_back(exe->lexically_normal().string());
        dirs.push_back((*exe / ".." / "share" / "fishtap").lexically_normal().string());
    }
#ifdef FISHTAP_SOURCE_DIR
    dirs.push_back(fs::path(FISHTAP_SOURCE_DIR).lexically_normal().string());
#endif
    AssetLookup lookup = FindAsset(relative, dirs);
    // The working folder's is named as it always was.
    if (!lookup.path || *lookup.path == lookup.looked.front()) return relative;
    return *lookup.path;
}

AssetLookup FindAsset(const std::string& relative, const std::vector<std::string>& directories) {
    AssetLookup lookup;
    for (const std::string& dir : directories) {
        std::string candidate = (fs::path(dir) / relative).string();
        lookup.looked.push_back(candidate);
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            lookup.path = candidate;
            break;
        }
    }
    return lookup;
}

std::string AssetLookup::Problem(const std::string& name) const {
    std::string text = "no " + name + " found; looked in: ";
    for (size_t i = 0; i < looked.size(); ++i) text += (i ? ", " : "") + looked[i];
    if (looked.empty()) text += "(nowhere: the program's own folder is unknown)";
    return text;
}

}  // namespace fishtap

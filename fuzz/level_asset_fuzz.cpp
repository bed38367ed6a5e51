// The level asset loader under a fuzzer: any bytes give a result, never a crash, and the result keeps the
// loader's promises (ok exactly when there is no error, one line per message, each naming the file, a bounded
// number of them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/LevelAsset.h"

namespace {
void Require(bool holds) {
    if (!holds) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fishtap::LevelAssetResult result = fishtap::ParseLevelAsset(text, "fuzz.json");
    Require(result.ok() == result.errors.empty());
    Require(result.levels.has_value() == result.errors.empty());
    Require(result.errors.size() <= 101 && result.warnings.size() <= 101);
    for (const auto* lines : {&result.errors, &result.warnings})
        for (const std::string& line : *lines) {
            Require(line.rfind("fuzz.json: ", 0) == 0);
            Require(line.find('\n') == std::string::npos);
        }
    if (result.ok()) Require(!result.levels->levels.empty());
    return 0;
}

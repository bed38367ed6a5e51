// The JSON shape check under a fuzzer: it runs before any document is built from a registration's body, so
// what it lets through must be JSON that builds, no deeper than its bound and with no object or array over
// its member bound; what it calls "not JSON" must not be JSON; and it gives a verdict on any bytes.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "Require.h"
#include "http/JsonShape.h"

namespace {

using Json = nlohmann::json;

// The deepest nesting of containers, 0 for a scalar, with the largest container's member count.
void Measure(const Json& value, size_t depth, size_t& deepest, size_t& widest) {
    if (!value.is_structured()) return;
    deepest = std::max(deepest, depth + 1);
    widest = std::max(widest, value.size());
    for (const auto& member : value) Measure(member, depth + 1, deepest, widest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fishtap::JsonShape shape{.maxDepth = 3, .maxMembers = 8};
    const auto verdict = shape.Check(text);
    const Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (verdict == fishtap::JsonShape::Verdict::NotJson) {
        Require(parsed.is_discarded());
        return 0;
    }
    if (verdict != fishtap::JsonShape::Verdict::Ok) return 0;
    Require(!parsed.is_discarded());
    size_t deepest = 0;
    size_t widest = 0;
    Measure(parsed, 0, deepest, widest);
    Require(deepest <= shape.maxDepth);
    Require(widest <= shape.maxMembers);
    return 0;
}

// The path splitter under a fuzzer: any path either splits into decoded segments or is refused for a bad
// escape; a split path has one segment per slash, its decoded form is the segments joined by slashes, and
// the segments escaped again split back to themselves, whatever bytes they hold (a "%2F" stays inside its
// segment).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Require.h"
#include "http/Router.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> segments;
    std::string decoded;
    if (!fishtap::Router::SplitPath(path, segments, decoded)) return 0;
    Require(!path.empty() && path.front() == '/');
    Require(segments.size() == static_cast<size_t>(std::count(path.begin(), path.end(), '/')));
    std::string joined;
    std::string escaped;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const auto& segment : segments) {
        joined += '/' + segment;
        escaped += '/';
        for (const char c : segment) {
            const auto b = static_cast<unsigned char>(c);
            escaped += std::string{'%', kHex[b >> 4], kHex[b & 15]};
        }
    }
    Require(joined == decoded);
    std::vector<std::string> again;
    std::string decodedAgain;
    Require(fishtap::Router::SplitPath(escaped, again, decodedAgain));
    Require(again == segments && decodedAgain == decoded);
    return 0;
}

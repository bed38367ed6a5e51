// The multipart splitter under a fuzzer: the first line of the input is the boundary, the rest the body. Any
// bytes give a result, never a crash; a form read whole has no more parts than allowed, each part's content
// lies inside the body, and none holds the delimiter it was cut at.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Require.h"
#include "http/Multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    if (newline == std::string_view::npos || newline == 0 || newline > 70) return 0;
    const std::string_view boundary = input.substr(0, newline);
    const std::string_view body = input.substr(newline + 1);
    const fishtap::MultipartResult result = fishtap::Multipart::Parse(body, boundary, 8, 256);
    if (result.status != fishtap::MultipartResult::Status::Ok) {
        Require(!result.error.empty());
        return 0;
    }
    Require(result.parts.size() <= 8);
    const std::string delimiter = "\r\n--" + std::string(boundary);
    for (const auto& part : result.parts) {
        Require(part.content.data() >= body.data() &&
                part.content.data() + part.content.size() <= body.data() + body.size());
        Require(part.content.find(delimiter) == std::string_view::npos);
        Require(part.name.size() <= 256);
    }
    return 0;
}

#pragma once
#include <string>
#include <string_view>

namespace fishtap {

// Standard Base64 (RFC 4648, section 4): the "+/" alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);

}  // namespace fishtap

#pragma once
#include <string>

namespace fishtap {

// A new random (version 4) GUID as 36 characters: lower-case hexadecimal in groups 8-4-4-4-12, no braces.
// The bits come from the operating system's random source, since one of these serves as a password.
std::string NewGuid();

}  // namespace fishtap

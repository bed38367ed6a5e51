#pragma once

#include <string>

namespace fishtap {

// A new random version-4 GUID written as the devices write theirs (lower-case 8-4-4-4-12). The server
// itself never makes ids; this is for the load driver and the tests, which play the device.
// Empty only if libsodium cannot start.
std::string NewGuid();

}  // namespace fishtap

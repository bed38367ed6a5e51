#pragma once
// SHA-256 (FIPS 180-4) of a byte string, as 64 lower-case hexadecimal digits: how a run's record names the
// exact level asset it was played with. The device has no cryptographic library of its own (the server's is
// not on phones or in the browser build), and this is a digest of a file, not a secret.
#include <string>
#include <string_view>

namespace fishtap {

std::string Sha256Hex(std::string_view bytes);

}  // namespace fishtap

// Digests of bytes, for names that must not collide (cache files named after whole addresses).
#pragma once

#include <string>
#include <string_view>

namespace eng {

// The SHA-256 of the bytes, as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace eng

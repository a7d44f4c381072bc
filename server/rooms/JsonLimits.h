#pragma once

#include <string_view>

namespace server {

// Limits on JSON from outside. The JSON library writes and compares values recursively, so a
// small message of deeply nested brackets could run a thread out of stack; such text is
// refused before it is parsed.
namespace JsonLimits {

inline constexpr int kMaxDepth = 32;

// True when objects and arrays nest deeper than `limit` (brackets inside strings do not count).
bool NestedDeeperThan(std::string_view text, int limit = kMaxDepth);

}  // namespace JsonLimits

}  // namespace server

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace server {

// Limits on JSON from outside. The JSON library writes and compares values recursively, so a
// small message of deeply nested brackets could run a thread out of stack; such text is
// refused before it is parsed.
namespace JsonLimits {

inline constexpr int kMaxDepth = 32;

// True when objects and arrays nest deeper than `limit` (brackets inside strings do not count).
bool NestedDeeperThan(std::string_view text, int limit = kMaxDepth);

// The request id of a message that is refused before it is parsed (over the rate): the value
// of the top-level key "rid" when the text is one JSON object and that value is a whole number
// from 0 to 2^63 - 1, as a parse would read it (the last "rid" when the key appears twice).
// None for anything else. One pass over the text without building anything, so a flood costs
// no more to refuse than to read.
std::optional<int64_t> TopLevelRid(std::string_view text);

}  // namespace JsonLimits

}  // namespace server

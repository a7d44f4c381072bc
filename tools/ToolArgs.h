// Small pieces the match tools (ludo-sim, ludo-diff) share: reading their numeric options and
// the splitmix64 step both use to turn one seed into unrelated sequences.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace tools {

// A whole decimal number in [lo, hi]; false for anything else, trailing text included.
inline bool ParseCount(const char* s, long lo, long hi, long& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (errno || !end || *end || v < lo || v > hi) return false;
  out = long(v);
  return true;
}

// An unsigned 64-bit seed; a sign is refused rather than wrapped.
inline bool ParseSeed(const char* s, uint64_t& out) {
  if (!s || !*s || *s == '-' || *s == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (errno || !end || *end) return false;
  out = v;
  return true;
}

// splitmix64's output mix of a state: neighbouring states give unrelated values.
inline uint64_t SplitMix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

constexpr uint64_t kSplitMixStep = 0x9E3779B97F4A7C15ULL;

}  // namespace tools

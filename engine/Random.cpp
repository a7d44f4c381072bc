#include "engine/Random.h"

#include <random>

#include "engine/Log.h"

namespace eng {
namespace {

uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Random::Random() {
  std::random_device entropy;
  uint64_t seed = (uint64_t(entropy()) << 32) ^ uint64_t(entropy());
  Seed(seed);
}

void Random::Seed(uint64_t seed) {
  // splitmix64 spreads any seed (0 included) into a state that is never all zero.
  uint64_t x = seed;
  for (uint64_t& s : state_) s = SplitMix64(x);
}

uint64_t Random::NextU64() {
  const uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = RotateLeft(state_[3], 45);
  return result;
}

int Random::Range(int minInclusive, int maxExclusive) {
  if (!forced_.empty()) {
    const int value = forced_.front();
    forced_.pop_front();
    if (value >= minInclusive && value < maxExclusive) return value;
    log::Warn("forced random value {} is outside [{}, {}) and is ignored", value, minInclusive,
              maxExclusive);
  }
  if (maxExclusive <= minInclusive) {
    log::Warn("random range [{}, {}) is empty", minInclusive, maxExclusive);
    return minInclusive;
  }
  // Rejection sampling: drop the few draws below 2^64 mod span so every value of the range has
  // exactly the same number of preimages.
  const uint64_t span = uint64_t(int64_t(maxExclusive) - int64_t(minInclusive));
  const uint64_t threshold = (0 - span) % span;
  uint64_t r;
  do {
    r = NextU64();
  } while (r < threshold);
  return int(int64_t(minInclusive) + int64_t(r % span));
}

float Random::Value() {
  // The top 24 bits fill a float's mantissa exactly, so the result is uniform and below 1.
  return float(NextU64() >> 40) * (1.0f / 16777216.0f);
}

void Random::ForceNext(int value) { forced_.push_back(value); }

bool Random::HasForced() const { return !forced_.empty(); }

void Random::ClearForced() { forced_.clear(); }

Random& Rng() {
  static Random instance;
  return instance;
}

}  // namespace eng

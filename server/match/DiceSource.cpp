#include "server/match/DiceSource.h"

#include <sodium.h>

#include <stdexcept>

namespace server {

DiceSource::DiceSource(std::optional<uint64_t> seed) {
  if (seed) {
    seeded_.emplace(*seed);
  } else if (sodium_init() < 0) {
    throw std::runtime_error("the random source cannot be set up");
  }
}

int DiceSource::Roll() {
  if (!seeded_) return static_cast<int>(randombytes_uniform(6)) + 1;
  // Rejection keeps the six numbers equally likely (no modulo bias).
  constexpr uint64_t kLimit = UINT64_MAX - UINT64_MAX % 6;
  uint64_t draw = 0;
  do {
    draw = (*seeded_)();
  } while (draw >= kLimit);
  return static_cast<int>(draw % 6) + 1;
}

}  // namespace server

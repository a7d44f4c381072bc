#pragma once

#include <cstdint>
#include <optional>
#include <random>

namespace server {

// Where a match's dice numbers come from. In service the system's cryptographic random source
// (libsodium), so no player can predict or steer a roll; with a seed (tests only) a repeatable
// sequence, so a test can play a whole match the same way every time.
class DiceSource {
 public:
  explicit DiceSource(std::optional<uint64_t> seed = std::nullopt);
  // A number from 1 to 6, each equally likely.
  int Roll();

 private:
  std::optional<std::mt19937_64> seeded_;
};

}  // namespace server

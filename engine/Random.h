// The game's one random source.
//
// The generator (xoshiro256** seeded through splitmix64) and the mapping onto ranges are our own
// code, so one seed gives the same numbers on every compiler, standard library and platform —
// a recorded match or scenario replays exactly. Not for secrets: device ids and the like use the
// operating system's entropy instead. Not thread-safe: the game draws from the main thread.
#pragma once

#include <cstdint>
#include <deque>

namespace eng {

class Random {
 public:
  // Seeded from the operating system's entropy; call Seed() for a reproducible sequence.
  Random();

  void Seed(uint64_t seed);

  // A number in [minInclusive, maxExclusive), every value equally likely. An empty range
  // (max <= min) returns minInclusive and logs a warning.
  // A forced value waiting in the queue is taken first: it is returned as it is when it lies in
  // the range, and otherwise dropped with a warning and a random number is drawn instead.
  int Range(int minInclusive, int maxExclusive);

  // A float in [0, 1). Never consumes a forced value.
  float Value();

  // Raw 64 random bits.
  uint64_t NextU64();

  // Queues `value` for a later Range() call (first queued, first returned). Tests and the
  // scenario runner use it to choose dice numbers.
  void ForceNext(int value);
  bool HasForced() const;
  void ClearForced();

 private:
  uint64_t state_[4];
  std::deque<int> forced_;
};

// The process-wide source used by the game.
Random& Rng();

}  // namespace eng

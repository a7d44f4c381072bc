/*
 * Checks a seeded random source against fixed numbers, statistical bounds and its queue of forced
 * results. Seed sets the whole sequence; Value and Range then draw from it, and Range takes its
 * upper bound as exclusive. Values given to ForceNext are handed out first by Range, in order and
 * without using up a draw, so a second generator with the same seed shows whether the sequence has
 * shifted.
 */
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Random.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

using eng::Random;
using eng::testing::LogCapture;

std::vector<int> Dice(Random& r, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(r.Range(1, 7));
  return out;
}

TEST(RandomTest, ASeedGivesTheSameNumbersEverywhere) {
  // Fixed outputs of xoshiro256** seeded through splitmix64: any change of the generator or of
  // the range mapping breaks recorded matches, so it must show up here.
  Random r;
  r.Seed(42);
  EXPECT_EQ(r.NextU64(), 0x15780b2e0c2ec716ull);
  EXPECT_EQ(r.NextU64(), 0x6104d9866d113a7eull);
  EXPECT_EQ(r.NextU64(), 0xae17533239e499a1ull);
  r.Seed(42);
  EXPECT_EQ(Dice(r, 12), (std::vector<int>{1, 1, 6, 6, 5, 1, 5, 4, 5, 6, 2, 2}));
  r.Seed(0);
  EXPECT_EQ(r.NextU64(), 0x99ec5f36cb75f2b4ull);
}

TEST(RandomTest, SameSeedSameSequenceOtherSeedOtherSequence) {
  Random a;
  Random b;
  Random c;
  a.Seed(2024);
  b.Seed(2024);
  c.Seed(2025);
  std::vector<float> va, vb;
  for (int i = 0; i < 50; ++i) {
    va.push_back(a.Value());
    vb.push_back(b.Value());
  }
  EXPECT_EQ(va, vb);
  EXPECT_EQ(Dice(a, 100), Dice(b, 100));
  a.Seed(2024);
  // Both start from a fresh seed here: a is seeded again and c has not been drawn from yet, so
  // only the seeds differ.
  EXPECT_NE(Dice(a, 100), Dice(c, 100));
}

TEST(RandomTest, RangeStaysInBoundsAndCoversEveryValueEvenly) {
  Random r;
  r.Seed(7);
  std::array<int, 6> counts{};
  const int draws = 60000;
  for (int i = 0; i < draws; ++i) {
    const int v = r.Range(1, 7);
    ASSERT_GE(v, 1);
    ASSERT_LT(v, 7);
    ++counts[size_t(v - 1)];
  }
  // Each face is expected 10000 times with a standard deviation of about 91, the root of 60000 *
  // 1/6 * 5/6, and may be off by 500.
  for (int c : counts) {
    EXPECT_NEAR(c, draws / 6, draws / 6 / 20);  // within 5%: more than five standard deviations
  }
}

TEST(RandomTest, RangeHandlesEdgeRanges) {
  Random r;
  r.Seed(1);
  struct Case {
    int lo, hi;
  };
  // INT_MIN to INT_MAX spans 2^32 - 1 values, more than an int can hold, so the width cannot be
  // worked out in plain int.
  for (Case c : {Case{-10, -3}, Case{-5, 5}, Case{0, 2}, Case{INT_MIN, INT_MAX},
                 Case{INT_MIN, INT_MIN + 3}, Case{INT_MAX - 2, INT_MAX}}) {
    for (int i = 0; i < 2000; ++i) {
      const int v = r.Range(c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LT(v, c.hi);
    }
  }
  EXPECT_EQ(r.Range(5, 6), 5);
  LogCapture log;
  // An empty or reversed range gives its lower bound and one warning, hence 2 in all.
  EXPECT_EQ(r.Range(3, 3), 3);
  EXPECT_EQ(r.Range(9, 2), 9);
  EXPECT_EQ(log.Count("[warning]"), 2);
}

TEST(RandomTest, ValueIsInTheUnitIntervalAndCentred) {
  Random r;
  r.Seed(99);
  double sum = 0;
  const int draws = 20000;
  for (int i = 0; i < draws; ++i) {
    const float v = r.Value();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    sum += v;
  }
  EXPECT_NEAR(sum / draws, 0.5, 0.02);
}

TEST(RandomTest, ForcedValuesComeFirstInOrderWithoutShiftingTheSequence) {
  Random forced;
  Random plain;
  forced.Seed(5);
  plain.Seed(5);
  forced.ForceNext(6);
  forced.ForceNext(1);
  forced.ForceNext(6);
  EXPECT_TRUE(forced.HasForced());
  EXPECT_FLOAT_EQ(forced.Value(), plain.Value()) << "Value() leaves the forced queue alone";
  EXPECT_EQ(forced.Range(1, 7), 6);
  EXPECT_EQ(forced.Range(1, 7), 1);
  EXPECT_TRUE(forced.HasForced());
  EXPECT_EQ(forced.Range(1, 7), 6);
  EXPECT_FALSE(forced.HasForced());
  EXPECT_EQ(Dice(forced, 20), Dice(plain, 20));
}

TEST(RandomTest, ForcedValueOutsideTheRangeIsDroppedWithAWarning) {
  Random r;
  r.Seed(11);
  Random plain;
  plain.Seed(11);
  r.ForceNext(9);
  r.ForceNext(3);
  LogCapture log;
  // The 9 does not fit 1 to 6, so it is thrown away and this call draws normally; the 3 stays
  // queued for the next call.
  EXPECT_EQ(r.Range(1, 7), plain.Range(1, 7));
  EXPECT_EQ(log.Count("[warning]"), 1);
  EXPECT_EQ(r.Range(1, 7), 3);
  r.ForceNext(2);
  r.ClearForced();
  EXPECT_FALSE(r.HasForced());
}

TEST(RandomTest, GameSourceIsShared) {
  eng::Rng().Seed(3);
  eng::Rng().ForceNext(4);
  EXPECT_EQ(eng::Rng().Range(1, 7), 4);
  EXPECT_FALSE(eng::Rng().HasForced());
}

}  // namespace

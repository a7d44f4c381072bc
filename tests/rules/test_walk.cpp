#include <gtest/gtest.h>

#include "rules/MoveRules.h"
#include "rules/Walk.h"

using namespace rules;

using Path = std::vector<int>;

TEST(Walk, CellsOfAMove) {
  struct Case { int from, dice; bool open; Path walk; };
  const Case cases[] = {
      {-1, 6, false, {1}},                        // leaving home is one hop to the start cell
      {-1, 5, true, {}},                          // only a six brings a pin out
      {10, 3, false, {11, 12, 13}},
      {45, 6, false, {46, 47, 48, 49, 50, 51}},   // ends on the last loop cell
      {46, 6, false, {47, 48, 49, 50, 51, 0}},    // closed column: round the loop again
      {50, 4, false, {51, 0, 1, 2}},
      {51, 1, false, {0}},
      {51, 6, false, {0, 1, 2, 3, 4, 5}},
      {50, 2, true, {51, 52}},                    // open column: into it
      {51, 6, true, {52, 53, 54, 55, 56, 57}},    // and on to the win cell
      {55, 3, true, {}},                          // never beyond the win cell
      {57, 1, true, {}},
      {10, 0, true, {}},
      {10, 7, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WalkPath(c.from, c.dice, c.open), c.walk) << c.from << " by " << c.dice << (c.open ? " open" : " closed");
}

// Every allowed move: one hop per dice point (one from home), each hop to the next cell of the
// path or from 51 back to 0, and the walk ends where the rules say the move ends.
TEST(Walk, EveryMoveWalksToItsDestinationOneCellAtATime) {
  for (bool open : {false, true})
    for (int from = kAtHome; from <= kLastLoopIndex + (open ? 6 : 0); ++from)
      for (int dice = 1; dice <= 6; ++dice) {
        const Path walk = WalkPath(from, dice, open);
        SCOPED_TRACE(std::to_string(from) + " by " + std::to_string(dice) + (open ? " open" : " closed"));
        if (!CanMove(from, dice)) {
          EXPECT_TRUE(walk.empty());
          continue;
        }
        ASSERT_EQ(walk.size(), from == kAtHome ? 1u : size_t(dice));
        EXPECT_EQ(walk.back(), Destination(from, dice, open));
        int at = from == kAtHome ? 0 : from;
        for (int i : walk) {
          EXPECT_TRUE(i == at + 1 || (!open && at == kLastLoopIndex && i == 0)) << at << " -> " << i;
          at = i;
        }
        // Read back from its two ends, as the server reports a move, the walk is the same.
        EXPECT_EQ(WalkBetween(from, walk.back()), walk);
      }
}

TEST(Walk, BetweenTwoEndsAsTheServerReportsThem) {
  struct Case { int from, to; Path walk; };
  const Case cases[] = {
      {49, 3, {50, 51, 0, 1, 2, 3}},  // a lower destination is read 52 higher
      {51, 0, {0}},
      {50, 52, {51, 52}},
      {-1, 1, {1}},
      {-1, 5, {}},   // a pin leaves home for its start cell only
      {53, 1, {}},   // only a pin on the loop goes round it
      {10, 10, {}},
      {10, 58, {}},
      {-2, 3, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WalkBetween(c.from, c.to), c.walk) << c.from << " -> " << c.to;
}

// The cells a move walks through: into an open home column, round the loop again past a closed
// one, from home, and never beyond the win cell. Both the offline walk and the walk of the
// server's move step along this list.
#include <gtest/gtest.h>

#include <vector>

#include "rules/MoveRules.h"
#include "rules/Walk.h"

using namespace rules;

TEST(Walk, PathIndicesByHomeColumnFromTheLastLoopCells) {
  struct Case {
    int from, steps;
    bool open;
    std::vector<int> path;
  };
  const Case cases[] = {
      {50, 1, true, {51}},
      {50, 2, true, {51, 52}},
      {50, 6, true, {51, 52, 53, 54, 55, 56}},
      {51, 1, true, {52}},
      {51, 6, true, {52, 53, 54, 55, 56, 57}},
      // A closed column: on from 51 to 0 and round the loop again.
      {50, 1, false, {51}},
      {50, 2, false, {51, 0}},
      {50, 4, false, {51, 0, 1, 2}},
      {51, 1, false, {0}},
      {51, 6, false, {0, 1, 2, 3, 4, 5}},
      {49, 6, false, {50, 51, 0, 1, 2, 3}},
      {49, 6, true, {50, 51, 52, 53, 54, 55}},
      // From home only the start cell, whatever the roll.
      {-1, 6, true, {1}},
      {-1, 6, false, {1}},
      // Nothing beyond the win cell; no steps, no walk.
      {55, 4, true, {56, 57}},
      {20, 0, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WalkPath(c.from, c.steps, c.open), c.path)
        << "from " << c.from << " with " << c.steps << (c.open ? ", open" : ", closed");
}

TEST(Walk, EndsWhereTheMoveEnds) {
  for (bool open : {true, false})
    for (int from = 1; from <= 56; ++from)
      for (int dice = 1; dice <= 6; ++dice) {
        if (!CanMove(from, dice)) continue;
        const int to = Destination(from, dice, open);
        const std::vector<int> path = WalkPath(from, UnwrappedDestination(from, to) - from, open);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.back(), to) << "from " << from << " with " << dice << (open ? ", open" : ", closed");
        EXPECT_EQ(int(path.size()), dice);
      }
}

TEST(Walk, AReportedDestinationBelowTheStartIsOneLoopOn) {
  EXPECT_EQ(UnwrappedDestination(49, 3), 55);
  EXPECT_EQ(UnwrappedDestination(49, 55), 55);
  EXPECT_EQ(UnwrappedDestination(10, 10), 10);
}

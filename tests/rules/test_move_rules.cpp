#include <gtest/gtest.h>

#include "rules/MoveRules.h"

using namespace rules;

TEST(MoveRules, AllHomeSeatGetsASixOnTheFifthRollWithoutOne) {
  int count = 0;
  std::vector<int> shown;
  for (int r : {1, 2, 3, 4, 2, 6, 5, 6}) shown.push_back(OfflineDiceNumber(r, true, count));
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 6, 6, 5, 6}));
  // A seat with a pin out rolls what it draws and keeps its count.
  count = 3;
  EXPECT_EQ(OfflineDiceNumber(2, false, count), 2);
  EXPECT_EQ(count, 3);
}

TEST(MoveRules, WhichPinsMayMove) {
  struct Case { int index, dice; bool can; };
  const Case cases[] = {{-1, 5, false}, {-1, 6, true}, {55, 3, false}, {55, 2, true},
                        {57, 1, false}, {51, 6, true},  {56, 1, true},  {54, 4, false},
                        {0, 6, true},   {12, 1, true}};
  for (const Case& c : cases) EXPECT_EQ(CanMove(c.index, c.dice), c.can) << c.index << "+" << c.dice;
}

TEST(MoveRules, DestinationsWithOpenAndClosedHomeColumn) {
  EXPECT_EQ(Destination(-1, 6, true), 1);
  EXPECT_EQ(Destination(51, 6, true), 57);
  EXPECT_EQ(Destination(50, 4, false), 2);
  EXPECT_EQ(Destination(48, 3, false), 51);
  EXPECT_EQ(Destination(48, 4, false), 0);
}

TEST(MoveRules, CaptureTable) {
  struct Case { std::vector<int> owners; bool safe; Variant v; std::vector<int> captured; };
  const Case cases[] = {
      {{0, 1}, false, Variant::Classic, {1}},          // one against one
      {{1, 0}, false, Variant::Quick, {0}},            // order on the cell does not matter
      {{0, 1}, true, Variant::Classic, {}},            // safe cell
      {{0, 1, 1}, false, Variant::Master, {}},         // a single pin never takes a pair
      {{0, 1, 3}, false, Variant::Master, {}},         // nor two pins of two seats
      {{0, 0, 1, 1}, false, Variant::Master, {2, 3}},  // a pair takes a pair in Master
      {{0, 0, 1, 3}, false, Variant::Master, {2, 3}},
      {{0, 0, 1, 1}, false, Variant::Classic, {}},
      {{0, 0, 1}, false, Variant::Classic, {}},        // own pin and one opponent
      {{2, 0}, false, Variant::Classic, {1}},          // a team-up partner counts as an opponent
      {{0, 0}, false, Variant::Classic, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CapturedPins(c.owners, c.owners[0] == 2 ? 2 : 0, c.safe, c.v), c.captured);
}

TEST(MoveRules, NextSeat) {
  const std::array<bool, 4> none{};
  EXPECT_EQ(NextSeat(0, 2, none, false), 2);
  EXPECT_EQ(NextSeat(2, 2, none, false), 0);
  EXPECT_EQ(NextSeat(2, 3, none, false), 0);
  EXPECT_EQ(NextSeat(1, 3, none, false), 2);
  const std::array<bool, 4> oneDone{false, true, false, false};
  EXPECT_EQ(NextSeat(0, 4, oneDone, false), 2);
  EXPECT_EQ(NextSeat(0, 4, oneDone, true), 1);
  const std::array<bool, 4> allDone{true, true, true, true};
  EXPECT_EQ(NextSeat(3, 4, allDone, false), 3);
}

TEST(MoveRules, StackAndWinBoxLayouts) {
  float s;
  Offset o;
  ASSERT_TRUE(StackLayout(2, 0, s, o));
  EXPECT_FLOAT_EQ(s, 0.6f);
  EXPECT_FLOAT_EQ(o.dx, -1);
  ASSERT_TRUE(StackLayout(9, 4, s, o));
  EXPECT_FLOAT_EQ(s, 0.4f);
  EXPECT_FLOAT_EQ(o.dx, 0);
  EXPECT_FLOAT_EQ(o.dz, 0);
  EXPECT_FALSE(StackLayout(1, 0, s, o));
  EXPECT_FALSE(StackLayout(10, 0, s, o));
  // Owner 2, two won pins: scale 0.8, one on the rest position, one 3 towards +x.
  ASSERT_TRUE(WinBoxLayout(2, 2, 1, s, o));
  EXPECT_FLOAT_EQ(s, 0.8f);
  EXPECT_FLOAT_EQ(o.dx, 3);
  // Owner 1, four pins, pin 2: (+2, +1.6).
  ASSERT_TRUE(WinBoxLayout(4, 1, 2, s, o));
  EXPECT_FLOAT_EQ(o.dx, 2);
  EXPECT_FLOAT_EQ(o.dz, 1.6f);
  // A single won pin keeps its scale.
  ASSERT_TRUE(WinBoxLayout(1, 3, 0, s, o));
  EXPECT_FLOAT_EQ(s, 0);
  EXPECT_FLOAT_EQ(o.dz, -1.6f);
  EXPECT_FALSE(WinBoxLayout(2, 4, 0, s, o));
}

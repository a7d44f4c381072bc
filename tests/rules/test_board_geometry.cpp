/*
 * Checks the mapping from a seat's path index to a loop or home column cell, and from there to a
 * 15 by 15 grid. The loop's shape is tested first, then each seat's place on it, and the path test
 * builds on both by walking from the loop into the home column. The safe cells are compared as a
 * whole set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "rules/BoardGeometry.h"

using namespace rules;

namespace {
bool Adjacent(GridPos a, GridPos b) { return std::abs(a.col - b.col) + std::abs(a.row - b.row) == 1; }
// The loop steps diagonally across each inner corner of the cross, as on a printed board.
bool Touching(GridPos a, GridPos b) {
  return std::max(std::abs(a.col - b.col), std::abs(a.row - b.row)) == 1;
}
// Exactly one of the two bands must hold, which leaves out the 3 by 3 middle: {7, 0} passes, {7,
// 7} does not.
bool InArm(GridPos p) {
  const bool midCols = p.col >= 6 && p.col <= 8, midRows = p.row >= 6 && p.row <= 8;
  return (midCols || midRows) && !(midCols && midRows) && p.col >= 0 && p.col < 15 && p.row >= 0 &&
         p.row < 15;
}
}  // namespace

TEST(BoardGeometry, LoopIsAClosedWalkOverTheArmsOfTheCross) {
  std::set<std::pair<int, int>> seen;
  for (int n = 0; n < kLoopCells; ++n) {
    const GridPos p = GridOfLoopCell(n);
    EXPECT_TRUE(InArm(p)) << n;
    // The last pass asks for cell kLoopCells, which must wrap to cell 0 for the loop to close.
    EXPECT_TRUE(Touching(p, GridOfLoopCell(n + 1))) << n;
    seen.insert({p.col, p.row});
  }
  EXPECT_EQ(seen.size(), 52u);
}

TEST(BoardGeometry, SeatsStartOnTheirOwnCornerGoingClockwise) {
  // Seat 0 bottom left, 1 top left, 2 top right, 3 bottom right.
  const GridPos starts[4] = {{6, 13}, {1, 6}, {8, 1}, {13, 8}};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(GridOfLoopCell(StartLoopCell(s)), starts[s]) << s;
    EXPECT_EQ(PathCell(s, 1), (CellRef{CellKind::Loop, 0, 13 * s}));
  }
  EXPECT_EQ(HomeAreaCorner(0), (GridPos{0, 9}));
  EXPECT_EQ(HomeAreaCorner(1), (GridPos{0, 0}));
  EXPECT_EQ(HomeAreaCorner(2), (GridPos{9, 0}));
  EXPECT_EQ(HomeAreaCorner(3), (GridPos{9, 9}));
}

TEST(BoardGeometry, PathIndicesMapToTheSharedLoopHomeColumnAndWinCell) {
  for (int s = 0; s < 4; ++s) {
    // Index 0 lies just behind the start cell: 51 for seat 0, 64 % 52 = 12 for seat 1.
    EXPECT_EQ(PathCell(s, 0).index, (13 * s + 51) % 52);
    for (int i = 1; i <= 51; ++i) EXPECT_EQ(PathCell(s, i).index, (13 * s + i - 1) % 52);
    // The walk turns from the last loop cell into the home column, cell by cell, to the centre.
    GridPos prev = GridOfLoopCell(PathCell(s, 51).index);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(PathCell(s, 52 + k), (CellRef{CellKind::HomeColumn, s, k}));
      const GridPos h = GridOfHomeColumnCell(s, k);
      // Stricter than Touching: a diagonal step fails here.
      EXPECT_TRUE(Adjacent(prev, h)) << s << "," << k;
      prev = h;
    }
    EXPECT_EQ(PathCell(s, 57).kind, CellKind::Win);
    float c, r;
    WinCellCentre(s, c, r);
    EXPECT_GT(c, 6.0f);
    EXPECT_LT(c, 9.0f);
    EXPECT_GT(r, 6.0f);
    EXPECT_LT(r, 9.0f);
  }
}

TEST(BoardGeometry, SafeCellsAreTheStartCellsAndEightAfterThem) {
  std::set<int> safe;
  for (int n = 0; n < kLoopCells; ++n)
    if (IsSafeLoopCell(n)) safe.insert(n);
  EXPECT_EQ(safe, (std::set<int>{0, 8, 13, 21, 26, 34, 39, 47}));
}

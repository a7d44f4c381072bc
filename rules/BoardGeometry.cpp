#include "rules/BoardGeometry.h"

namespace rules {

namespace {

// The loop walked from the top-left seat's start cell (seat 1), clockwise on screen.
constexpr std::array<GridPos, kLoopCells> MakeLoopFromSeat1() {
  std::array<GridPos, kLoopCells> cells{};
  int n = 0;
  auto add = [&](int c, int r) { cells[size_t(n++)] = {c, r}; };
  for (int c = 1; c <= 5; ++c) add(c, 6);
  for (int r = 5; r >= 0; --r) add(6, r);
  add(7, 0);
  for (int r = 0; r <= 5; ++r) add(8, r);
  for (int c = 9; c <= 14; ++c) add(c, 6);
  add(14, 7);
  for (int c = 14; c >= 9; --c) add(c, 8);
  for (int r = 9; r <= 14; ++r) add(8, r);
  add(7, 14);
  for (int r = 14; r >= 9; --r) add(6, r);
  for (int c = 5; c >= 0; --c) add(c, 8);
  add(0, 7);
  add(0, 6);
  return cells;
}

constexpr auto kLoopFromSeat1 = MakeLoopFromSeat1();
// Seat 0's start cell (loop cell 0) is entry 39 of that walk.
constexpr int kSeat0InWalk = 39;

// Quarter turns clockwise (on screen) that carry the top-left seat's quarter onto seat s.
constexpr int Turns(int seat) { return (seat + 3) % 4; }

// Clockwise quarter turn of a continuous board point about the centre (7.5, 7.5).
void RotatePoint(float& x, float& y, int turns) {
  for (int i = 0; i < turns; ++i) {
    const float nx = 15.0f - y, ny = x;
    x = nx;
    y = ny;
  }
}

GridPos RotateCell(GridPos p, int turns) {
  float x = float(p.col) + 0.5f, y = float(p.row) + 0.5f;
  RotatePoint(x, y, turns);
  return {int(x), int(y)};
}

}  // namespace

GridPos GridOfLoopCell(int loopCell) {
  const int g = ((loopCell % kLoopCells) + kLoopCells) % kLoopCells;
  return kLoopFromSeat1[size_t((g + kSeat0InWalk) % kLoopCells)];
}

GridPos GridOfHomeColumnCell(int seat, int step) {
  return RotateCell({1 + step, 7}, Turns(seat));
}

void WinCellCentre(int seat, float& col, float& row) {
  col = 6.5f;
  row = 7.5f;
  RotatePoint(col, row, Turns(seat));
}

void HomeSpotCentre(int seat, int pin, float& col, float& row) {
  col = (pin % 2 == 0) ? 2.0f : 4.0f;
  row = (pin < 2) ? 2.0f : 4.0f;
  RotatePoint(col, row, Turns(seat));
}

GridPos HomeAreaCorner(int seat) {
  float x = 3.0f, y = 3.0f;  // centre of the top-left area
  RotatePoint(x, y, Turns(seat));
  return {int(x - 3.0f + 0.5f), int(y - 3.0f + 0.5f)};
}

}  // namespace rules

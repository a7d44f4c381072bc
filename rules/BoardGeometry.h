// The board every rule agrees on. Seat s (0..3) owns container s; the 52 loop cells are
// numbered 0..51 and seat s enters the loop at cell 13*s.
//
// A pin's path index (its CurrentBoardIndex) on seat s's path:
//   -1          at home
//   0           loop cell (13*s + 51) % 52, the cell just before the start cell (reached by wrapping)
//   1..51       loop cell (13*s + i - 1) % 52; 1 is the start cell
//   52..56      the seat's five home-column cells
//   57          the seat's win cell in the central win box
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rules {

constexpr int kSeats = 4;
constexpr int kPinsPerSeat = 4;
constexpr int kLoopCells = 52;
constexpr int kHomeColumnCells = 5;
constexpr int kPathLength = 58;  // indices 0..57
constexpr int kAtHome = -1;
constexpr int kStartIndex = 1;
constexpr int kLastLoopIndex = 51;
constexpr int kFirstHomeColumnIndex = 52;
constexpr int kLastHomeColumnIndex = 56;
constexpr int kWinIndex = 57;
constexpr int kSeatStride = 13;  // loop cells between two seats' start cells

enum class CellKind : uint8_t { Loop, HomeColumn, Win };

struct CellRef {
  CellKind kind = CellKind::Loop;
  int seat = 0;   // owner of a home-column or win cell; unused for loop cells
  int index = 0;  // loop cell number 0..51, or home-column step 0..4
  constexpr bool operator==(const CellRef&) const = default;
};

constexpr int StartLoopCell(int seat) { return (kSeatStride * seat) % kLoopCells; }

// Loop cell of path index i (0..51) on seat s's path.
constexpr int LoopCellOfPathIndex(int seat, int i) {
  return i == 0 ? (kSeatStride * seat + 51) % kLoopCells : (kSeatStride * seat + i - 1) % kLoopCells;
}

// The cell at path index i (0..57) of seat s.
constexpr CellRef PathCell(int seat, int i) {
  if (i >= kFirstHomeColumnIndex && i <= kLastHomeColumnIndex)
    return {CellKind::HomeColumn, seat, i - kFirstHomeColumnIndex};
  if (i == kWinIndex) return {CellKind::Win, seat, 0};
  return {CellKind::Loop, 0, LoopCellOfPathIndex(seat, i)};
}

// Safe cells: every seat's start cell and the cell eight steps after it.
constexpr bool IsSafeLoopCell(int loopCell) {
  const int r = ((loopCell % kLoopCells) + kLoopCells) % kLoopCells % kSeatStride;
  return r == 0 || r == 8;
}

// Position of a cell on the classic 15 x 15 cross-shaped board, column and row from the top left.
// Seat 0's home area sits bottom left, seat 1 top left, seat 2 top right, seat 3 bottom right.
struct GridPos {
  int col = 0;
  int row = 0;
  constexpr bool operator==(const GridPos&) const = default;
};

GridPos GridOfLoopCell(int loopCell);
GridPos GridOfHomeColumnCell(int seat, int step);
// Centre of the seat's triangle in the central 3x3 win box, in grid units (fractional).
void WinCellCentre(int seat, float& col, float& row);
// The 2x2 spots of the seat's four pins inside its 6x6 home area, grid units (fractional).
void HomeSpotCentre(int seat, int pin, float& col, float& row);
// Top-left grid corner of the seat's 6x6 home area.
GridPos HomeAreaCorner(int seat);

}  // namespace rules

/*
 * Works out dice numbers, moves, captures, the next seat and pin layouts from plain arguments.
 * Nothing is kept between calls: the one running value, the count of rolls without a six, lives
 * with the caller and comes in by reference. A move has to pass CanMove first, because Destination
 * tests neither the dice nor the win limit. The layouts are read from two constant tables.
 */
#include "rules/MoveRules.h"

namespace rules {

int OfflineDiceNumber(int r, bool allPinsAtHome, int& turnCount) {
  if (!allPinsAtHome) return r;
  // With `turnCount` at 4, a draw of 3 raises it to 5, so the count is cleared and 6 is returned.
  turnCount = r == 6 ? 0 : turnCount + 1;
  if (turnCount > 4) {
    turnCount = 0;
    return 6;
  }
  return r;
}

bool CanMove(int boardIndex, int dice) {
  if (boardIndex + dice > kWinIndex) return false;
  return dice == 6 || boardIndex != kAtHome;
}

int Destination(int boardIndex, int dice, bool homeColumnOpen) {
  if (boardIndex == kAtHome) return kStartIndex;
  int to = boardIndex + dice;
  if (!homeColumnOpen && to >= kLoopCells) to -= kLoopCells;
  return to;
}

std::vector<int> CapturedPins(const std::vector<int>& owners, int moverOwner, bool safeCell,
                              Variant variant) {
  std::vector<int> opponents;
  if (safeCell) return opponents;
  int own = 0;
  for (size_t i = 0; i < owners.size(); ++i) {
    if (owners[i] == moverOwner)
      ++own;
    else
      opponents.push_back(int(i));
  }
  // With mover 0, owners {0, 2} give {1}; {0, 0, 2} give nothing; {0, 0, 2, 2} give {2, 3}, but
  // only in Master.
  if (int(opponents.size()) != own) return {};
  if (opponents.size() == 1) return opponents;
  if (opponents.size() >= 2 && variant == Variant::Master) return opponents;
  return {};
}

int NextSeat(int current, int players, const std::array<bool, 4>& finished, bool teamUp) {
  if (players == 2) return current == 2 ? 0 : 2;
  if (players < 1) return current;
  int seat = current;
  for (int guard = 0; guard < players; ++guard) {
    seat = seat >= players - 1 ? 0 : seat + 1;
    // A seat outside 0..3 is returned before `finished`, which has four entries, is indexed.
    if (teamUp || seat < 0 || seat > 3 || !finished[size_t(seat)]) return seat;
  }
  return current;
}

namespace {
struct StackRow {
  float scale;
  Offset at[9];
};
const StackRow kStacks[8] = {
    {0.6f, {{-1, 0}, {1, 0}}},
    {0.6f, {{-1, 0}, {1, 0}, {0, 1}}},
    {0.6f, {{-1, 0}, {1, 0}, {0, 1}, {0, -1}}},
    {0.6f, {{-1, -1}, {1, -1}, {0, 0}, {-1, 1}, {1, 1}}},
    {0.5f, {{-1, -1}, {1, -1}, {0, -1}, {-1, 1}, {1, 1}, {0, 1}}},
    {0.4f, {{-1, -1}, {1, -1}, {0, -1}, {0, 0}, {-1, 1}, {1, 1}, {0, 1}}},
    {0.4f, {{-1, -1}, {1, -1}, {0, -1}, {-1, 1}, {-1, 0}, {0, 1}, {1, 0}, {1, 1}}},
    {0.4f, {{-1, -1}, {1, -1}, {0, -1}, {-1, 1}, {0, 0}, {-1, 0}, {0, 1}, {1, 0}, {1, 1}}},
};
// Owner 0's win-box rows; the other owners are the same turned by quarter turns.
const Offset kWin0[4][4] = {
    {{-1.6f, 0}},
    {{0, 0}, {-3, 0}},
    {{0.6f, 0}, {-3.8f, 0}, {-1.6f, 0}},
    {{0.6f, -0.5f}, {-3.8f, -0.5f}, {-1.6f, 2}, {-1.6f, -0.5f}},
};
}  // namespace

bool StackLayout(int n, int k, float& scale, Offset& offset) {
  if (n < 2 || n > 9 || k < 0 || k >= n) return false;
  // Row n - 2 holds the offsets for n pins, as a lone pin has no row.
  scale = kStacks[n - 2].scale;
  offset = kStacks[n - 2].at[k];
  return true;
}

bool WinBoxLayout(int n, int owner, int k, float& scale, Offset& offset) {
  if (n < 1 || n > 4 || k < 0 || k >= n || owner < 0 || owner > 3) return false;
  scale = n == 1 ? 0.0f : n == 2 ? 0.8f : 0.65f;
  const Offset o = kWin0[n - 1][k];
  switch (owner) {
    case 0: offset = o; break;
    // Turning (x, z) into (z, -x) takes owner 0's (-1.6, 0) to (0, 1.6).
    case 1: offset = {o.dz, -o.dx}; break;
    case 2: offset = {-o.dx, -o.dz}; break;
    default: offset = {-o.dz, o.dx}; break;
  }
  return true;
}

}  // namespace rules

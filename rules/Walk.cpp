#include "rules/Walk.h"

#include "rules/BoardGeometry.h"
#include "rules/MoveRules.h"

namespace rules {

namespace {

// Where the hop that leaves counter `i` lands. The counter runs on past 51; while the home column
// is closed the index past 51 is back on the loop, 52 lower (0, the cell before the start cell,
// then 1, 2, ...).
int Hop(int i, bool homeColumnOpen) { return homeColumnOpen || i < kLastLoopIndex ? i + 1 : i + 1 - kLoopCells; }

}  // namespace

std::vector<int> WalkPath(int from, int dice, bool homeColumnOpen) {
  std::vector<int> out;
  if (dice < 1 || dice > 6 || from < kAtHome || from > kWinIndex || !CanMove(from, dice)) return out;
  if (from == kAtHome) {
    out.push_back(kStartIndex);
    return out;
  }
  for (int i = from; i < from + dice; ++i) out.push_back(Hop(i, homeColumnOpen));
  return out;
}

std::vector<int> WalkBetween(int from, int to) {
  if (from < kAtHome || from > kWinIndex || to < 0 || to > kWinIndex || to == from) return {};
  if (from == kAtHome) return to == kStartIndex ? std::vector<int>{kStartIndex} : std::vector<int>{};
  std::vector<int> out;
  if (to > from) {
    for (int i = from + 1; i <= to; ++i) out.push_back(i);
    return out;
  }
  // Round the loop: only a pin on the loop goes round it, and it lands on the loop again.
  if (from > kLastLoopIndex || to > kLastLoopIndex) return {};
  for (int i = from; i < to + kLoopCells; ++i) out.push_back(Hop(i, false));
  return out;
}

}  // namespace rules

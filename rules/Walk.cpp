#include "rules/Walk.h"

#include "rules/BoardGeometry.h"

namespace rules {

std::vector<int> WalkPath(int from, int steps, bool homeColumnOpen) {
  std::vector<int> path;
  if (from == kAtHome) {
    path.push_back(kStartIndex);
    return path;
  }
  if (from < 0 || from > kWinIndex || steps <= 0) return path;
  // `i` counts the hops on without the wrap; the cell is the wrapped index.
  for (int i = from; i < from + steps; ++i) {
    const int next = homeColumnOpen || i < kLastLoopIndex ? i + 1 : i - kLastLoopIndex;
    if (next > kWinIndex) break;
    path.push_back(next);
  }
  return path;
}

int UnwrappedDestination(int from, int to) { return to < from ? to + kLoopCells : to; }

}  // namespace rules

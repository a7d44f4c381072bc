// The cells a move walks through, as path indices of the mover's own path (BoardGeometry.h).
// The offline walk of a move and the online walk of the server's move both step along this
// list, so a pin can only ever be drawn on the cells the rules put it on.
#pragma once

#include <vector>

namespace rules {

// The path indices a move of `steps` hops from `from` visits, in order; the last is where the
// pin ends. From home (-1) the pin goes straight to its start cell, whatever the steps. While
// the home column is closed a pin on 51 walks on to 0 and round the loop again instead of
// turning into its home column. No hop goes beyond the win cell (57); zero or fewer steps visit
// nothing.
std::vector<int> WalkPath(int from, int steps, bool homeColumnOpen);

// A destination reported as a path index, counted on from `from` without the wrap: a closed home
// column's move past 51 ends below `from` and is taken one loop (52 cells) further.
int UnwrappedDestination(int from, int to);

}  // namespace rules

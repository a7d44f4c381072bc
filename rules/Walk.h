// The cells a move walks through, for whoever draws a move cell by cell (the play scene, a
// mirror of an online match, a log line). Pure: no engine, no I/O.
#pragma once

#include <vector>

namespace rules {

// The path indices a pin at `from` stands on after each hop of a move of `dice`, in order; the
// last one is where the move ends (Destination). A pin at home makes one hop, to its start cell
// (1), whatever the dice. While `homeColumnOpen` is false a pin does not turn into its home
// column: after 51 it walks on to 0 and round the loop again. Empty when the move is not allowed
// (CanMove): the dice is not 1..6, a pin at home without a six, or a move beyond the win cell.
std::vector<int> WalkPath(int from, int dice, bool homeColumnOpen);

// The hops of a move reported by its two ends, the way the server names them: a `to` below
// `from` went round the loop (the home column was closed), so it is read 52 higher. A pin at home
// makes its one hop to the start cell. Empty when the ends describe no forward walk: an index
// outside -1..57, `to` equal to `from`, a pin leaving home for any cell but 1, or a wrap that
// starts or ends off the loop.
std::vector<int> WalkBetween(int from, int to);

}  // namespace rules

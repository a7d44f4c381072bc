// The whole state of one Ludo match and its transitions, as plain values: whose turn it is, what
// the dice showed, where every pin stands, the dice counters, who has finished and the ranks.
// No engine objects, no I/O, no clock and no randomness: the dice numbers come in as inputs, so
// one sequence of inputs always gives the same match. The offline game plays these rules on the
// device; the server's match logic runs them for an online room and relies on every transition
// refusing (with an error, the state unchanged) what the rules do not allow.
//
// A turn goes: Roll(raw draw) -> either the turn passes at once (nothing can move, or the third
// six in a row) or Move(pin) with one of the offered pins -> the same seat rolls again (a six, a
// capture, a pin reaching the win cell) or the next seat does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rules/BoardGeometry.h"
#include "rules/MoveRules.h"

namespace rules {

// Why a transition was refused. The state is unchanged whenever one of these comes back.
enum class MatchError : uint8_t {
  None,
  MatchOver,      // the match has ended; nothing more is played
  WrongPhase,     // a roll while a move is awaited, or a move while a roll is awaited
  BadDraw,        // a raw draw outside 1..6
  BadPin,         // a pin number outside 0..3
  PinNotMovable,  // the pin is not among the pins this roll offers
  BadSeat,        // a seat number outside 0..3, or a seat that does not take part
  SeatGone,       // the seat has already left the match
};
const char* ToString(MatchError e);

enum class MatchPhase : uint8_t {
  AwaitingRoll,  // the seat on turn rolls next
  AwaitingMove,  // the seat on turn chooses one of MovablePins()
  Finished,      // the match is over; Ranks() is complete
};

struct MatchSetup {
  int seats = 4;  // 2, 3 or 4. Two seats sit opposite each other on 0 and 2; three on 0, 1, 2.
  Variant variant = Variant::Classic;
  bool teamUp = false;  // two against two (needs four seats): 0 with 2, 1 with 3
  // Seats played by the computer. The state does not play them by itself: a caller asks
  // ChooseMove for their pin. Kept here so a snapshot carries it.
  std::array<bool, kSeats> computer{};
  // false (the offline game): the match is over as soon as one seat (in team-up: one team) has
  // won. true: a seat that has won leaves the turn order and the others play on for the lower
  // ranks until one seat is left (team-up always ends with the first team).
  bool playOn = false;
  // true: a seat's pins turn into its home column only after the seat has captured a pin;
  // before that they go round the loop again. The offline game never closes a home column.
  bool homeColumnNeedsCapture = false;

  // Which seats take part, by the seat count.
  std::array<bool, kSeats> InPlay() const;
  // Empty when the set-up can be played, else what is wrong with it.
  std::string Validate() const;
  bool operator==(const MatchSetup&) const = default;
};

// One pin of one seat.
struct PinRef {
  int seat = -1;
  int pin = -1;
  bool operator==(const PinRef&) const = default;
};

// A pin that moved without being chosen (captured, or sent home by Quick team-up's finishing
// rule): where it stood before it went home.
struct PinSentHome {
  int seat = -1;
  int pin = -1;
  int from = kAtHome;
  bool operator==(const PinSentHome&) const = default;
};

struct RollOutcome {
  MatchError error = MatchError::None;
  int seat = -1;          // the seat that rolled
  int raw = 0;            // the draw given
  int dice = 0;           // the number after the five-roll rule (a fifth roll without a six from
                          // a seat with every pin at home is a six)
  bool thirdSix = false;  // the third six in a row: not played, the turn passes
  std::vector<int> movable;  // pins offered (0..3), in pin order; empty when the turn passes
  bool autoMove = false;     // exactly one pin can move: the offline game moves it without a tap
  int autoPin = -1;          // that pin, when autoMove
  bool turnPasses = false;   // nothing is played for this roll
  int nextSeat = -1;         // the seat on turn after this roll (the same seat while a move waits)
  bool ok() const { return error == MatchError::None; }
};

struct MoveOutcome {
  MatchError error = MatchError::None;
  int seat = -1;
  int pin = -1;
  int from = kAtHome;  // path indices on the mover's path; a pin from home goes to 1
  int to = kAtHome;    // with a closed home column a move past 51 wraps: `to` is then below `from`
  int dice = 0;
  std::vector<PinSentHome> captured;  // in board order (seat, then pin)
  bool homeColumnOpened = false;      // the capture opened the mover's home column
  bool reachedWin = false;            // the pin arrived on the win cell (57)
  std::vector<PinSentHome> sentHome;  // Quick team-up: the pins a finished seat had on the board
  std::vector<int> seatsFinished;     // seats that finished with this move, in the order found
  bool extraRoll = false;             // the mover rolls again (six, capture, win cell)
  int nextSeat = -1;                  // the seat on turn now (-1 when the match is over)
  bool matchOver = false;
  bool ok() const { return error == MatchError::None; }
};

struct SkipOutcome {
  MatchError error = MatchError::None;
  int seat = -1;      // the seat whose turn ran out
  int nextSeat = -1;  // the seat on turn now
  bool ok() const { return error == MatchError::None; }
};

struct RemoveOutcome {
  MatchError error = MatchError::None;
  int seat = -1;
  std::vector<PinSentHome> pinsRemoved;  // its pins that stood on the board
  bool wasOnTurn = false;
  int nextSeat = -1;  // the seat on turn now (-1 when the match is over)
  bool matchOver = false;
  bool ok() const { return error == MatchError::None; }
};

// Everything a MatchState holds, for a rejoin snapshot, a log line or a test. Restore checks it.
struct MatchSnapshot {
  MatchSetup setup;
  MatchPhase phase = MatchPhase::AwaitingRoll;
  int seatOnTurn = 0;
  int dice = 0;  // the last roll's number (0 before the first roll)
  std::array<std::array<int, kPinsPerSeat>, kSeats> pins{};  // path indices, -1 at home
  std::array<int, kSeats> sixesInARow{};
  std::array<int, kSeats> rollsWithoutSix{};  // the five-roll counter (all pins at home)
  std::array<bool, kSeats> homeColumnOpen{};
  std::array<bool, kSeats> finished{};
  std::array<bool, kSeats> removed{};
  std::array<int, kSeats> rank{};  // 1 = first; 0 while open; partners share their team's rank
  std::vector<int> finishOrder;    // seats in the order they finished
  std::vector<int> removeOrder;    // seats in the order they left
  int winner = -1;                 // the seat named as the winner (see MatchState::Winner)
  bool operator==(const MatchSnapshot&) const = default;
};

class MatchState {
 public:
  // A new match: every pin at home, seat 0 on turn, awaiting its roll. The set-up must be valid
  // (MatchSetup::Validate); an invalid one gives nullopt and the reason in `error`.
  static std::optional<MatchState> Start(const MatchSetup& setup, std::string* error = nullptr);
  // The state a snapshot describes, after checking that it is one the rules can reach in shape
  // (indices in range, phase and seat consistent, ranks consistent); nullopt and the reason else.
  static std::optional<MatchState> Restore(const MatchSnapshot& snapshot, std::string* error = nullptr);
  MatchSnapshot Snapshot() const { return s_; }

  // --- queries ---
  const MatchSetup& Setup() const { return s_.setup; }
  MatchPhase Phase() const { return s_.phase; }
  bool IsOver() const { return s_.phase == MatchPhase::Finished; }
  int SeatOnTurn() const { return s_.seatOnTurn; }  // -1 once the match is over
  int Dice() const { return s_.dice; }              // the last roll's number, 0 before any
  bool InPlay(int seat) const;     // takes part (whether or not it has left or finished)
  bool Playing(int seat) const;    // takes part, has not left and has not finished
  int PinIndex(int seat, int pin) const;  // path index (BoardGeometry), -1 at home; -1 if invalid
  // The cell a pin stands on; nullopt at home (or for an invalid seat or pin).
  std::optional<CellRef> PinCell(int seat, int pin) const;
  int WonPins(int seat) const;
  bool AllPinsAtHome(int seat) const;
  bool Finished(int seat) const;   // has won (a team-up seat: by its variant's finishing count)
  bool Removed(int seat) const;
  bool HomeColumnOpen(int seat) const;
  int SixesInARow(int seat) const;
  int RollsWithoutSix(int seat) const;  // the five-roll counter
  // Pins of the seat on turn that the current dice lets move (AwaitingMove), in pin order.
  std::vector<int> MovablePins() const;
  // Pins of `seat` that `dice` would let move, whatever the phase.
  std::vector<int> MovablePinsFor(int seat, int dice) const;
  // Where a move of `pin` of the seat on turn with `dice` would end; -1 when it cannot move.
  int DestinationOf(int seat, int pin, int dice) const;
  // Rank of a seat, 1 = first; 0 while it is still open. Partners share a rank.
  int Rank(int seat) const;
  // Seats in rank order as far as decided (complete once the match is over); partners next to
  // each other, the seat that finished first of them first.
  std::vector<int> Ranks() const;
  // The seat the offline game names as the winner: the seat that finished first; in team-up the
  // seat whose finish ended the match (the partner counted second when both have finished, the
  // mover in Quick). -1 while the match runs or when it ended because seats left.
  int Winner() const { return s_.winner; }
  // The seats of rank 1 (one seat, or a team), empty while the match runs.
  std::vector<int> WinningSeats() const;

  // --- transitions (each refuses with an error and changes nothing when not allowed) ---
  RollOutcome Roll(int rawDraw);
  MoveOutcome Move(int pin);
  // The seat on turn loses the rest of its turn (its time ran out): the next seat is on turn.
  // Its run of sixes ends. Allowed in either phase while the match runs.
  SkipOutcome SkipTurn();
  // A player left: its pins go off the board (home), it leaves the turn order, and it ranks after
  // every seat still playing (a seat that left earlier ranks lower still). Ends the match when
  // one seat (team-up: one team) is left.
  RemoveOutcome RemoveSeat(int seat);

  bool operator==(const MatchState& o) const { return s_ == o.s_; }

 private:
  MatchState() = default;
  int NextSeatAfter(int seat) const;
  bool TeamDone(int seat) const;
  void CheckMatchEnd();
  void RankRest();
  void PassTurn();
  MatchSnapshot s_;
};

// The computer player's choice for the seat on turn of `state` with `dice`: the pin (0..3) that
// the offline computer seat moves, or -1 when no pin can move. A fixed list of checks, the first
// that finds a pin decides: a landing cell where some pin stands, a pin at home, a pin near the
// win box, a pin that an opponent could reach from behind, and the last movable pin otherwise.
// Deterministic: the same state and dice always give the same pin.
int ChooseMove(const MatchState& state, int dice);

}  // namespace rules

// The pure match state: set-ups, the dice rules (five rolls, three sixes), movable pins, captures
// per variant, the home column, finishing and team-up, turns, leaving and ranks, snapshots, the
// refusals that leave the state unchanged, and the computer player's choice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rules/MatchState.h"

namespace {

using rules::MatchError;
using rules::MatchPhase;
using rules::MatchSetup;
using rules::MatchSnapshot;
using rules::MatchState;
using rules::Variant;
using Pins = std::array<std::array<int, 4>, 4>;

constexpr int H = rules::kAtHome;
constexpr int W = rules::kWinIndex;

MatchSetup Seats(int seats, Variant v = Variant::Classic, bool teamUp = false) {
  MatchSetup s;
  s.seats = seats;
  s.variant = v;
  s.teamUp = teamUp;
  return s;
}

// A state with the pins where given and `seat` on turn, awaiting its roll.
MatchState Board(const MatchSetup& setup, const Pins& pins, int seat = 0) {
  MatchSnapshot snap = MatchState::Start(setup)->Snapshot();
  snap.pins = pins;
  snap.seatOnTurn = seat;
  const int f = setup.teamUp ? rules::TeamUpFinishingCount(setup.variant) : 4;
  for (int s = 0; s < 4; ++s) {
    int won = 0;
    for (int i : pins[size_t(s)]) won += i == W;
    if (setup.InPlay()[size_t(s)] && won >= f) {
      snap.finished[size_t(s)] = true;
      snap.finishOrder.push_back(s);
    }
  }
  std::string why;
  auto m = MatchState::Restore(snap, &why);
  EXPECT_TRUE(m) << why;
  return m ? *m : *MatchState::Start(setup);
}

// ------------------------------------------------------------------ set-up

TEST(MatchStateSetup, SeatsInPlayAndRefusedSetUps) {
  EXPECT_EQ(Seats(2).InPlay(), (std::array<bool, 4>{true, false, true, false}));
  EXPECT_EQ(Seats(3).InPlay(), (std::array<bool, 4>{true, true, true, false}));
  EXPECT_EQ(Seats(4).InPlay(), (std::array<bool, 4>{true, true, true, true}));
  MatchSetup computerOff = Seats(2);
  computerOff.computer[1] = true;  // seat 1 does not play with two seats
  for (const MatchSetup& bad : {Seats(1), Seats(5), Seats(3, Variant::Quick, true), computerOff}) {
    std::string why;
    EXPECT_FALSE(MatchState::Start(bad, &why));
    EXPECT_FALSE(why.empty());
  }
  const MatchState m = *MatchState::Start(Seats(3));
  EXPECT_EQ(m.SeatOnTurn(), 0);
  EXPECT_EQ(m.Phase(), MatchPhase::AwaitingRoll);
  for (int s = 0; s < 4; ++s) EXPECT_TRUE(m.AllPinsAtHome(s));
  EXPECT_TRUE(m.MovablePins().empty());
}

// ------------------------------------------------------------------ dice and turns

TEST(MatchStateDice, FiveRollRuleTurnsTheFifthMissIntoASix) {
  // Seat 0 of two seats, every pin at home: draws without a six pass the turn (seat 2 rolls a
  // miss in between); the fifth miss of seat 0 in a row shows 6.
  MatchState m = *MatchState::Start(Seats(2));
  for (int k = 1; k <= 4; ++k) {
    const auto r = m.Roll(k);
    EXPECT_EQ(r.dice, k);
    EXPECT_TRUE(r.turnPasses);
    EXPECT_EQ(m.RollsWithoutSix(0), k);
    EXPECT_EQ(m.Roll(1).seat, 2);  // seat 2's miss
  }
  const auto fifth = m.Roll(3);
  EXPECT_EQ(fifth.dice, 6);
  EXPECT_EQ(fifth.movable, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(m.RollsWithoutSix(0), 0);
  // A real six resets the count, and a seat with a pin out does not count at all.
  MatchState n = Board(Seats(2), {{{H, H, H, H}, {H, H, H, H}, {H, 5, H, H}, {H, H, H, H}}}, 2);
  n.Roll(4);  // seat 2 moves pin 1
  EXPECT_EQ(n.RollsWithoutSix(2), 0);
}

TEST(MatchStateDice, ThirdSixIsNotPlayedAndAnUnplayableSixKeepsItsCount) {
  MatchState m = Board(Seats(2), {{{10, H, H, H}, {H, H, H, H}, {H, H, H, H}, {H, H, H, H}}});
  for (int k = 0; k < 2; ++k) {
    const auto r = m.Roll(6);
    ASSERT_FALSE(r.turnPasses);
    const auto mv = m.Move(0);
    EXPECT_TRUE(mv.extraRoll);
    EXPECT_EQ(mv.nextSeat, 0);
  }
  EXPECT_EQ(m.SixesInARow(0), 2);
  const auto third = m.Roll(6);
  EXPECT_TRUE(third.thirdSix);
  EXPECT_TRUE(third.turnPasses);
  EXPECT_TRUE(third.movable.empty());
  EXPECT_EQ(m.SeatOnTurn(), 2);
  EXPECT_EQ(m.SixesInARow(0), 0);
  EXPECT_EQ(m.PinIndex(0, 0), 22);

  // A six that no pin can play passes the turn and the count stays with the seat.
  MatchState n = Board(Seats(2), {{{55, W, W, W}, {H, H, H, H}, {H, H, H, H}, {H, H, H, H}}});
  const auto r = n.Roll(6);
  EXPECT_TRUE(r.turnPasses);
  EXPECT_FALSE(r.thirdSix);
  EXPECT_EQ(n.SixesInARow(0), 1);
  EXPECT_EQ(n.SeatOnTurn(), 2);
}

TEST(MatchStateDice, TurnOrderBySeatCount) {
  struct Case {
    int seats;
    std::vector<int> order;
  };
  for (const Case& c : {Case{2, {0, 2, 0, 2}}, Case{3, {0, 1, 2, 0}}, Case{4, {0, 1, 2, 3, 0}}}) {
    MatchState m = *MatchState::Start(Seats(c.seats));
    std::vector<int> seen;
    for (size_t k = 0; k < c.order.size(); ++k) {
      seen.push_back(m.SeatOnTurn());
      m.Roll(1);  // nothing can move: the turn passes
    }
    EXPECT_EQ(seen, c.order) << c.seats << " seats";
  }
}

TEST(MatchStateMoves, MovablePinsAndDestinations) {
  struct Case {
    std::array<int, 4> pins;
    int dice;
    std::vector<int> movable;
    std::vector<int> autoPin;  // the single pin, when exactly one moves
  };
  const Case cases[] = {
      {{H, H, H, H}, 5, {}, {}},
      {{H, H, H, H}, 6, {0, 1, 2, 3}, {}},
      {{55, H, H, H}, 3, {}, {}},     // 58 is beyond the win cell
      {{55, H, H, H}, 2, {0}, {0}},   // the single pin moves without a tap
      {{W, 51, H, 56}, 6, {1, 2}, {}},  // a won pin never moves; 51 + 6 is the win cell
      {{W, 51, H, 56}, 1, {1, 3}, {}},
  };
  for (const Case& c : cases) {
    MatchState m = Board(Seats(2), {{c.pins, {H, H, H, H}, {H, H, H, H}, {H, H, H, H}}});
    const auto r = m.Roll(c.dice);
    EXPECT_EQ(r.movable, c.movable) << "dice " << c.dice;
    EXPECT_EQ(r.autoMove, c.autoPin.size() == 1);
    if (r.autoMove) {
      EXPECT_EQ(r.autoPin, c.autoPin[0]);
    }
  }
  MatchState m = Board(Seats(2), {{{H, 51, 20, H}, {H, H, H, H}, {H, H, H, H}, {H, H, H, H}}});
  m.Roll(6);
  EXPECT_EQ(m.Move(0).to, rules::kStartIndex);  // from home a six goes to the start cell only
  m.Roll(6);
  const auto win = m.Move(1);
  EXPECT_EQ(win.to, W);
  EXPECT_TRUE(win.reachedWin);
  EXPECT_TRUE(win.extraRoll);
  EXPECT_EQ(m.WonPins(0), 1);
}

// ------------------------------------------------------------------ captures

TEST(MatchStateCaptures, ByVariantSafeCellsAndStacks) {
  // Seat 0 moves pin 0 from 5 by 3 to path index 8 (loop cell 7, not safe); seat 2's path index
  // 34 is the same loop cell. Safe: seat 0's index 9 is loop cell 8.
  constexpr int L = 34;  // seat 2's index of seat 0's path index 8
  struct Case {
    const char* what;
    std::array<int, 4> own;
    std::array<int, 4> theirs;  // seat 2
    int dice;
    bool classic, quick, master;  // captured in each variant
  };
  const Case cases[] = {
      {"a lone pin on a single opponent", {5, H, H, H}, {L, H, H, H}, 3, true, true, true},
      {"a safe cell", {5, H, H, H}, {L + 1, H, H, H}, 4, false, false, false},
      {"a lone pin on a pair", {5, H, H, H}, {L, L, H, H}, 3, false, false, false},
      {"two own pins on a pair", {5, 8, H, H}, {L, L, H, H}, 3, false, false, true},
      {"own pin beside one opponent", {5, 8, H, H}, {L, H, H, H}, 3, false, false, false},
      {"nobody there", {5, H, H, H}, {L + 2, H, H, H}, 3, false, false, false},
  };
  for (const Case& c : cases)
    for (Variant v : {Variant::Classic, Variant::Quick, Variant::Master}) {
      MatchState m = Board(Seats(2, v), {{c.own, {H, H, H, H}, c.theirs, {H, H, H, H}}});
      m.Roll(c.dice);
      const auto mv = m.Move(0);
      ASSERT_TRUE(mv.ok()) << c.what;
      const bool want = v == Variant::Classic ? c.classic : v == Variant::Quick ? c.quick : c.master;
      EXPECT_EQ(!mv.captured.empty(), want) << c.what << " in variant " << int(v);
      EXPECT_EQ(mv.extraRoll, want) << c.what;
      for (const auto& cap : mv.captured) {
        EXPECT_EQ(cap.seat, 2);
        EXPECT_EQ(m.PinIndex(2, cap.pin), H);
        EXPECT_EQ(cap.from, c.theirs[size_t(cap.pin)]);
      }
      EXPECT_EQ(m.SeatOnTurn(), want ? 0 : 2);
    }
  // A team-up partner is captured like anyone else: seat 0's index 8 is seat 2's index 34.
  MatchState t = Board(Seats(4, Variant::Classic, true), {{{5, H, H, H}, {H, H, H, H}, {L, H, H, H}, {H, H, H, H}}});
  t.Roll(3);
  EXPECT_EQ(t.Move(0).captured.size(), 1u);
}

TEST(MatchStateCaptures, ClosedHomeColumnWrapsUntilTheSeatCaptures) {
  MatchSetup s = Seats(2);
  s.homeColumnNeedsCapture = true;
  // Seat 2's index 38 is loop cell 11, seat 0's index 12.
  MatchState m = Board(s, {{{50, 10, H, H}, {H, H, H, H}, {38, H, H, H}, {H, H, H, H}}});
  EXPECT_FALSE(m.HomeColumnOpen(0));
  m.Roll(4);
  EXPECT_EQ(m.DestinationOf(0, 0, 4), 2);
  const auto wrap = m.Move(0);  // 50 + 4 goes round: 51, 0, 1, 2
  EXPECT_EQ(wrap.to, 2);
  EXPECT_FALSE(wrap.homeColumnOpened);
  m.SkipTurn();  // seat 2
  m.Roll(2);
  const auto cap = m.Move(1);
  EXPECT_EQ(cap.captured.size(), 1u);
  EXPECT_TRUE(cap.homeColumnOpened);
  EXPECT_TRUE(m.HomeColumnOpen(0));
  // Without the rule the home column is open from the start.
  EXPECT_EQ(Board(Seats(2), {{{50, H, H, H}, {H, H, H, H}, {H, H, H, H}, {H, H, H, H}}}).DestinationOf(0, 0, 4), 54);
}

// ------------------------------------------------------------------ finishing

TEST(MatchStateFinish, FirstSeatWithFourPinsEndsTheMatch) {
  // Seat 1 has come further in all, seat 2 has won more pins.
  MatchState m = Board(Seats(3), {{{W, W, W, 56}, {50, 50, 50, 30}, {W, W, H, H}, {H, H, H, H}}});
  m.Roll(1);
  const auto mv = m.Move(3);
  EXPECT_TRUE(mv.matchOver);
  EXPECT_EQ(mv.seatsFinished, std::vector<int>{0});
  EXPECT_FALSE(mv.extraRoll);
  EXPECT_EQ(m.Winner(), 0);
  EXPECT_EQ(m.WinningSeats(), std::vector<int>{0});
  // The others by won pins, then by how far their pins have come.
  EXPECT_EQ(m.Ranks(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(m.Rank(1), 3);
  EXPECT_EQ(m.Roll(3).error, MatchError::MatchOver);
}

TEST(MatchStateFinish, PlayOnRanksEverySeatInTurnOrder) {
  MatchSetup s = Seats(3);
  s.playOn = true;
  MatchState m = Board(s, {{{W, W, W, 56}, {W, W, W, 55}, {10, H, H, H}, {H, H, H, H}}});
  m.Roll(1);
  const auto first = m.Move(3);
  EXPECT_FALSE(first.matchOver);
  EXPECT_FALSE(first.extraRoll);  // a finished seat leaves the turn order, even after a win
  EXPECT_EQ(m.SeatOnTurn(), 1);
  EXPECT_EQ(m.Rank(0), 1);
  m.Roll(1);
  m.Move(3);  // 56: not yet
  m.Roll(1);
  m.Move(0);  // seat 2
  EXPECT_EQ(m.SeatOnTurn(), 1);  // seat 0 is passed over
  m.Roll(1);
  const auto second = m.Move(3);
  EXPECT_TRUE(second.matchOver);
  EXPECT_EQ(m.Ranks(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m.Winner(), 0);
}

TEST(MatchStateFinish, TeamUpByVariant) {
  // Quick: one won pin finishes a seat; its other pins on the board go home after every move of
  // its team, and the team wins once both seats have finished.
  MatchState q = Board(Seats(4, Variant::Quick, true), {{{H, H, H, H}, {56, 20, 7, H}, {H, H, H, H}, {30, H, H, H}}}, 1);
  q.Roll(1);
  const auto one = q.Move(0);
  EXPECT_TRUE(one.reachedWin);
  EXPECT_EQ(one.seatsFinished, std::vector<int>{1});
  EXPECT_EQ(one.sentHome.size(), 2u);
  EXPECT_EQ(q.PinIndex(1, 1), H);
  EXPECT_TRUE(one.extraRoll);
  EXPECT_FALSE(one.matchOver);
  // A finished team-up seat keeps its turns; seat 3 (its partner) wins the team's match later.
  q.Roll(6);
  const auto out = q.Move(1);
  EXPECT_EQ(out.sentHome.size(), 1u);  // brought out, and home again at the end of the move
  EXPECT_EQ(q.PinIndex(1, 1), H);
  MatchState q2 = Board(Seats(4, Variant::Quick, true), {{{H, H, H, H}, {W, H, H, H}, {H, H, H, H}, {55, H, H, H}}}, 3);
  q2.Roll(2);
  const auto win = q2.Move(0);
  EXPECT_TRUE(win.matchOver);
  EXPECT_EQ(q2.Winner(), 3);
  EXPECT_EQ(q2.WinningSeats(), (std::vector<int>{1, 3}));
  EXPECT_EQ(q2.Rank(0), 2);

  // Classic: one seat's four pins win for its team; nothing is sent home.
  MatchState c = Board(Seats(4, Variant::Classic, true), {{{W, W, W, 56}, {20, H, H, H}, {30, H, H, H}, {H, H, H, H}}});
  c.Roll(1);
  const auto cw = c.Move(3);
  EXPECT_TRUE(cw.matchOver);
  EXPECT_TRUE(cw.sentHome.empty());
  EXPECT_EQ(c.Winner(), 0);
  EXPECT_EQ(c.WinningSeats(), (std::vector<int>{0, 2}));
  EXPECT_EQ(c.PinIndex(2, 0), 30);
}

// ------------------------------------------------------------------ leaving and time-outs

TEST(MatchStateLeave, LeaversRankLastAndTheLastSeatWins) {
  MatchState m = Board(Seats(4), {{{10, H, H, H}, {20, W, H, H}, {30, H, H, H}, {40, H, H, H}}}, 1);
  const auto r = m.RemoveSeat(1);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.wasOnTurn);
  EXPECT_EQ(r.pinsRemoved.size(), 1u);  // the won pin stays won
  EXPECT_EQ(m.SeatOnTurn(), 2);
  EXPECT_EQ(m.RemoveSeat(1).error, MatchError::SeatGone);
  m.Roll(1);
  m.Move(0);
  EXPECT_EQ(m.SeatOnTurn(), 3);
  m.Roll(1);
  m.Move(0);
  EXPECT_EQ(m.SeatOnTurn(), 0);  // seat 1 is skipped
  EXPECT_TRUE(m.RemoveSeat(3).ok());
  const auto last = m.RemoveSeat(0);
  EXPECT_TRUE(last.matchOver);
  EXPECT_EQ(m.Ranks(), (std::vector<int>{2, 0, 3, 1}));
  EXPECT_EQ(m.Winner(), -1);
  EXPECT_EQ(m.WinningSeats(), std::vector<int>{2});

  MatchState t = *MatchState::Start(Seats(4, Variant::Classic, true));
  EXPECT_FALSE(t.RemoveSeat(1).matchOver);  // seat 3 plays on for the team
  EXPECT_TRUE(t.RemoveSeat(3).matchOver);
  EXPECT_EQ(t.WinningSeats(), (std::vector<int>{0, 2}));
}

TEST(MatchStateLeave, SkipTurnEndsTheTurnAndItsSixes) {
  MatchState m = Board(Seats(2), {{{10, 20, H, H}, {H, H, H, H}, {H, H, H, H}, {H, H, H, H}}});
  m.Roll(6);
  m.Move(0);
  m.Roll(6);  // the second six, awaiting a move
  ASSERT_EQ(m.SixesInARow(0), 2);
  const auto k = m.SkipTurn();
  EXPECT_TRUE(k.ok());
  EXPECT_EQ(k.nextSeat, 2);
  EXPECT_EQ(m.Phase(), MatchPhase::AwaitingRoll);
  EXPECT_EQ(m.SixesInARow(0), 0);
  EXPECT_EQ(m.PinIndex(0, 0), 16);
}

// ------------------------------------------------------------------ refusals and snapshots

TEST(MatchStateRefusals, InvalidInputsChangeNothing) {
  MatchState m = Board(Seats(2), {{{10, H, H, H}, {H, H, H, H}, {H, H, H, H}, {H, H, H, H}}});
  struct Case {
    const char* what;
    MatchError want;
    std::function<MatchError(MatchState&)> act;
  };
  const std::vector<Case> awaitingRoll = {
      {"move before the roll", MatchError::WrongPhase, [](MatchState& s) { return s.Move(0).error; }},
      {"draw 0", MatchError::BadDraw, [](MatchState& s) { return s.Roll(0).error; }},
      {"draw 7", MatchError::BadDraw, [](MatchState& s) { return s.Roll(7).error; }},
      {"leave of seat 1 (not in play)", MatchError::BadSeat, [](MatchState& s) { return s.RemoveSeat(1).error; }},
      {"leave of seat 9", MatchError::BadSeat, [](MatchState& s) { return s.RemoveSeat(9).error; }},
  };
  for (const Case& c : awaitingRoll) {
    const MatchSnapshot before = m.Snapshot();
    EXPECT_EQ(c.act(m), c.want) << c.what;
    EXPECT_EQ(m.Snapshot(), before) << c.what;
  }
  m.Roll(3);  // pin 0 may move, the pins at home may not
  const std::vector<Case> awaitingMove = {
      {"a second roll", MatchError::WrongPhase, [](MatchState& s) { return s.Roll(2).error; }},
      {"pin -1", MatchError::BadPin, [](MatchState& s) { return s.Move(-1).error; }},
      {"pin 4", MatchError::BadPin, [](MatchState& s) { return s.Move(4).error; }},
      {"a pin at home with a 3", MatchError::PinNotMovable, [](MatchState& s) { return s.Move(1).error; }},
  };
  for (const Case& c : awaitingMove) {
    const MatchSnapshot before = m.Snapshot();
    EXPECT_EQ(c.act(m), c.want) << c.what;
    EXPECT_EQ(m.Snapshot(), before) << c.what;
  }
  EXPECT_TRUE(m.Move(0).ok());
  EXPECT_EQ(m.Move(0).error, MatchError::WrongPhase);  // one move per roll
  for (MatchError e : {MatchError::None, MatchError::MatchOver, MatchError::WrongPhase, MatchError::BadDraw,
                       MatchError::BadPin, MatchError::PinNotMovable, MatchError::BadSeat, MatchError::SeatGone})
    EXPECT_STRNE(rules::ToString(e), "unknown error");
}

TEST(MatchStateSnapshot, RoundTripAndRefusedSnapshots) {
  MatchState m = Board(Seats(4, Variant::Master), {{{10, 20, H, H}, {H, H, 5, H}, {H, H, H, H}, {W, H, H, H}}});
  m.Roll(6);
  m.Move(0);
  m.Roll(2);
  const auto back = MatchState::Restore(m.Snapshot());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  EXPECT_EQ(back->MovablePins(), m.MovablePins());

  const MatchSnapshot good = m.Snapshot();
  struct Case {
    const char* what;
    std::function<void(MatchSnapshot&)> spoil;
  };
  const Case cases[] = {
      {"a pin beyond the win cell", [](MatchSnapshot& s) { s.pins[1][0] = 58; }},
      {"a pin below home", [](MatchSnapshot& s) { s.pins[1][0] = -2; }},
      {"a seat on turn out of range", [](MatchSnapshot& s) { s.seatOnTurn = 7; }},
      {"four sixes in a row", [](MatchSnapshot& s) { s.sixesInARow[0] = 3; }},
      {"a five-roll counter of 5", [](MatchSnapshot& s) { s.rollsWithoutSix[0] = 5; }},
      {"a move awaited with a dice of 0", [](MatchSnapshot& s) { s.dice = 0; }},
      {"finished without four won pins", [](MatchSnapshot& s) { s.finished[1] = true; s.finishOrder = {1}; }},
      {"a leaver not in the order", [](MatchSnapshot& s) { s.removed[2] = true; }},
      {"a closed home column in a match without the rule", [](MatchSnapshot& s) { s.homeColumnOpen[0] = false; }},
      {"an invalid set-up", [](MatchSnapshot& s) { s.setup.seats = 6; }},
      {"finished with a seat on turn", [](MatchSnapshot& s) { s.phase = MatchPhase::Finished; }},
  };
  for (const Case& c : cases) {
    MatchSnapshot bad = good;
    c.spoil(bad);
    std::string why;
    EXPECT_FALSE(MatchState::Restore(bad, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

// ------------------------------------------------------------------ the computer player

TEST(MatchStateComputer, ChoosesAsTheOfflineComputerSeat) {
  struct Case {
    const char* what;
    Pins pins;
    int seat;
    int dice;
    bool teamUp;
    int want;
  };
  // Seat 1's start cell is loop cell 13 = seat 0's index 14 = seat 2's index 40.
  const Case cases[] = {
      {"a six leaves home when no landing cell is occupied", {{{H, H, H, H}, {H, 20, H, H}, {H, H, H, H}, {H, H, H, H}}}, 1, 6, false, 0},
      {"an occupied start cell draws the pin at home", {{{14, H, H, H}, {20, H, H, H}, {H, H, H, H}, {H, H, H, H}}}, 1, 6, false, 1},
      {"a landing cell with its own pin", {{{H, H, H, H}, {10, 13, H, H}, {H, H, H, H}, {H, H, H, H}}}, 1, 3, false, 0},
      {"a partner's pin on the landing cell does not count", {{{H, H, H, H}, {40, 10, H, H}, {H, H, H, H}, {17, H, H, H}}}, 1, 3, true, 1},
      {"near the win box, the first clear pin", {{{H, H, H, H}, {47, 50, W, W}, {H, H, H, H}, {H, H, H, H}}}, 1, 6, false, 0},
      {"the rearmost pin off a safe cell", {{{H, H, H, H}, {20, 10, H, H}, {H, H, H, H}, {H, H, H, H}}}, 1, 4, false, 1},
      {"the rearmost pin, also when it comes first", {{{H, H, H, H}, {10, 20, H, H}, {H, H, H, H}, {H, H, H, H}}}, 1, 4, false, 0},
      // Seat 0's pin on its start cell (loop cell 0) is two cells behind seat 1's pin on 42
      // (loop cell 2): that pin scores 3 on seat 0's path, below the other pin's own 10.
      {"a pin an opponent could reach from behind", {{{1, H, H, H}, {42, 10, H, H}, {H, H, H, H}, {H, H, H, H}}}, 1, 2, false, 0},
      {"all on safe cells: the last movable", {{{H, H, H, H}, {1, 9, 14, H}, {H, H, H, H}, {H, H, H, H}}}, 1, 2, false, 2},
  };
  for (const Case& c : cases) {
    const MatchState m = Board(Seats(4, Variant::Classic, c.teamUp), c.pins, c.seat);
    EXPECT_EQ(rules::ChooseMove(m, c.dice), c.want) << c.what;
  }
  EXPECT_EQ(rules::ChooseMove(*MatchState::Start(Seats(2)), 3), -1);  // nothing can move
}

}  // namespace

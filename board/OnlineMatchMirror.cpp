/*
 * Keeps a rules::MatchState in step with the events of a server that plays the match, and lets the
 * server win where the two disagree. OnPlayers starts the state; a turn, roll, move or capture
 * that comes earlier is reported and dropped. A roll or move that the rules expect is played by
 * the state itself, while a usable one that differs is logged, written into a snapshot and passed
 * to Adopt, which has MakeConsistent repair it before the state is rebuilt. Captures made by the
 * rules wait in unconfirmed_ for the server's capture events, and the next turn, roll, move,
 * departure or result list undoes those that were not announced.
 */
#include "board/OnlineMatchMirror.h"

#include <algorithm>

#include "engine/Log.h"
#include "rules/MoveRules.h"
#include "rules/Walk.h"

namespace {

// A negative index would turn into a huge size_t, so seats and pins have to be range-checked
// before they come through here.
size_t U(int i) { return size_t(i); }

std::string Pin(int seat, int pin) { return "pin " + std::to_string(pin) + " of position " + std::to_string(seat); }

// The seat count whose seats in play hold every given position: two players sit on 0 and 2,
// three on 0, 1 and 2 (the server seats them so).
int SeatCountFor(const std::array<bool, rules::kSeats>& taken) {
  // Gaps count as free seats: position 0 alone gives 2, position 1 alone gives 3, and anyone on
  // position 3 gives 4.
  if (!taken[1] && !taken[3]) return 2;
  if (!taken[3]) return 3;
  return 4;
}

// A snapshot the rules can be in, made from one that the server's word may have bent: pins in
// range and only on seats at the table, finished seats exactly those whose pins say so, the
// orders matching their flags, and a phase that fits.
void MakeConsistent(rules::MatchSnapshot& s) {
  using namespace rules;
  // The order of the repairs matters: pins are put right first, because the finished flags are
  // counted from them, and the finish and remove orders are then rebuilt from the flags.
  const auto in = s.setup.InPlay();
  const int finishing = s.setup.teamUp ? TeamUpFinishingCount(s.setup.variant) : kPinsPerSeat;
  for (int seat = 0; seat < kSeats; ++seat) {
    auto& pins = s.pins[U(seat)];
    for (int& i : pins) {
      if (i < kAtHome || i > kWinIndex || !in[U(seat)]) i = kAtHome;
      // A removed seat keeps the pins that have reached the win cell; its others go home.
      if (s.removed[U(seat)] && i != kWinIndex) i = kAtHome;
    }
    // Two is the highest count that can stand between rolls, since a third six in a row ends the
    // run and the count starts again at 0.
    s.sixesInARow[U(seat)] = std::clamp(s.sixesInARow[U(seat)], 0, 2);
    s.rollsWithoutSix[U(seat)] = std::clamp(s.rollsWithoutSix[U(seat)], 0, 4);
    s.rank[U(seat)] = in[U(seat)] ? std::clamp(s.rank[U(seat)], 0, kSeats) : 0;
    s.removed[U(seat)] = s.removed[U(seat)] && in[U(seat)];
    // The flag is derived afresh from the pins, so a finished flag in the incoming snapshot counts
    // for nothing.
    s.finished[U(seat)] = in[U(seat)] && std::count(pins.begin(), pins.end(), kWinIndex) >= finishing;
  }
  // Keeps the known order as far as the flags support it, drops duplicates and seats out of range,
  // then appends flagged seats that were missing, lowest first. With seats 0 and 2 flagged, {2, 2,
  // 5} becomes {2, 0}.
  auto order = [](std::vector<int>& list, const std::array<bool, kSeats>& flags) {
    std::vector<int> kept;
    for (int seat : list)
      if (seat >= 0 && seat < kSeats && flags[U(seat)] && std::find(kept.begin(), kept.end(), seat) == kept.end())
        kept.push_back(seat);
    for (int seat = 0; seat < kSeats; ++seat)
      if (flags[U(seat)] && std::find(kept.begin(), kept.end(), seat) == kept.end()) kept.push_back(seat);
    list = kept;
  };
  order(s.finishOrder, s.finished);
  order(s.removeOrder, s.removed);
  if (s.winner < 0 || s.winner >= kSeats || !in[U(s.winner)]) s.winner = -1;
  s.dice = std::clamp(s.dice, 0, 6);
  // An ended match has nobody on turn and a rank for each seat in play. Seats without one are
  // numbered on from the highest rank given: ranks 1, 0, 0, 0 at a full table become 1, 2, 3, 4.
  // The cap at kSeats covers a list whose highest rank is already the last.
  if (s.phase == MatchPhase::Finished) {
    s.seatOnTurn = -1;
    int next = 1;
    for (int r : s.rank) next = std::max(next, r + 1);
    for (int seat = 0; seat < kSeats; ++seat)
      if (in[U(seat)] && s.rank[U(seat)] == 0) s.rank[U(seat)] = std::min(next++, kSeats);
    return;
  }
  auto atTable = [&](int seat) { return seat >= 0 && seat < kSeats && in[U(seat)] && !s.removed[U(seat)]; };
  // When the named seat cannot play, the turn falls to the lowest seat still at the table. The
  // phase goes back to a roll, because a dice waiting for a move belonged to the other seat.
  if (!atTable(s.seatOnTurn)) {
    s.seatOnTurn = -1;
    for (int seat = 0; seat < kSeats && s.seatOnTurn < 0; ++seat)
      if (atTable(seat)) s.seatOnTurn = seat;
    s.phase = MatchPhase::AwaitingRoll;
  }
  // Nobody is left at the table, so the match can only be over. The second call takes the Finished
  // branch above, which returns, so the recursion is one level deep.
  if (s.seatOnTurn < 0) {
    s.phase = MatchPhase::Finished;
    MakeConsistent(s);
    return;
  }
  // The rules would have ended the match at the first finished seat; the server plays on, so
  // the mirror's rules do too.
  if (!s.setup.teamUp && !s.setup.playOn && !s.finishOrder.empty()) s.setup.playOn = true;
  if (s.setup.teamUp) s.winner = -1;
  // Waiting for a move that no pin can make would be a dead end, so the seat is set to await a
  // roll instead.
  if (s.phase == MatchPhase::AwaitingMove) {
    bool any = false;
    for (int i : s.pins[U(s.seatOnTurn)]) any = any || CanMove(i, s.dice);
    if (!any) s.phase = MatchPhase::AwaitingRoll;
  }
}

}  // namespace

OnlineMatchMirror::OnlineMatchMirror(rules::Variant variant, bool teamUp) : variant_(variant), teamUp_(teamUp) {}

// ---------------------------------------------------------------- seats

void OnlineMatchMirror::OnPlayers(const std::vector<Playerdata>& players) {
  std::array<std::string, rules::kSeats> users{};
  std::array<bool, rules::kSeats> taken{};
  for (const Playerdata& p : players) {
    // The first player listed on a position keeps it; a later one on the same position is reported
    // and skipped.
    if (p.position < 0 || p.position >= rules::kSeats || taken[U(p.position)]) {
      Contradiction("the player list puts " + p.UserId + " on position " + std::to_string(p.position) +
                    ", which is no free seat");
      continue;
    }
    taken[U(p.position)] = true;
    users[U(p.position)] = p.UserId;
  }
  if (std::none_of(taken.begin(), taken.end(), [](bool t) { return t; })) {
    Contradiction("a player list with nobody on a seat");
    return;
  }
  const int seats = SeatCountFor(taken);
  // A list sent again (a rejoin's init) changes nothing when it seats the same players.
  if (state_ && state_->Setup().seats == seats && users == users_) return;
  if (state_ && turnAnnounced_) Contradiction("a new player list in the middle of the match: it starts over");
  rules::MatchSetup setup;
  setup.seats = seats;
  setup.variant = variant_;
  // Partners need a full table, so the flag holds only with four seats.
  setup.teamUp = teamUp_ && seats == 4;
  if (teamUp_ && seats != 4) Contradiction("a team-up match of " + std::to_string(players.size()) + " players: played alone");
  setup.playOn = false;
  setup.homeColumnNeedsCapture = true;
  // A fresh state makes what was remembered about the old match meaningless: pending captures name
  // pins of the old board, and the seat on turn has to be announced again before SeatOnTurn gives
  // it out.
  state_ = rules::MatchState::Start(setup);
  users_ = users;
  missed_ = {};
  unconfirmed_.clear();
  serverMoves_ = false;
  turnAnnounced_ = false;
}

// A check only: the list is compared with the seats and changes nothing in the mirror.
void OnlineMatchMirror::OnPositions(const std::vector<PositionModel>& positions) {
  for (const PositionModel& p : positions)
    if (!ValidSeat(p.Pos)) Contradiction("the position list names position " + std::to_string(p.Pos) + ", which has no seat");
}

int OnlineMatchMirror::SeatOfUser(const std::string& userId) const {
  // A seat in play may have no user, for instance seat 2 when the list named position 0 alone. Its
  // stored id is empty, so an empty id must not be looked up or it would match that seat.
  if (userId.empty()) return -1;
  for (int seat = 0; seat < rules::kSeats; ++seat)
    if (users_[U(seat)] == userId && ValidSeat(seat)) return seat;
  return -1;
}

std::string OnlineMatchMirror::UserOfSeat(int seat) const { return ValidSeat(seat) ? users_[U(seat)] : std::string(); }

bool OnlineMatchMirror::ValidSeat(int seat) const { return state_ && state_->InPlay(seat); }

// ---------------------------------------------------------------- turns and dice

void OnlineMatchMirror::OnTurn(const TurnModel& turn) {
  if (!state_) {
    Contradiction("a turn before the player list");
    return;
  }
  // A new turn means the last move is complete, so captures still unannounced are undone before
  // the snapshot below is taken.
  SettleCaptures();
  const int seat = turn.Pos;
  if (!ValidSeat(seat) || state_->Removed(seat)) {
    Contradiction("a turn for position " + std::to_string(seat) + ", which has no seat at the table");
    return;
  }
  if (SeatOfUser(turn.UserId) != seat)
    Contradiction("a turn for " + turn.UserId + " on position " + std::to_string(seat) + ", which is not that user's");
  // Differences are collected in one snapshot and adopted together at the end. A turn that agrees
  // with the rules leaves the state object untouched, including a roll that waits for its move.
  rules::MatchSnapshot s = state_->Snapshot();
  bool changed = false;
  // The flag sent with the turn decides whether this seat's home column is open, whatever captures
  // the mirror has seen.
  if (s.homeColumnOpen[U(seat)] != turn.IsOpponentPinBite) {
    Contradiction(std::string("the home column of position ") + std::to_string(seat) + " is " +
                  (turn.IsOpponentPinBite ? "open" : "closed"));
    s.homeColumnOpen[U(seat)] = turn.IsOpponentPinBite;
    changed = true;
  }
  if (s.phase == rules::MatchPhase::Finished) {
    Contradiction("a turn after the end of the match");
    // The server plays on, so the match is reopened: the ranks are cleared along with the Finished
    // phase, since they were those of an ended match.
    s.phase = rules::MatchPhase::AwaitingRoll;
    s.seatOnTurn = seat;
    s.rank = {};
    changed = true;
  } else if (s.seatOnTurn != seat) {
    Contradiction("the turn goes to position " + std::to_string(seat) + ", the rules gave it to " +
                  std::to_string(s.seatOnTurn));
    s.seatOnTurn = seat;
    // A roll still waiting in the mirror was another seat's, so it is dropped and the new seat
    // starts with a roll.
    s.phase = rules::MatchPhase::AwaitingRoll;
    changed = true;
  }
  // A turn announced again while its roll waits for a move (after a pause, or to a player back
  // in the match) still waits for that move.
  if (s.phase == rules::MatchPhase::AwaitingRoll) serverMoves_ = false;
  turnAnnounced_ = true;
  if (changed) Adopt(s);
}

void OnlineMatchMirror::OnDice(const DiceNumberModel& dice) {
  // A dice shown without its roll is only a face; no rule runs for it.
  if (!dice.IsDiceRotate) return;
  if (!state_) {
    Contradiction("a dice before the player list");
    return;
  }
  SettleCaptures();
  const int seat = dice.Position, n = dice.Dice_Number;
  if (!ValidSeat(seat) || state_->Removed(seat) || n < 1 || n > 6) {
    Contradiction("a dice of " + std::to_string(n) + " for position " + std::to_string(seat) + ": left out");
    return;
  }
  if (state_->IsOver()) {
    Contradiction("a dice after the end of the match: left out");
    return;
  }
  // Remembers whether the server will move the pin itself for this roll. OnMove clears it, as does
  // a turn that awaits a roll.
  serverMoves_ = dice.IsAutoMove;
  if (turnAnnounced_ && state_->Phase() == rules::MatchPhase::AwaitingRoll && state_->SeatOnTurn() == seat) {
    // The roll is tried on a copy. If the rules refuse it or read another number than the server
    // showed, state_ is still as it was before the roll, and the forced path below starts from
    // there.
    rules::MatchState rolled = *state_;
    const rules::RollOutcome out = rolled.Roll(n);
    if (out.ok() && out.dice == n) {
      state_ = rolled;
      // The roll stands in both cases; only the differing view of who chooses the pin is reported.
      if (out.turnPasses && dice.IsAutoMove)
        Contradiction("the server moves for a roll of " + std::to_string(n) + " that the rules say cannot be played");
      else if (out.autoMove && !dice.IsAutoMove)
        Contradiction("the server offers a choice where the rules see a single pin to move");
      return;
    }
    Contradiction("a roll of " + std::to_string(n) + " that the rules read as " + std::to_string(out.dice));
  } else {
    Contradiction("a roll for position " + std::to_string(seat) + " when the rules await " +
                  (state_->Phase() == rules::MatchPhase::AwaitingMove ? "a move of " : "a roll of ") +
                  std::to_string(state_->SeatOnTurn()));
  }
  // The rules would not take this roll, so its result is written by hand: the seat, the number,
  // the run of sixes and the phase that follows.
  rules::MatchSnapshot s = state_->Snapshot();
  s.seatOnTurn = seat;
  s.dice = n;
  int& sixes = s.sixesInARow[U(seat)];
  sixes = n == 6 ? sixes + 1 : 0;
  // With two sixes counted, another 6 makes the run 3: the roll is not played and the seat awaits
  // a roll even if a pin could move. The test has to come before the count is cleared, and the
  // clearing before Adopt, where MakeConsistent would cut a 3 down to 2 instead of 0.
  s.phase = state_->MovablePinsFor(seat, n).empty() || sixes >= 3 ? rules::MatchPhase::AwaitingRoll
                                                                  : rules::MatchPhase::AwaitingMove;
  if (sixes >= 3) sixes = 0;
  // A roll names the seat on turn as clearly as a turn event does, so the answers may use it from
  // here on.
  turnAnnounced_ = true;
  Adopt(s);
}

void OnlineMatchMirror::OnTurnSkips(const std::vector<TurnSkipModel>& skips) {
  for (const TurnSkipModel& k : skips) {
    if (!ValidSeat(k.Pos) || k.TurnSkip < 0) {
      Contradiction("missed turns for position " + std::to_string(k.Pos) + ", which has no seat");
      continue;
    }
    // The server's count replaces the stored one; the mirror does no counting of missed turns
    // itself and keeps them outside the rules' state.
    missed_[U(k.Pos)] = k.TurnSkip;
  }
}

// ---------------------------------------------------------------- moves and captures

MirroredMove OnlineMatchMirror::OnMove(const PinToMove& move) {
  MirroredMove r;
  if (!state_) {
    Contradiction("a move before the player list");
    return r;
  }
  // Must run before the comparison below: captures the server did not announce put pins back on
  // the board, and the move is judged against that board.
  SettleCaptures();
  const int seat = move.Pos, pin = move.PinIndex, from = move.PosFrom, to = move.PosTo, dice = move.Dice_Number;
  // A pin may start at home but cannot be moved there, so `to` begins at 0 while `from` may be
  // kAtHome. A move left out returns the result as it was constructed.
  if (!ValidSeat(seat) || pin < 0 || pin >= rules::kPinsPerSeat || to < 0 || to > rules::kWinIndex ||
      from < rules::kAtHome || from > rules::kWinIndex) {
    Contradiction("a move of pin " + std::to_string(pin) + " of position " + std::to_string(seat) + " from " +
                  std::to_string(from) + " to " + std::to_string(to) + ", which is no pin or cell of this match: left out");
    return r;
  }
  if (SeatOfUser(move.UserId) != seat)
    Contradiction("a move by " + move.UserId + " of a pin on position " + std::to_string(seat) + ", which is not that user's");
  r.seat = seat;
  r.pin = pin;
  r.from = from;
  r.to = to;
  // Kept for OnComputerCaptures, whose list names the captured pins but not who captured them.
  lastMover_ = seat;
  serverMoves_ = false;
  // The state plays the move itself only if seat, phase, dice, start and end all agree with the
  // server. A single difference sends the move down the forced path.
  const bool expected = turnAnnounced_ && state_->Phase() == rules::MatchPhase::AwaitingMove &&
                        state_->SeatOnTurn() == seat && state_->Dice() == dice && state_->PinIndex(seat, pin) == from &&
                        state_->DestinationOf(seat, pin, dice) == to;
  if (expected) {
    // Read before the move is played, because a capture can open the column, and the walk has to
    // follow the flag under which the move was made.
    const bool open = state_->HomeColumnOpen(seat);
    const rules::MoveOutcome out = state_->Move(pin);
    r.walk = rules::WalkPath(from, dice, open);
    r.captured = out.captured;
    r.reachedWin = out.reachedWin;
    r.expected = true;
    // The rules have already sent these pins home; each waits here for the server's own
    // announcement, which SendHome ticks off.
    unconfirmed_ = out.captured;
    return r;
  }
  Contradiction("a move of " + Pin(seat, pin) + " from " + std::to_string(from) + " to " + std::to_string(to) +
                " with a " + std::to_string(dice) + "; the mirror has the pin on " +
                std::to_string(state_->PinIndex(seat, pin)) +
                (state_->DestinationOf(seat, pin, dice) >= 0
                     ? " and would move it to " + std::to_string(state_->DestinationOf(seat, pin, dice))
                     : std::string(" and would not move it")));
  // A reported cell below the start went round the loop: it is read 52 higher and walked by the
  // seat's home column as the server last gave it (open, the pin turns into its column).
  const int reach = from >= 0 && to < from ? to + rules::kLoopCells : to;
  if (from >= 0 && reach - from >= 1 && reach - from <= 6)
    r.walk = rules::WalkPath(from, reach - from, state_->HomeColumnOpen(seat));
  if (r.walk.empty()) r.walk = rules::WalkBetween(from, to);
  // The last resort is a walk of the target cell alone, so the walk is not empty and back() below
  // has a cell to give.
  if (r.walk.empty()) r.walk = {to};
  // The end of the walk is what counts from here on. Where an open home column turned the pin off
  // the loop, it differs from the reported cell, and the mirror's pin must stand where the scene's
  // walk ends.
  r.to = r.walk.back();
  rules::MatchSnapshot s = state_->Snapshot();
  s.pins[U(seat)][U(pin)] = r.to;
  s.seatOnTurn = seat;
  // The server has made the move, so the dice is spent. The seat stays on turn until the server
  // names another.
  s.phase = rules::MatchPhase::AwaitingRoll;
  turnAnnounced_ = true;
  Adopt(s);
  r.reachedWin = r.to == rules::kWinIndex;
  return r;
}

void OnlineMatchMirror::SendHome(int seat, int pin, int capturer, bool repeats, const char* event) {
  // A capture the rules foresaw is already on the board, so its announcement only clears the
  // entry. What remains in the list is what SettleCaptures will undo.
  const auto it = std::find_if(unconfirmed_.begin(), unconfirmed_.end(),
                               [&](const rules::PinSentHome& c) { return c.seat == seat && c.pin == pin; });
  if (it != unconfirmed_.end()) {
    unconfirmed_.erase(it);
    return;
  }
  // For a list that repeats earlier captures, a pin already at home is old news. A single capture
  // event has no such excuse and is reported as a contradiction.
  if (repeats && state_->PinIndex(seat, pin) == rules::kAtHome) return;
  Contradiction(std::string(event) + " of " + Pin(seat, pin) + " that the rules did not make; the pin stood on " +
                std::to_string(state_->PinIndex(seat, pin)));
  rules::MatchSnapshot s = state_->Snapshot();
  s.pins[U(seat)][U(pin)] = rules::kAtHome;
  // A capture is what opens a home column in this match, so the capturer gets the right along with
  // it. An unknown capturer, -1, opens none.
  if (ValidSeat(capturer)) s.homeColumnOpen[U(capturer)] = true;
  Adopt(s);
}

void OnlineMatchMirror::OnCapture(const Online_PinBite& bite) {
  if (!state_) {
    Contradiction("a capture before the player list");
    return;
  }
  // UserId owns the captured pin and BiteBy_UserId made the capture; swapping them would send the
  // wrong player's pin home.
  const int seat = SeatOfUser(bite.UserId), pin = bite.BitePinIndex;
  if (seat < 0 || pin < 0 || pin >= rules::kPinsPerSeat) {
    Contradiction("a capture of pin " + std::to_string(pin) + " of " + bite.UserId + ", which is no pin of this match");
    return;
  }
  SendHome(seat, pin, SeatOfUser(bite.BiteBy_UserId), false, "a capture");
}

void OnlineMatchMirror::OnComputerCaptures(const std::vector<BotPinList>& pins) {
  if (!state_) {
    Contradiction("a computer's captures before the player list");
    return;
  }
  for (const BotPinList& p : pins) {
    const int seat = SeatOfUser(p.UserId);
    if (seat < 0 || p.PinName < 0 || p.PinName >= rules::kPinsPerSeat) {
      Contradiction("a computer's capture of pin " + std::to_string(p.PinName) + " of " + p.UserId +
                    ", which is no pin of this match");
      continue;
    }
    // The list repeats the captures the server has just announced pin by pin.
    SendHome(seat, p.PinName, lastMover_, true, "a computer's capture");
  }
}

void OnlineMatchMirror::SettleCaptures() {
  if (unconfirmed_.empty() || !state_) return;
  // Captures the rules made and the server did not announce did not happen.
  rules::MatchSnapshot s = state_->Snapshot();
  // A pin goes back to the cell it was captured on, but only if it is still at home, so that a
  // later placing by the server is not overwritten. Only pin indices are restored here; a seat's
  // home column flag is set from the server's word in OnTurn.
  for (const rules::PinSentHome& c : unconfirmed_) {
    Contradiction("the server did not capture " + Pin(c.seat, c.pin) + " on " + std::to_string(c.from));
    if (s.pins[U(c.seat)][U(c.pin)] == rules::kAtHome) s.pins[U(c.seat)][U(c.pin)] = c.from;
  }
  unconfirmed_.clear();
  Adopt(s);
}

// Writes into the caller's snapshot and leaves state_ alone, so that several players' pins can be
// gathered and adopted at once. Returns whether a pin changed; unusable entries are reported and
// skipped while the rest still count.
bool OnlineMatchMirror::PlacePins(const std::string& userId, const std::vector<ModelSocialProfile::PinIndex>& pins, const char* event,
                                  rules::MatchSnapshot& s) {
  const int seat = SeatOfUser(userId);
  if (seat < 0) {
    Contradiction(std::string(event) + " for " + userId + ", who has no seat");
    return false;
  }
  bool moved = false;
  for (const ModelSocialProfile::PinIndex& p : pins) {
    if (p.PinName < 0 || p.PinName >= rules::kPinsPerSeat || p._PinIndex < rules::kAtHome ||
        p._PinIndex > rules::kWinIndex) {
      Contradiction(std::string(event) + " puts pin " + std::to_string(p.PinName) + " of " + userId + " on " +
                    std::to_string(p._PinIndex) + ", which is no pin or cell");
      continue;
    }
    int& at = s.pins[U(seat)][U(p.PinName)];
    if (at == p._PinIndex) continue;
    Contradiction(std::string(event) + " has " + Pin(seat, p.PinName) + " on " + std::to_string(p._PinIndex) +
                  ", the mirror on " + std::to_string(at));
    at = p._PinIndex;
    moved = true;
  }
  return moved;
}

void OnlineMatchMirror::OnPinHome(const PinMoveDoneModel& done) {
  if (!state_) {
    Contradiction("a pin in the win box before the player list");
    return;
  }
  rules::MatchSnapshot s = state_->Snapshot();
  // Without a difference the state is not rebuilt. Captures awaiting their announcement stay
  // pending, as this event says nothing about them.
  if (PlacePins(done.UserId, done.PinIndexes, "a pin in the win box", s)) Adopt(s);
}

void OnlineMatchMirror::OnUpdatedPositions(const std::vector<UpdatedPlayerPosition>& players) {
  if (!state_) {
    Contradiction("positions before the player list");
    return;
  }
  // The server's whole board: whatever the mirror still waited to hear about is settled by it.
  unconfirmed_.clear();
  rules::MatchSnapshot s = state_->Snapshot();
  bool moved = false;
  // PlacePins stands to the left of || on purpose: the other way round, the first player with a
  // changed pin would keep the players after it from being read.
  for (const UpdatedPlayerPosition& p : players) moved = PlacePins(p.UserId, p.PinIndexes, "the re-sync", s) || moved;
  if (moved) Adopt(s);
}

// Placement by a set-up, not by the server, so nothing is reported as a contradiction. The indices
// are not checked here: MakeConsistent, called through Adopt, sends home those out of range. `why`
// may be null.
bool OnlineMatchMirror::SetPins(int seat, const std::array<int, rules::kPinsPerSeat>& pins, std::string* why) {
  if (!ValidSeat(seat)) {
    if (why) *why = state_ ? "position " + std::to_string(seat) + " has no seat in the match" : "no player list yet";
    return false;
  }
  rules::MatchSnapshot s = state_->Snapshot();
  s.pins[U(seat)] = pins;
  Adopt(s);
  return true;
}

// ---------------------------------------------------------------- leaving and the end

void OnlineMatchMirror::OnPlayerLeft(const BackgroundUserId& left) {
  if (!state_) {
    Contradiction("a player leaving before the player list");
    return;
  }
  const int seat = SeatOfUser(left.UserId);
  if (seat < 0) {
    Contradiction(left.UserId + " leaves, who has no seat");
    return;
  }
  if (state_->Removed(seat)) return;  // told again
  if (state_->IsOver()) return;       // the results have placed everyone already
  // Pins are put back first, so that the seat is removed from the board as the server sees it.
  SettleCaptures();
  const rules::RemoveOutcome out = state_->RemoveSeat(seat);
  if (!out.ok()) Contradiction(left.UserId + " leaves: " + rules::ToString(out.error));
}

void OnlineMatchMirror::OnResults(const std::vector<WinnerModel>& results) {
  if (!state_) {
    Contradiction("results before the player list");
    return;
  }
  SettleCaptures();
  rules::MatchSnapshot s = state_->Snapshot();
  const bool wasOver = state_->IsOver();
  // Ending a match the rules still play is a difference in itself. For a match already over, only
  // a changed rank or departure counts, so the same results sent twice do nothing the second time.
  bool differs = !wasOver;
  int read = 0;
  for (const WinnerModel& w : results) {
    const int seat = w.Pos;
    if (!ValidSeat(seat) || w.Rank < 1 || w.Rank > rules::kSeats) {
      Contradiction("a result of rank " + std::to_string(w.Rank) + " for position " + std::to_string(seat) + ": left out");
      continue;
    }
    ++read;
    if (SeatOfUser(w.UserId) != seat)
      Contradiction("a result for " + w.UserId + " on position " + std::to_string(seat) + ", which is not that user's");
    if (w.IsLeftRoom && !s.removed[U(seat)]) {
      s.removed[U(seat)] = true;
      differs = true;
    }
    if (s.rank[U(seat)] != w.Rank) {
      s.rank[U(seat)] = w.Rank;
      differs = true;
    }
  }
  // Entries that could not be used have been reported one by one above; an empty list has not, so
  // it is reported here. Neither ends the match.
  if (read == 0) {
    if (results.empty()) Contradiction("results that name nobody: left out");
    return;
  }
  if (!differs) return;
  Contradiction(wasOver ? "the server ranks the match otherwise" : "the match ends where the rules play on");
  s.phase = rules::MatchPhase::Finished;
  s.seatOnTurn = -1;
  // A known winner stands as long as the server ranks that seat first. Otherwise the lowest seat
  // in play with rank 1 is taken, or none. Seats the server left unranked get their rank in
  // MakeConsistent.
  if (s.winner < 0 || s.rank[U(s.winner)] != 1) {
    s.winner = -1;
    for (int seat = 0; seat < rules::kSeats && s.winner < 0; ++seat)
      if (s.rank[U(seat)] == 1 && state_->InPlay(seat)) s.winner = seat;
  }
  Adopt(s);
}

// ---------------------------------------------------------------- answers

int OnlineMatchMirror::SeatOnTurn() const {
  // A state may hold a seat on turn that the server has not named yet, so it is withheld until a
  // turn, or a roll or move taken on the server's word, has announced one.
  if (!state_ || !turnAnnounced_ || state_->IsOver()) return -1;
  return state_->SeatOnTurn();
}

int OnlineMatchMirror::Dice() const { return state_ ? state_->Dice() : 0; }

bool OnlineMatchMirror::AwaitingMove() const {
  return state_ && turnAnnounced_ && state_->Phase() == rules::MatchPhase::AwaitingMove;
}

int OnlineMatchMirror::PinIndex(int seat, int pin) const { return state_ ? state_->PinIndex(seat, pin) : rules::kAtHome; }

bool OnlineMatchMirror::HomeColumnOpen(int seat) const { return state_ && state_->HomeColumnOpen(seat); }

std::vector<int> OnlineMatchMirror::MovablePins() const { return AwaitingMove() ? state_->MovablePins() : std::vector<int>{}; }

std::vector<int> OnlineMatchMirror::MovablePinsFor(int seat, int dice) const {
  return state_ ? state_->MovablePinsFor(seat, dice) : std::vector<int>{};
}

int OnlineMatchMirror::DestinationOf(int seat, int pin, int dice) const {
  // kAtHome doubles as the answer for a move that cannot be made, since no move ends at home.
  return state_ ? state_->DestinationOf(seat, pin, dice) : rules::kAtHome;
}

std::vector<int> OnlineMatchMirror::WalkOf(int seat, int pin, int dice) const {
  // Checking the destination first keeps the walk to moves the rules allow, and gives an empty
  // walk before the player list.
  if (DestinationOf(seat, pin, dice) == rules::kAtHome) return {};
  return rules::WalkPath(PinIndex(seat, pin), dice, HomeColumnOpen(seat));
}

int OnlineMatchMirror::MissedTurns(int seat) const { return ValidSeat(seat) ? missed_[U(seat)] : 0; }

bool OnlineMatchMirror::IsOver() const { return state_ && state_->IsOver(); }

int OnlineMatchMirror::Rank(int seat) const { return state_ ? state_->Rank(seat) : 0; }

// ---------------------------------------------------------------- keeping the state

void OnlineMatchMirror::Contradiction(const std::string& what) {
  // Counts and logs the disagreement but leaves the state alone; correcting it is the caller's
  // part.
  ++contradictions_;
  lastContradiction_ = what;
  eng::log::Warn("online match: " + what + "; the server's word is taken");
}

// Takes the snapshot by value, so the repairs do not reach the caller's copy. The old state is
// replaced only once Restore has built a new one; if it refuses, the mirror goes on with the state
// it had.
void OnlineMatchMirror::Adopt(rules::MatchSnapshot snapshot) {
  MakeConsistent(snapshot);
  std::string why;
  if (auto restored = rules::MatchState::Restore(snapshot, &why)) {
    state_ = std::move(restored);
    return;
  }
  Contradiction("the server's word leaves no state the rules can be in (" + why + "): the mirror keeps its own");
}

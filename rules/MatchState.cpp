#include "rules/MatchState.h"

#include <algorithm>

namespace rules {

namespace {

bool ValidSeat(int seat) { return seat >= 0 && seat < kSeats; }
bool ValidPin(int pin) { return pin >= 0 && pin < kPinsPerSeat; }
size_t U(int i) { return size_t(i); }

// How far along its path a pin stands, for ranking seats that did not finish. Index 0 is the cell
// before the start cell, reached only by going all the way round.
int Steps(int index) { return index < 0 ? 0 : index == 0 ? kLoopCells : index; }

bool SafeCell(const CellRef& c) { return c.kind == CellKind::Loop && IsSafeLoopCell(c.index); }

}  // namespace

const char* ToString(MatchError e) {
  switch (e) {
    case MatchError::None: return "ok";
    case MatchError::MatchOver: return "the match is over";
    case MatchError::WrongPhase: return "not now: the seat on turn must roll or move first";
    case MatchError::BadDraw: return "a dice draw is a number from 1 to 6";
    case MatchError::BadPin: return "a pin is a number from 0 to 3";
    case MatchError::PinNotMovable: return "that pin cannot move with this roll";
    case MatchError::BadSeat: return "no such seat in this match";
    case MatchError::SeatGone: return "that seat has left the match";
  }
  return "unknown error";
}

// ---------------------------------------------------------------- set-up

std::array<bool, kSeats> MatchSetup::InPlay() const {
  switch (seats) {
    case 2: return {true, false, true, false};
    case 3: return {true, true, true, false};
    case 4: return {true, true, true, true};
    default: return {};
  }
}

std::string MatchSetup::Validate() const {
  if (seats < 2 || seats > 4) return "a match has 2, 3 or 4 seats";
  if (variant != Variant::Classic && variant != Variant::Quick && variant != Variant::Master)
    return "unknown variant";
  if (teamUp && seats != 4) return "team-up needs four seats";
  const auto in = InPlay();
  for (int s = 0; s < kSeats; ++s)
    if (computer[U(s)] && !in[U(s)]) return "a computer seat must be a seat in play";
  return {};
}

std::optional<MatchState> MatchState::Start(const MatchSetup& setup, std::string* error) {
  if (std::string why = setup.Validate(); !why.empty()) {
    if (error) *error = why;
    return std::nullopt;
  }
  MatchState m;
  m.s_.setup = setup;
  for (auto& seat : m.s_.pins) seat.fill(kAtHome);
  m.s_.homeColumnOpen.fill(!setup.homeColumnNeedsCapture);
  m.s_.seatOnTurn = 0;
  m.s_.phase = MatchPhase::AwaitingRoll;
  return m;
}

// ---------------------------------------------------------------- queries

bool MatchState::InPlay(int seat) const { return ValidSeat(seat) && s_.setup.InPlay()[U(seat)]; }

bool MatchState::Playing(int seat) const {
  return InPlay(seat) && !s_.removed[U(seat)] && !s_.finished[U(seat)];
}

int MatchState::PinIndex(int seat, int pin) const {
  if (!ValidSeat(seat) || !ValidPin(pin)) return kAtHome;
  return s_.pins[U(seat)][U(pin)];
}

std::optional<CellRef> MatchState::PinCell(int seat, int pin) const {
  const int i = PinIndex(seat, pin);
  if (i < 0 || i > kWinIndex) return std::nullopt;
  return PathCell(seat, i);
}

int MatchState::WonPins(int seat) const {
  if (!ValidSeat(seat)) return 0;
  return int(std::count(s_.pins[U(seat)].begin(), s_.pins[U(seat)].end(), kWinIndex));
}

bool MatchState::AllPinsAtHome(int seat) const {
  if (!ValidSeat(seat)) return false;
  const auto& p = s_.pins[U(seat)];
  return std::all_of(p.begin(), p.end(), [](int i) { return i == kAtHome; });
}

bool MatchState::Finished(int seat) const { return ValidSeat(seat) && s_.finished[U(seat)]; }
bool MatchState::Removed(int seat) const { return ValidSeat(seat) && s_.removed[U(seat)]; }
bool MatchState::HomeColumnOpen(int seat) const { return ValidSeat(seat) && s_.homeColumnOpen[U(seat)]; }
int MatchState::SixesInARow(int seat) const { return ValidSeat(seat) ? s_.sixesInARow[U(seat)] : 0; }
int MatchState::RollsWithoutSix(int seat) const { return ValidSeat(seat) ? s_.rollsWithoutSix[U(seat)] : 0; }
int MatchState::Rank(int seat) const { return ValidSeat(seat) ? s_.rank[U(seat)] : 0; }

std::vector<int> MatchState::MovablePinsFor(int seat, int dice) const {
  std::vector<int> out;
  if (!InPlay(seat) || s_.removed[U(seat)] || dice < 1 || dice > 6) return out;
  for (int p = 0; p < kPinsPerSeat; ++p)
    if (CanMove(s_.pins[U(seat)][U(p)], dice)) out.push_back(p);
  return out;
}

std::vector<int> MatchState::MovablePins() const {
  if (s_.phase != MatchPhase::AwaitingMove) return {};
  return MovablePinsFor(s_.seatOnTurn, s_.dice);
}

int MatchState::DestinationOf(int seat, int pin, int dice) const {
  if (!InPlay(seat) || !ValidPin(pin) || dice < 1 || dice > 6) return kAtHome;
  const int from = s_.pins[U(seat)][U(pin)];
  if (!CanMove(from, dice)) return kAtHome;
  return Destination(from, dice, s_.homeColumnOpen[U(seat)]);
}

std::vector<int> MatchState::Ranks() const {
  std::vector<int> seats;
  for (int s = 0; s < kSeats; ++s)
    if (s_.rank[U(s)] > 0) seats.push_back(s);
  // Equal ranks (partners) keep the order in which the seats finished, then seat order.
  auto finishPos = [&](int s) {
    auto it = std::find(s_.finishOrder.begin(), s_.finishOrder.end(), s);
    return it == s_.finishOrder.end() ? kSeats + s : int(it - s_.finishOrder.begin());
  };
  std::stable_sort(seats.begin(), seats.end(), [&](int a, int b) {
    if (s_.rank[U(a)] != s_.rank[U(b)]) return s_.rank[U(a)] < s_.rank[U(b)];
    return finishPos(a) < finishPos(b);
  });
  return seats;
}

std::vector<int> MatchState::WinningSeats() const {
  std::vector<int> out;
  if (!IsOver()) return out;
  for (int s : Ranks())
    if (s_.rank[U(s)] == 1) out.push_back(s);
  return out;
}

// ---------------------------------------------------------------- turn order

int MatchState::NextSeatAfter(int seat) const {
  const bool team = s_.setup.teamUp;
  auto eligible = [&](int s) {
    if (!InPlay(s) || s_.removed[U(s)]) return false;
    // A seat that has won leaves the turn order only when the others play on for the lower
    // ranks; a team-up seat keeps its turns (Quick sends its pins home after each team move).
    return !(s_.setup.playOn && !team && s_.finished[U(s)]);
  };
  const std::array<bool, kSeats> none{};
  int cand = seat;
  for (int guard = 0; guard < 2 * kSeats; ++guard) {
    cand = NextSeat(cand, s_.setup.seats, none, team);
    if (eligible(cand)) return cand;
  }
  return eligible(seat) ? seat : -1;
}

void MatchState::PassTurn() {
  s_.phase = MatchPhase::AwaitingRoll;
  s_.seatOnTurn = NextSeatAfter(s_.seatOnTurn);
}

// ---------------------------------------------------------------- end of the match

bool MatchState::TeamDone(int seat) const {
  // A team is out of the running when both its seats have left.
  return s_.removed[U(seat)] && s_.removed[U(TeamUpPartner(seat))];
}

void MatchState::RankRest() {
  s_.phase = MatchPhase::Finished;
  s_.seatOnTurn = -1;
  const auto in = s_.setup.InPlay();
  if (s_.setup.teamUp) {
    // The team of the first seat that finished wins; without one, the team still at the table.
    int win = -1;
    if (!s_.finishOrder.empty() && s_.winner >= 0) win = s_.winner;
    if (win < 0)
      for (int s = 0; s < kSeats && win < 0; ++s)
        if (!TeamDone(s)) win = s;
    if (win < 0) win = 0;
    for (int s = 0; s < kSeats; ++s)
      s_.rank[U(s)] = (s == win || s == TeamUpPartner(win)) ? 1 : 2;
    return;
  }
  int next = 1;
  for (int s : s_.finishOrder)
    if (s_.rank[U(s)] > 0) next = std::max(next, s_.rank[U(s)] + 1);
  // Seats still at the table: by pins won, then by how far their pins have come, then seat order.
  std::vector<int> rest;
  for (int s = 0; s < kSeats; ++s)
    if (in[U(s)] && !s_.removed[U(s)] && s_.rank[U(s)] == 0) rest.push_back(s);
  auto progress = [&](int s) {
    int steps = 0;
    for (int i : s_.pins[U(s)]) steps += Steps(i);
    return steps;
  };
  std::stable_sort(rest.begin(), rest.end(), [&](int a, int b) {
    if (WonPins(a) != WonPins(b)) return WonPins(a) > WonPins(b);
    return progress(a) > progress(b);
  });
  for (int s : rest) s_.rank[U(s)] = next++;
  // Seats that left: the one that left last ranks highest among them.
  for (auto it = s_.removeOrder.rbegin(); it != s_.removeOrder.rend(); ++it)
    if (s_.rank[U(*it)] == 0) s_.rank[U(*it)] = next++;
}

void MatchState::CheckMatchEnd() {
  if (s_.phase == MatchPhase::Finished) return;
  if (s_.setup.teamUp) {
    const bool team0Out = TeamDone(0), team1Out = TeamDone(1);
    if (s_.winner >= 0 || team0Out || team1Out) RankRest();
    return;
  }
  int left = 0;  // seats still at the table that have not finished
  for (int s = 0; s < kSeats; ++s)
    if (Playing(s)) ++left;
  const bool anyFinished = !s_.finishOrder.empty();
  if ((!s_.setup.playOn && anyFinished) || left <= 1) RankRest();
}

// ---------------------------------------------------------------- transitions

RollOutcome MatchState::Roll(int rawDraw) {
  RollOutcome r;
  r.seat = s_.seatOnTurn;
  r.raw = rawDraw;
  if (IsOver()) r.error = MatchError::MatchOver;
  else if (s_.phase != MatchPhase::AwaitingRoll) r.error = MatchError::WrongPhase;
  else if (rawDraw < 1 || rawDraw > 6) r.error = MatchError::BadDraw;
  if (!r.ok()) return r;

  const int seat = s_.seatOnTurn;
  const int dice = OfflineDiceNumber(rawDraw, AllPinsAtHome(seat), s_.rollsWithoutSix[U(seat)]);
  s_.dice = dice;
  r.dice = dice;
  int& sixes = s_.sixesInARow[U(seat)];
  sixes = dice == 6 ? sixes + 1 : 0;
  if (sixes >= 3) {
    // The third six in a row is not played.
    sixes = 0;
    r.thirdSix = true;
  } else {
    r.movable = MovablePinsFor(seat, dice);
  }
  if (r.movable.empty()) {
    // A six that cannot be played earns no further roll; its count stays with the seat.
    r.turnPasses = true;
    PassTurn();
  } else {
    s_.phase = MatchPhase::AwaitingMove;
    r.autoMove = r.movable.size() == 1;
    r.autoPin = r.autoMove ? r.movable.front() : -1;
  }
  r.nextSeat = s_.seatOnTurn;
  return r;
}

MoveOutcome MatchState::Move(int pin) {
  MoveOutcome m;
  m.seat = s_.seatOnTurn;
  m.pin = pin;
  m.dice = s_.dice;
  if (IsOver()) m.error = MatchError::MatchOver;
  else if (s_.phase != MatchPhase::AwaitingMove) m.error = MatchError::WrongPhase;
  else if (!ValidPin(pin)) m.error = MatchError::BadPin;
  else if (!CanMove(s_.pins[U(s_.seatOnTurn)][U(pin)], s_.dice)) m.error = MatchError::PinNotMovable;
  if (!m.ok()) return m;

  const int seat = s_.seatOnTurn;
  const int from = s_.pins[U(seat)][U(pin)];
  const int to = Destination(from, s_.dice, s_.homeColumnOpen[U(seat)]);
  s_.pins[U(seat)][U(pin)] = to;
  m.from = from;
  m.to = to;

  // Captures happen on loop cells only: a home column holds its own seat's pins alone, and a
  // won pin is out of play.
  if (to >= 0 && to <= kLastLoopIndex) {
    const CellRef cell = PathCell(seat, to);
    std::vector<PinRef> here;
    std::vector<int> owners;
    for (int s = 0; s < kSeats; ++s)
      for (int p = 0; p < kPinsPerSeat; ++p) {
        const int i = s_.pins[U(s)][U(p)];
        if (i < 0 || i >= kWinIndex || !InPlay(s)) continue;
        if (PathCell(s, i) == cell) {
          here.push_back({s, p});
          owners.push_back(s);
        }
      }
    for (int k : CapturedPins(owners, seat, SafeCell(cell), s_.setup.variant)) {
      const PinRef c = here[U(k)];
      m.captured.push_back({c.seat, c.pin, s_.pins[U(c.seat)][U(c.pin)]});
      s_.pins[U(c.seat)][U(c.pin)] = kAtHome;
    }
    if (!m.captured.empty() && !s_.homeColumnOpen[U(seat)]) {
      s_.homeColumnOpen[U(seat)] = true;
      m.homeColumnOpened = true;
    }
  }
  m.reachedWin = to == kWinIndex;

  // Who has finished, as the offline game counts after every move: the mover's seat, and in
  // team-up its partner too.
  auto markFinished = [&](int s) {
    if (s_.finished[U(s)]) return;
    s_.finished[U(s)] = true;
    s_.finishOrder.push_back(s);
    m.seatsFinished.push_back(s);
    if (!s_.setup.teamUp) s_.rank[U(s)] = int(s_.finishOrder.size());
  };
  if (!s_.setup.teamUp) {
    if (WonPins(seat) == kPinsPerSeat) {
      markFinished(seat);
      if (s_.winner < 0) s_.winner = seat;
    }
  } else {
    const int partner = TeamUpPartner(seat);
    const int own = WonPins(seat), theirs = WonPins(partner);
    const int f = TeamUpFinishingCount(s_.setup.variant);
    int named = -1;
    if (own == kPinsPerSeat) named = seat;
    if (theirs == kPinsPerSeat) named = partner;
    if (own >= f) markFinished(seat);
    if (theirs >= f) markFinished(partner);
    // A seat that has finished by one won pin (Quick) takes its other pins off the board after
    // every move of its team.
    auto sendHome = [&](int s) {
      for (int p = 0; p < kPinsPerSeat; ++p) {
        int& i = s_.pins[U(s)][U(p)];
        if (i != kAtHome && i != kWinIndex) {
          m.sentHome.push_back({s, p, i});
          i = kAtHome;
        }
      }
    };
    if (own == f) sendHome(seat);
    if (theirs == f) sendHome(partner);
    if (f < kPinsPerSeat && own >= f && theirs >= f) named = seat;
    if (named >= 0 && s_.winner < 0) s_.winner = named;
  }

  const bool again = s_.dice == 6 || !m.captured.empty() || m.reachedWin;
  CheckMatchEnd();
  if (!IsOver()) {
    if (again && !(s_.setup.playOn && !s_.setup.teamUp && s_.finished[U(seat)])) {
      s_.phase = MatchPhase::AwaitingRoll;
      m.extraRoll = true;
    } else {
      PassTurn();
    }
  }
  m.matchOver = IsOver();
  m.nextSeat = s_.seatOnTurn;
  return m;
}

SkipOutcome MatchState::SkipTurn() {
  SkipOutcome k;
  k.seat = s_.seatOnTurn;
  if (IsOver()) {
    k.error = MatchError::MatchOver;
    return k;
  }
  s_.sixesInARow[U(s_.seatOnTurn)] = 0;
  PassTurn();
  k.nextSeat = s_.seatOnTurn;
  return k;
}

RemoveOutcome MatchState::RemoveSeat(int seat) {
  RemoveOutcome r;
  r.seat = seat;
  if (!InPlay(seat)) r.error = MatchError::BadSeat;
  else if (s_.removed[U(seat)]) r.error = MatchError::SeatGone;
  else if (IsOver()) r.error = MatchError::MatchOver;
  if (!r.ok()) return r;

  for (int p = 0; p < kPinsPerSeat; ++p) {
    int& i = s_.pins[U(seat)][U(p)];
    if (i != kAtHome && i != kWinIndex) {
      r.pinsRemoved.push_back({seat, p, i});
      i = kAtHome;
    }
  }
  s_.removed[U(seat)] = true;
  s_.removeOrder.push_back(seat);
  s_.sixesInARow[U(seat)] = 0;
  r.wasOnTurn = s_.seatOnTurn == seat;
  CheckMatchEnd();
  if (!IsOver() && r.wasOnTurn) PassTurn();
  r.matchOver = IsOver();
  r.nextSeat = s_.seatOnTurn;
  return r;
}

// ---------------------------------------------------------------- snapshots

std::optional<MatchState> MatchState::Restore(const MatchSnapshot& snap, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<MatchState> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (std::string why = snap.setup.Validate(); !why.empty()) return fail(why);
  MatchState m;
  m.s_ = snap;
  const auto in = snap.setup.InPlay();
  const int f = snap.setup.teamUp ? TeamUpFinishingCount(snap.setup.variant) : kPinsPerSeat;
  for (int s = 0; s < kSeats; ++s) {
    for (int i : snap.pins[U(s)]) {
      if (i < kAtHome || i > kWinIndex) return fail("a pin index outside -1..57");
      if (!in[U(s)] && i != kAtHome) return fail("a pin of a seat not in play is on the board");
      if (snap.removed[U(s)] && i != kAtHome && i != kWinIndex) return fail("a pin of a seat that left is on the board");
    }
    if (snap.sixesInARow[U(s)] < 0 || snap.sixesInARow[U(s)] > 2) return fail("sixes in a row outside 0..2");
    if (snap.rollsWithoutSix[U(s)] < 0 || snap.rollsWithoutSix[U(s)] > 4) return fail("five-roll counter outside 0..4");
    if (snap.rank[U(s)] < 0 || snap.rank[U(s)] > kSeats) return fail("a rank outside 0..4");
    if (!in[U(s)] && (snap.finished[U(s)] || snap.removed[U(s)] || snap.rank[U(s)] != 0))
      return fail("a seat not in play has finished, left or ranked");
    if (in[U(s)] && snap.finished[U(s)] != (m.WonPins(s) >= f)) return fail("finished does not match the won pins");
    if (!snap.homeColumnOpen[U(s)] && !snap.setup.homeColumnNeedsCapture) return fail("a closed home column");
  }
  auto sameSet = [&](const std::vector<int>& order, const std::array<bool, kSeats>& flags) {
    std::array<bool, kSeats> seen{};
    for (int s : order) {
      if (!ValidSeat(s) || seen[U(s)] || !flags[U(s)]) return false;
      seen[U(s)] = true;
    }
    return seen == flags;
  };
  if (!sameSet(snap.finishOrder, snap.finished)) return fail("the finishing order does not match");
  if (!sameSet(snap.removeOrder, snap.removed)) return fail("the leaving order does not match");
  if (snap.winner != -1 && !m.InPlay(snap.winner)) return fail("the winner is not a seat in play");
  if (snap.phase == MatchPhase::Finished) {
    if (snap.seatOnTurn != -1) return fail("a finished match has no seat on turn");
    for (int s = 0; s < kSeats; ++s)
      if (in[U(s)] && snap.rank[U(s)] == 0) return fail("a finished match ranks every seat");
  } else if (snap.phase == MatchPhase::AwaitingRoll || snap.phase == MatchPhase::AwaitingMove) {
    if (!m.InPlay(snap.seatOnTurn) || snap.removed[U(snap.seatOnTurn)]) return fail("the seat on turn is not at the table");
    if (!snap.setup.teamUp && !snap.setup.playOn && !snap.finishOrder.empty())
      return fail("a seat has finished but the match runs on");
    if (snap.phase == MatchPhase::AwaitingMove && m.MovablePinsFor(snap.seatOnTurn, snap.dice).empty())
      return fail("a move is awaited but no pin can move");
    if (snap.dice < 0 || snap.dice > 6) return fail("a dice number outside 1..6");
    if (snap.setup.teamUp && snap.winner >= 0) return fail("a team has won but the match runs on");
  } else {
    return fail("unknown phase");
  }
  return m;
}

// ---------------------------------------------------------------- the computer player

namespace {

struct Listed {
  int seat;
  int pin;
  int index;
  CellRef cell;
};

// Scores in the order they were given: among equal scores the first given wins.
struct Scores {
  std::vector<std::pair<int, int>> given;  // (pin, score)
  bool Has(int pin) const {
    return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == pin; });
  }
  int Lowest() const {
    int best = -1, score = 0;
    for (const auto& [p, s] : given)
      if (best < 0 || s < score) {
        best = p;
        score = s;
      }
    return best;
  }
};

}  // namespace

int ChooseMove(const MatchState& state, int dice) {
  const int seat = state.SeatOnTurn();
  if (state.IsOver() || seat < 0) return -1;
  const std::vector<int> movable = state.MovablePinsFor(seat, dice);
  if (movable.empty()) return -1;
  const bool teamUp = state.Setup().teamUp;
  const int partner = TeamUpPartner(seat);

  // Every pin on the board and not won, in board order; in team-up without the partner's pins.
  std::vector<Listed> map;
  for (int s = 0; s < kSeats; ++s) {
    if (teamUp && s == partner) continue;
    for (int p = 0; p < kPinsPerSeat; ++p) {
      const int i = state.PinIndex(s, p);
      if (state.InPlay(s) && i >= 0 && i < kWinIndex) map.push_back({s, p, i, PathCell(s, i)});
    }
  }
  auto occupied = [&](const CellRef& c) {
    return std::any_of(map.begin(), map.end(), [&](const Listed& l) { return l.cell == c; });
  };
  auto occupiedAt = [&](int s, int j) { return j >= 0 && j <= kWinIndex && occupied(PathCell(s, j)); };
  auto index = [&](int p) { return state.PinIndex(seat, p); };
  const bool open = state.HomeColumnOpen(seat);
  auto onSafe = [&](int p) { return index(p) >= 0 && SafeCell(PathCell(seat, index(p))); };

  // (1) A pin whose move ends on a cell where some listed pin stands.
  if (!map.empty())
    for (int p : movable) {
      const int to = index(p) == kAtHome ? kStartIndex : Destination(index(p), dice, open);
      if (occupiedAt(seat, to)) return p;
    }
  // (2) A pin that can leave home.
  for (int p : movable)
    if (index(p) == kAtHome) return p;
  // (3) Near the win box: a pin whose way from its landing cell to the win cell is clear first,
  // else the one whose first blocking cell comes earliest.
  if (!map.empty()) {
    Scores scores;
    int clear = 0;
    for (int p : movable) {
      const int c = index(p);
      if (c < 46) continue;
      int score = 0;
      for (int j = c; j <= kWinIndex; ++j)
        if (j - c >= dice && occupiedAt(seat, j)) {
          score = j;
          break;
        }
      if (score == 0) score = ++clear;
      scores.given.emplace_back(p, score);
    }
    if (int best = scores.Lowest(); best >= 0) return best;
  }
  // (4) A pin that a listed pin could reach from behind: each listed pin looks at its own cell
  // and the five ahead of it on its own path.
  if (!map.empty()) {
    std::vector<int> candidates;
    for (int p : movable)
      if (index(p) >= 0 && !onSafe(p)) candidates.push_back(p);
    if (!candidates.empty()) {
      Scores scores;
      for (const Listed& e : map) {
        if (e.index > 50) continue;
        const int end = std::min(e.index + 6, kLastLoopIndex);
        for (int j = e.index; j < end; ++j) {
          const CellRef cell = PathCell(e.seat, j);
          auto it = std::find_if(candidates.begin(), candidates.end(),
                                 [&](int c) { return PathCell(seat, index(c)) == cell; });
          if (it == candidates.end()) continue;
          if (index(*it) <= 45 || open) {
            if (!scores.Has(*it)) scores.given.emplace_back(*it, j);
            break;
          }
        }
      }
      if (int best = scores.Lowest(); best >= 0) return best;
    }
  }
  // (5) The front scan: the first occupied cell from a pin's own cell onwards. A pin's own cell
  // holds the pin itself, so this ends at distance 0 and chooses nothing while its pins are listed.
  if (!map.empty()) {
    Scores scores;
    for (int p : movable) {
      const int c = index(p);
      if (c < 0 || c > kLastLoopIndex) continue;
      const int end = std::min(c + 6, kLastLoopIndex);
      for (int j = c; j < end; ++j)
        if (occupiedAt(seat, j)) {
          if (j - c >= dice) scores.given.emplace_back(p, j);
          break;
        }
    }
    if (int best = scores.Lowest(); best >= 0) return best;
  }
  // (6) The last movable pin, leaving out pins that sit safely near the end of a loop they must
  // go round again.
  {
    Scores kept;
    for (int p : movable) {
      const int c = index(p);
      const bool leftOut = c > 45 && !open && (onSafe(p) || c + dice > kLastLoopIndex);
      if (!leftOut) kept.given.emplace_back(p, 58 - c);
    }
    if (!kept.given.empty()) {
      auto byScore = kept.given;
      std::stable_sort(byScore.begin(), byScore.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
      for (const auto& [p, s] : byScore) {
        (void)s;
        if (map.empty()) return p;
        bool taken = false;
        for (int j = index(p); j < index(p) + dice && !taken; ++j) taken = occupiedAt(seat, j);
        if (!taken) return p;
      }
      return kept.given.back().first;
    }
  }
  // No check chose although a pin can move: the first movable pin keeps the match going.
  return movable.front();
}

}  // namespace rules

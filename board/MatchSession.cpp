#include "board/MatchSession.h"

#include <algorithm>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "common/Constants.h"
#include "common/GameModes.h"
#include "common/Preferences.h"
#include "common/Utility.h"
#include "engine/Assert.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "rules/MoveRules.h"
#include "rules/Walk.h"

void MatchSession::SetShownDice(DiceController* dice) { dice_ = dice; }

// ---------------------------------------------------------------- set-up

void MatchSession::BeginOffline() {
  offline_ = true;
  rules::MatchSetup setup;
  setup.seats = Utility::NumberOfPlayersPlaying;
  const auto variant = VariantOf(Constants::GameMode);
  if (!variant) eng::log::Warn("offline match in an unknown variant \"" + Constants::GameMode + "\": played as Classic");
  setup.variant = variant.value_or(rules::Variant::Classic);
  setup.teamUp = Constants::IsTeamUpEnabled && setup.seats == 4;
  const auto in = setup.InPlay();
  // Seat 0 is the person in a match against the computer; every other seat is the computer's.
  if (Constants::GameType == Constants::GAMETYPE_PLAY_WITH_COMPUTER)
    for (int s = 1; s < rules::kSeats; ++s) setup.computer[size_t(s)] = in[size_t(s)];
  std::string why;
  state_ = rules::MatchState::Start(setup, &why);
  if (!state_) {
    // The set-up popup offers 2, 3 or 4 seats only; anything else is a bug, played as four.
    ENG_ASSERT(false, "the offline choices make a match the rules can play");
    eng::log::Error("offline match cannot start (" + why + "): four seats instead");
    setup = rules::MatchSetup{};
    state_ = rules::MatchState::Start(setup);
  }
  lastRoll_ = {};
  lastMove_ = {};
  turnPassed_ = false;
  PlayerTurnIndex = state_->SeatOnTurn();
}

void MatchSession::BeginOnline() {
  offline_ = false;
  state_.reset();
  turn_.reset();
  onlineSixes_ = {};
}

// ---------------------------------------------------------------- offline

const rules::RollOutcome& MatchSession::Roll(int rawDraw) {
  if (!ENG_ASSERT(state_, "an offline match has its state")) return lastRoll_ = {};
  lastRoll_ = state_->Roll(rawDraw);
  if (lastRoll_.ok()) turnPassed_ = lastRoll_.turnPasses;
  return lastRoll_;
}

const rules::MoveOutcome& MatchSession::Move(int pin) {
  if (!ENG_ASSERT(state_, "an offline match has its state")) return lastMove_ = {};
  lastMove_ = state_->Move(pin);
  if (lastMove_.ok()) turnPassed_ = !lastMove_.extraRoll;
  return lastMove_;
}

int MatchSession::NextSeat() const {
  // Once the match is over the turn stays with the seat that ended it.
  if (!state_ || state_->IsOver()) return PlayerTurnIndex;
  return state_->SeatOnTurn();
}

bool MatchSession::PlacePins(int seat, const std::array<int, 4>& indices, std::string* why) {
  if (!state_) {
    if (why) *why = "only an offline match keeps its pins in the session";
    return false;
  }
  rules::MatchSnapshot snap = state_->Snapshot();
  if (seat < 0 || seat >= rules::kSeats) {
    if (why) *why = "no such seat";
    return false;
  }
  snap.pins[size_t(seat)] = indices;
  // A seat counts as finished by its won pins, as if it had played there.
  const int f = snap.setup.teamUp ? rules::TeamUpFinishingCount(snap.setup.variant) : rules::kPinsPerSeat;
  const auto in = snap.setup.InPlay();
  snap.finishOrder.clear();
  for (int s = 0; s < rules::kSeats; ++s) {
    int won = 0;
    for (int i : snap.pins[size_t(s)]) won += i == rules::kWinIndex;
    snap.finished[size_t(s)] = in[size_t(s)] && won >= f;
    if (!snap.setup.teamUp) snap.rank[size_t(s)] = 0;
    if (snap.finished[size_t(s)]) {
      snap.finishOrder.push_back(s);
      if (!snap.setup.teamUp) snap.rank[size_t(s)] = int(snap.finishOrder.size());
    }
  }
  return Restore(snap, why);
}

bool MatchSession::Restore(const rules::MatchSnapshot& snapshot, std::string* why) {
  if (!state_) {
    if (why) *why = "only an offline match keeps its state in the session";
    return false;
  }
  auto restored = rules::MatchState::Restore(snapshot, why);
  if (!restored) return false;
  state_ = std::move(restored);
  return true;
}

int MatchSession::SixesInARow(int container) const {
  if (container < 0 || container >= rules::kSeats) return 0;
  if (state_) return state_->SixesInARow(container);
  return onlineSixes_[size_t(container)];
}

int& MatchSession::OnlineSixCount(int container) {
  static int none = 0;
  if (!ENG_ASSERT(container >= 0 && container < rules::kSeats, "a six is counted for a container of the board"))
    return none = 0;
  return onlineSixes_[size_t(container)];
}

// ---------------------------------------------------------------- online

void MatchSession::SetTurn(const TurnModel& turn) {
  turn_ = turn;
  const int c = ContainerOfPosition(turn.Pos);
  if (c >= 0) PlayerTurnIndex = c;
}

int MatchSession::TurnContainer() const { return turn_ ? ContainerOfPosition(turn_->Pos) : -1; }

bool MatchSession::LocalUserOnTurn() const { return turn_ && turn_->UserId == Preferences::GetUserId(); }

PinContainerHandller* MatchSession::Container(int c) const {
  GameController* gc = Controller.get();
  return gc ? gc->Container(c) : nullptr;
}

int MatchSession::ContainerOfPosition(int pos) const {
  for (int i = 0; i < rules::kSeats; ++i)
    if (auto* c = Container(i); c && c->ContanerIndex == pos) return i;
  return -1;
}

int MatchSession::BoardIndex(int container, int pin) const {
  if (state_) return state_->PinIndex(container, pin);
  auto* c = Container(container);
  if (!c || pin < 0 || size_t(pin) >= c->Pins.size()) return rules::kAtHome;
  auto* h = c->Pins[size_t(pin)] ? c->Pins[size_t(pin)]->GetComponent<PinHandeller>() : nullptr;
  return h ? h->CurrentBoardIndex : rules::kAtHome;
}

bool MatchSession::HomeColumnOpen(int container) const {
  if (state_) return state_->HomeColumnOpen(container);
  auto* c = Container(container);
  return !c || c->OpponentPinBite;
}

std::vector<int> MatchSession::MovablePinsOf(int container, int dice) const {
  if (state_) return state_->MovablePinsFor(container, dice);
  std::vector<int> out;
  for (int p = 0; p < rules::kPinsPerSeat; ++p)
    if (rules::CanMove(BoardIndex(container, p), dice)) out.push_back(p);
  return out;
}

int MatchSession::DestinationOf(int container, int pin, int dice) const {
  if (state_) return state_->DestinationOf(container, pin, dice);
  const int from = BoardIndex(container, pin);
  if (!rules::CanMove(from, dice)) return rules::kAtHome;
  return rules::Destination(from, dice, HomeColumnOpen(container));
}

std::vector<int> MatchSession::WalkOfServerMove(int container, int pin, int posFrom, int posTo, int* destination) const {
  const int from = BoardIndex(container, pin);
  const int to = posTo < posFrom ? posTo + rules::kLoopCells : posTo;
  if (destination) *destination = to;
  if (from == rules::kAtHome || to <= from) return {};
  std::vector<int> walk = rules::WalkPath(from, to - from, HomeColumnOpen(container));
  // A move longer than a roll (the board and the server disagreed) still walks to the server's
  // cell; the server decides.
  if (walk.empty()) walk = rules::WalkBetween(from, std::min(to, int(rules::kWinIndex)));
  return walk;
}

/*
 * Answers the board's questions about a match through one set of methods, whoever decides it.
 * Offline, a rules state is the authority, and Roll and Move advance it. Online that state is
 * empty: FollowServer feeds the server's messages to a mirror, and the queries read the mirror
 * instead. Callers name seats by container, which PositionOf and ContainerOfPosition translate to
 * and from server positions. BeginOffline or BeginOnline has to come first, since it sets up the
 * side that answers.
 */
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
  // Team-up needs four seats; with two or three the stored choice is ignored.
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
    // Starting again from a default set-up also drops the variant, team-up and computer seats
    // chosen above.
    setup = rules::MatchSetup{};
    state_ = rules::MatchState::Start(setup);
  }
  lastRoll_ = {};
  lastMove_ = {};
  turnPassed_ = false;
  PlayerTurnIndex = state_->SeatOnTurn();
}

// Dropping the offline state is essential: the queries test state_ first, and a leftover one would
// answer in place of the mirror. Pins waiting to be placed are cleared too, so PlacePins has to be
// called after this.
void MatchSession::BeginOnline() {
  offline_ = false;
  state_.reset();
  const auto variant = VariantOf(Constants::GameMode);
  if (!variant) eng::log::Warn("online match in an unknown variant \"" + Constants::GameMode + "\": followed as Classic");
  mirror_ = OnlineMatchMirror(variant.value_or(rules::Variant::Classic), Constants::IsTeamUpEnabled);
  lastServerMove_ = {};
  rollPosition_ = -1;
  thirdSix_ = false;
  pendingPins_ = {};
}

// ---------------------------------------------------------------- offline

const rules::RollOutcome& MatchSession::Roll(int rawDraw) {
  if (!ENG_ASSERT(state_, "an offline match has its state")) return lastRoll_ = {};
  lastRoll_ = state_->Roll(rawDraw);
  // A refused roll leaves turnPassed_ as the last accepted action set it.
  if (lastRoll_.ok()) turnPassed_ = lastRoll_.turnPasses;
  return lastRoll_;
}

// Returns a reference to lastMove_, which the next call overwrites. An accepted move passes the
// turn unless it earns an extra roll.
const rules::MoveOutcome& MatchSession::Move(int pin) {
  if (!ENG_ASSERT(state_, "an offline match has its state")) return lastMove_ = {};
  lastMove_ = state_->Move(pin);
  if (lastMove_.ok()) turnPassed_ = !lastMove_.extraRoll;
  return lastMove_;
}

// Roll and Move do not touch PlayerTurnIndex, so after them it can still name the seat that just
// played while this gives the one to follow.
int MatchSession::NextSeat() const {
  // Once the match is over the turn stays with the seat that ended it.
  if (!state_ || state_->IsOver()) return PlayerTurnIndex;
  return state_->SeatOnTurn();
}

// Sets one seat's four pins. Online they are parked until the mirror has a match, so true means
// accepted, not placed, and a later refusal is just logged. Offline a snapshot is edited and sent
// through Restore, so pins the rules refuse leave the running match as it was.
bool MatchSession::PlacePins(int seat, const std::array<int, 4>& indices, std::string* why) {
  if (!offline_) {
    if (seat < 0 || seat >= rules::kSeats) {
      if (why) *why = "no such seat";
      return false;
    }
    pendingPins_[size_t(seat)] = indices;
    if (mirror_.HasMatch()) PlacePendingPins();
    return true;
  }
  if (!state_) {
    if (why) *why = "an offline match has not begun";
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
  // The finish order is rebuilt in seat order, as pins do not tell who finished first. Without
  // team-up, if seats 1 and 3 have won all their pins, the order is 1, 3, their ranks are 1 and 2,
  // and the others get 0.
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

// The new state is built aside and replaces the old one only on success, so a refused snapshot
// changes nothing.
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

// Both sources count per seat, but the offline state is asked by container and the mirror by
// server position. A container out of range, or a mirror with no match yet, gives 0.
int MatchSession::SixesInARow(int container) const {
  if (container < 0 || container >= rules::kSeats) return 0;
  if (state_) return state_->SixesInARow(container);
  const auto& mirrored = mirror_.State();
  return mirrored ? mirrored->SixesInARow(PositionOf(container)) : 0;
}

// ---------------------------------------------------------------- online

void MatchSession::FollowServer(uint8_t code, const std::string& text) {
  // Offline the rules state decides, so server messages are ignored. Online, text that does not
  // parse is skipped and the mirror stays as it was.
  if (offline_) return;
  using namespace Constants;
  switch (code) {
    case SET_PLAYER_DATA:
      if (auto list = ParseModelList<Playerdata>(text)) {
        mirror_.OnPlayers(*list);
        // Pins parked by PlacePins can go in now that the mirror has been given its players.
        PlacePendingPins();
      }
      return;
    case SET_POSITION:
      if (auto list = ParseModelList<PositionModel>(text)) mirror_.OnPositions(*list);
      return;
    case SET_TURN:
      if (auto turn = ParseModel<TurnModel>(text)) mirror_.OnTurn(*turn);
      return;
    case RESPONSE_DICE_NUMBER:
      if (auto dice = ParseModel<DiceNumberModel>(text)) {
        // The rules' count before this roll: a six after two sixes of the same seat is the third.
        const auto& before = mirror_.State();
        // Has to be worked out before OnDice below adds this roll to the mirror. With two sixes
        // counted, a rolled 6 gives true and a 5 gives false.
        thirdSix_ = dice->IsDiceRotate && dice->Dice_Number == 6 && before && before->SixesInARow(dice->Position) == 2;
        if (dice->IsDiceRotate) rollPosition_ = dice->Position;
        mirror_.OnDice(*dice);
      }
      return;
    case RESPONSE_PIN_SELECTED:
      // The result is kept because GameController::PinMove takes the pin's walk from it.
      if (auto move = ParseModel<PinToMove>(text)) lastServerMove_ = mirror_.OnMove(*move);
      return;
    case RESPONSE_PIN_BITE:
      if (auto bite = ParseModel<Online_PinBite>(text)) mirror_.OnCapture(*bite);
      return;
    case BOT_OPPONENT_CONTAINER_PIN_COUNT:
      if (auto list = ParseModelList<BotPinList>(text)) mirror_.OnComputerCaptures(*list);
      return;
    case PIN_WIN_HOME:
      if (auto done = ParseModel<PinMoveDoneModel>(text)) mirror_.OnPinHome(*done);
      return;
    case RESPONSE_TURN_SKIP:
      if (auto list = ParseModelList<TurnSkipModel>(text)) mirror_.OnTurnSkips(*list);
      return;
    case LEAVE_PLAYER:
      if (auto left = ParseModel<BackgroundUserId>(text)) mirror_.OnPlayerLeft(*left);
      return;
    case UPDATED_PLAYER_DATA:
      if (auto list = ParseModelList<UpdatedPlayerPosition>(text)) mirror_.OnUpdatedPositions(*list);
      return;
    case NEW_GAME_WIN:
      if (auto list = ParseModelList<WinnerModel>(text)) mirror_.OnResults(*list);
      return;
    default:
      return;  // nothing the match's rules follow
  }
}

void MatchSession::PlacePendingPins() {
  for (int c = 0; c < rules::kSeats; ++c) {
    auto& pins = pendingPins_[size_t(c)];
    if (!pins) continue;
    std::string why;
    if (!mirror_.SetPins(PositionOf(c), *pins, &why))
      eng::log::Warn("pins set up for container " + std::to_string(c) + " are not in the online match: " + why);
    // Cleared even after a refusal, so the same pins are not tried again.
    pins.reset();
  }
}

// A position that no container has keeps the previous index.
void MatchSession::SetTurn(const TurnModel& turn) {
  const int c = ContainerOfPosition(turn.Pos);
  if (c >= 0) PlayerTurnIndex = c;
}

// Reads the mirror, which follows SET_TURN, and not PlayerTurnIndex, which changes through
// SetTurn; it is therefore meant for online matches.
int MatchSession::TurnContainer() const { return ContainerOfPosition(mirror_.SeatOnTurn()); }

bool MatchSession::LocalUserOnTurn() const {
  const int seat = mirror_.SeatOnTurn();
  // The seat is tested first because a negative one means nobody is on turn and has no user to
  // look up.
  return seat >= 0 && mirror_.UserOfSeat(seat) == Preferences::GetUserId();
}

PinContainerHandller* MatchSession::Container(int c) const {
  GameController* gc = Controller.get();
  return gc ? gc->Container(c) : nullptr;
}

// Searches the containers for the one holding this server position. If container 2 has
// ContanerIndex 0, position 0 gives 2, and PositionOf(2) gives 0 back. The result is -1 when none
// matches.
int MatchSession::ContainerOfPosition(int pos) const {
  if (pos < 0) return -1;
  for (int i = 0; i < rules::kSeats; ++i)
    if (auto* c = Container(i); c && c->ContanerIndex == pos) return i;
  return -1;
}

// Offline, containers and seats share their numbers, so no lookup is needed. Online, -1 means the
// container is not there.
int MatchSession::PositionOf(int container) const {
  if (offline_) return container;
  auto* c = Container(container);
  return c ? c->ContanerIndex : -1;
}

// As in the queries below, the offline state takes the container as it is, while the mirror needs
// it translated to a server position.
int MatchSession::PinIndexOf(int container, int pin) const {
  if (state_) return state_->PinIndex(container, pin);
  return mirror_.PinIndex(PositionOf(container), pin);
}

bool MatchSession::HomeColumnOpen(int container) const {
  if (state_) return state_->HomeColumnOpen(container);
  return mirror_.HomeColumnOpen(PositionOf(container));
}

std::vector<int> MatchSession::MovablePinsOf(int container, int dice) const {
  if (state_) return state_->MovablePinsFor(container, dice);
  return mirror_.MovablePinsFor(PositionOf(container), dice);
}

// The dice value is a parameter, so a move can be asked about without rolling or moving anything.
int MatchSession::DestinationOf(int container, int pin, int dice) const {
  if (state_) return state_->DestinationOf(container, pin, dice);
  return mirror_.DestinationOf(PositionOf(container), pin, dice);
}

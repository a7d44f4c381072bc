// The play scene controller's online half: what it sends to the server room logic and how it
// animates the server's answers.
#include <algorithm>
#include <string>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/RoomEventSender.h"
#include "engine/Engine.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/Assert.h"
#include "engine/Log.h"
#include "moves/PinMovement.h"
#include "rules/BoardGeometry.h"
#include "rules/Walk.h"

namespace {
// Null in gives null out, so callers can pass an unset pin and test just the result.
PinHandeller* H(eng::Object* o) { return o ? o->GetComponent<PinHandeller>() : nullptr; }
}  // namespace

// PlayerInternetChecker goes along with the event so that it can be held back while the internet
// is lost.
bool GameController::RaiseEvents(uint8_t code, const std::string& content) {
  return SendFromPlayScene(code, content, PlayerInternetChecker);
}

// The request carries just the user id: the number itself comes back from the server.
void GameController::SendDiceRequest() {
  SendFromDispatcher(Constants::SEND_DICE_NUMBER, DiceRequest(Preferences::GetUserId()));
}

// Tells the server which pin was chosen by its slot in the container's Pins, not by object. The
// container is that of the seat the mirror has on turn, so the mirror must already have followed
// the latest SET_TURN. Session is dereferenced unchecked and must be set.
void GameController::SendPinSelected(PinMovement& pm) {
  MatchSession& s = *Session;
  const int c = s.TurnContainer();
  auto* cont = Container(c);
  if (!cont || !pm.SelectedPin) return;
  const auto it = std::find(cont->Pins.begin(), cont->Pins.end(), pm.SelectedPin);
  if (it == cont->Pins.end()) return;  // not a pin of the seat on turn: nothing is sent
  const int k = int(it - cont->Pins.begin());
  const int dice = s.Dice() ? s.Dice()->DiceNumber : 0;
  // Where the pin stands and where the move ends are the rules' (a closed home column wraps
  // round the loop).
  const int from = s.PinIndexOf(c, k);
  const int to = s.DestinationOf(c, k, dice);
  SendFromDispatcher(Constants::PIN_SELECTED,
                     PinSelectedRequest(Preferences::GetUserId(), k, from, to, dice, s.IsRepeatMyTurn, s.PinMove));
}

// Switches the board to the seat the server has put on turn: sound, rules hint, timer ring,
// blinking cells and dice colour. Vibration and TurnAnimation are for the local user's own turn,
// while the rest runs for whichever seat it is.
void GameController::GetPlayerTurn(const TurnModel& turn) {
  PlayMatchStartSoundOnce();
  if (Constants::GameMode == Constants::GameMode_Classic && !RulesButtonBlinking()) StartRulesButtonBlink();
  const bool mine = turn.UserId == Preferences::GetUserId();
  // The preference is inverted against its name: 0 means the phone vibrates.
  if (mine && eng::Prefs().GetInt("VibrationOn") == 0) eng::Vibrate();
  if (TurnAnimation) TurnAnimation->SetActive(mine);
  Session->SetTurn(turn);
  SetPlayerTurnTimer(turn);
  if (cellBlink_.valid() && !cellBlink_.done()) StopBlinking();
  Session->ValidToRoll = true;
  // The old blink has to end before its handle is overwritten below, or it would run on with
  // nothing left to stop it by.
  if (cellBlink_.valid()) StopSequence(cellBlink_);
  cellBlink_ = StartSequence(BoardCellBlinkAnimation(turn.Pos));
  SetDiceColor(turn.Pos);
  // SendPinSelected passes this flag to the server, so a new turn must not inherit it from the one
  // before.
  Session->PinMove = false;
}

// Plays a move the server has decided. FollowServer must have handled the same message first,
// because the walk is taken from the mirror's record of it.
void GameController::PinMove(const PinToMove& data) {
  PinMovement* pm = Session->Movement.get();
  const int c = Session->ContainerOfPosition(data.Pos);
  PinContainerHandller* cont = Container(c);
  // Both values come from the server, so they are checked before Pins is indexed; the negative
  // test precedes the cast, which would turn -1 into a huge number.
  if (!pm || !cont || data.PinIndex < 0 || size_t(data.PinIndex) >= cont->Pins.size()) {
    eng::log::Warn("server move names no seat or pin (position " + std::to_string(data.Pos) + ", pin " +
                   std::to_string(data.PinIndex) + "): ignored");
    return;
  }
  pm->SelectedPin = cont->Pins[size_t(data.PinIndex)];
  const auto ms = ActionTimeMillis(data);
  if (!ms) eng::log::Warn("server move with a hop time that is not a whole number: moved at once");
  // A hop time of -5, 0 or unreadable text all end up as 0.
  ActionTime = ms && *ms > 0 ? *ms : 0;
  // The walk is the mirror's reading of this move (the server decides where it ends); a move the
  // mirror left out walks between the cells the server names.
  const MirroredMove& mv = Session->LastServerMove();
  std::vector<int> walk;
  bool wins = false;
  // The record counts as this move when both its seat and its pin match the message.
  if (mv.seat == data.Pos && mv.pin == data.PinIndex) {
    walk = mv.walk;
    wins = mv.reachedWin;
  } else {
    walk = rules::WalkBetween(data.PosFrom, data.PosTo);
    // An empty walk has no last cell, so it is tested before back() and does not count as a win.
    wins = !walk.empty() && walk.back() == rules::kWinIndex;
  }
  // SetWalk takes the vector over, so `walk` must not be read after this line; the click follows
  // once pin, time and walk are set.
  pm->SetWalk(std::move(walk), wins);
  pm->OnPinClick();
}

// Starts one sequence per listed player, so the seats are corrected side by side. The loader is
// hidden straight away, without waiting for them; a null list leaves it as it is.
void GameController::UpdatePlayerDataOnReturningForeground(
    const std::vector<UpdatedPlayerPosition>* updatedPlayerPositions) {
  if (!updatedPlayerPositions) return;
  for (const auto& p : *updatedPlayerPositions) StartSequence(MovePin(p));
  if (LoaderPanel) LoaderPanel->SetActive(false);
}

// The player is taken by value because the coroutine suspends between pins, and a reference into
// the caller's list could dangle by then.
eng::Sequence GameController::MovePin(UpdatedPlayerPosition Player) {
  PinMovement* pm = Session->Movement.get();
  PlayerController* seat = GetPlayer(Player.UserId);
  // A count of 3 shows markers 0, 1 and 2; markers are switched on here and not off.
  if (seat && Player.BgCount >= 1 && Player.BgCount <= 5) {
    for (int k = 0; k < Player.BgCount && size_t(k) < seat->RedBall.size(); ++k) seat->RedBall[size_t(k)]->SetActive(true);
  } else if (Player.BgCount == 6) {
    Lobby();
  }
  if (!seat) {
    eng::log::Warn("position re-sync for a user no seat has: ignored");
    co_return;
  }
  // Online the server reports the result; the board only shows the pins.
  if (Player.PinIndexes.empty()) co_return;
  for (size_t k = 0; k < 4 && k < seat->Pins.size(); ++k) {
    eng::Object* pinObj = seat->Pins[k].get();
    PinHandeller* pin = H(pinObj);
    if (!pin || k >= Player.PinIndexes.size()) continue;
    const int target = Player.PinIndexes[k]._PinIndex;
    // A pin already at its index is skipped without the wait below.
    if (target == pin->CurrentBoardIndex) continue;
    auto* cont = PinMovement::ContainerOf(pinObj);
    if (target < 0) {
      pinObj->transform.localPosition = pin->PinHomePosition;
      pin->CurrentBoardIndex = -1;
      pin->CurrentBoardName = nullptr;
    } else if (target <= 57 && cont) {
      eng::Object* cell = cont->PinPath[size_t(target)].get();
      const eng::Vec3 at = cell->WorldPosition();
      if (!(pinObj->WorldPosition() == at)) {
        PinMovement::PutAt(*pinObj, *cell);
        pin->CurrentBoardIndex = target;
        pin->CurrentBoardName = cell;
      }
    } else {
      eng::log::Warn("position re-sync with a board index outside 0..57: pin left in place");
      continue;
    }
    pin->CorrespondingPositionX = pinObj->transform.localPosition.x;
    pin->CorrespondingPositionZ = pinObj->transform.localPosition.z;
    // The pause staggers the pins of one seat: four corrected pins take about 0.8 s.
    co_await eng::Seconds(0.2);
    if (pin->CurrentBoardIndex > 56) {
      pin->PinWinStatus = true;
      if (pm) pm->ResizeAllWinPins();
    } else if (pm) {
      pm->ResizeAllPins();
    }
  }
}

// Cleans up the pins by user id, then shows the background markers by position, so the second step
// runs even when the message has no user id. Empty seats have no user id either, hence the test
// before the lookup.
void GameController::DestroyRoundCircleOfPins(const BackgroundUserId& data) {
  if (!data.UserId.empty()) ManageTimerOnEndOfTimer_ThreeSeconds(false, GetPlayer(data.UserId));
  if (DiceController* dice = Session->Dice()) dice->DisableAnimationOnSix();
  ReturnFromBackgroundData(data);
}

void GameController::SetBotPinBiteData(const std::vector<BotPinList>& botPinLists) {
  PinMovement* pm = Session->Movement.get();
  if (!ENG_ASSERT(pm, "the play scene has a move executor")) return;
  // Each listed pin walks its own path home.
  for (const auto& entry : botPinLists) {
    PlayerController* seat = GetPlayer(entry.UserId);
    if (!seat) continue;
    // Pins are matched by number, not by slot: PinName counts from 0 and PinNumber from 1, so
    // PinName 2 finds the pin numbered 3.
    PinHandeller* found = nullptr;
    for (const auto& p : seat->Pins)
      if (auto* h = H(p.get()); h && h->PinNumber() == entry.PinName + 1) {
        found = h;
        break;
      }
    if (!found) continue;
    pm->StartSequence(pm->PinBackToHomeAnimation({found}));
  }
}

// A pin of the server's match reached the win box. The server reports the result itself
// (NEW_GAME_WIN), so the board changes nothing here.
void GameController::SetPinToWinConatiner(const PinMoveDoneModel&) {}

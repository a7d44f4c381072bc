/*
 * Alternates waiting and tapping: the engine is stepped until the win popup shows, a pin is
 * offered or the dice can be rolled, then the matching input is given. State is read afresh from
 * the game controller and its session, which must exist beforehand.
 */
#include "scenes/MatchDriver.h"

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/WinHandeler_PlayOffline.h"
#include "engine/Engine.h"
#include "engine/ui/Text.h"
#include "moves/PinMovement.h"

namespace scenes {

namespace {

bool WinShown(GameController& gc) { return gc.WinPopup && gc.WinPopup->ActiveInHierarchy(); }

eng::Object* FirstOffered(GameController& gc, int seat) {
  auto* cont = gc.Container(seat);
  if (!cont) return nullptr;
  for (const auto& p : cont->Pins)
    if (auto* h = p->GetComponent<PinHandeller>(); h && h->IsPinValidToClick) return p.get();
  return nullptr;
}

}  // namespace

MatchResult PlayOfflineMatch(eng::Engine& e, int maxRolls, float frame, const PinChooser& choose) {
  MatchResult r;
  const double start = e.time().time;
  GameController* gc = GameController::instance;
  if (!gc || !gc->Session) return r;
  MatchSession& session = *gc->Session;
  // Generous: a match never needs anywhere near this long between two decisions.
  const double patience = 120.0;
  // With maxRolls 1 the dice are tapped once, one frame runs and the loop ends, so pins offered
  // later by that roll stay unplayed.
  while (r.rolls < maxRolls && !WinShown(*gc)) {
    double waited = 0;
    eng::Object* offered = nullptr;
    const int seat = session.PlayerTurnIndex;
    while (waited < patience) {
      offered = FirstOffered(*gc, seat);
      DiceController* dice = session.Dice();
      if (WinShown(*gc) || offered || (dice && session.ValidToRoll && dice->object().ActiveInHierarchy()))
        break;
      e.Step(frame);
      // Only this ends a stalled wait, so `frame` must be above zero.
      waited += frame;
    }
    if (WinShown(*gc) || waited >= patience) break;
    if (offered) {
      eng::Object* pick = choose ? choose(seat) : nullptr;
      if (!pick) pick = offered;
      // Withdrawn before the move, so the next pass does not take this pin for the same offer.
      if (auto* h = pick->GetComponent<PinHandeller>()) h->IsPinValidToClick = false;
      gc->SingleMovablePin = pick;
      session.Movement->SelectedPin = pick;
      session.Movement->SetSelectedPin();
    } else {
      ++r.rolls;
      // The dice cannot be null here: without a win, timeout or offer, only the dice check ends
      // the wait.
      session.Dice()->OnDiceTapped();
    }
    e.Step(frame);
  }
  r.finished = WinShown(*gc);
  if (r.finished) {
    r.winnerSeat = gc->WinnerSeat;
    if (auto* w = gc->WinPopup->GetComponent<WinHandeler_PlayOffline>(); w && !w->WinnerPlayersName.empty())
      r.winnerName = w->WinnerPlayersName[0]->text();
  }
  r.simulatedSeconds = e.time().time - start;
  return r;
}

}  // namespace scenes

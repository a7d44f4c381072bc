#include "moves/BotMovement.h"

#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinContainerHandller.h"
#include "engine/Assert.h"
#include "engine/Object.h"
#include "moves/PinMovement.h"
#include "rules/BoardGeometry.h"
#include "rules/MatchState.h"

bool BotMovement::OnAutoPlayBotSelectPinToMove() {
  MatchSession* s = Session.get();
  const rules::MatchState* st = s ? s->State() : nullptr;
  if (!st || st->Phase() != rules::MatchPhase::AwaitingMove) return false;
  const int seat = st->SeatOnTurn();
  const int pin = rules::ChooseMove(*st, st->Dice());
  if (pin < 0) return false;
  GameController* gc = s->Controller.get();
  PinContainerHandller* cont = gc ? gc->Container(seat) : nullptr;
  if (!ENG_ASSERT(cont && size_t(pin) < cont->Pins.size() && s->Movement, "the seat on turn has its pins and a mover"))
    return false;
  eng::Object* obj = cont->Pins[size_t(pin)].get();
  s->Movement->SelectedPin = obj;
  HandOver(obj, st->PinIndex(seat, pin) == rules::kAtHome);
  return true;
}

void BotMovement::HandOver(eng::Object* pin, bool fromHome) {
  if (!fromHome) {
    Session->Movement->SetSelectedPin();
    return;
  }
  // Leaving home is a whole move at once, its end included, and the end of a move takes the
  // seat's movable markers away and starts the turn hand-over. The movable-pin search that asked
  // for this choice still counts the roll's pins and starts the six effect right after it:
  // handed over at the end of this frame, the move comes after the search, as a tap would.
  handOver_ = StartSequence(HandOverAtEndOfFrame(pin));
}

eng::Sequence BotMovement::HandOverAtEndOfFrame(eng::Object* pin) {
  co_await eng::EndOfFrame();
  MatchSession* s = Session.get();
  PinMovement* pm = s ? s->Movement.get() : nullptr;
  if (pm && pm->SelectedPin == pin) pm->SetSelectedPin();
}

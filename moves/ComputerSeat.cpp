#include "moves/ComputerSeat.h"

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Object.h"
#include "moves/BotMovement.h"
#include "moves/PinMovement.h"

namespace {

bool Offline() { return Constants::GamePlay == Constants::GamePlay_Local; }

// Pins of the seat on turn still waiting for a choice (more than one was offered).
bool PinsOffered(const MatchSession& s, GameController& gc) {
  if (s.PinMove) return false;
  auto* cont = gc.Container(s.PlayerTurnIndex);
  if (!cont) return false;
  for (const auto& p : cont->Pins)
    if (auto* h = p ? p->GetComponent<PinHandeller>() : nullptr; h && h->IsPinValidToClick) return true;
  return false;
}

}  // namespace

void ComputerSeat::OnEnable() { armed_ = false; }

bool ComputerSeat::IsComputerSeat(int seat) const {
  if (!Offline()) return false;
  if (PlayAllSeats) return true;
  return Constants::GameType == Constants::GAMETYPE_PLAY_WITH_COMPUTER && seat != 0;
}

bool ComputerSeat::DiceWaiting() const {
  const MatchSession* s = Session.get();
  GameController* gc = s ? s->Controller.get() : nullptr;
  DiceController* dice = s ? s->Dice() : nullptr;
  if (!gc || !dice || !s->ValidToRoll || dice->rollDice || dice->Rolling()) return false;
  if (!IsComputerSeat(s->PlayerTurnIndex)) return false;
  if (!dice->object().ActiveInHierarchy()) return false;
  // Only the dice of the seat on turn, and never once the match is over.
  PlayerController* seat = gc->GetPlayer(s->PlayerTurnIndex);
  if (!seat || gc->DiceOf(*seat) != dice) return false;
  if (gc->WinPopup && gc->WinPopup->ActiveInHierarchy()) return false;
  if (dice->Kill1ToEnter && dice->Kill1ToEnter->ActiveInHierarchy()) return false;
  return true;
}

void ComputerSeat::LateUpdate() {
  // Seats that the movable-pin search does not hand to the computer player (seat 0 when every
  // seat is a computer) choose here, as a tap would, in the frame in which the roll ended.
  MatchSession* s = Session.get();
  if (!s || s->PinMove) return;  // the common case, while a pin walks
  GameController* gc = s->Controller.get();
  BotMovement* bot = s->Bot.get();
  if (gc && bot && !bot->HandOverPending() && IsComputerSeat(s->PlayerTurnIndex) && PinsOffered(*s, *gc))
    bot->OnAutoPlayBotSelectPinToMove();
}

void ComputerSeat::Update() {
  if (!DiceWaiting()) {
    armed_ = false;
    return;
  }
  DiceController* dice = Session->Dice();
  // A person's tap does not roll for the computer.
  if (dice->Dice)
    if (auto* col = dice->Dice->GetComponent<eng::BoxCollider>()) col->SetEnabled(false);
  const double now = engine().time().time;
  if (!armed_) {
    armed_ = true;
    rollAt_ = now + RollDelay;
  }
  if (now + 1e-9 < rollAt_) return;
  armed_ = false;
  ++RollsMade;
  dice->OnDiceTapped();
}

eng::Object& ComputerSeat::CreateIn(eng::Engine& e, MatchSession& session) {
  eng::Object& o = e.CreateObject("BotMovement");
  auto& bot = o.AddComponent<BotMovement>();
  bot.Session = &session;
  auto& seat = o.AddComponent<ComputerSeat>();
  seat.Session = &session;
  session.Bot = &bot;
  session.Computer = &seat;
  return o;
}

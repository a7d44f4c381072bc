/*
 * Turns a tap or a server message into a spinning dice, a shown face and the pins the seat may
 * move. Offline a tap draws through GetDiceNumber and spins in RollOfflineDice; online it sends a
 * request, and RollOnlineDice takes the server's number. Spun rolls of both kinds end in
 * SetDiceNumber, which stops the spin and calls CheckDiceNumberConditions. ValidToRoll in the
 * shared session gates the taps: a tap clears it, and enabling a dice or passing the offline turn
 * sets it again.
 */
#include "board/DiceController.h"

#include <cmath>

#include "board/GameController.h"
#include "board/GameSounds.h"
#include "board/MatchSession.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "moves/PinMovement.h"

namespace {
bool Offline() { return Constants::GamePlay == Constants::GamePlay_Local; }
const eng::Vec3 kSpinStart{0, 45, 0};
}  // namespace

void DiceController::OnEnable() {
  // A dice shown again after an earlier roll keeps its pips; one that has not rolled yet comes up
  // blank.
  ShowPips(rolled_);
  MatchSession* s = Session.get();
  if (!ENG_ASSERT(s, "a dice of the play scene has its match session")) return;
  s->SetShownDice(this);
  s->ValidToRoll = true;
  if (GameController* gc = s->Controller.get()) PlayerOnTurn = gc->GetPlayer(gc->PlayerOnTurnPosition);
}

void DiceController::OnDestroy() {
  // Another dice may have become the shown one since, and that entry must stay.
  if (MatchSession* s = Session.get(); s && s->Dice() == this) s->SetShownDice(nullptr);
}

void DiceController::Update() {
  eng::Engine& e = engine();
  MatchSession* s = Session.get();
  if (!s) return;
  // A press already claimed elsewhere, or made while Kill1ToEnter is showing, must not roll the
  // dice.
  if (e.input().PrimaryDown() && !e.input().PointerClaimed() && s->ValidToRoll &&
      !(Kill1ToEnter && Kill1ToEnter->ActiveInHierarchy())) {
    eng::Ray ray;
    eng::RaycastHit hit;
    if (eng::PointerRay(e, ray) && eng::Raycast(e, ray, hit) && hit.object->tag == "Dice") OnDiceTapped();
  }
  // The spin: fast enough to read as a tumble at any frame rate.
  if (rollDice && Dice) {
    // Scaled by frame time: at 60 frames a second this is 15 degrees about z and 9 about x per
    // frame.
    Dice->transform.localEulerAngles.z += 900.0f * e.time().deltaTime;
    Dice->transform.localEulerAngles.x += 540.0f * e.time().deltaTime;
  } else if (!rolled_ && Dice) {
    // The blank dice breathes until its first tap.
    const float k = 1.0f + 0.06f * float(std::sin(e.time().time * 4.0));
    // The scale swings between 0.94 and 1.06, one breath taking about 1.6 seconds (2 pi / 4).
    Dice->transform.localScale = {k, k, k};
  }
}

void DiceController::MarkRolled() {
  if (rolled_) return;
  rolled_ = true;
  ShowPips(true);
  // The breathing stops at whatever size it had reached, so the size is put back here.
  if (Dice) Dice->transform.localScale = eng::Vec3::One();
}

void DiceController::ShowPips(bool on) {
  if (!Dice) return;
  for (size_t i = 0; i < Dice->ChildCount(); ++i)
    if (eng::Object* pip = Dice->Child(i); pip->ActiveSelf() != on) pip->SetActive(on);
}

void DiceController::OnDiceTapped() {
  // Session must be set; Update checks it before it calls this.
  MatchSession& s = *Session;
  // Cleared before anything else, so a second tap during the roll is ignored.
  s.ValidToRoll = false;
  GameController* gc = s.Controller.get();
  if (gc && gc->TurnAnimation) gc->TurnAnimation->SetActive(false);
  if (Offline()) {
    GetDiceNumber();
    if (!s.LastRoll().ok()) {
      // A tap after the match has ended: the rules play no more rolls.
      eng::log::Info(std::string("dice tap not played: ") + rules::ToString(s.LastRoll().error));
      return;
    }
    // The number is already settled here; the half-second spin only delays showing it.
    rollSeq_ = StartSequence(RollOfflineDice());
    return;
  }
  // The spin starts before the server has answered and runs until SetDiceNumber ends it.
  if (PlayerOnTurn && PlayerOnTurn->UserId == Preferences::GetUserId()) {
    if (Dice) Dice->transform.localEulerAngles = kSpinStart;
    rollDice = true;
    MarkRolled();
    if (gc) gc->SendDiceRequest();
  }
}

void DiceController::GetDiceNumber() {
  MatchSession& s = *Session;
  const int r = eng::Rng().Range(1, 7);
  const rules::MatchState* st = s.State();
  ENG_ASSERT(!st || st->IsOver() || st->SeatOnTurn() == s.PlayerTurnIndex,
             "the scene rolls for the seat the rules have on turn");
  // The rules turn the draw into the number (a fifth roll without a six from home is a six).
  const rules::RollOutcome& roll = s.Roll(r);
  // A refused roll leaves the previous number in place; OnDiceTapped then reads the error from
  // LastRoll.
  if (roll.ok()) DiceNumber = roll.dice;
}

eng::Sequence DiceController::RollOfflineDice() {
  PlayGameSound(GameSound::DiceRoll);
  Session->ValidToRoll = false;
  isAutoMove = false;
  if (Dice) Dice->transform.localEulerAngles = kSpinStart;
  rollDice = true;
  MarkRolled();
  co_await eng::Seconds(0.5);
  SetDiceNumber(DiceNumber, false);
}

void DiceController::RollOnlineDice(const DiceNumberModel& model) {
  // Without rotation the face is set directly and CheckDiceNumberConditions is not run, so no pins
  // are offered.
  if (!model.IsDiceRotate) {
    DiceNumber = model.Dice_Number;
    MarkRolled();
    SetLastDiceNumber();
    return;
  }
  if (GameController* gc = Session ? Session->Controller.get() : nullptr) gc->SetDiceTimer(model);
  if (Dice) Dice->transform.localEulerAngles = kSpinStart;
  rollDice = true;
  MarkRolled();
  DiceNumber = model.Dice_Number;
  // Must be set before the sequence starts: CheckDiceNumberConditions reads it once the 0.2
  // seconds are over.
  isAutoMove = model.IsAutoMove;
  rollSeq_ = StartSequence(StopDiceRoll());
}

eng::Sequence DiceController::StopDiceRoll() {
  co_await eng::Seconds(0.2);
  SetDiceNumber(DiceNumber, false);
}

void DiceController::SetDiceNumber(int number, bool autoMove) {
  (void)autoMove;  // the online automatic move is carried by isAutoMove, set with the number
  DiceNumber = number;
  // Ends a roll still waiting, which would otherwise set its number a second time; with the handle
  // cleared, Rolling() is false.
  if (rollSeq_.valid()) StopSequence(rollSeq_);
  rollSeq_ = {};
  // Cleared before the face is set, or Update would go on turning the body away from it.
  rollDice = false;
  MarkRolled();
  if (Dice) {
    Dice->transform.localPosition.y = 0;
    Dice->transform.localScale = eng::Vec3::One();
  }
  SetLastDiceNumber();
  CheckDiceNumberConditions();
}

bool DiceController::FaceRotation(int n, eng::Vec3& out) {
  static const eng::Vec3 kFaces[6] = {{0, 0, 90}, {-90, 0, 0}, {0, 0, 0},
                                      {180, 0, 0}, {90, 0, 0}, {0, 90, -90}};
  if (n < 1 || n > 6) return false;
  out = kFaces[n - 1];
  return true;
}

void DiceController::SetLastDiceNumber() {
  eng::Vec3 r;
  if (Dice && FaceRotation(DiceNumber, r)) Dice->transform.localEulerAngles = r;
}

// Offers pins when the roll allows a move, and otherwise ends the roll: offline by passing the
// turn, online by reporting to the server.
void DiceController::CheckDiceNumberConditions() {
  MatchSession& s = *Session;
  GameController* gc = s.Controller.get();
  if (!ENG_ASSERT(gc, "the play scene has a controller")) return;
  if (DiceNumber == 6) PlayGameSound(GameSound::Got6OnDice);
  if (Offline()) {
    // The roll's outcome is the rules'; the scene shows it.
    const rules::RollOutcome& roll = s.LastRoll();
    if (!roll.thirdSix) {
      gc->FindMovablePins(s.PlayerTurnIndex);
      if (s.NumberOfMovablePins > 0) {
        StartSequence(ParticleDiceAnimation());
        s.IsRepeatMyTurn = true;
        return;
      }
    }
    // Nothing can move, or the third six in a row, which is not played: the turn passes.
    StartAssignNextTurn();
    return;
  }
  // Online the server decides; the mirror of its match says what the roll lets the seat play.
  const int seat = s.RollContainer();
  if (seat < 0) {
    eng::log::Warn("dice result for no seat on this board: no pin offered");
    return;
  }
  // The third six in a row is not played.
  if (!s.LastRollThirdSix()) {
    // Returns before any pin is offered and leaves IsRepeatMyTurn as it was.
    if (isAutoMove) return;  // the server moves the pin itself
    gc->FindMovablePins(seat);
    if (s.NumberOfMovablePins > 0) {
      StartSequence(ParticleDiceAnimation());
      s.IsRepeatMyTurn = true;
      return;
    }
  }
  // Reached on a third six or when no pin can move: the pins' positions are sent at once, without
  // waiting for a choice.
  s.IsRepeatMyTurn = false;
  if (s.Movement) s.Movement->SendPositionOfPinsToServer();
}

eng::Sequence DiceController::ParticleDiceAnimation() {
  // Callers start this for any playable roll; numbers other than six end here.
  if (DiceNumber != 6 || !ParticlesOnSix) co_return;
  ParticlesOnSix->SetActive(true);
  co_await eng::Seconds(0.6);
  DisableAnimationOnSix();
}

void DiceController::DisableAnimationOnSix() {
  if (ParticlesOnSix) ParticlesOnSix->SetActive(false);
}

void DiceController::StartAssignNextTurn() { StartSequence(AssignNextTurn()); }

eng::Sequence DiceController::AssignNextTurn() {
  // Online this does nothing, since the server passes the turn.
  if (!Offline()) co_return;
  MatchSession* s = Session.get();
  GameController* gc = s ? s->Controller.get() : nullptr;
  if (!ENG_ASSERT(gc, "the play scene has a controller")) co_return;
  gc->ValidToBlinkContainer = false;
  co_await eng::Seconds(0.5);
  // The scene may have gone during the pause.
  s = Session.get();
  gc = s ? s->Controller.get() : nullptr;
  if (!gc) co_return;
  gc->ResetPreviousTurnBoardColor(s->PlayerTurnIndex);
  if (s->Movement) s->Movement->SelectedPin = nullptr;
  // Reopens the gate that OnDiceTapped and RollOfflineDice closed, so the next seat can roll.
  s->ValidToRoll = true;
  s->IsFirstTurn = false;
  gc->HideDice(s->PlayerTurnIndex);
  gc->TurnIndicator();
}

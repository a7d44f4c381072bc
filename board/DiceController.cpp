/*
 * Takes a dice from tap to result and, offline, on to the next seat. Offline a tap draws the
 * number first and lets the spin run before SetDiceNumber shows it; online the tap sends a request
 * and RollOnlineDice brings the number. Both spins end in SetDiceNumber, which stops the tumble
 * and applies the rules of the number. ValidToRoll is shared by the dice of all seats: a tap
 * closes it, and the hand-over to a seat opens it again.
 */
#include "board/DiceController.h"

#include <cmath>

#include "board/GameController.h"
#include "board/GameSounds.h"
#include "board/PinContainerHandller.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Random.h"
#include "moves/PinMovement.h"
#include "rules/MoveRules.h"

DiceController* DiceController::instance = nullptr;
bool DiceController::ValidToRoll = true;

namespace {
bool Offline() { return Constants::GamePlay == Constants::GamePlay_Local; }
const eng::Vec3 kSpinStart{0, 45, 0};
}  // namespace

// Each dice takes over `instance` as it is enabled. PlayerOnTurn comes from PlayerOnTurnPosition,
// so GameController::SetDiceColor sets that position before it shows the dice.
void DiceController::OnEnable() {
  instance = this;
  ValidToRoll = true;
  ShowPips(rolled_);
  if (GameController::instance)
    PlayerOnTurn = GameController::instance->GetPlayer(GameController::instance->PlayerOnTurnPosition);
}

void DiceController::OnDestroy() {
  // Another seat's dice may have taken `instance` over by now, and that one must stay.
  if (instance == this) instance = nullptr;
}

void DiceController::Update() {
  eng::Engine& e = engine();
  if (e.input().PrimaryDown() && !e.input().PointerClaimed() && ValidToRoll &&
      !(Kill1ToEnter && Kill1ToEnter->ActiveInHierarchy())) {
    eng::Ray ray;
    eng::RaycastHit hit;
    if (eng::PointerRay(e, ray) && eng::Raycast(e, ray, hit) && hit.object->tag == "Dice") OnDiceTapped();
  }
  // The spin: fast enough to read as a tumble at any frame rate.
  if (rollDice && Dice) {
    Dice->transform.localEulerAngles.z += 900.0f * e.time().deltaTime;
    Dice->transform.localEulerAngles.x += 540.0f * e.time().deltaTime;
  } else if (!rolled_ && Dice) {
    // The blank dice breathes until its first tap.
    const float k = 1.0f + 0.06f * float(std::sin(e.time().time * 4.0));
    // The factor swings between 0.94 and 1.06, one breath in about 1.6 seconds (2 pi / 4).
    Dice->transform.localScale = {k, k, k};
  }
}

void DiceController::MarkRolled() {
  if (rolled_) return;
  rolled_ = true;
  ShowPips(true);
  // The breathing may have stopped at any size, so the scale goes back to one.
  if (Dice) Dice->transform.localScale = eng::Vec3::One();
}

void DiceController::ShowPips(bool on) {
  if (!Dice) return;
  for (size_t i = 0; i < Dice->ChildCount(); ++i)
    if (eng::Object* pip = Dice->Child(i); pip->ActiveSelf() != on) pip->SetActive(on);
}

void DiceController::OnDiceTapped() {
  // Closed before anything else, so a second tap during the spin starts no second roll.
  ValidToRoll = false;
  GameController* gc = GameController::instance;
  if (gc && gc->TurnAnimation) gc->TurnAnimation->SetActive(false);
  if (Offline()) {
    GetDiceNumber();
    rollSeq_ = StartSequence(RollOfflineDice());
    return;
  }
  if (PlayerOnTurn && PlayerOnTurn->UserId == Preferences::GetUserId()) {
    if (Dice) Dice->transform.localEulerAngles = kSpinStart;
    rollDice = true;
    MarkRolled();
    if (gc) gc->SendDiceRequest();
  }
}

void DiceController::GetDiceNumber() {
  GameController* gc = GameController::instance;
  const int r = eng::Rng().Range(1, 7);
  auto* cont = gc ? gc->Container(GameController::PlayerTurnIndex) : nullptr;
  // Without the seat's container there are no pins to weigh, so the draw stands as it is.
  if (!gc || !cont) {
    DiceNumber = r;
    return;
  }
  DiceNumber = rules::OfflineDiceNumber(r, gc->GetStatusOfPinsUnderContainer(), cont->GetPlayerTurnCount);
}

eng::Sequence DiceController::RollOfflineDice() {
  PlayGameSound(GameSound::DiceRoll);
  ValidToRoll = false;
  isAutoMove = false;
  if (Dice) Dice->transform.localEulerAngles = kSpinStart;
  rollDice = true;
  MarkRolled();
  co_await eng::Seconds(0.5);
  SetDiceNumber(DiceNumber, false);
}

void DiceController::RollOnlineDice(const DiceNumberModel& model) {
  // No rotation means the number is shown at once, without a spin; the rules are not applied and
  // the count of sixes stays.
  if (!model.IsDiceRotate) {
    DiceNumber = model.Dice_Number;
    MarkRolled();
    SetLastDiceNumber();
    return;
  }
  if (GameController::instance) GameController::instance->SetDiceTimer(model);
  if (Dice) Dice->transform.localEulerAngles = kSpinStart;
  rollDice = true;
  MarkRolled();
  // Known from the start of the spin, but the face turns up 0.2 seconds later, when StopDiceRoll
  // hands it to SetDiceNumber.
  DiceNumber = model.Dice_Number;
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
  // A number that arrives during a spin cancels the wait still running, which would otherwise
  // apply the rules a second time.
  if (rollSeq_.valid()) StopSequence(rollSeq_);
  rollSeq_ = {};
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

// Offline the seat is PlayerTurnIndex; online it follows the stored turn. With rolls of 6, 6, 6
// the count goes 1, 2, 3: the first two are played, the third sets Allow to false and the count to
// 0. Allow then keeps GetPlayerTurn from giving the seat another turn for its six.
void DiceController::CheckDiceNumberConditions() {
  GameController* gc = GameController::instance;
  PinMovement* pm = PinMovement::Instance;
  if (!gc) return;
  int seat = GameController::PlayerTurnIndex;
  if (Offline()) {
    if (pm) pm->EmptyMovablePins = false;
  } else {
    seat = gc->ContainerIndexOfStoredTurn();
  }
  auto* cont = gc->Container(seat);
  if (!cont) return;
  if (DiceNumber == 6) {
    PlayGameSound(GameSound::Got6OnDice);
    ++cont->GetPlayerSixCount;
  } else {
    cont->GetPlayerSixCount = 0;
  }
  bool passTurn = false;
  if (cont->GetPlayerSixCount < 3) {
    gc->Allow = true;
    // An automatic move marks no pins here; the count of sixes is already updated.
    if (!Offline() && isAutoMove) return;
    gc->FindMovablePins(seat);
    if (GameController::NumberOfMovablePins > 0) {
      if (Offline() && pm) pm->EmptyMovablePins = false;
      StartSequence(ParticleDiceAnimation());
      PinMovement::IsRepeatMyTurn = true;
      return;
    }
    if (!Offline()) {
      PinMovement::IsRepeatMyTurn = false;
      if (pm) pm->SendPositionOfPinsToServer();
      return;
    }
    // Tells GetPlayerTurn to pass the turn on even after a six, when no pin can use it.
    if (pm) pm->EmptyMovablePins = true;
    passTurn = true;
  } else {
    // The third six in a row is not played.
    gc->Allow = false;
    cont->GetPlayerSixCount = 0;
    if (!Offline()) {
      PinMovement::IsRepeatMyTurn = false;
      if (pm) pm->SendPositionOfPinsToServer();
      return;
    }
    passTurn = true;
  }
  if (passTurn && Offline()) StartAssignNextTurn();
}

eng::Sequence DiceController::ParticleDiceAnimation() {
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
  if (!Offline()) co_return;
  GameController* gc = GameController::instance;
  if (!gc) co_return;
  gc->ValidToBlinkContainer = false;
  co_await eng::Seconds(0.5);
  // The controller may have gone during the wait, so it is looked up again.
  gc = GameController::instance;
  if (!gc) co_return;
  gc->ResetPreviousTurnBoardColor(GameController::PlayerTurnIndex);
  if (PinMovement::Instance) PinMovement::Instance->SelectedPin = nullptr;
  ValidToRoll = true;
  // Must be false before TurnIndicator, or GetPlayerTurn would keep the first seat on turn.
  // HideDice also goes before it, while PlayerTurnIndex still names the old seat.
  GameController::IsFirstTurn = false;
  gc->HideDice(GameController::PlayerTurnIndex);
  gc->TurnIndicator();
}

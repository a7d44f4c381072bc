#include "board/DiceController.h"

#include "engine/Engine.h"

DiceController* DiceController::instance = nullptr;
bool DiceController::ValidToRoll = true;

void DiceController::OnEnable() {
  instance = this;
  ValidToRoll = true;
}

void DiceController::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void DiceController::Update() {
  if (rollDice && Dice) {
    // A full turn per frame about the forward axis: the spin reads as a blur at any frame rate.
    Dice->transform.localEulerAngles.z += 360.0f;
  }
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

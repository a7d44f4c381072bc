// A seat's dice. The dice of the seat whose dice is shown is `instance`.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace eng {
class Object;
}

class DiceController : public eng::Behaviour {
 public:
  static DiceController* instance;
  static bool ValidToRoll;  // a dice tap is accepted

  eng::Object* Dice = nullptr;  // the visible body; tag "Dice"
  int DiceNumber = 1;
  bool rollDice = false;
  bool isAutoMove = false;
  eng::Object* ParticlesOnSix = nullptr;
  eng::Object* Kill1ToEnter = nullptr;

  void OnEnable() override;
  void OnDestroy() override;
  void Update() override;

  // The body's rotation for face n (1..6); any other number leaves it unchanged.
  static bool FaceRotation(int n, eng::Vec3& out);
  void SetLastDiceNumber();
};

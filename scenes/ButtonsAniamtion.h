// A springy pulse of a menu button each time it is shown (amplitude 0.1, 1 s, 3 swings,
// elasticity 1), from a scale of 1, so the menu's entries greet the player and then hold still.
#pragma once

#include "engine/Component.h"

class ButtonsAniamtion : public eng::Cloneable<ButtonsAniamtion, eng::Behaviour> {
 public:
  static constexpr float kAmplitude = 0.1f;
  static constexpr float kSeconds = 1;
  static constexpr int kSwings = 3;
  // Seconds after showing before the pulse starts: a row of buttons pulses one after another.
  float delay = 0;

  void OnEnable() override;
};

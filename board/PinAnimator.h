// The bob of a pin that is offered as movable: its body rises and falls while the animator is
// enabled. It moves only the body, never the pin, whose place belongs to the board layout.
#pragma once

#include "engine/Component.h"

class PinAnimator : public eng::Behaviour {
 public:
  float amplitude = 0.9f;  // container units
  float period = 0.6f;     // seconds

  void OnEnable() override { phase_ = 0; }
  void Update() override;
  void OnDisable() override;

 private:
  float phase_ = 0;
};

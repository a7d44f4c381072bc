// A menu decoration turning about the vertical axis at 100 degrees per second from its first
// orientation; drawn in the plane as the width following |cos| of the angle (a coin spinning).
#pragma once

#include "engine/Component.h"

class Rotate : public eng::Cloneable<Rotate, eng::Behaviour> {
 public:
  static constexpr float kDegreesPerSecond = 100;
  void Start() override;
  void Update() override;

 private:
  float restScaleX_ = 1;
};

// A menu background element turning about the view axis at -50 degrees per second (the rays
// behind the logo).
#pragma once

#include "engine/Component.h"

class RotateBg : public eng::Cloneable<RotateBg, eng::Behaviour> {
 public:
  static constexpr float kDegreesPerSecond = -50;
  void Update() override;
};

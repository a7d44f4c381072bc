// A menu decoration that slides to one side, turns its back about the vertical axis, slides to
// the other side and turns round again, for ever: 1 s to move, 1 s later 1 s to turn, and the
// same back from 3 s on, so each 6 s cycle holds still for two of its seconds (a still screen is
// not redrawn, so the pauses cost nothing).
//
// The UI draws in the plane, so a turn about the vertical axis shows as the width narrowing to
// nothing and widening again (|cos| of the angle); the angle itself is kept in the transform.
#pragma once

#include "engine/Component.h"

class MenuBtnanimation : public eng::Cloneable<MenuBtnanimation, eng::Behaviour> {
 public:
  static constexpr float kReach = 115;  // local units either side of the element's place
  static constexpr float kCycle = 6;    // seconds
  // Cycles to run each time it is shown, then rest where the last one ends; 0: for ever.
  int cycles = 0;

  void Awake() override;
  void OnEnable() override;
  void Update() override;

  // Resting after its cycles (nothing more to draw).
  bool Resting() const { return cycles > 0 && t_ >= float(cycles) * kCycle; }
  // Local x and the angle about the vertical axis `t` seconds into the motion.
  static float OffsetAt(float t, float first);
  static float TurnAt(float t);

 protected:
  // +1: first towards +x (MenuBtnanimation); -1: first towards -x (MenuBtnAnimation2).
  float first_ = 1;

 private:
  float t_ = 0;
  float restScaleX_ = 1;
};

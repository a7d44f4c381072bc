#include "scenes/MenuBtnanimation.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/Tween.h"

namespace {

float Smooth(float u) { return eng::EaseValue(eng::Ease::InOutQuad, std::clamp(u, 0.0f, 1.0f)); }

}  // namespace

float MenuBtnanimation::OffsetAt(float t, float first) {
  const float c = std::fmod(std::max(t, 0.0f), kCycle);
  // Out to the first side over the first second, back to the other over the fourth; the first
  // cycle starts from the element's own place, the later ones from the far side.
  const float from = t < kCycle ? 0.0f : -kReach * first;
  if (c < 3) return from + (kReach * first - from) * Smooth(c);
  return kReach * first + (-2 * kReach * first) * Smooth(c - 3);
}

float MenuBtnanimation::TurnAt(float t) {
  const float c = std::fmod(std::max(t, 0.0f), kCycle);
  if (c < 3) return 180 * Smooth(c - 1);
  return 180 - 180 * Smooth(c - 4);
}

void MenuBtnanimation::Awake() { restScaleX_ = std::abs(object().transform.localScale.x); }

void MenuBtnanimation::OnEnable() {
  // Shown again: the motion starts over from the element's place.
  t_ = 0;
  object().transform.localPosition.x = 0;
  object().transform.localEulerAngles.y = 0;
  object().transform.localScale.x = restScaleX_;
}

void MenuBtnanimation::Update() {
  if (Resting()) return;
  t_ += engine().time().deltaTime;
  // The last cycle ends exactly on its final pose (the start pose of a cycle after the first).
  if (cycles > 0) t_ = std::min(t_, float(cycles) * kCycle);
  // A still stretch writes the same values each frame, so the frame is seen as unchanged and
  // not redrawn.
  auto& tr = object().transform;
  tr.localPosition.x = OffsetAt(t_, first_);
  const float angle = TurnAt(t_);
  tr.localEulerAngles.y = angle;
  tr.localScale.x = restScaleX_ * std::abs(std::cos(angle * 3.14159265f / 180));
}

/*
 * Lifts the pin's first child along a cosine wave and puts it back to height 0 when disabled.
 */
#include "board/PinAnimator.h"

#include <cmath>

#include "engine/Engine.h"

void PinAnimator::Update() {
  eng::Object* body = object().Child(0);
  if (!body) return;
  phase_ += engine().time().deltaTime / period;
  // At phase 0 the height is 0, at phase 0.5 the cosine is -1 and the height is the full
  // amplitude.
  body->transform.localPosition.y = amplitude * 0.5f * (1 - std::cos(phase_ * 2 * eng::kPi));
}

void PinAnimator::OnDisable() {
  if (eng::Object* body = object().Child(0)) body->transform.localPosition.y = 0;
}

/*
 * Start() records the width that Update() multiplies by |cos| of the Y angle, so at 60 degrees the
 * object is half as wide.
 */
#include "scenes/Rotate.h"

#include <cmath>

#include "engine/Engine.h"
#include "engine/Object.h"

void Rotate::Start() { restScaleX_ = std::abs(object().transform.localScale.x); }

void Rotate::Update() {
  auto& tr = object().transform;
  tr.localEulerAngles.y = std::fmod(tr.localEulerAngles.y + kDegreesPerSecond * engine().time().deltaTime, 360.0f);
  tr.localScale.x = restScaleX_ * std::abs(std::cos(tr.localEulerAngles.y * 3.14159265f / 180));
}

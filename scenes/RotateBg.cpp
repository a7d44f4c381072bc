/*
 * Steps the Z angle by frame time, with fmod keeping it between -360 and 360.
 */
#include "scenes/RotateBg.h"

#include <cmath>

#include "engine/Engine.h"
#include "engine/Object.h"

void RotateBg::Update() {
  auto& z = object().transform.localEulerAngles.z;
  z = std::fmod(z + kDegreesPerSecond * engine().time().deltaTime, 360.0f);
}

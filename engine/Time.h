#pragma once

namespace eng {

// The clock of the frame loop. With a window it follows the wall clock; headless it is
// virtual and advances only when told to, so a whole match runs in milliseconds.
struct Time {
  double time = 0;          // scaled seconds since start
  double unscaledTime = 0;  // real seconds since start
  float deltaTime = 0;
  float unscaledDeltaTime = 0;
  float timeScale = 1;
  float fixedDeltaTime = 0.02f;
  double fixedTime = 0;
  unsigned long long frameCount = 0;
};

}  // namespace eng

// A seat's turn timer: the ring around the seat's info panel fills as the server's time for the
// current action runs out. It sits on the ring's object (a radial-fill Image) and advances on the
// engine's fixed step, so the ring keeps pace with the server's clock whatever the frame rate.
#pragma once

#include <functional>

#include "engine/Component.h"

namespace eng {
class Image;
}

class ActionTimeController : public eng::Behaviour {
 public:
  float TotalActionTime = 0;     // seconds: the full time of the action
  float AnimationTimeFrame = 0;  // seconds of it already used
  bool IsActiveTimer = false;    // the timer runs
  bool IsStartWarnTime = false;  // the warning has been given for this start
  std::function<void()> OnWarning;
  std::function<void()> OnTimeOut;

  // Starts (or restarts) the timer mid-way: `_RemainingTime` of `_ActionTime` is left, so a
  // timer restarted during a turn continues where the server's clock is. The ring empties and
  // fills from the used time on the next step.
  void OnStartActionTime(std::function<void()> _OnWarning, std::function<void()> _OnTimeOut,
                         float _ActionTime, float _RemainingTime);

  void FixedUpdate() override;

  // Rounds to the nearest whole number, an exact half to the even neighbour, whatever the
  // floating-point rounding mode of the process is.
  static double RoundHalfToEven(double x);

 private:
  eng::Image* Ring() const;
};

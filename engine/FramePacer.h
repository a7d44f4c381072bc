// Keeps a windowed frame loop to the display's pace. A display without vertical sync (a virtual
// display, some drivers) lets presenting return at once, and the loop would then draw as fast
// as it can and take a whole core for a still screen; the pacer sleeps out the rest of each
// frame instead. Where presenting does wait for the display, a frame already lasts a refresh
// period and the pacer adds nothing, so the two never take turns at missing a refresh.
//
// Only loops on the wall clock use it: headless runs and tests step the engine directly.
#pragma once

#include <chrono>
#include <functional>

namespace eng {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  // The refresh rate assumed when the display reports none.
  static constexpr double kDefaultRate = 60;

  FramePacer();
  // With a clock and a sleep of one's own (tests).
  FramePacer(std::function<Clock::time_point()> now, std::function<void(Clock::duration)> sleep);

  // The shortest frame at `refreshRate` frames per second (0 or less: kDefaultRate): a little
  // under the refresh period, so a loop that presenting paces is never held past a refresh.
  static Clock::duration FrameTime(double refreshRate);

  // Call once per frame, after it is drawn: sleeps until the frame has lasted FrameTime.
  void EndFrame(double refreshRate);

 private:
  std::function<Clock::time_point()> now_;
  std::function<void(Clock::duration)> sleep_;
  Clock::time_point frameStart_;
};

}  // namespace eng

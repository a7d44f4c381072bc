#include "engine/FramePacer.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace eng {

FramePacer::FramePacer()
    : FramePacer([] { return Clock::now(); }, [](Clock::duration d) { std::this_thread::sleep_for(d); }) {}

FramePacer::FramePacer(std::function<Clock::time_point()> now, std::function<void(Clock::duration)> sleep)
    : now_(std::move(now)), sleep_(std::move(sleep)), frameStart_(now_()) {}

FramePacer::Clock::duration FramePacer::FrameTime(double refreshRate) {
  const double rate = refreshRate > 0 ? refreshRate : kDefaultRate;
  const auto period = std::chrono::duration<double>(1.0 / rate);
  // Half a millisecond short (a tenth of the period at very high rates): a sleep overshoots by
  // about that much, and a loop that presenting already paces ends its frames a refresh apart.
  const auto margin = std::min<std::chrono::duration<double>>(std::chrono::microseconds(500), period / 10);
  return std::chrono::duration_cast<Clock::duration>(period - margin);
}

void FramePacer::EndFrame(double refreshRate) {
  const auto due = frameStart_ + FrameTime(refreshRate);
  const auto now = now_();
  if (now < due) sleep_(due - now);
  frameStart_ = now_();
}

}  // namespace eng

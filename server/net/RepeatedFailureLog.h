#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace server {

// A warning for a failure that can repeat many times a second (accept without descriptors, a
// refused connection): the first one is logged at once, the rest are counted and logged as one
// line with the count at most once per interval, so a flood neither fills the disk nor hides.
class RepeatedFailureLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(const std::string&)>;

  // `what` starts every line ("accept failed"); the sink is spdlog's warning when none is given.
  explicit RepeatedFailureLog(std::string what, std::chrono::milliseconds interval = std::chrono::seconds(10),
                              Sink sink = {}, std::function<Clock::time_point()> now = {});

  // One occurrence with its reason (the reason of the last one in an interval is the one logged).
  void Report(const std::string& reason);

 private:
  const std::string what_;
  const std::chrono::milliseconds interval_;
  Sink sink_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  bool logged_ = false;  // a line went out at lastLine_
  Clock::time_point lastLine_;
  size_t unlogged_ = 0;
};

}  // namespace server

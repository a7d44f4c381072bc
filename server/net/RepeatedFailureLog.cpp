/*
 * Rate-limits a repeating warning under a mutex; no timer runs, so held-back occurrences surface
 * only when a later report falls outside the interval.
 */
#include "server/net/RepeatedFailureLog.h"

#include <spdlog/spdlog.h>

namespace server {

RepeatedFailureLog::RepeatedFailureLog(std::string what, std::chrono::milliseconds interval, Sink sink,
                                       std::function<Clock::time_point()> now)
    : what_(std::move(what)),
      interval_(interval),
      sink_(sink ? std::move(sink) : Sink([](const std::string& line) { spdlog::warn("{}", line); })),
      now_(now ? std::move(now) : std::function<Clock::time_point()>([] { return Clock::now(); })) {}

void RepeatedFailureLog::Report(const std::string& reason) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    ++unlogged_;
    if (logged_ && now - lastLine_ < interval_) return;
    // The count includes this occurrence: with a 10 s interval, reports at 0, 1, 2 and 11 s log
    // the first plainly and the last with 3.
    line = unlogged_ == 1 ? what_ + ": " + reason
                          : what_ + ": " + reason + " (" + std::to_string(unlogged_) + " times since the last report)";
    logged_ = true;
    lastLine_ = now;
    unlogged_ = 0;
  }
  // Called after unlocking, so a slow sink does not hold up other reporters.
  sink_(line);
}

}  // namespace server

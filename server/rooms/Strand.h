#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace server {

// A pending delayed call; Cancel() makes sure it never runs (safe from the strand it runs on).
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;
  virtual void Cancel() = 0;
};

// A serial executor: work posted to one strand runs one piece at a time, in posting order, on
// one of the server's threads. Rooms and connections each own one, which is why their state
// needs no locks. The transport implements it; room code never sees the I/O library.
class Strand {
 public:
  virtual ~Strand() = default;
  virtual void Post(std::function<void()> work) = 0;
  // Runs `work` on this strand after `delay` unless the handle is cancelled first.
  virtual std::shared_ptr<TimerHandle> After(std::chrono::milliseconds delay,
                                             std::function<void()> work) = 0;
};

// Makes strands on the server's thread pool.
class StrandFactory {
 public:
  virtual ~StrandFactory() = default;
  virtual std::shared_ptr<Strand> MakeStrand() = 0;
};

}  // namespace server

// Runs the timed sequences and delayed calls of all behaviours. Owned by the Engine.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/Sequence.h"

namespace eng {

class Behaviour;
class Object;
struct Time;

class Scheduler {
 public:
  explicit Scheduler(const Time& time) : time_(time) {}
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  SequenceHandle Start(Behaviour* owner, Sequence seq);
  void Stop(const SequenceHandle& h);
  void StopOwnedBy(const Behaviour* owner);
  // Stops every sequence whose owner sits on `root` or below it (deactivation, destruction).
  void StopUnder(const Object* root);

  // Runs the sequences whose wait is over; `endOfFrame` runs only those waiting for it.
  void Tick(bool endOfFrame);
  void RunTimedCalls();

  void AddTimedCall(Behaviour* owner, std::string name, std::function<void()> fn, double at,
                    double interval);
  void CancelTimedCalls(const Behaviour* owner, const std::string* name);
  bool HasTimedCall(const Behaviour* owner, const std::string& name) const;

  size_t RunningCount() const;

  // Used by the first step and by child sequences: resume one coroutine now.
  void ResumeNow(Sequence::Handle h);

 private:
  struct Running {
    Sequence::Handle h;
    Behaviour* owner;
  };
  struct TimedCall {
    Behaviour* owner;
    std::string name;
    std::function<void()> fn;
    double at;
    double interval;  // < 0: once
    bool cancelled = false;
  };
  bool Ready(const Wait& w, bool endOfFrame) const;
  void Finish(size_t index);
  void Compact();

  const Time& time_;
  std::vector<Running> running_;
  std::vector<TimedCall> calls_;
  Sequence::Handle current_{};
  bool killCurrent_ = false;
};

}  // namespace eng

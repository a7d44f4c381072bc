// Runs the timed sequences and delayed calls of all behaviours. Owned by the Engine.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/Sequence.h"

namespace eng {

class Behaviour;
class HookFailures;
class Object;
struct Time;

class Scheduler {
 public:
  // Steps and calls that throw are reported to `failures`.
  Scheduler(const Time& time, HookFailures& failures) : time_(time), failures_(failures) {}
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
  // The clock the waits of this scheduler's sequences are measured on.
  const Time& clock() const { return time_; }

  // From a sequence whose step threw (inside the catch block): logs and counts it.
  void ReportStepFailure(const Behaviour* owner) noexcept;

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
  HookFailures& failures_;
  std::vector<Running> running_;
  std::vector<TimedCall> calls_;
  Sequence::Handle current_{};
  bool killCurrent_ = false;
};

}  // namespace eng

// Timed sequences as C++20 coroutines.
//
//   Sequence Blink() {
//     for (;;) { Tint(green); co_await Seconds(0.25f); Tint(white); co_await Seconds(0.25f); }
//   }
//   StartSequence(Blink());
//
// The first step runs at once, inside StartSequence. A sequence can wait for scaled seconds,
// real seconds, the next frame, the end of the frame, a condition, or another sequence
// (`co_await Child();` runs the child to its end first). Every wait lasts at least until the
// next frame except EndOfFrame, which resumes after this frame's rendering.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>

#include "engine/ObjectTable.h"
#include "engine/Time.h"

namespace eng {

class Behaviour;
class Scheduler;

struct SequenceState {
  bool done = false;
  bool stopped = false;
};

class SequenceHandle {
 public:
  SequenceHandle() = default;
  explicit SequenceHandle(std::shared_ptr<SequenceState> s) : state_(std::move(s)) {}
  bool valid() const { return state_ != nullptr; }
  bool done() const { return !state_ || state_->done; }
  const std::shared_ptr<SequenceState>& state() const { return state_; }
  bool operator==(const SequenceHandle& o) const { return state_ == o.state_; }

 private:
  std::shared_ptr<SequenceState> state_;
};

enum class WaitKind { None, ScaledTime, RealTime, NextFrame, EndOfFrame, Until, Child };

struct Wait {
  WaitKind kind = WaitKind::None;
  double until = 0;
  unsigned long long frame = 0;  // the frame in which the sequence suspended
  std::function<bool()> predicate;
  std::shared_ptr<SequenceState> child;
};

class Sequence {
 public:
  struct promise_type {
    Wait wait;
    Scheduler* scheduler = nullptr;
    const Time* clock = nullptr;  // the scheduler's: what the waits of this sequence measure
    Behaviour* owner = nullptr;
    ObjectId ownerObject;  // tells whether the owner is still there when a step throws
    std::shared_ptr<SequenceState> state = std::make_shared<SequenceState>();

    Sequence get_return_object() {
      return Sequence(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Sequence() = default;
  explicit Sequence(Handle h) : h_(h) {}
  Sequence(Sequence&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Sequence& operator=(Sequence&& o) noexcept;
  Sequence(const Sequence&) = delete;
  ~Sequence();

  Handle release() {
    Handle h = h_;
    h_ = {};
    return h;
  }
  bool valid() const { return bool(h_); }

  // `co_await Child()` inside another sequence.
  struct ChildAwaiter {
    Sequence& child;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Handle parent);
    void await_resume() const noexcept {}
  };
  ChildAwaiter operator co_await() && { return ChildAwaiter{*this}; }

 private:
  Handle h_;
};

// A wait is written without a clock (`co_await Seconds(1)`): its deadline is resolved when the
// sequence suspends, against the clock of the scheduler it runs on, so sequences of two engines
// in one process each wait their own time.
struct WaitAwaiter {
  Wait w;
  double seconds = 0;  // for the timed kinds: how long from the moment of suspending
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) {
    // Set by the scheduler before the first step; a sequence never started never gets here.
    const Time* clock = h.promise().clock;
    w.frame = clock ? clock->frameCount : 0;
    if (w.kind == WaitKind::ScaledTime) w.until = (clock ? clock->time : 0) + seconds;
    if (w.kind == WaitKind::RealTime) w.until = (clock ? clock->unscaledTime : 0) + seconds;
    h.promise().wait = std::move(w);
  }
  void await_resume() const noexcept {}
};

inline WaitAwaiter Seconds(double s) { return {Wait{WaitKind::ScaledTime, 0, 0, {}, {}}, s}; }
inline WaitAwaiter RealSeconds(double s) { return {Wait{WaitKind::RealTime, 0, 0, {}, {}}, s}; }
inline WaitAwaiter NextFrame() { return {Wait{WaitKind::NextFrame, 0, 0, {}, {}}}; }
inline WaitAwaiter EndOfFrame() { return {Wait{WaitKind::EndOfFrame, 0, 0, {}, {}}}; }
inline WaitAwaiter Until(std::function<bool()> pred) {
  return {Wait{WaitKind::Until, 0, 0, std::move(pred), {}}};
}
inline WaitAwaiter WaitFor(const SequenceHandle& h) {
  return {Wait{WaitKind::Child, 0, 0, {}, h.state()}};
}

}  // namespace eng

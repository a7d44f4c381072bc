/*
 * Advances coroutine sequences and delayed calls on one Time. Start runs a sequence's first step
 * at once; later steps come from Tick, which resumes a sequence when Ready finds its wait over,
 * while RunTimedCalls runs callbacks by their due time. Both may add or stop entries during a
 * walk, so stopping only empties a slot or marks a call, and the entry is erased after the walk.
 */
#include "engine/Scheduler.h"

#include <algorithm>

#include "engine/Component.h"
#include "engine/HookFailures.h"
#include "engine/MainThread.h"
#include "engine/Object.h"
#include "engine/Time.h"

namespace eng {

Scheduler::~Scheduler() {
  for (auto& r : running_)
    if (r.h) r.h.destroy();
}

SequenceHandle Scheduler::Start(Behaviour* owner, Sequence seq) {
  ENG_ASSERT_MAIN_THREAD("starting a sequence");
  if (!seq.valid()) return {};
  Sequence::Handle h = seq.release();
  h.promise().scheduler = this;
  h.promise().clock = &time_;
  h.promise().owner = owner;
  if (owner && owner->HasObject()) h.promise().ownerObject = owner->object().id();
  // Taken before the first step, because a sequence that ends in that step has its frame destroyed
  // inside ResumeNow.
  SequenceHandle handle(h.promise().state);
  running_.push_back({h, owner});
  ResumeNow(h);
  return handle;
}

void Scheduler::ResumeNow(Sequence::Handle h) {
  // Steps nest when one starts another sequence, so the outer step's handle and kill flag are
  // saved here and put back afterwards.
  Sequence::Handle prev = current_;
  bool prevKill = killCurrent_;
  current_ = h;
  killCurrent_ = false;
  h.promise().wait = Wait{};
  h.resume();
  const bool killed = killCurrent_;
  current_ = prev;
  killCurrent_ = prevKill;
  if (h.done() || killed) {
    // Searched for only now, since the step may have grown running_ and moved its entries.
    auto it = std::find_if(running_.begin(), running_.end(),
                           [&](const Running& r) { return r.h == h; });
    if (it != running_.end()) Finish(size_t(it - running_.begin()));
  }
}

void Scheduler::Finish(size_t i) {
  Sequence::Handle h = running_[i].h;
  if (!h) return;
  auto state = h.promise().state;
  if (h == current_) {
    // Stopped from inside its own step: the frame is destroyed once the step returns.
    killCurrent_ = true;
    state->stopped = true;
    return;
  }
  state->done = true;
  // Emptied before destroy(), because destructors of the frame's locals may stop sequences and
  // must not find this handle again.
  running_[i].h = {};
  h.destroy();
}

void Scheduler::Stop(const SequenceHandle& handle) {
  ENG_ASSERT_MAIN_THREAD("stopping a sequence");
  if (!handle.valid()) return;
  for (size_t i = 0; i < running_.size(); ++i)
    if (running_[i].h && running_[i].h.promise().state == handle.state()) {
      handle.state()->stopped = true;
      Finish(i);
    }
}

void Scheduler::StopOwnedBy(const Behaviour* owner) {
  for (size_t i = 0; i < running_.size(); ++i)
    if (running_[i].h && running_[i].owner == owner) {
      running_[i].h.promise().state->stopped = true;
      Finish(i);
    }
}

void Scheduler::StopUnder(const Object* root) {
  for (size_t i = 0; i < running_.size(); ++i) {
    // Sequences without an owner belong to no subtree and keep running.
    if (!running_[i].h || !running_[i].owner) continue;
    if (running_[i].owner->object().IsUnder(root)) {
      running_[i].h.promise().state->stopped = true;
      Finish(i);
    }
  }
  for (auto& c : calls_)
    if (!c.cancelled && c.owner && c.owner->object().IsUnder(root)) {
      c.cancelled = true;
      c.owner = nullptr;
    }
}

bool Scheduler::Ready(const Wait& w, bool endOfFrame) const {
  if (w.kind == WaitKind::EndOfFrame) return endOfFrame;
  if (endOfFrame) return false;
  // A wait with frame 12 stays closed while frameCount is 12 and is first tested at 13, even if
  // its time is already up.
  if (time_.frameCount <= w.frame) return false;
  switch (w.kind) {
    case WaitKind::None:
    case WaitKind::NextFrame:
      return true;
    case WaitKind::ScaledTime:
      // The tolerance absorbs rounding in summed frame times: with until at 2.0, a clock at
      // 1.9999999995 counts as there.
      return time_.time + 1e-9 >= w.until;
    case WaitKind::RealTime:
      return time_.unscaledTime + 1e-9 >= w.until;
    case WaitKind::Until:
      return !w.predicate || w.predicate();
    case WaitKind::Child:
      // Finish sets done on a stopped child as well, so stopping a child lets its parent go on.
      return !w.child || w.child->done;
    case WaitKind::EndOfFrame:
      break;
  }
  return true;
}

void Scheduler::Tick(bool endOfFrame) {
  // Sequences started during this tick wait for the next one (their first step already ran).
  const size_t n = running_.size();
  for (size_t i = 0; i < n; ++i) {
    Sequence::Handle h = running_[i].h;
    if (!h || !Ready(h.promise().wait, endOfFrame)) continue;
    ResumeNow(h);
  }
  Compact();
}

void Scheduler::RunTimedCalls() {
  const size_t n = calls_.size();
  for (size_t i = 0; i < n; ++i) {
    if (calls_[i].cancelled || time_.time + 1e-9 < calls_[i].at) continue;
    // Copied because a call added by fn can reallocate calls_ while fn is still running.
    auto fn = calls_[i].fn;  // the call may add or cancel calls
    const Behaviour* owner = calls_[i].owner;
    // Read before the call, which may destroy the owner; the catch block then checks the id
    // instead of touching the pointer.
    const ObjectId ownerObject = owner && owner->HasObject() ? owner->object().id() : ObjectId{};
    // Settled before fn runs, so a one-shot call no longer counts as scheduled inside its own
    // callback. A repeat moves on from its planned time, not from now: due at 2.0 with interval
    // 0.5 and run at 2.1, it is next due at 2.5. The 1e-6 floor makes a zero interval advance too.
    if (calls_[i].interval < 0)
      calls_[i].cancelled = true;
    else
      calls_[i].at += std::max(calls_[i].interval, 1e-6);
    try {
      fn();
    } catch (...) {
      // A repeating call stays due at its next time, as a throwing Update is called next frame.
      failures_.Report(Hook::TimedCall, ObjectTable::Process().Alive(ownerObject) ? owner : nullptr);
    }
  }
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(),
                              [](const TimedCall& c) { return c.cancelled; }),
               calls_.end());
}

void Scheduler::AddTimedCall(Behaviour* owner, std::string name, std::function<void()> fn,
                             double at, double interval) {
  ENG_ASSERT_MAIN_THREAD("Invoke");
  calls_.push_back({owner, std::move(name), std::move(fn), at, interval});
}

// A null name cancels every call of the owner.
void Scheduler::CancelTimedCalls(const Behaviour* owner, const std::string* name) {
  ENG_ASSERT_MAIN_THREAD("CancelInvoke");
  // A cancelled call forgets its owner: the owner may be on its way out (its destructor cancels).
  for (auto& c : calls_)
    if (!c.cancelled && c.owner == owner && (!name || c.name == *name)) {
      c.cancelled = true;
      c.owner = nullptr;
    }
}

bool Scheduler::HasTimedCall(const Behaviour* owner, const std::string& name) const {
  return std::any_of(calls_.begin(), calls_.end(), [&](const TimedCall& c) {
    return !c.cancelled && c.owner == owner && c.name == name;
  });
}

void Scheduler::ReportStepFailure(const Behaviour* owner) noexcept {
  failures_.Report(Hook::SequenceStep, owner);
}

size_t Scheduler::RunningCount() const {
  return size_t(std::count_if(running_.begin(), running_.end(),
                              [](const Running& r) { return bool(r.h); }));
}

void Scheduler::Compact() {
  // A Tick made from inside a step must not shift entries, since an outer Tick may still be
  // walking running_ by index.
  if (current_) return;
  running_.erase(std::remove_if(running_.begin(), running_.end(),
                                [](const Running& r) { return !r.h; }),
                 running_.end());
}

}  // namespace eng

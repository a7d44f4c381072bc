#include "engine/Sequence.h"

#include <exception>

#include "engine/Scheduler.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace eng {

// The sequence ends here (final suspend follows), its owner and every other sequence go on.
void Sequence::promise_type::unhandled_exception() {
  if (scheduler) {
    scheduler->ReportStepFailure(ObjectTable::Process().Alive(ownerObject) ? owner : nullptr);
    return;
  }
  try {
    throw;
  } catch (const std::exception& e) {
    log::Error(std::string("sequence stopped by an exception: ") + e.what());
  } catch (...) {
    log::Error("sequence stopped by an unknown exception");
  }
}

Sequence& Sequence::operator=(Sequence&& o) noexcept {
  if (this != &o) {
    if (h_) h_.destroy();
    h_ = o.h_;
    o.h_ = {};
  }
  return *this;
}

Sequence::~Sequence() {
  if (h_) h_.destroy();
}

void WaitAwaiter::await_suspend(Sequence::Handle h) {
  // A sequence always runs on a scheduler: Start sets it before the first step.
  const Scheduler* sched = h.promise().scheduler;
  const Time* clock = sched ? &sched->clock() : nullptr;
  w.frame = clock ? clock->frameCount : 0;
  if (w.kind == WaitKind::ScaledTime) w.until = (clock ? clock->time : 0) + seconds;
  if (w.kind == WaitKind::RealTime) w.until = (clock ? clock->unscaledTime : 0) + seconds;
  h.promise().wait = std::move(w);
}

bool Sequence::ChildAwaiter::await_suspend(Handle parent) {
  Scheduler* sched = parent.promise().scheduler;
  if (!sched || !child.valid()) return false;  // nothing to wait for: go on at once
  SequenceHandle h = sched->Start(parent.promise().owner, std::move(child));
  if (h.done()) return false;
  parent.promise().wait = Wait{WaitKind::Child, 0, sched->clock().frameCount, {}, h.state()};
  return true;
}

}  // namespace eng

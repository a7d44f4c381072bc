#include "engine/Sequence.h"

#include <exception>

#include "engine/Scheduler.h"
#include "engine/Log.h"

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

bool Sequence::ChildAwaiter::await_suspend(Handle parent) {
  Scheduler* sched = parent.promise().scheduler;
  if (!sched || !child.valid()) return false;  // nothing to wait for: go on at once
  SequenceHandle h = sched->Start(parent.promise().owner, std::move(child));
  if (h.done()) return false;
  parent.promise().wait = Wait{WaitKind::Child, 0, sched->clock().frameCount, {}, h.state()};
  return true;
}

}  // namespace eng

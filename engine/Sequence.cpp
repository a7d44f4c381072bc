#include "engine/Sequence.h"

#include <exception>

#include "engine/Scheduler.h"
#include "engine/Log.h"

namespace eng {

void Sequence::promise_type::unhandled_exception() {
  try {
    std::rethrow_exception(std::current_exception());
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
  parent.promise().wait = Wait{WaitKind::Child, 0, CurrentFrameForWaits(), {}, h.state()};
  return true;
}

}  // namespace eng

#include "engine/Component.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/TypeMatch.h"

namespace eng {

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (IsA<Behaviour>(*this)) {
    auto* b = static_cast<Behaviour*>(this);
    if (b->registered_ && b->engine_) b->engine_->RefreshBehaviour(*b);
  }
}

Behaviour::~Behaviour() {
  if (registered_ && engine_) {
    engine_->scheduler().StopOwnedBy(this);
    engine_->scheduler().CancelTimedCalls(this, nullptr);
    engine_->Unregister(*this);
  }
}

Engine& Behaviour::engine() const {
  if (engine_) return *engine_;
  if (Engine* e = object().engine()) return *e;
  return *Engine::Current();
}

SequenceHandle Behaviour::StartSequence(Sequence seq) {
  if (!object().ActiveInHierarchy() || object().IsDestroyPending() || !object().engine()) {
    log::Warn("sequence not started: '" + object().name + "' is inactive");
    return {};
  }
  return engine().scheduler().Start(this, std::move(seq));
}

void Behaviour::StopSequence(const SequenceHandle& h) {
  if (object().engine()) engine().scheduler().Stop(h);
}

void Behaviour::StopAllSequences() {
  if (object().engine()) engine().scheduler().StopOwnedBy(this);
}

void Behaviour::Invoke(const std::string& name, std::function<void()> fn, float delay) {
  Engine& e = engine();
  e.scheduler().AddTimedCall(this, name, std::move(fn), e.time().time + delay, -1);
}

void Behaviour::InvokeRepeating(const std::string& name, std::function<void()> fn, float delay,
                                float interval) {
  Engine& e = engine();
  e.scheduler().AddTimedCall(this, name, std::move(fn), e.time().time + delay, interval);
}

void Behaviour::CancelInvoke(const std::string& name) {
  engine().scheduler().CancelTimedCalls(this, &name);
}

void Behaviour::CancelInvoke() { engine().scheduler().CancelTimedCalls(this, nullptr); }

bool Behaviour::IsInvoking(const std::string& name) const {
  return engine().scheduler().HasTimedCall(this, name);
}

}  // namespace eng

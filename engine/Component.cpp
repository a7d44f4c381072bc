#include "engine/Component.h"

#include <stdexcept>
#include <string>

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

// A behaviour's engine is the engine that owns its object: the one it registered with, or the
// one its object's tree hangs in. A behaviour in no engine's tree has none, and asking for it
// is a fault of the caller, reported like any other exception in a hook.
Engine& Behaviour::engine() const {
  if (engine_) return *engine_;
  if (HasObject())
    if (Engine* e = object().engine()) return *e;
  throw std::logic_error("'" + (HasObject() ? object().name : std::string("?")) +
                         "' is in no engine's scene");
}

Engine* Behaviour::FindEngine() const {
  if (engine_) return engine_;
  return HasObject() ? object().engine() : nullptr;
}

SequenceHandle Behaviour::StartSequence(Sequence seq) {
  if (!object().engine()) {
    log::Warn("sequence not started: '" + object().name + "' is in no engine's scene");
    return {};
  }
  if (!object().ActiveInHierarchy() || object().IsDestroyPending()) {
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
  Engine* e = FindEngine();
  if (!e) {
    log::Warn("call '" + name + "' not scheduled: '" + object().name + "' is in no engine's scene");
    return;
  }
  e->scheduler().AddTimedCall(this, name, std::move(fn), e->time().time + delay, -1);
}

void Behaviour::InvokeRepeating(const std::string& name, std::function<void()> fn, float delay,
                                float interval) {
  Engine* e = FindEngine();
  if (!e) {
    log::Warn("call '" + name + "' not scheduled: '" + object().name + "' is in no engine's scene");
    return;
  }
  e->scheduler().AddTimedCall(this, name, std::move(fn), e->time().time + delay, interval);
}

// Outside an engine nothing can have been scheduled, so there is nothing to cancel.
void Behaviour::CancelInvoke(const std::string& name) {
  if (Engine* e = FindEngine()) e->scheduler().CancelTimedCalls(this, &name);
}

void Behaviour::CancelInvoke() {
  if (Engine* e = FindEngine()) e->scheduler().CancelTimedCalls(this, nullptr);
}

bool Behaviour::IsInvoking(const std::string& name) const {
  const Engine* e = FindEngine();
  return e && e->scheduler().HasTimedCall(this, name);
}

}  // namespace eng

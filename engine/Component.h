// Components hang off objects and give them data or behaviour. Behaviours get the lifecycle
// hooks, called by the engine at fixed moments (see Engine::Step for the order in a frame).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Ref.h"
#include "engine/Sequence.h"

namespace eng {

class Object;
class Engine;

// Object references inside a copied subtree point back into the original; Instantiate hands
// this map (original -> copy) to every copied component so it can point at the copies instead.
// A sorted vector: copies are made often (the move markers, every roll) and are small, and a
// hash map would allocate for each entry.
class RefMap {
 public:
  using value_type = std::pair<const Object*, Object*>;
  using const_iterator = std::vector<value_type>::const_iterator;

  // Entries go in while the copy is built; Seal orders them before the first find.
  void Add(const Object* original, Object* copy) { entries_.emplace_back(original, copy); }
  void Seal() {
    std::sort(entries_.begin(), entries_.end(),
              [](const value_type& a, const value_type& b) { return std::less<>()(a.first, b.first); });
  }
  const_iterator find(const Object* original) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), original,
                               [](const value_type& e, const Object* k) { return std::less<>()(e.first, k); });
    return it != entries_.end() && it->first == original ? it : entries_.end();
  }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<value_type> entries_;
};

class Component {
 public:
  virtual ~Component() = default;

  Object& object() const { return *object_; }
  bool HasObject() const { return object_ != nullptr; }
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);

  // A copy of this component for Instantiate; components that cannot be copied return null.
  virtual std::unique_ptr<Component> Clone() const { return nullptr; }
  virtual void Remap(const RefMap&) {}

  template <class T>
  static T* Remapped(T* p, const RefMap& map);
  template <class T>
  static Ref<T> Remapped(const Ref<T>& r, const RefMap& map) {
    return Ref<T>(Remapped(r.get(), map));
  }

 protected:
  Component() = default;
  Component(const Component& o) : enabled_(o.enabled_) {}
  Component& operator=(const Component&) = delete;

 private:
  friend class Object;
  friend class Engine;
  Object* object_ = nullptr;
  bool enabled_ = true;
};

// Implements Clone with the copy constructor: `class Foo : public Cloneable<Foo, Component>`.
template <class Derived, class Base>
class Cloneable : public Base {
 public:
  using Base::Base;
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

class Behaviour : public Component {
 public:
  ~Behaviour() override;

  // Lifecycle hooks, in the order the engine calls them.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // The per-frame hooks left as they are here mark themselves, so the frame loop stops calling
  // them: most behaviours override one of the three at most.
  virtual void FixedUpdate() { noFixedUpdate_ = true; }
  virtual void Update() { noUpdate_ = true; }
  virtual void LateUpdate() { noLateUpdate_ = true; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationPause(bool /*paused*/) {}

  // Timed sequences owned by this behaviour's object: the first step runs inside this call;
  // they stop when the object is deactivated or destroyed.
  SequenceHandle StartSequence(Sequence seq);
  void StopSequence(const SequenceHandle& h);
  void StopAllSequences();

  // Delayed and repeating calls on scaled time, cancelled by name or all at once, and with
  // the object's destruction.
  void Invoke(const std::string& name, std::function<void()> fn, float delay);
  void InvokeRepeating(const std::string& name, std::function<void()> fn, float delay,
                       float interval);
  void CancelInvoke(const std::string& name);
  void CancelInvoke();
  bool IsInvoking(const std::string& name) const;

  // Awake has run and the behaviour is enabled on an active object.
  bool isActiveAndEnabled() const { return effectiveOn_; }

  // The engine that owns this behaviour's object; throws when it is in no engine's tree.
  Engine& engine() const;

 protected:
  Behaviour() = default;
  Behaviour(const Behaviour& o) : Component(o) {}

 private:
  friend class Engine;
  friend class Object;
  friend class Component;
  Engine* FindEngine() const;  // null outside any engine
  bool awoken_ = false;
  bool started_ = false;
  bool effectiveOn_ = false;
  bool registered_ = false;
  bool noFixedUpdate_ = false, noUpdate_ = false, noLateUpdate_ = false;
  unsigned char passMask_ = 0;  // the frame passes it is listed in, one bit per pass
  size_t slot_ = 0;
  Engine* engine_ = nullptr;
};

}  // namespace eng

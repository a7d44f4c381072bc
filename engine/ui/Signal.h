// A list of listeners called in the order they were added: the onClick of a button, the
// onValueChanged of a toggle.
//
// A copy starts empty. Instantiate copies components, and a listener added to a template would
// otherwise act on the template's objects from every copy; wire the copies after creating them.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "engine/HookFailures.h"

namespace eng {

class Component;

template <class... Args>
class Signal {
 public:
  using Listener = std::function<void(Args...)>;

  Signal() = default;
  Signal(const Signal&) {}
  Signal& operator=(const Signal&) { return *this; }

  void AddListener(Listener fn) {
    if (fn) listeners_.push_back(std::move(fn));
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }

  // Listeners may add listeners or clear the list while it runs: the call works on a snapshot.
  void Invoke(Args... args) const {
    const auto snapshot = listeners_;
    for (const auto& fn : snapshot) fn(args...);
  }
  // The same for a signal of a component the engine's loop drives (a button clicked through
  // the event system): a listener that throws is reported against `sender`'s engine and the
  // other listeners still run.
  void InvokeFrom(const Component& sender, Args... args) const {
    const auto snapshot = listeners_;
    for (const auto& fn : snapshot) {
      try {
        fn(args...);
      } catch (...) {
        ReportHookFailure(sender, Hook::Listener);
      }
    }
  }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace eng

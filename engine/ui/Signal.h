// A list of listeners called in the order they were added: the onClick of a button, the
// onValueChanged of a toggle.
//
// A copy starts empty. Instantiate copies components, and a listener added to a template would
// otherwise act on the template's objects from every copy; wire the copies after creating them.
#pragma once

#include <algorithm>
#include <cstdint>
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
  // Names one added listener, for taking it off again; 0 names none.
  using ListenerId = uint64_t;

  Signal() = default;
  Signal(const Signal&) {}
  Signal& operator=(const Signal&) { return *this; }

  ListenerId AddListener(Listener fn) {
    if (!fn) return 0;
    listeners_.push_back({++lastId_, std::move(fn)});
    return lastId_;
  }
  // For a listener whose owner goes away before the signal does.
  void RemoveListener(ListenerId id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }

  // Listeners may add listeners or clear the list while it runs: the call works on a snapshot.
  void Invoke(Args... args) const {
    const auto snapshot = listeners_;
    for (const auto& e : snapshot) e.fn(args...);
  }
  // The same for a signal of a component the engine's loop drives (a button clicked through
  // the event system): a listener that throws is reported against `sender`'s engine and the
  // other listeners still run.
  void InvokeFrom(const Component& sender, Args... args) const {
    const auto snapshot = listeners_;
    for (const auto& e : snapshot) {
      try {
        e.fn(args...);
      } catch (...) {
        ReportHookFailure(sender, Hook::Listener);
      }
    }
  }

 private:
  struct Entry {
    ListenerId id;
    Listener fn;
  };
  std::vector<Entry> listeners_;
  ListenerId lastId_ = 0;
};

}  // namespace eng

// What a throwing hook leaves behind: one log line (behaviour type, object name, hook, what())
// and one more in the count for that hook. The frame goes on with the next behaviour; the
// counts are for tests and monitoring, like the server's plug-in failure counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace eng {

class Component;

enum class Hook : uint8_t {
  Awake,
  OnEnable,
  Start,
  FixedUpdate,
  Update,
  LateUpdate,
  OnDisable,
  OnDestroy,
  OnApplicationFocus,
  OnApplicationPause,
  SequenceStep,  // a step of a timed sequence
  TimedCall,     // a delayed or repeating Invoke
  Listener,      // a UI listener (a button's onClick, a toggle's onValueChanged, ...)
};
inline constexpr size_t kHookCount = size_t(Hook::Listener) + 1;

const char* HookName(Hook hook);

class HookFailures {
 public:
  // Call from inside a catch block: logs the exception being handled and counts it.
  // `who` is the component whose hook threw, or null when it is no longer there to name.
  void Report(Hook hook, const Component* who) noexcept;

  size_t Count(Hook hook) const { return counts_[size_t(hook)]; }
  size_t Total() const;

 private:
  std::array<size_t, kHookCount> counts_{};
};

// For components that do not know their engine by heart (UI listeners): counts against the
// engine that owns the component's object, or only logs when there is none.
void ReportHookFailure(const Component& who, Hook hook) noexcept;

}  // namespace eng

/*
 * Turns the exception being handled into one error line and a count for its hook. Both reporting
 * routes can end in the file-local Log, which rethrows the active exception to read its text, so
 * they have to run inside a catch block. The free function goes through the engine that owns the
 * component's object, and without one it logs and counts nothing.
 */
#include "engine/HookFailures.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <numeric>
#include <string>
#include <typeinfo>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace eng {

namespace {

// Indexed by the Hook value, so the order must follow the enum. A hook added there without a name
// here leaves a null pointer in the last slot.
constexpr const char* kHookNames[kHookCount] = {
    "Awake",      "OnEnable",  "Start",              "FixedUpdate",        "Update",
    "LateUpdate", "OnDisable", "OnDestroy",          "OnApplicationFocus", "OnApplicationPause",
    "sequence step", "delayed call", "listener"};

std::string TypeName(const std::type_info& type) {
  int status = 0;
  // The demangler hands back a malloc'ed buffer, hence free as the deleter.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string WhatOfCurrent() {
  try {
    // Rethrows only to learn the type; outside a handler this would terminate the process.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

void Log(Hook hook, const Component* who) noexcept {
  try {
    const std::string what = WhatOfCurrent();
    if (who)
      log::Error("{} of {} on '{}' threw: {}", HookName(hook), TypeName(typeid(*who)),
                 who->HasObject() ? who->object().name : std::string("(no object)"), what);
    else
      log::Error("{} threw: {}", HookName(hook), what);
  } catch (...) {
    // Out of memory while logging: the count below still records it.
  }
}

}  // namespace

const char* HookName(Hook hook) { return kHookNames[size_t(hook)]; }

void HookFailures::Report(Hook hook, const Component* who) noexcept {
  ++counts_[size_t(hook)];
  Log(hook, who);
}

size_t HookFailures::Total() const { return std::accumulate(counts_.begin(), counts_.end(), size_t{0}); }

void ReportHookFailure(const Component& who, Hook hook) noexcept {
  Engine* e = who.HasObject() ? who.object().engine() : nullptr;
  if (e)
    e->ReportHookFailure(hook, &who);
  else
    Log(hook, &who);
}

}  // namespace eng

#include "engine/AssertImpl.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/Log.h"

namespace eng::detail {

namespace {
// Checks abort in builds without NDEBUG, and wherever LUDO_ASSERTS_ABORT is set (a test run of
// an optimised build).
bool Aborts() {
#ifndef NDEBUG
  return true;
#else
  static const bool fromEnv = [] {
    const char* v = std::getenv("LUDO_ASSERTS_ABORT");
    return v && *v && std::string(v) != "0";
  }();
  return fromEnv;
#endif
}
}  // namespace

bool AssertFailed(const char* cond, const char* msg, const char* file, int line) {
  const std::string where = std::string(file) + ":" + std::to_string(line);
  const std::string text = "check failed at " + where + ": " + msg + " (" + cond + ")";
  if (Aborts()) {
    log::Error(text);
    std::abort();
  }
  // A broken assumption met every frame must not flood the log.
  static std::mutex mutex;
  static std::set<std::pair<std::string, int>> reported;
  std::lock_guard<std::mutex> lock(mutex);
  if (reported.emplace(file, line).second) log::Error(text);
  return false;
}

}  // namespace eng::detail

#include "engine/AssertImpl.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/Log.h"

#ifndef LUDO_CHECKS
#define LUDO_CHECKS 0
#endif

namespace eng::detail {

bool AssertFailed(const char* cond, const char* msg, const char* file, int line) {
  const std::string text = fmt::format("check failed at {}:{}: {} ({})", file, line, msg, cond);
#if LUDO_CHECKS
  log::Error(text);
  // Straight to stderr as well: the log may be quiet, and a death test reads stderr.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
#else
  // A check that fails every frame would fill the log: each place says it once.
  static std::mutex mutex;
  static std::set<std::pair<std::string, int>> said;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!said.emplace(file, line).second) return false;
  }
  log::Error(text);
  return false;
#endif
}

}  // namespace eng::detail

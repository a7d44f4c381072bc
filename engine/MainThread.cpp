#include "engine/MainThread.h"

#include <atomic>
#include <thread>

namespace eng {
namespace {

// Read by the checks on any thread (that is the point of them), so atomic.
std::atomic<std::thread::id>& MainThreadId() {
  static std::atomic<std::thread::id> id{std::thread::id()};
  return id;
}

}  // namespace

void SetMainThread() { MainThreadId().store(std::this_thread::get_id(), std::memory_order_relaxed); }

bool OnMainThread() {
  const std::thread::id main = MainThreadId().load(std::memory_order_relaxed);
  return main == std::thread::id() || main == std::this_thread::get_id();
}

}  // namespace eng

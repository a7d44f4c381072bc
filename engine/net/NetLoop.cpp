#include "engine/net/NetLoop.h"

#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>

namespace eng::net {

NetLoop::NetLoop() : context_(std::make_unique<boost::asio::io_context>(1)) {}

NetLoop::~NetLoop() = default;

boost::asio::io_context& NetLoop::context() {
  return *context_;
}

size_t NetLoop::Poll() {
  // poll() returns at once when it runs out of work and then refuses to run again until
  // restarted; the loop lives for the whole run, so it is restarted each time.
  if (context_->stopped()) context_->restart();
  return context_->poll();
}

bool NetLoop::PollUntil(const std::function<bool()>& done, int maxMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMilliseconds);
  for (;;) {
    Poll();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

NetLoop& NetLoop::Of(Engine& engine) {
  if (NetLoop* loop = engine.GetSystem<NetLoop>()) return *loop;
  return engine.AddSystem<NetLoop>();
}

}  // namespace eng::net

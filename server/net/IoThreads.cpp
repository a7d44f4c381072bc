#include "server/net/IoThreads.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace server {

namespace {

// One I/O thread. A handler that throws has already lost its own work; the thread logs it and
// goes on serving everyone else rather than taking the process down.
void RunThread(boost::asio::io_context& context) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (const std::exception& e) {
      spdlog::error("an I/O handler failed: {}", e.what());
    }
  }
}

}  // namespace

IoThreads::IoThreads(unsigned count) {
  for (unsigned i = 0; i < std::max(1u, count); ++i) lanes_.push_back(std::make_unique<Lane>());
}

IoThreads::~IoThreads() {
  Stop();
  Join();
}

unsigned IoThreads::Next() { return next_.fetch_add(1, std::memory_order_relaxed) % Count(); }

void IoThreads::Start() {
  for (unsigned i = 0; i < Count(); ++i) {
    threads_.emplace_back([this, i] { RunThread(lanes_[i]->context); });
  }
}

void IoThreads::Stop() {
  for (auto& lane : lanes_) {
    lane->work.reset();
    lane->context.stop();
  }
}

void IoThreads::Join() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace server

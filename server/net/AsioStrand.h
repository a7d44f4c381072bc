#pragma once

#include <boost/asio/io_context.hpp>

#include "server/rooms/Strand.h"

namespace server {

// Each I/O thread runs an io_context of its own (IoThreads), so that context's executor is
// already serial: no strand on top of it.
using StrandExecutor = boost::asio::io_context::executor_type;

// A Strand on one I/O thread's io_context. Every connection and room of a thread shares its
// one AsioStrand, so the same Strand object means the same thread.
class AsioStrand : public Strand {
 public:
  explicit AsioStrand(StrandExecutor executor) : executor_(std::move(executor)) {}

  void Post(std::function<void()> work) override;
  std::shared_ptr<TimerHandle> After(std::chrono::milliseconds delay, std::function<void()> work) override;

  const StrandExecutor& Executor() const { return executor_; }

 private:
  StrandExecutor executor_;
};

}  // namespace server

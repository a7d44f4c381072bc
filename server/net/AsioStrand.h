#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "server/rooms/Strand.h"

namespace server {

using StrandExecutor = boost::asio::strand<boost::asio::io_context::executor_type>;

// A Strand on an Asio strand of the server's io_context.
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

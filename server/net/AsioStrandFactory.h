#pragma once

#include <atomic>

#include "server/net/IoThreads.h"
#include "server/rooms/Strand.h"

namespace server {

// Strands are the I/O threads' own; rooms take the threads in turn, on a count of their own.
// Not the creator's thread: clients that join in order (the first of every four creating the
// room) would put every room on one thread, and a room's other participants are on any thread
// anyway.
class AsioStrandFactory : public StrandFactory {
 public:
  explicit AsioStrandFactory(IoThreads& threads) : threads_(threads) {}
  std::shared_ptr<Strand> MakeStrand() override;

 private:
  IoThreads& threads_;
  std::atomic<unsigned> next_{0};
};

}  // namespace server

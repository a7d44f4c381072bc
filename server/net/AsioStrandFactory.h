#pragma once

#include "server/net/IoThreads.h"
#include "server/rooms/Strand.h"

namespace server {

// Strands are the I/O threads' own. One asked for on an I/O thread (a room made for the
// connection that creates it) is that thread's, so the room and its creator share a thread;
// elsewhere the threads take turns.
class AsioStrandFactory : public StrandFactory {
 public:
  explicit AsioStrandFactory(IoThreads& threads) : threads_(threads) {}
  std::shared_ptr<Strand> MakeStrand() override;

 private:
  IoThreads& threads_;
};

}  // namespace server

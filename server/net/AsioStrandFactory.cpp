/*
 * Hands out the I/O threads' strands round robin, wrapping at the count.
 */
#include "server/net/AsioStrandFactory.h"

namespace server {

std::shared_ptr<Strand> AsioStrandFactory::MakeStrand() {
  return threads_.Strand(next_.fetch_add(1, std::memory_order_relaxed) % threads_.Count());
}

}  // namespace server

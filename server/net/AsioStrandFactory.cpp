#include "server/net/AsioStrandFactory.h"

namespace server {

std::shared_ptr<Strand> AsioStrandFactory::MakeStrand() {
  if (auto here = threads_.Current()) return here;
  return threads_.Strand(threads_.Next());
}

}  // namespace server

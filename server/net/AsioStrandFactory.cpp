#include "server/net/AsioStrandFactory.h"

#include "server/net/AsioStrand.h"

namespace server {

std::shared_ptr<Strand> AsioStrandFactory::MakeStrand() {
  return std::make_shared<AsioStrand>(boost::asio::make_strand(context_));
}

}  // namespace server

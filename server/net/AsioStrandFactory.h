#pragma once

#include <boost/asio/io_context.hpp>

#include "server/rooms/Strand.h"

namespace server {

class AsioStrandFactory : public StrandFactory {
 public:
  explicit AsioStrandFactory(boost::asio::io_context& context) : context_(context) {}
  std::shared_ptr<Strand> MakeStrand() override;

 private:
  boost::asio::io_context& context_;
};

}  // namespace server

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/rooms/Strand.h"

namespace server {

// WebSocket close codes the server uses (docs/protocol.md).
enum class CloseCode : uint16_t {
  Normal = 1000,
  GoingAway = 1001,
  Policy = 1008,
  TooBig = 1009,
  InternalError = 1011,
};

// One client's transport as the room service sees it. Write and Close are called on the
// connection's strand only; everything that concerns the connection runs there.
class Connection {
 public:
  virtual ~Connection() = default;
  // Queues one text message; messages go out in the order written.
  virtual void Write(std::shared_ptr<const std::string> text) = 0;
  // Sends what is queued, then closes with the code and reason.
  virtual void Close(CloseCode code, std::string reason) = 0;
  virtual bool IsSecure() const = 0;
  virtual std::string RemoteAddress() const = 0;
};

}  // namespace server

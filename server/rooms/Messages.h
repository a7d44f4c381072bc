#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/Json.h"
#include "server/rooms/ErrorCode.h"

namespace server {

// Builders of the server's messages (docs/protocol.md), so every reply has the same shape.
class Messages {
 public:
  using Text = std::shared_ptr<const std::string>;

  // {"op": op, "rid": rid, "ok": true}; rid left out when null. Add fields, then Dump().
  static Json Ok(const std::string& op, const Json& rid);
  static Text Failed(const std::string& op, const Json& rid, const Failure& failure);
  // For messages that name no usable op.
  static Text Error(const Json& rid, const Failure& failure);
  static Text State(const char* state, const std::string& room = {});
  static Text Event(uint8_t code, const Json& content, int sender);
  static Text Dump(const Json& message);
};

}  // namespace server

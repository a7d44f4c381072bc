#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/Json.h"
#include "server/rooms/ErrorCode.h"

namespace server {

// Builders of the server's messages (docs/protocol.md), so every reply has the same shape.
namespace Messages {

using Text = std::shared_ptr<const std::string>;

// {"op": op, "rid": rid, "ok": true}; rid left out when null. Add fields, then Dump().
Json Ok(std::string_view op, const Json& rid);
// {"op": op, "rid": rid, "ok": false, "code": ..., "message": ...}, for replies that carry more
// fields than the failure itself; Failed() when they do not.
Json FailedReply(std::string_view op, const Json& rid, const Failure& failure);
Text Failed(std::string_view op, const Json& rid, const Failure& failure);
// For messages that name no usable op.
Text Error(const Json& rid, const Failure& failure);
Text State(std::string_view state, const std::string& room = {});
Text Event(uint8_t code, const Json& content, int sender);
Text Dump(const Json& message);

}  // namespace Messages
}  // namespace server

#pragma once

#include <string>

#include "protocol/RoomProtocol.h"

namespace server {

// The protocol's failure codes, under the name the room service has always used for them.
using ErrorCode = protocol::ErrorCode;

// An operation that did not happen, with the words the client is shown.
struct Failure {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
};

}  // namespace server

#pragma once

#include "common/RoomEventSender.h"

namespace eng::net {
class RoomClient;
}

// Sends the play scene's room events through the room service client: the content text as a
// JSON string, to everyone in the room including the sender. Events meant to be encrypted are
// encrypted on a wss connection; over plain ws they go unencrypted and the client logs it.
class RoomServiceEventSender : public RoomEventSender {
 public:
  explicit RoomServiceEventSender(eng::net::RoomClient& client) : client_(client) {}

  // False outside a room (nothing is sent).
  bool RaiseEvent(uint8_t code, const std::string& content,
                  const RoomEventSendOptions& options) override;

 private:
  eng::net::RoomClient& client_;
};

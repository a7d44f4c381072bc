#pragma once

#include "common/RoomPlayer.h"

namespace eng::net {
class RoomClient;
}

// The local participant of the room service connection as the shared layer sees it. Its
// properties live in the client, which hands them to every room joined and sends each change to
// the current room at once.
class RoomServicePlayer : public RoomPlayer {
 public:
  explicit RoomServicePlayer(eng::net::RoomClient& client) : client_(client) {}

  // Text values as they are; any other JSON value as its JSON text.
  std::optional<std::string> GetCustomProperty(const std::string& key) const override;
  void SetCustomProperties(const PropertyList& properties) override;

 private:
  eng::net::RoomClient& client_;
};

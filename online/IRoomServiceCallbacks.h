#pragma once

#include <string>
#include <vector>

#include "engine/net/RoomTypes.h"

// The listener of RoomServiceManager: the menu in the menu scene, the event dispatcher in the
// play scene. Every method does nothing unless overridden. A listener that goes away while it
// is attached detaches itself, so the manager never calls a dead object.
class IRoomServiceCallbacks {
 public:
  IRoomServiceCallbacks() = default;
  IRoomServiceCallbacks(const IRoomServiceCallbacks&) = delete;
  IRoomServiceCallbacks& operator=(const IRoomServiceCallbacks&) = delete;
  virtual ~IRoomServiceCallbacks();

  virtual void ConnectedToRoomService() {}
  virtual void ConnectedToMaster() {}
  virtual void CreatedRoom() {}
  virtual void JoinedRoom() {}
  // codeAndMsg[0]: the error code as decimal text; codeAndMsg[1]: the room service's message.
  virtual void JoinRoomFailed(const std::vector<std::string>& /*codeAndMsg*/) {}
  virtual void PlayerConnected(const eng::net::RoomParticipant& /*newPlayer*/) {}
  virtual void ConnectionFailed(const std::string& /*Reason*/) {}
  virtual void PlayerDisconnected(const eng::net::RoomParticipant& /*otherPlayer*/) {}
  // cause: an eng::net::DisconnectCause value.
  virtual void ConnectionFail(int /*cause*/) {}
  virtual void OnPlayerActivityChanged(const eng::net::RoomParticipant& /*otherPlayer*/) {}
  virtual void OnPlayerLeftRoom() {}
  virtual void OnReceivedRoomListUpdate() {}
};

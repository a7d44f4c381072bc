// What the room service client tells the game, one call per notification, on the main thread,
// in the order the server produced them. Every method has an empty default, so a listener
// overrides only what it needs.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/net/RoomTypes.h"

namespace eng::net {

class RoomClientListener {
 public:
  virtual ~RoomClientListener() = default;

  // --- connection ---
  // The WebSocket is open; the client now introduces itself.
  virtual void OnConnectedToRoomService() {}
  // Accepted: lobbies, matchmaking and web RPC may be used. Again after each room is left.
  virtual void OnConnectedToMaster() {}
  // An attempt ended before the connection was accepted (OnDisconnected follows).
  virtual void OnFailedToConnect(DisconnectCause /*cause*/, const std::string& /*reason*/) {}
  // An accepted connection broke (OnDisconnected follows).
  virtual void OnConnectionFail(DisconnectCause /*cause*/, const std::string& /*reason*/) {}
  // The connection is gone, whatever the reason; the last ServerKind is still readable.
  virtual void OnDisconnected(DisconnectCause /*cause*/) {}
  // The server bound the open connection to another user (a sign-in or sign-out confirmed by
  // the account backend); UserId() and SessionToken() already name the new one.
  virtual void OnIdentityChanged(const std::string& /*userId*/) {}

  // --- lobbies ---
  virtual void OnJoinedLobby() {}
  virtual void OnLeftLobby() {}
  virtual void OnRoomListUpdate() {}

  // --- rooms ---
  virtual void OnCreatedRoom() {}  // followed by OnJoinedRoom
  virtual void OnJoinedRoom() {}
  // joinRoom, joinOrCreateRoom and rejoinRoom refused.
  virtual void OnJoinRoomFailed(int /*code*/, const std::string& /*message*/) {}
  virtual void OnCreateRoomFailed(int /*code*/, const std::string& /*message*/) {}
  virtual void OnRandomJoinFailed(int /*code*/, const std::string& /*message*/) {}
  // Left at our request or moved out by the server (reason "" for our own leave).
  virtual void OnLeftRoom(const std::string& /*reason*/) {}
  virtual void OnPlayerConnected(const RoomParticipant& /*player*/) {}
  // Gone for good (left, its time-to-live ran out, removed).
  virtual void OnPlayerDisconnected(const RoomParticipant& /*player*/) {}
  // Became inactive (left as inactive, dropped) or active again (rejoined).
  virtual void OnPlayerActivityChanged(const RoomParticipant& /*player*/) {}
  virtual void OnPlayerPropertiesChanged(const RoomParticipant& /*player*/,
                                         const nlohmann::json& /*changed*/) {}
  virtual void OnRoomPropertiesChanged(const nlohmann::json& /*changed*/) {}

  // --- messages ---
  virtual void OnEvent(uint8_t /*code*/, const nlohmann::json& /*content*/, int /*senderActor*/) {}
  // A raised event the room refused (never sent to anyone).
  virtual void OnEventRefused(uint8_t /*code*/, int /*errorCode*/, const std::string& /*message*/) {}
  virtual void OnWebRpcResponse(const WebRpcResponse& /*response*/) {}
  // The web RPC failed (no backend, unreachable, time-out, refused).
  virtual void OnWebRpcFailed(const std::string& /*name*/, int /*code*/, const std::string& /*message*/) {}
  // A message pushed to this user (by the admin or a room plug-in).
  virtual void OnPush(const std::string& /*from*/, const nlohmann::json& /*data*/) {}
};

}  // namespace eng::net

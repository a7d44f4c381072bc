// The wire vocabulary of the room service (docs/protocol.md), shared by the room service in
// ludo-server and the client library in the game. It holds only names and numbers and includes
// only the standard library, so either side can take it without taking the other's code.
#pragma once

#include <string_view>

namespace protocol {

// The version a client announces in connect; any other is refused.
inline constexpr int kProtocolVersion = 2;

// The room plug-in that runs a game room's match, as the game names it in its room options.
inline constexpr std::string_view kMatchPluginName = "CustomPlugin";

// Failure codes of replies and error messages. The positive ones are what clients of a realtime
// room service already test for, so they keep those values.
enum class ErrorCode : int {
  Internal = -1,
  InvalidRequest = -2,
  InvalidState = -3,
  UnsupportedProtocol = -4,
  InvalidApplication = 32767,
  RoomNameTaken = 32766,
  RoomFull = 32765,
  RoomClosed = 32764,
  ServerFull = 32762,
  NoRandomMatch = 32760,
  RoomNotFound = 32758,
  SessionTokenRefused = 32753,
  // A room plug-in refused or failed: creating the room, admitting a participant, or a change
  // of room properties.
  PluginError = 32752,
  PluginMissing = 32751,
  InactiveSeatExists = 32749,
  NoSeatToRejoin = 32748,
  AlreadyActive = 32746,
  LimitReached = 32745,
  WebRpcFailed = 32744,
  EncryptionRequired = 32741,
};

// The number a code travels as.
constexpr int CodeNumber(ErrorCode code) { return static_cast<int>(code); }

// Operation names: the "op" of a request and of its reply.
namespace ops {
inline constexpr std::string_view kConnect = "connect";
inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kJoinLobby = "joinLobby";
inline constexpr std::string_view kLeaveLobby = "leaveLobby";
inline constexpr std::string_view kCreateRoom = "createRoom";
inline constexpr std::string_view kJoinRoom = "joinRoom";
inline constexpr std::string_view kJoinOrCreateRoom = "joinOrCreateRoom";
inline constexpr std::string_view kJoinRandomRoom = "joinRandomRoom";
inline constexpr std::string_view kRejoinRoom = "rejoinRoom";
inline constexpr std::string_view kLeaveRoom = "leaveRoom";
inline constexpr std::string_view kSetRoomProperties = "setRoomProperties";
inline constexpr std::string_view kSetPlayerProperties = "setPlayerProperties";
inline constexpr std::string_view kRaiseEvent = "raiseEvent";
inline constexpr std::string_view kWebRpc = "webRpc";

// What the server sends on its own: the "op" of a notification, or of an error about a message
// that names no usable operation.
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kState = "state";
inline constexpr std::string_view kIdentity = "identity";
inline constexpr std::string_view kRoomList = "roomList";
inline constexpr std::string_view kPlayerJoined = "playerJoined";
inline constexpr std::string_view kPlayerActivity = "playerActivity";
inline constexpr std::string_view kPlayerLeft = "playerLeft";
inline constexpr std::string_view kRoomProperties = "roomProperties";
inline constexpr std::string_view kPlayerProperties = "playerProperties";
inline constexpr std::string_view kEvent = "event";
inline constexpr std::string_view kLeftRoom = "leftRoom";
inline constexpr std::string_view kPush = "push";
}  // namespace ops

// The "state" of a state notification.
namespace states {
inline constexpr std::string_view kMaster = "master";
inline constexpr std::string_view kGame = "game";
}  // namespace states

}  // namespace protocol

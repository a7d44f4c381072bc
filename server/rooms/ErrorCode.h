#pragma once

#include <string>

namespace server {

// Failure codes of the wire protocol (docs/protocol.md). The positive ones are what clients of
// a realtime room service already test for, so they keep those values.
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
  PluginError = 32752,
  PluginMissing = 32751,
  InactiveSeatExists = 32749,
  NoSeatToRejoin = 32748,
  AlreadyActive = 32746,
  LimitReached = 32745,
  WebRpcFailed = 32744,
  EncryptionRequired = 32741,
};

// An operation that did not happen, with the words the client is shown.
struct Failure {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
};

}  // namespace server

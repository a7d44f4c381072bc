#pragma once

#include "common/RoomSession.h"

class RoomServiceManager;

// Leaving the room for the play scene and the exit popups, through RoomServiceManager so that
// a user's leave also ends the right to rejoin.
class RoomServiceSession : public RoomSession {
 public:
  explicit RoomServiceSession(RoomServiceManager& manager) : manager_(manager) {}

  bool InRoom() const override;
  // `done(true)` once the room service confirms the leave; `done(false)` at once when there is
  // no room to leave.
  void LeaveRoom(std::function<void(bool ok)> done) override;

 private:
  RoomServiceManager& manager_;
};

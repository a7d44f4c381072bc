// The seam through which the play scene and the exit popups leave the realtime room. The room
// service wrapper implements it and installs itself as the current session while connected;
// with no current session the client is in no room (offline, or not connected yet).
#pragma once

#include <functional>

class RoomSession {
 public:
  RoomSession() = default;
  RoomSession(const RoomSession&) = delete;
  RoomSession& operator=(const RoomSession&) = delete;
  // A session that is still current when it goes away is uninstalled, so nobody asks a dead
  // object to leave.
  virtual ~RoomSession();

  virtual bool InRoom() const = 0;
  // Leaves the room as an inactive participant; `done` runs on the main thread once the room
  // service has answered (true: the room is left).
  virtual void LeaveRoom(std::function<void(bool ok)> done) = 0;

  // The installed session, or null while not connected. Not owned.
  static RoomSession* Current();
  static void SetCurrent(RoomSession* session);
  // A current session that is in a room.
  static bool InAnyRoom();
};

// A room kept in memory, for tests and headless runs: a leave is held until the test answers it,
// the way the room service answers some frames later.
class MemoryRoomSession : public RoomSession {
 public:
  bool InRoom() const override { return inRoom_; }
  void LeaveRoom(std::function<void(bool ok)> done) override;

  void SetInRoom(bool inRoom) { inRoom_ = inRoom; }
  // Number of leave requests so far.
  int LeaveRequests() const { return leaveRequests_; }
  bool LeavePending() const { return static_cast<bool>(pending_); }
  // Answers the pending leave (nothing when none is pending); success leaves the room.
  void CompleteLeave(bool ok);

 private:
  bool inRoom_ = false;
  int leaveRequests_ = 0;
  std::function<void(bool)> pending_;
};

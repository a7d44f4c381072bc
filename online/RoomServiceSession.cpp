/*
 * Forwards to the manager and asks its client afresh on each call, so no room state is kept here.
 */
#include "online/RoomServiceSession.h"

#include "engine/net/RoomClient.h"
#include "online/RoomServiceManager.h"

bool RoomServiceSession::InRoom() const {
  return manager_.Client().InRoom();
}

void RoomServiceSession::LeaveRoom(std::function<void(bool ok)> done) {
  if (!InRoom()) {
    if (done) done(false);
    return;
  }
  manager_.OnLeaveRoom([done = std::move(done)] {
    if (done) done(true);
  });
}

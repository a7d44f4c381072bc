#include "common/RoomSession.h"

#include <utility>

namespace {
RoomSession* g_current = nullptr;
}

RoomSession::~RoomSession() {
  if (g_current == this) g_current = nullptr;
}

RoomSession* RoomSession::Current() { return g_current; }

void RoomSession::SetCurrent(RoomSession* session) { g_current = session; }

bool RoomSession::InAnyRoom() { return g_current && g_current->InRoom(); }

void MemoryRoomSession::LeaveRoom(std::function<void(bool ok)> done) {
  ++leaveRequests_;
  // A newer request replaces the callback of the one still waiting, as the room service does.
  pending_ = done ? std::move(done) : [](bool) {};
}

void MemoryRoomSession::CompleteLeave(bool ok) {
  if (!pending_) return;
  auto done = std::move(pending_);
  pending_ = nullptr;
  if (ok) inRoom_ = false;
  done(ok);
}

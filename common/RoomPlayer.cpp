/*
 * Keeps the local player in one process-wide, non-owning pointer.
 */
#include "common/RoomPlayer.h"

namespace {
RoomPlayer* g_localPlayer = nullptr;
}

RoomPlayer::~RoomPlayer() {
  // Destroying an already replaced player must leave its successor installed.
  if (g_localPlayer == this) g_localPlayer = nullptr;
}

RoomPlayer* RoomPlayer::Local() {
  return g_localPlayer;
}

void RoomPlayer::SetLocal(RoomPlayer* player) {
  g_localPlayer = player;
}

/*
 * Holds one global hooks pointer; a dying object clears it only while it is the installed one.
 */
#include "online/RoomServiceHooks.h"

namespace {
RoomServiceHooks* g_hooks = nullptr;
}

RoomServiceHooks::~RoomServiceHooks() {
  if (g_hooks == this) g_hooks = nullptr;
}

RoomServiceHooks* RoomServiceHooks::Current() {
  return g_hooks;
}

void RoomServiceHooks::SetCurrent(RoomServiceHooks* hooks) {
  g_hooks = hooks;
}

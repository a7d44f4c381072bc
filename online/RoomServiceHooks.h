#pragma once

#include <functional>

// What the room service wrapper needs from the app around it: the global busy overlay of the
// dialog manager and the connectivity monitor that waits for the network to come back. Those
// install an implementation; with none installed the wrapper logs the overlay changes and
// watches the network itself.
class RoomServiceHooks {
 public:
  RoomServiceHooks() = default;
  RoomServiceHooks(const RoomServiceHooks&) = delete;
  RoomServiceHooks& operator=(const RoomServiceHooks&) = delete;
  // Hooks that are still installed when they go away are uninstalled.
  virtual ~RoomServiceHooks();

  virtual void ShowLoader() = 0;
  virtual void HideLoader() = 0;
  // The device has no network: show the notice, and call `onNetworkBack` once it is back.
  // Asked only while no AppStatusMonitor runs (the monitor takes the lost connection first).
  virtual void OnDisconnectFromRoomService(std::function<void()> onNetworkBack) = 0;

  // The installed hooks, or null. Not owned.
  static RoomServiceHooks* Current();
  static void SetCurrent(RoomServiceHooks* hooks);
};

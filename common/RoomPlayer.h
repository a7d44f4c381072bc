#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A participant of a realtime room as the shared layer sees it: a bag of custom text properties
// that the room service hands to the room. The room service wrapper provides the real one; the
// local participant is reachable through Local() while connected, and is null otherwise, so
// writers of properties simply do nothing when offline.
class RoomPlayer {
 public:
  using PropertyList = std::vector<std::pair<std::string, std::string>>;

  RoomPlayer() = default;
  RoomPlayer(const RoomPlayer&) = delete;
  RoomPlayer& operator=(const RoomPlayer&) = delete;
  // Clears Local() when it points at this player, so it can never dangle.
  virtual ~RoomPlayer();

  virtual std::optional<std::string> GetCustomProperty(const std::string& key) const = 0;
  // Sets all given properties in one change, in the given order; others keep their values.
  virtual void SetCustomProperties(const PropertyList& properties) = 0;

  // The local participant of the current room service connection, not owned; null while not
  // connected.
  static RoomPlayer* Local();
  static void SetLocal(RoomPlayer* player);
};

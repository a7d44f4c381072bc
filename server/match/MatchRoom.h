#pragma once

#include <cstdint>
#include <optional>

#include "server/Json.h"
#include "server/rooms/PluginRegistry.h"
#include "server/rooms/RoomPlugin.h"

namespace server {

// The match of one game room: the object that is to own every decision of an online match
// (dice, turns, timers, moves, finishing). Until that logic is built it keeps the room a relay,
// as a room without it is: participants come in up to the room's seats (the room directory
// counts them), every room-property change is taken and every event is delivered as sent. Its
// hooks are where the match will refuse a late joiner, guard the properties it keeps and answer
// the requests it receives instead of passing them on.
class MatchRoom : public RoomPlugin {
 public:
  explicit MatchRoom(const PluginSetup& setup);

  HookVerdict OnJoinRequest(RoomContext& room, const PlayerInfo& candidate, JoinKind kind) override;
  EventDecision OnEvent(RoomContext& room, int sender, uint8_t code, const Json& content) override;
  HookVerdict OnRoomPropertiesChangeRequest(RoomContext& room, int actor, const Json& changes,
                                            std::optional<bool> open, std::optional<bool> visible) override;
};

}  // namespace server

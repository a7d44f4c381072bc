#include "server/match/MatchRoom.h"

#include <string>

namespace server {

MatchRoom::MatchRoom(const PluginSetup& setup) : seats_(setup.maxPlayers) {}

HookVerdict MatchRoom::OnJoinRequest(RoomContext& room, const PlayerInfo&, JoinKind kind) {
  // A rejoin takes back a seat that is already counted.
  if (kind == JoinKind::Rejoin || seats_ <= 0) return HookVerdict::Allow();
  if (room.Players().size() >= static_cast<size_t>(seats_))
    return HookVerdict::Refuse("room " + room.Name() + " is full", ErrorCode::RoomFull);
  return HookVerdict::Allow();
}

EventDecision MatchRoom::OnEvent(RoomContext&, int, uint8_t, const Json&) { return EventDecision::Deliver; }

HookVerdict MatchRoom::OnRoomPropertiesChangeRequest(RoomContext&, int, const Json&, std::optional<bool>,
                                                     std::optional<bool>) {
  return HookVerdict::Allow();
}

}  // namespace server

#include "server/match/MatchRoom.h"

namespace server {

MatchRoom::MatchRoom(const PluginSetup&) {}

HookVerdict MatchRoom::OnJoinRequest(RoomContext&, const PlayerInfo&, JoinKind) { return HookVerdict::Allow(); }

EventDecision MatchRoom::OnEvent(RoomContext&, int, uint8_t, const Json&) { return EventDecision::Deliver; }

HookVerdict MatchRoom::OnRoomPropertiesChangeRequest(RoomContext&, int, const Json&, std::optional<bool>,
                                                     std::optional<bool>) {
  return HookVerdict::Allow();
}

}  // namespace server

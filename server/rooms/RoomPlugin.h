#pragma once

#include <cstdint>

#include "server/Json.h"
#include "server/rooms/PlayerInfo.h"
#include "server/rooms/RoomContext.h"

namespace server {

enum class LeaveReason { Left, TimeToLive, Removed };
enum class EventDecision { Deliver, Drop };

// Logic that runs inside a room, loaded by name from the room's options ("CustomPlugin").
// Hooks run on the room's strand, one at a time, after the change they report has been made
// and announced to the participants. A hook that throws is logged and counted; the room goes
// on, except for OnCreated, whose failure ends the room and refuses its creator (32752).
class RoomPlugin {
 public:
  virtual ~RoomPlugin() = default;

  virtual void OnCreated(RoomContext&) {}
  virtual void OnJoined(RoomContext&, const PlayerInfo&) {}
  virtual void OnLeft(RoomContext&, const PlayerInfo&, LeaveReason) {}
  virtual void OnInactive(RoomContext&, const PlayerInfo&) {}
  virtual void OnRejoined(RoomContext&, const PlayerInfo&) {}
  // Before delivery: Drop keeps the event from its targets (the plug-in answers instead).
  virtual EventDecision OnEvent(RoomContext&, int /*sender*/, uint8_t /*code*/, const Json& /*content*/) {
    return EventDecision::Deliver;
  }
  virtual void OnRoomPropertiesChanged(RoomContext&, int /*actor*/, const Json& /*changes*/) {}
  virtual void OnPlayerPropertiesChanged(RoomContext&, const PlayerInfo&, const Json& /*changes*/) {}
  // The room is being removed (empty for its time-to-live, or the server stops).
  virtual void OnRemoved(RoomContext&) {}
};

}  // namespace server

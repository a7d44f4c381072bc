#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "server/Json.h"
#include "server/rooms/ErrorCode.h"
#include "server/rooms/PlayerInfo.h"
#include "server/rooms/RoomContext.h"

namespace server {

enum class LeaveReason { Left, TimeToLive, Removed };
enum class EventDecision { Deliver, Drop };
enum class JoinKind { Join, Rejoin };

// A plug-in's answer to a request it may refuse. A refusal reaches the requester as a failure
// reply with `code` (32752 unless the plug-in names another protocol code) and `reason` as its
// message; nothing of the request happens.
struct HookVerdict {
  bool allowed = true;
  ErrorCode code = ErrorCode::PluginError;
  std::string reason;

  static HookVerdict Allow() { return {}; }
  static HookVerdict Refuse(std::string reason, ErrorCode code = ErrorCode::PluginError) {
    return {false, code, std::move(reason)};
  }
};

// Logic that runs inside a room, loaded by name from the room's options ("CustomPlugin").
// Every hook runs on the room's strand, one at a time. The On...Request hooks run before the
// change they ask about and may refuse it; the others run after the change they report has
// been made and announced to the participants. A hook that throws is logged and counted; the
// room goes on, except that a throwing OnCreated ends the room and refuses its creator (32752)
// and a throwing On...Request refuses its request (32752).
class RoomPlugin {
 public:
  virtual ~RoomPlugin() = default;

  virtual void OnCreated(RoomContext&) {}
  // Before a participant is let in, the creator included. For a join, `candidate` is the
  // participant it would become: the actor number it would get, its user and the properties it
  // brings. For a rejoin, it is the seat as it stands (its actor, user and properties), and a
  // refusal leaves the seat as it was: inactive, or held by the user's other connection. A
  // refused join has taken no seat: the room, its seat count and its lobby's lists are as
  // before, and nobody else hears of it.
  virtual HookVerdict OnJoinRequest(RoomContext&, const PlayerInfo& /*candidate*/, JoinKind) {
    return HookVerdict::Allow();
  }
  // Asked before OnJoinRequest of a join (not a rejoin) whose answer the plug-in must look up
  // off the room's strand (a store, a backend over the network): it returns true and calls
  // `done` once, from any thread, with its verdict. The room goes on meanwhile; the joiner's seat
  // stays held (pending) and nobody hears of it; a refusal ends the join as OnJoinRequest's
  // would, an allowance goes on to OnJoinRequest, which re-checks what the room knows by then.
  // False (the default): nothing to look up.
  virtual bool CheckJoinLater(RoomContext&, const PlayerInfo& /*candidate*/, std::function<void(HookVerdict)> /*done*/) {
    return false;
  }
  virtual void OnJoined(RoomContext&, const PlayerInfo&) {}
  virtual void OnLeft(RoomContext&, const PlayerInfo&, LeaveReason) {}
  virtual void OnInactive(RoomContext&, const PlayerInfo&) {}
  virtual void OnRejoined(RoomContext&, const PlayerInfo&) {}
  // Before delivery: Drop keeps the event from its targets (the plug-in answers instead).
  virtual EventDecision OnEvent(RoomContext&, int /*sender*/, uint8_t /*code*/, const Json& /*content*/) {
    return EventDecision::Deliver;
  }
  // Before a participant's change of room properties or flags is applied (it has passed the
  // room's own checks). A refusal answers the sender only: nothing changes, nobody else hears.
  // The plug-in's own changes (RoomContext::SetRoomProperties, CloseRoom) are not asked about.
  virtual HookVerdict OnRoomPropertiesChangeRequest(RoomContext&, int /*actor*/, const Json& /*changes*/,
                                                    std::optional<bool> /*open*/, std::optional<bool> /*visible*/) {
    return HookVerdict::Allow();
  }
  virtual void OnRoomPropertiesChanged(RoomContext&, int /*actor*/, const Json& /*changes*/) {}
  virtual void OnPlayerPropertiesChanged(RoomContext&, const PlayerInfo&, const Json& /*changes*/) {}
  // The room is being removed (empty for its time-to-live, or the server stops).
  virtual void OnRemoved(RoomContext&) {}
};

}  // namespace server

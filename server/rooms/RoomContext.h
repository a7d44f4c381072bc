#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/Json.h"
#include "server/rooms/PlayerInfo.h"

namespace server {

// What a room plug-in can see and do. Every call is made on the room's strand (from inside a
// hook or a timer) and takes effect at once, in call order.
class RoomContext {
 public:
  using TimerId = uint64_t;

  virtual ~RoomContext() = default;

  virtual const std::string& Name() const = 0;
  virtual const std::string& Lobby() const = 0;
  virtual const Json& Properties() const = 0;
  virtual int MaxPlayers() const = 0;
  virtual bool IsOpen() const = 0;
  // Every participant, active and inactive, by actor number.
  virtual std::vector<PlayerInfo> Players() const = 0;
  virtual std::optional<PlayerInfo> Player(int actor) const = 0;

  // Sends an event with sender 0 to every active participant, or to the listed actors.
  virtual void SendEventToAll(uint8_t code, const Json& content) = 0;
  virtual void SendEvent(uint8_t code, const Json& content, const std::vector<int>& actors) = 0;
  // Merges into the room properties (null deletes) and tells every participant (actor 0).
  virtual void SetRoomProperties(const Json& changes) = 0;
  // No further joins; rejoins still work.
  virtual void CloseRoom() = 0;
  // The room's match has started: from now on the room is in play, not a waiting room (a
  // guests' waiting room no longer ends after `guest_room_ttl_ms`).
  virtual void MatchStarted() = 0;
  // Takes the participant out for good; it gets leftRoom "removed", the others playerLeft.
  virtual void RemovePlayer(int actor) = 0;
  // Calls `work` on the room's strand after `delay`, unless cancelled or the room is gone.
  virtual TimerId StartTimer(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  virtual void CancelTimer(TimerId id) = 0;
  // A push message to every connection of the user; returns how many were reached.
  virtual size_t Push(const std::string& userId, const Json& data) = 0;
  // A way back onto the room's strand for work that finishes on another thread (a store call
  // on the backend's threads): the returned function may be called from any thread, any number
  // of times, also after the room is gone (then the work is dropped). Each work runs like a
  // hook: one at a time, a throw logged and counted.
  using Poster = std::function<void(std::function<void()>)>;
  virtual Poster MakePoster() = 0;
};

}  // namespace server

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/Json.h"
#include "server/rooms/Messages.h"
#include "server/rooms/RoomContext.h"
#include "server/rooms/RoomOptions.h"
#include "server/rooms/RoomPlugin.h"
#include "server/rooms/Strand.h"

namespace server {

class ClientSession;
class RoomService;

// Who an event goes to. An actor named more than once still gets the event once.
struct EventTarget {
  enum class Kind { All, Others, Actors } kind = Kind::All;
  std::vector<int> actors;
};

// A join or rejoin handed to a room once the directory holds the seat for it; the room (its
// plug-ins) may still refuse it.
struct JoinTicket {
  std::shared_ptr<ClientSession> session;
  uint64_t epoch = 0;  // the session's number for this membership
  std::string userId;
  Json playerProperties = Json::object();
  std::string op;
  Json rid;
  bool created = false;
  bool checked = false;  // the plug-ins' CheckJoinLater have allowed it
  // The joiner has an account: a signed-in user, or a guest an account was opened for.
  bool account = false;
  // The join made the room, and it counts against the guests' share.
  bool guestShare = false;
};

// One room: its participants, properties and plug-ins. The operations for sessions and the
// server post to the room's strand; the RoomContext actions are called on that strand already
// (by plug-ins). So a room's state is only ever touched by one thread at a time and rooms never
// wait for each other.
class Room : public RoomContext, public std::enable_shared_from_this<Room> {
 public:
  using NamedPlugin = std::pair<std::string, std::unique_ptr<RoomPlugin>>;

  Room(RoomService& service, std::shared_ptr<Strand> strand, std::string name, std::string lobby,
       RoomOptions options, std::vector<NamedPlugin> plugins);
  ~Room() override;

  // Set at construction and never changed, so safe from any thread.
  const std::string& Name() const override { return name_; }
  const std::string& Lobby() const override { return lobby_; }
  // Participants, active or not, as of a moment ago; from any thread, for what an event to all
  // of them will cost its sender.
  size_t Size() const { return size_.load(std::memory_order_relaxed); }
  // Takes what a client event fans out (its size times its recipients) from the room's budget
  // (`room_fanout_bytes_per_second`, one second's worth as its burst); false when it does not
  // leave that much now. A cost over the burst goes when the budget is full and leaves it in
  // debt, so the room pays for the whole of it. From any thread.
  bool TakeFanout(double bytes);

  void Join(JoinTicket ticket);
  void Rejoin(JoinTicket ticket);
  void Leave(int actor, uint64_t epoch, bool becomeInactive);
  void RaiseEvent(int actor, uint64_t epoch, uint8_t code, Json content, EventTarget target);
  void SetProperties(int actor, uint64_t epoch, Json changes, std::optional<bool> open,
                     std::optional<bool> visible, std::shared_ptr<ClientSession> replyTo, Json rid);
  void SetPlayerProperties(int actor, uint64_t epoch, Json changes, std::shared_ptr<ClientSession> replyTo,
                           Json rid);
  // Server stop: everyone out, plug-ins told, timers cancelled.
  // `done` runs (on any thread) once every participant's leftRoom is on its way (posted to its
  // connection's strand behind what the room handed there before), so what the caller posts to
  // those strands afterwards comes after it.
  void Shut(std::function<void()> done = {});

  // RoomContext, for plug-ins (room strand only).
  const Json& Properties() const override { return properties_; }
  int MaxPlayers() const override { return options_.maxPlayers; }
  bool IsOpen() const override { return open_; }
  std::vector<PlayerInfo> Players() const override;
  std::optional<PlayerInfo> Player(int actor) const override;
  void SendEventToAll(uint8_t code, const Json& content) override;
  void SendEvent(uint8_t code, const Json& content, const std::vector<int>& actors) override;
  void SetRoomProperties(const Json& changes) override;
  void CloseRoom() override;
  void MatchStarted() override;
  void RemovePlayer(int actor) override;
  TimerId StartTimer(std::chrono::milliseconds delay, std::function<void()> work) override;
  void CancelTimer(TimerId id) override;
  size_t Push(const std::string& userId, const Json& data) override;
  Poster MakePoster() override;

 private:
  struct Participant {
    int actor = 0;
    std::string userId;
    Json properties = Json::object();
    bool active = false;
    std::shared_ptr<ClientSession> session;
    uint64_t epoch = 0;
    uint64_t inactiveSerial = 0;
    std::shared_ptr<TimerHandle> ttlTimer;
    // The time-to-live ran out while a rejoin held the seat: a refused rejoin then frees it.
    bool ttlRanOut = false;
    bool account = false;  // see JoinTicket
  };

  struct PluginTimer {
    std::shared_ptr<TimerHandle> handle;
    std::function<void()> work;
  };

  void DoJoin(JoinTicket& ticket);
  // Asks the plug-ins' CheckJoinLater; true when the join now waits for their answers (the
  // ticket is taken and comes back to DoJoin, checked, or is refused).
  bool CheckJoinLater(JoinTicket& ticket, const PlayerInfo& candidate);
  void DoRejoin(JoinTicket& ticket);
  void DoLeave(int actor, uint64_t epoch, bool becomeInactive);
  void DoRaise(int actor, uint64_t epoch, uint8_t code, const Json& content, const EventTarget& target);
  void Expire(int actor, uint64_t serial);
  // Takes a participant out for good; a removal by a plug-in also tells its session.
  void RemoveParticipant(int actor, LeaveReason reason, bool seatAlreadyFreed);
  void CheckEmpty();
  int64_t UnjoinedCap(int64_t ttlMs) const;
  // A guests' waiting room ends `guest_room_ttl_ms` after it was made, unless its match has
  // started or someone with an account is in it by then.
  void ArmGuestDeadline();
  void GuestDeadline();
  void TryRemoveSelf();
  void EnsureStarted();

  Participant* Active(int actor, uint64_t epoch);
  PlayerInfo Info(const Participant& p) const;
  Json PlayerJson(const Participant& p, bool self) const;
  Json Snapshot() const;
  // The reply of every successful join and rejoin, handed to the joining session.
  void SendJoinReply(const JoinTicket& ticket, const Participant& p, bool rejoined);
  void Broadcast(const Messages::Text& text, int except = 0);
  // One message to several participants: those whose sessions share a strand (a thread) get it
  // through this room's outbox for that strand, in one hand-off, not one each.
  void HandOut(const std::vector<const Participant*>& recipients, const Messages::Text& text);
  // Everything else the room tells a session (replies, join results, removals) goes through the
  // same outbox, so it keeps its place among the room's events.
  void ToSession(const std::shared_ptr<ClientSession>& session, std::function<void()> work);
  void Reply(const std::shared_ptr<ClientSession>& session, Messages::Text text);
  void JoinFailedFor(const JoinTicket& ticket, Messages::Text reply);
  class Outbox;
  Outbox& OutboxFor(Strand& strand);
  void Deliver(uint8_t code, const Json& content, int sender, const EventTarget& target);
  void PublishView();
  template <class Hook>
  void EachPlugin(const char* hookName, Hook&& hook);
  // Runs a hook that may refuse on every plug-in; the failure to answer with when one does.
  template <class Hook>
  std::optional<Failure> AskPlugins(const char* hookName, Hook&& hook);

  RoomService& service_;
  std::shared_ptr<Strand> strand_;
  const std::string name_;
  const std::string lobby_;
  RoomOptions options_;
  std::vector<NamedPlugin> plugins_;
  Json properties_;
  bool open_;
  bool visible_;
  std::map<int, Participant> participants_;
  std::atomic<size_t> size_{0};  // participants_.size(), for other threads
  int nextActor_ = 1;
  bool started_ = false;
  bool failed_ = false;  // a plug-in refused the room
  bool removed_ = false;
  bool joinedByOthers_ = false;  // someone besides the creator has entered
  bool inPlay_ = false;          // its plug-in said its match started
  bool guestExpired_ = false;    // a guests' waiting room whose time ran out: it is going
  std::shared_ptr<TimerHandle> guestTimer_;
  std::shared_ptr<TimerHandle> emptyTimer_;
  std::map<TimerId, PluginTimer> timers_;
  TimerId nextTimer_ = 1;
  // One per thread this room has sessions on: a handful at most.
  std::vector<std::shared_ptr<Outbox>> outboxes_;

  std::mutex fanoutMutex_;
  double fanoutBytes_ = 0;  // what the budget has left; below 0: in debt
  std::chrono::steady_clock::time_point fanoutRefill_;
};

}  // namespace server

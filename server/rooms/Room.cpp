/*
 * Runs one room: its participants, properties, timers and plug-ins, all changed on the room's own
 * strand, so that state needs no lock. Entry points for sessions only post; the posted work checks
 * actor and epoch, consults the plug-ins, changes the state and then hands out messages. Plug-in
 * hooks run inline and may call back into the room, so whatever was looked up before a hook that
 * can refuse is looked up again after it. Seats are kept in step with the directory, which has a
 * say in whether a seat may expire or the room may go. Replies, notices and broadcasts leave
 * through one outbox per session thread, which keeps them in order.
 */
#include "server/rooms/Room.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "server/Metrics.h"
#include "server/config/ServerConfig.h"
#include "server/rooms/ClientSession.h"
#include "server/rooms/RoomDirectory.h"
#include "server/rooms/RoomService.h"

namespace server {
namespace {

// The word clients read as `reason` when a participant has left the room.
const char* ReasonText(LeaveReason reason) {
  switch (reason) {
    case LeaveReason::Left: return "left";
    case LeaveReason::TimeToLive: return "ttl";
    case LeaveReason::Removed: return "removed";
  }
  return "left";
}

}  // namespace

// What one room hands to the sessions of one thread, kept on that thread: deliveries and other
// work in the order the room handed them over. One turn of the thread hands out at most
// `room_output_bytes_per_turn`; the rest goes on in a later turn, at least a millisecond later
// and behind whatever the thread has been given meanwhile (other rooms' output, other
// connections' messages), so a room fanning out megabytes shares its thread instead of holding
// it. A session still gets this room's messages in order: they all pass here.
class Room::Outbox : public std::enable_shared_from_this<Room::Outbox> {
 public:
  using Targets = std::vector<std::pair<std::shared_ptr<ClientSession>, uint64_t>>;  // (session, epoch)

  // `strand` is one of the server's thread strands, which live as long as the server.
  Outbox(Strand& strand, size_t bytesPerTurn) : strand_(strand), bytesPerTurn_(bytesPerTurn) {}

  Strand& Home() const { return strand_; }

  // From the room's strand.
  void Deliver(Messages::Text text, Targets targets) { Add(Item{std::move(text), std::move(targets), 0, {}}); }
  void Run(std::function<void()> work) { Add(Item{nullptr, {}, 0, std::move(work)}); }

 private:
  // Either a text with its targets or a piece of work; a non-empty `work` decides which, and then
  // `text` is null and must not be read.
  struct Item {
    Messages::Text text;
    Targets targets;
    size_t next = 0;  // the first target not served yet
    std::function<void()> work;
  };

  // Items are appended on the sessions' strand, not on the room's, so `items_` and `pumping_`
  // belong to that one strand and need no lock. The captured pointer keeps the outbox alive until
  // its items are out, even when the room is already gone.
  void Add(Item item) {
    strand_.Post([self = shared_from_this(), item = std::move(item)]() mutable {
      self->items_.push_back(std::move(item));
      if (!self->pumping_) self->Pump();
    });
  }

  // Works through the queue from the front until it is empty, the budget is spent or a piece of
  // work has run. In the last two cases `pumping_` stays true while the next turn is pending, so
  // Add() only appends and cannot start a second pump that would overtake it.
  void Pump() {
    pumping_ = true;
    size_t budget = bytesPerTurn_;
    while (!items_.empty()) {
      Item& item = items_.front();
      if (item.work) {
        // Taken out of the item first, since pop_front() destroys the item the reference points
        // to.
        std::function<void()> work = std::move(item.work);
        items_.pop_front();
        work();
        // The work posts to its session's strand: what this outbox hands out next must come
        // after that, so it waits for a turn posted behind it.
        Again();
        return;
      }
      while (item.next < item.targets.size()) {
        // `next` stays in the item at the front, so the later turn goes on with the first target
        // not served yet and nobody gets the text twice.
        if (budget == 0) {
          Later();
          return;
        }
        const auto& [session, epoch] = item.targets[item.next++];
        session->DeliverHere(epoch, item.text);
        const size_t cost = item.text->size();
        // The subtraction is guarded because size_t would wrap. A text goes out whole even when it
        // exceeds what is left: with a budget of 100 and texts of 60 bytes, the first leaves 40,
        // the second leaves 0, and the third waits for the next turn. A text larger than the whole
        // budget thus still gets through.
        budget = cost >= budget ? 0 : budget - cost;
      }
      items_.pop_front();
    }
    pumping_ = false;
  }

  void Again() {
    strand_.Post([self = shared_from_this()] { self->Pump(); });
  }

  // The turn's budget is spent: the rest follows a moment later, so the thread is left time
  // for everything else, not only a place in its queue.
  void Later() {
    strand_.After(kPause, [self = shared_from_this()] { self->Pump(); });
  }

  static constexpr std::chrono::milliseconds kPause{1};

  Strand& strand_;
  const size_t bytesPerTurn_;
  std::deque<Item> items_;
  bool pumping_ = false;
};

// The later members read `options_` and not the parameter, which has been moved from by then, so
// `options_` has to be declared ahead of them. The fan-out budget starts full, with one second's
// worth of bytes. Plug-ins are not told of the room here but in EnsureStarted(), because their
// actions use weak_from_this(), which yields nothing during construction.
Room::Room(RoomService& service, std::shared_ptr<Strand> strand, std::string name, std::string lobby,
           RoomOptions options, std::vector<NamedPlugin> plugins)
    : service_(service),
      strand_(std::move(strand)),
      name_(std::move(name)),
      lobby_(std::move(lobby)),
      options_(std::move(options)),
      plugins_(std::move(plugins)),
      properties_(options_.customProperties),
      open_(options_.open),
      visible_(options_.visible),
      fanoutBytes_(static_cast<double>(service.Config().roomFanoutBytesPerSecond)),
      fanoutRefill_(std::chrono::steady_clock::now()) {}

// Queued work may outlive the service at shutdown, so nothing here may reach it.
Room::~Room() = default;

// ---- posting entry points -------------------------------------------------------------------

void Room::Join(JoinTicket ticket) {
  // The posted work holds the room, so it is still there when its turn comes. The lambda is
  // mutable because DoJoin() moves parts out of the ticket.
  strand_->Post([self = shared_from_this(), t = std::move(ticket)]() mutable { self->DoJoin(t); });
}

void Room::Rejoin(JoinTicket ticket) {
  strand_->Post([self = shared_from_this(), t = std::move(ticket)]() mutable { self->DoRejoin(t); });
}

// The epoch names one stay of one connection in the seat. A leave that arrives after another
// connection has taken the seat over carries the old epoch, and DoLeave() ignores it.
void Room::Leave(int actor, uint64_t epoch, bool becomeInactive) {
  strand_->Post([self = shared_from_this(), actor, epoch, becomeInactive] {
    self->DoLeave(actor, epoch, becomeInactive);
  });
}

void Room::RaiseEvent(int actor, uint64_t epoch, uint8_t code, Json content, EventTarget target) {
  strand_->Post([self = shared_from_this(), actor, epoch, code, c = std::move(content), t = std::move(target)] {
    self->DoRaise(actor, epoch, code, c, t);
  });
}

// Checks the sender and the merged result, asks the plug-ins, checks both again, and only then
// changes anything. A refusal at any step therefore leaves properties, `open` and `visible` as
// they were.
void Room::SetProperties(int actor, uint64_t epoch, Json changes, std::optional<bool> open,
                         std::optional<bool> visible, std::shared_ptr<ClientSession> replyTo, Json rid) {
  strand_->Post([self = shared_from_this(), actor, epoch, changes = std::move(changes), open, visible,
                 replyTo = std::move(replyTo), rid = std::move(rid)] {
    constexpr std::string_view op = protocol::ops::kSetRoomProperties;
    if (!self->Active(actor, epoch)) {
      self->Reply(replyTo, Messages::Failed(op, rid, {ErrorCode::InvalidState, "not in that room any more"}));
      return;
    }
    Json merged;
    const size_t maxBytes = self->service_.Config().maxPropertiesBytes;
    // Merges into a separate value so `properties_` stays untouched until all checks have passed.
    // It is a lambda because the same merge is needed again after the hooks.
    auto merge = [&] { return MergeProperties(self->properties_, changes, maxBytes, merged); };
    if (auto failure = merge()) {
      Metrics::Add(self->service_.GetMetrics().errorsInvalid);
      self->Reply(replyTo, Messages::Failed(op, rid, *failure));
      return;
    }
    if (!self->plugins_.empty()) {
      if (auto refusal = self->AskPlugins("OnRoomPropertiesChangeRequest", [&](RoomPlugin& p) {
            return p.OnRoomPropertiesChangeRequest(*self, actor, changes, open, visible);
          })) {
        self->Reply(replyTo, Messages::Failed(op, rid, *refusal));
        return;
      }
      // The hook's own actions may have taken the sender out or changed the properties.
      if (!self->Active(actor, epoch)) {
        self->Reply(replyTo, Messages::Failed(op, rid, {ErrorCode::InvalidState, "not in that room any more"}));
        return;
      }
      // The first result was built on the properties as they were before the hooks. If a hook
      // called SetRoomProperties() meanwhile, storing that result would undo the hook's change, so
      // the merge is repeated on the current ones and may now fail where it passed before.
      if (auto failure = merge()) {
        self->Reply(replyTo, Messages::Failed(op, rid, *failure));
        return;
      }
    }
    self->properties_ = std::move(merged);
    // An absent flag means the sender did not ask for a change, so the current value stays.
    if (open) self->open_ = *open;
    if (visible) self->visible_ = *visible;
    self->PublishView();
    // The sender's reply is handed over before the broadcast, which includes the sender too, so it
    // sees its request confirmed before the change is announced. Whatever the plug-ins send in the
    // hook below follows both.
    self->Reply(replyTo, Messages::Dump(Messages::Ok(op, rid)));
    Json note = {{"op", protocol::ops::kRoomProperties}, {"actor", actor}, {"properties", changes}};
    if (open) note["open"] = *open;
    if (visible) note["visible"] = *visible;
    self->Broadcast(Messages::Dump(note));
    self->EachPlugin("OnRoomPropertiesChanged",
                     [&](RoomPlugin& p) { p.OnRoomPropertiesChanged(*self, actor, changes); });
  });
}

// Unlike room properties, a participant's own properties are not put to the plug-ins for approval;
// they are told once the change stands. No hook runs between Active() and the assignment, so `p`
// stays valid up to there.
void Room::SetPlayerProperties(int actor, uint64_t epoch, Json changes, std::shared_ptr<ClientSession> replyTo,
                               Json rid) {
  strand_->Post([self = shared_from_this(), actor, epoch, changes = std::move(changes),
                 replyTo = std::move(replyTo), rid = std::move(rid)] {
    constexpr std::string_view op = protocol::ops::kSetPlayerProperties;
    Participant* p = self->Active(actor, epoch);
    if (!p) {
      self->Reply(replyTo, Messages::Failed(op, rid, {ErrorCode::InvalidState, "not in that room any more"}));
      return;
    }
    Json merged;
    if (auto failure = MergeProperties(p->properties, changes, self->service_.Config().maxPropertiesBytes, merged)) {
      Metrics::Add(self->service_.GetMetrics().errorsInvalid);
      self->Reply(replyTo, Messages::Failed(op, rid, *failure));
      return;
    }
    p->properties = std::move(merged);
    self->Reply(replyTo, Messages::Dump(Messages::Ok(op, rid)));
    self->Broadcast(
        Messages::Dump({{"op", protocol::ops::kPlayerProperties}, {"actor", actor}, {"properties", changes}}));
    // A copy, because a hook may remove the participant and leave `p` dangling for the plug-ins
    // that follow.
    PlayerInfo info = self->Info(*p);
    self->EachPlugin("OnPlayerPropertiesChanged",
                     [&](RoomPlugin& plugin) { plugin.OnPlayerPropertiesChanged(*self, info, changes); });
  });
}

// Ends the room without asking the directory and without waiting for any time-to-live. `done` is
// called even when the room had already been removed, so a caller counting rooms down gets an
// answer from this one as well.
void Room::Shut(std::function<void()> done) {
  strand_->Post([self = shared_from_this(), done = std::move(done)] {
    if (!self->removed_) {
      self->removed_ = true;
      for (auto& [actor, p] : self->participants_) {
        if (p.ttlTimer) p.ttlTimer->Cancel();
        if (p.active && p.session) {
          auto session = p.session;
          self->ToSession(session, [session, epoch = p.epoch] { session->RemovedFromRoom(epoch, "shutdown"); });
        }
        Metrics::Add(p.active ? self->service_.GetMetrics().participantsActive
                              : self->service_.GetMetrics().participantsInactive, -1);
      }
      // Emptied before the hook, so plug-ins asked to clean up find no participants left to act
      // on.
      self->participants_.clear();
      self->size_ = 0;
      self->EachPlugin("OnRemoved", [&](RoomPlugin& p) { p.OnRemoved(*self); });
      // Cancelled after the hook, so that a timer started inside OnRemoved goes as well.
      for (auto& [id, timer] : self->timers_) timer.handle->Cancel();
      self->timers_.clear();
      if (self->emptyTimer_) self->emptyTimer_->Cancel();
    }
    if (!done) return;
    if (self->outboxes_.empty()) return done();
    // Done once each outbox has handed over what it holds, the leftRoom messages among it.
    auto left = std::make_shared<std::atomic<size_t>>(self->outboxes_.size());
    for (auto& outbox : self->outboxes_)
      outbox->Run([left, done] {
        // fetch_sub returns the value before the subtraction. With two outboxes the first sees 2
        // and does nothing, the second sees 1 and calls `done`, on whichever session thread
        // happens to finish last.
        if (left->fetch_sub(1) == 1) done();
      });
  });
}

// ---- membership ----------------------------------------------------------------------------

void Room::EnsureStarted() {
  // Runs with the first join or rejoin that reaches the strand. `started_` is set before the
  // plug-ins are called, so a failure is not tried again; the first one that throws ends the loop,
  // later plug-ins do not get OnCreated, and `failed_` makes each join from then on fail.
  if (started_) return;
  started_ = true;
  for (auto& [pluginName, plugin] : plugins_) {
    try {
      plugin->OnCreated(*this);
    } catch (const std::exception& e) {
      spdlog::error("room {}: plug-in {} refused the room: {}", name_, pluginName, e.what());
      Metrics::Add(service_.GetMetrics().errorsPlugin);
      failed_ = true;
      return;
    }
  }
}

// The ticket arrives with a seat already held in the directory, so each way out that does not
// admit the joiner has to release it. The method may run twice for one ticket: once until a
// plug-in takes its time to decide, and again with `checked` set, when everything above that point
// is tested afresh because the room may have changed meanwhile.
void Room::DoJoin(JoinTicket& t) {
  EnsureStarted();
  // Only the ticket that created the room under the guests' share starts the deadline. The test of
  // `guestTimer_` keeps the second run for the same ticket from starting another.
  if (t.created && t.guestShare && !guestTimer_) ArmGuestDeadline();
  RoomDirectory& directory = service_.Directory();
  if (guestExpired_) {
    // The room is going; a seat taken a moment before its time ran out is not kept.
    directory.ReleaseSeat(*this, t.userId);
    JoinFailedFor(t, Messages::Failed(t.op, t.rid, {ErrorCode::RoomNotFound, "room " + name_ + " does not exist"}));
    TryRemoveSelf();
    return;
  }
  if (failed_ || removed_) {
    directory.ReleaseSeat(*this, t.userId);
    Failure failure = failed_ ? Failure{ErrorCode::PluginError, "a plug-in of room " + name_ + " refused it"}
                              : Failure{ErrorCode::RoomNotFound, "room " + name_ + " does not exist"};
    JoinFailedFor(t, Messages::Failed(t.op, t.rid, failure));
    if (failed_) TryRemoveSelf();
    return;
  }
  // The actor number is provisional: `nextActor_` is not advanced until the joiner is admitted. If
  // candidate 4 is refused, the next joiner is offered 4 again, and a join that waited for an
  // answer gets a fresh number on its second run.
  PlayerInfo candidate{nextActor_, t.userId, true,
                       t.playerProperties.is_object() ? t.playerProperties : Json::object()};
  // When this returns true the ticket has been moved out of `t`, so nothing here may touch it any
  // more.
  if (!t.checked && CheckJoinLater(t, candidate)) return;
  if (auto refusal = AskPlugins("OnJoinRequest", [&](RoomPlugin& plugin) {
        return plugin.OnJoinRequest(*this, candidate, JoinKind::Join);
      })) {
    // Nothing of the join stays: the seat it held on its way was never counted or listed.
    directory.ReleaseSeat(*this, t.userId);
    JoinFailedFor(t, Messages::Failed(t.op, t.rid, *refusal));
    // A room made for this joiner alone goes as any room that nobody entered.
    if (participants_.empty() && !emptyTimer_) CheckEmpty();
    return;
  }
  if (removed_) {
    // The hook's own actions emptied the room and it went meanwhile.
    directory.ReleaseSeat(*this, t.userId);
    JoinFailedFor(t, Messages::Failed(t.op, t.rid, {ErrorCode::RoomNotFound,
                                                                  "room " + name_ + " does not exist"}));
    return;
  }
  // Somebody is entering, so a countdown to the room's removal must not run on.
  if (emptyTimer_) {
    emptyTimer_->Cancel();
    emptyTimer_.reset();
  }
  Participant& p = participants_[nextActor_];
  size_ = participants_.size();
  p.actor = nextActor_++;
  p.userId = t.userId;
  p.properties = t.playerProperties.is_object() ? std::move(t.playerProperties) : Json::object();
  p.active = true;
  p.session = t.session;
  p.epoch = t.epoch;
  p.account = t.account;
  // Set by the first participant who did not create the room, whether or not that one stays. From
  // then on UnjoinedCap() no longer shortens the room's times.
  if (!t.created) joinedByOthers_ = true;
  directory.SeatActive(*this, p.userId);
  Metrics::Add(service_.GetMetrics().participantsActive, 1);
  // The reply goes first, so the joiner knows its actor number and the room's state before any
  // event from OnJoined reaches it. It is left out of the broadcast, since its reply already lists
  // it among the players.
  SendJoinReply(t, p, /*rejoined=*/false);

  Broadcast(Messages::Dump({{"op", protocol::ops::kPlayerJoined}, {"player", PlayerJson(p, false)}}), p.actor);
  PlayerInfo info = Info(p);
  EachPlugin("OnJoined", [&](RoomPlugin& plugin) { plugin.OnJoined(*this, info); });
}

// Asks each plug-in whether it wants to decide later. Returns false when none does, with `t`
// untouched, and the caller goes on at once; returns true when the join now depends on their
// answers, with the ticket moved into `pending`. Plug-ins may answer from any thread, hence the
// mutex and the way back through the strand.
bool Room::CheckJoinLater(JoinTicket& t, const PlayerInfo& candidate) {
  // What the plug-ins answer is gathered here; the last answer takes the join back to the strand.
  struct Pending {
    std::mutex mutex;
    // Example with plug-ins A, which answers later, and B, which does not: 1, A asked 2, B asked
    // 3, B taken back 2, the asking's own share given up 1, A's answer 0, and the join goes on.
    int waiting = 1;  // the asking below holds one until every plug-in was asked
    std::optional<Failure> refusal;
    JoinTicket ticket;
  };
  auto pending = std::make_shared<Pending>();
  // The ticket and the refusal are read without the lock here: the count has reached zero, so the
  // asking and the plug-ins are through with them.
  auto finish = [self = shared_from_this(), pending] {
    self->strand_->Post([self, pending] {
      JoinTicket& ticket = pending->ticket;
      if (!pending->refusal) {
        ticket.checked = true;
        self->DoJoin(ticket);
        return;
      }
      self->service_.Directory().ReleaseSeat(*self, ticket.userId);
      ticket.session->JoinFailed(ticket.epoch, Messages::Failed(ticket.op, ticket.rid, *pending->refusal));
      if (self->participants_.empty() && !self->emptyTimer_ && !self->removed_) self->CheckEmpty();
    });
  };
  auto answer = [pending, finish, name = name_](const std::string& pluginName, const HookVerdict& verdict) {
    bool last = false;
    {
      std::lock_guard lock(pending->mutex);
      // Only the first refusal is kept, but later answers still count down, so the join is not
      // settled before everyone has spoken.
      if (!verdict.allowed && !pending->refusal)
        pending->refusal = Failure{verdict.code, verdict.reason.empty() ? "plug-in " + pluginName + " of room " + name +
                                                                              " refused the join"
                                                                        : verdict.reason};
      last = --pending->waiting == 0;
    }
    if (last) finish();
  };
  bool asked = false;
  for (auto& [pluginName, plugin] : plugins_) {
    {
      std::lock_guard lock(pending->mutex);
      // Counted before the plug-in is asked, because its answer may come from another thread
      // before CheckJoinLater() has even returned.
      ++pending->waiting;
    }
    bool later = false;
    try {
      later = plugin->CheckJoinLater(*this, candidate, [answer, pluginName = pluginName](HookVerdict verdict) {
        answer(pluginName, verdict);
      });
    } catch (const std::exception& e) {
      spdlog::error("room {}: plug-in {} failed in CheckJoinLater: {}", name_, pluginName, e.what());
      Metrics::Add(service_.GetMetrics().errorsPlugin);
      // A plug-in that throws counts as refusing. The answer has already used up its place in the
      // count, so `later` is set to keep the code below from taking it back a second time.
      answer(pluginName, HookVerdict::Refuse("a plug-in of room " + name_ + " failed while deciding on the join"));
      later = true;
    }
    if (later) {
      asked = true;
    } else {
      std::lock_guard lock(pending->mutex);
      // This plug-in will not answer, so its place is taken back. The count cannot reach zero
      // here, since the asking still holds its own.
      --pending->waiting;
    }
  }
  if (!asked) return false;
  {
    std::lock_guard lock(pending->mutex);
    // The ticket has to be in place before the asking gives up its share, because that very answer
    // may be the last one and set the join going.
    pending->ticket = std::move(t);
  }
  // The plug-in name is left empty because it only appears in the text of a refusal.
  answer("", HookVerdict::Allow());
  return true;
}

// Finds the seat by user id, since a returning client comes with a new session and a new epoch.
// The seat may still be active, for instance when the old connection has not been noticed as gone;
// the new one then takes it over under the same actor number.
void Room::DoRejoin(JoinTicket& t) {
  EnsureStarted();
  auto it = std::find_if(participants_.begin(), participants_.end(),
                         [&](const auto& entry) { return entry.second.userId == t.userId; });
  if (it == participants_.end() || removed_ || failed_) {
    JoinFailedFor(t, Messages::Failed(t.op, t.rid,
                                                    {ErrorCode::NoSeatToRejoin,
                                                     "no inactive participant of yours to rejoin in room " + name_}));
    return;
  }
  // A copy, since the hook may remove the participant while `seat` is still needed to look it up
  // again.
  const PlayerInfo seat = Info(it->second);
  std::optional<Failure> refusal = AskPlugins("OnJoinRequest", [&](RoomPlugin& plugin) {
    return plugin.OnJoinRequest(*this, seat, JoinKind::Rejoin);
  });
  // Looked up again: the hook's own actions may have removed the seat.
  it = participants_.find(seat.actor);
  if (it == participants_.end() || removed_) {
    JoinFailedFor(t, Messages::Failed(t.op, t.rid,
                                                    {ErrorCode::NoSeatToRejoin,
                                                     "no inactive participant of yours to rejoin in room " + name_}));
    return;
  }
  Participant& p = it->second;
  if (refusal) {
    // The seat stays as it is now: inactive, or with the connection that holds it.
    service_.Directory().RejoinRefused(*this, p.userId, p.active);
    JoinFailedFor(t, Messages::Failed(t.op, t.rid, *refusal));
    // Its time-to-live ran out while the rejoin was on its way: the seat goes now.
    if (!p.active && p.ttlRanOut) Expire(p.actor, p.inactiveSerial);
    return;
  }
  bool wasActive = p.active;
  if (wasActive && p.session) {
    // The old session is told with the epoch it joined under, captured here before `p.epoch` is
    // overwritten below.
    auto replaced = p.session;
    ToSession(replaced, [replaced, epoch = p.epoch] { replaced->RemovedFromRoom(epoch, "replaced"); });
  }
  if (p.ttlTimer) {
    p.ttlTimer->Cancel();
    p.ttlTimer.reset();
  }
  p.ttlRanOut = false;
  if (!wasActive) {
    Metrics::Add(service_.GetMetrics().participantsInactive, -1);
    Metrics::Add(service_.GetMetrics().participantsActive, 1);
  }
  p.active = true;
  p.session = t.session;
  // From here on, whatever the replaced connection still has on its way fails the epoch test in
  // Active().
  p.epoch = t.epoch;
  service_.Directory().SeatActive(*this, p.userId);
  SendJoinReply(t, p, /*rejoined=*/true);

  // Taking over an active seat changes nothing for the others, so they and the plug-ins hear only
  // of a return from inactivity.
  if (!wasActive) {
    Broadcast(Messages::Dump({{"op", protocol::ops::kPlayerActivity}, {"actor", p.actor}, {"active", true}}),
              p.actor);
    PlayerInfo info = Info(p);
    EachPlugin("OnRejoined", [&](RoomPlugin& plugin) { plugin.OnRejoined(*this, info); });
  }
}

// A participant goes for good unless it asked to stay inactive and the room grants a positive
// time-to-live; zero and negative values both mean no waiting.
void Room::DoLeave(int actor, uint64_t epoch, bool becomeInactive) {
  Participant* p = Active(actor, epoch);
  if (!p) return;
  if (!becomeInactive || options_.playerTtlMs <= 0) {
    RemoveParticipant(actor, LeaveReason::Left, false);
    return;
  }
  p->active = false;
  p->session.reset();
  p->epoch = 0;
  // Tells one spell of inactivity from the next. If a player drops out with serial 1, rejoins and
  // drops out again with serial 2, a late timer of the first spell still carries 1, and Expire()
  // ignores it.
  uint64_t serial = ++p->inactiveSerial;
  p->ttlRanOut = false;
  Metrics::Add(service_.GetMetrics().participantsActive, -1);
  Metrics::Add(service_.GetMetrics().participantsInactive, 1);
  service_.Directory().SeatInactive(*this, p->userId);
  // Weak, so a pending timer does not keep alive a room that is otherwise done with.
  std::weak_ptr<Room> weak = weak_from_this();
  p->ttlTimer = strand_->After(std::chrono::milliseconds(UnjoinedCap(options_.playerTtlMs)), [weak, actor, serial] {
    if (auto self = weak.lock()) self->Expire(actor, serial);
  });
  Broadcast(Messages::Dump({{"op", protocol::ops::kPlayerActivity}, {"actor", actor}, {"active", false}}), actor);
  PlayerInfo info = Info(*p);
  EachPlugin("OnInactive", [&](RoomPlugin& plugin) { plugin.OnInactive(*this, info); });
}

void Room::Expire(int actor, uint64_t serial) {
  auto it = participants_.find(actor);
  if (removed_ || it == participants_.end() || it->second.active || it->second.inactiveSerial != serial) return;
  // A rejoin admitted a moment ago is on its way here: the seat stays for it, unless its room
  // refuses it (then the seat goes as if the rejoin had never been asked for).
  if (!service_.Directory().TryExpireSeat(*this, it->second.userId)) {
    it->second.ttlRanOut = true;
    return;
  }
  // TryExpireSeat() has given the seat up in the directory, so it must not be released again.
  RemoveParticipant(actor, LeaveReason::TimeToLive, true);
}

// The participant is taken out of the map before anybody is told. The broadcast thus skips it, and
// a hook that removes the same actor again finds nothing and returns. Plug-ins are told while the
// room still stands; whether it stays is decided last.
void Room::RemoveParticipant(int actor, LeaveReason reason, bool seatAlreadyFreed) {
  auto it = participants_.find(actor);
  if (it == participants_.end()) return;
  Participant p = std::move(it->second);
  participants_.erase(it);
  size_ = participants_.size();
  if (p.ttlTimer) p.ttlTimer->Cancel();
  if (!seatAlreadyFreed) service_.Directory().ReleaseSeat(*this, p.userId);
  Metrics::Add(p.active ? service_.GetMetrics().participantsActive : service_.GetMetrics().participantsInactive, -1);
  // Only a removal by a plug-in is news to the session at this point: one that left asked for it,
  // and GuestDeadline() sends its own notice.
  if (reason == LeaveReason::Removed && p.active && p.session)
    ToSession(p.session, [session = p.session, epoch = p.epoch] { session->RemovedFromRoom(epoch, "removed"); });
  Broadcast(Messages::Dump({{"op", protocol::ops::kPlayerLeft}, {"actor", actor}, {"reason", ReasonText(reason)}}));
  PlayerInfo info = Info(p);
  EachPlugin("OnLeft", [&](RoomPlugin& plugin) { plugin.OnLeft(*this, info, reason); });
  CheckEmpty();
}

// A room only its creator ever entered is what cycling guests leave behind: it may hold its
// place only `unjoined_room_ttl_ms`, whatever its own time-to-live asks for.
int64_t Room::UnjoinedCap(int64_t ttlMs) const {
  const int64_t cap = service_.Config().unjoinedRoomTtlMs;
  // With a cap of 5000 and a time-to-live of 60000 the result is 5000 until somebody other than
  // the creator has joined, and 60000 afterwards. A time-to-live of 2000 stays 2000, and a cap of
  // zero or less shortens nothing.
  return joinedByOthers_ || cap <= 0 ? ttlMs : std::min(ttlMs, cap);
}

void Room::ArmGuestDeadline() {
  const int64_t ms = service_.Config().guestRoomTtlMs;
  // Zero or less switches the deadline off.
  if (ms <= 0) return;
  std::weak_ptr<Room> weak = weak_from_this();
  guestTimer_ = strand_->After(std::chrono::milliseconds(ms), [weak] {
    if (auto self = weak.lock()) self->GuestDeadline();
  });
}

// Rooms that guests without an account hold while they wait are what a crowd of guests fills
// the guests' share with; a waiting room is over after its time anyway (the match's own search
// time is shorter), so it ends, and its seats and its place in the share are free again.
void Room::GuestDeadline() {
  guestTimer_.reset();
  if (removed_ || inPlay_ || guestExpired_) return;
  for (const auto& [actor, p] : participants_) {
    if (p.account) {
      ArmGuestDeadline();  // someone with an account waits here: it is asked again later
      return;
    }
  }
  // Set before the removals: CheckEmpty() then uses no waiting time, and joins that arrive from
  // now on are turned away.
  guestExpired_ = true;
  spdlog::debug("room {}: a guests' waiting room whose time ran out, ended", name_);
  // The numbers are collected first because RemoveParticipant() erases from the map, and its hooks
  // may take out further participants, either of which would break a loop over the map itself.
  std::vector<int> actors;
  for (const auto& [actor, p] : participants_) actors.push_back(actor);
  for (int actor : actors) {
    auto it = participants_.find(actor);
    if (it == participants_.end()) continue;  // a hook of an earlier leave took it out
    // Sent before the removal, which drops the room's hold on the session.
    if (it->second.active && it->second.session)
      ToSession(it->second.session,
                [session = it->second.session, epoch = it->second.epoch] { session->RemovedFromRoom(epoch, "ttl"); });
    RemoveParticipant(actor, LeaveReason::TimeToLive, false);
  }
  // Needed for a room that had no participants to begin with; otherwise the last removal has
  // already led to CheckEmpty().
  if (participants_.empty()) TryRemoveSelf();
}

// Play has begun, so the waiting deadline no longer applies. GuestDeadline() tests the flag too,
// which covers a deadline already queued when its timer is cancelled.
void Room::MatchStarted() {
  inPlay_ = true;
  if (guestTimer_) {
    guestTimer_->Cancel();
    guestTimer_.reset();
  }
}

// Called whenever the room may have become empty. It removes the room at once or starts the
// countdown anew; TryRemoveSelf() checks again when the time is up, so a participant who came in
// meanwhile keeps the room.
void Room::CheckEmpty() {
  if (!participants_.empty() || removed_) return;
  const int64_t ttlMs = guestExpired_ ? 0 : UnjoinedCap(options_.emptyRoomTtlMs);
  if (ttlMs <= 0) {
    TryRemoveSelf();
    return;
  }
  std::weak_ptr<Room> weak = weak_from_this();
  if (emptyTimer_) emptyTimer_->Cancel();
  emptyTimer_ = strand_->After(std::chrono::milliseconds(ttlMs), [weak] {
    if (auto self = weak.lock()) self->TryRemoveSelf();
  });
}

void Room::TryRemoveSelf() {
  if (removed_ || !participants_.empty()) return;
  // A seat taken a moment ago keeps the room: that join is already posted here.
  if (!service_.Directory().TryRemove(*this)) return;
  // Set before the hook, so that posted plug-in work and timers which come due later find the room
  // gone and do nothing.
  removed_ = true;
  spdlog::debug("room {} removed", name_);
  EachPlugin("OnRemoved", [&](RoomPlugin& p) { p.OnRemoved(*this); });
  for (auto& [id, timer] : timers_) timer.handle->Cancel();
  timers_.clear();
  if (guestTimer_) guestTimer_->Cancel();
}

// ---- events ----------------------------------------------------------------------------------

void Room::DoRaise(int actor, uint64_t epoch, uint8_t code, const Json& content, const EventTarget& target) {
  if (!Active(actor, epoch)) return;
  Metrics::Add(service_.GetMetrics().eventsRaised);
  bool deliver = true;
  // Each plug-in sees the event even after another has dropped it, and a single Drop is enough to
  // hold it back. A hook that throws has not voted: the event is still delivered, unlike a request
  // in AskPlugins(), where a throw refuses.
  EachPlugin("OnEvent", [&](RoomPlugin& plugin) {
    if (plugin.OnEvent(*this, actor, code, content) == EventDecision::Drop) deliver = false;
  });
  if (deliver) Deliver(code, content, actor, target);
}

void Room::Deliver(uint8_t code, const Json& content, int sender, const EventTarget& target) {
  // Serialised once and shared by all recipients, whatever their number.
  Messages::Text text = Messages::Event(code, content, sender);
  std::vector<const Participant*> recipients;
  if (target.kind == EventTarget::Kind::Actors) {
    // A copy, sorted and freed of duplicates so nobody gets the event twice: 3, 1, 3 becomes 1, 3.
    // Actors that are absent or inactive are passed over without an error.
    std::vector<int> actors = target.actors;
    std::sort(actors.begin(), actors.end());
    actors.erase(std::unique(actors.begin(), actors.end()), actors.end());
    for (int actor : actors) {
      auto it = participants_.find(actor);
      if (it != participants_.end() && it->second.active) recipients.push_back(&it->second);
    }
  } else {
    for (const auto& [actor, p] : participants_) {
      if (!p.active || (target.kind == EventTarget::Kind::Others && actor == sender)) continue;
      recipients.push_back(&p);
    }
  }
  HandOut(recipients, text);
  Metrics::Add(service_.GetMetrics().eventsDelivered, recipients.size());
}

// ---- plug-in actions ---------------------------------------------------------------------------

std::vector<PlayerInfo> Room::Players() const {
  std::vector<PlayerInfo> all;
  for (const auto& [actor, p] : participants_) all.push_back(Info(p));
  return all;
}

std::optional<PlayerInfo> Room::Player(int actor) const {
  auto it = participants_.find(actor);
  if (it == participants_.end()) return std::nullopt;
  return Info(it->second);
}

// Goes straight to Deliver(), with 0 as the sender, so OnEvent is not called for what plug-ins
// send themselves; a plug-in answering events with events does not end up calling itself.
void Room::SendEventToAll(uint8_t code, const Json& content) {
  Metrics::Add(service_.GetMetrics().eventsRaised);
  Deliver(code, content, 0, EventTarget{});
}

void Room::SendEvent(uint8_t code, const Json& content, const std::vector<int>& actors) {
  Metrics::Add(service_.GetMetrics().eventsRaised);
  Deliver(code, content, 0, EventTarget{EventTarget::Kind::Actors, actors});
}

// Takes effect at once, without asking or telling the plug-ins. A change that fails the merge is
// only logged, as there is no client waiting for a reply, and the properties stay as they were.
void Room::SetRoomProperties(const Json& changes) {
  Json merged;
  if (auto failure = MergeProperties(properties_, changes, service_.Config().maxPropertiesBytes, merged)) {
    spdlog::warn("room {}: a plug-in's property change was refused: {}", name_, failure->message);
    return;
  }
  properties_ = std::move(merged);
  PublishView();
  Broadcast(Messages::Dump({{"op", protocol::ops::kRoomProperties}, {"actor", 0}, {"properties", changes}}));
}

void Room::CloseRoom() {
  if (!open_) return;
  open_ = false;
  PublishView();
  Broadcast(Messages::Dump(
      {{"op", protocol::ops::kRoomProperties}, {"actor", 0}, {"properties", Json::object()}, {"open", false}}));
}

// Runs inline, OnLeft hooks included, so the participant is gone when this returns. That is why
// callers of a hook look their participant up again afterwards.
void Room::RemovePlayer(int actor) { RemoveParticipant(actor, LeaveReason::Removed, false); }

// The work is kept in `timers_` and the strand's timer carries only the id, so cancelling or
// removing the room also frees whatever the work has captured.
RoomContext::TimerId Room::StartTimer(std::chrono::milliseconds delay, std::function<void()> work) {
  TimerId id = nextTimer_++;
  std::weak_ptr<Room> weak = weak_from_this();
  auto handle = strand_->After(delay, [weak, id] {
    auto self = weak.lock();
    if (!self || self->removed_) return;
    auto it = self->timers_.find(id);
    // Cancelled after its time had come but before its turn on the strand.
    if (it == self->timers_.end()) return;
    std::function<void()> run = std::move(it->second.work);
    // Erased before it runs, so the work may start new timers or cancel its own id without
    // disturbing what is being executed.
    self->timers_.erase(it);
    try {
      run();
    } catch (const std::exception& e) {
      spdlog::error("room {}: a plug-in timer failed: {}", self->name_, e.what());
      Metrics::Add(self->service_.GetMetrics().errorsPlugin);
    }
  });
  timers_[id] = PluginTimer{std::move(handle), std::move(work)};
  return id;
}

// An id that is unknown, already cancelled or already fired is ignored.
void Room::CancelTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second.handle->Cancel();
  timers_.erase(it);
}

size_t Room::Push(const std::string& userId, const Json& data) { return service_.Push(userId, data, "room"); }

// Gives plug-ins a way back to the room's strand from elsewhere. It holds the strand but only a
// weak pointer to the room, so keeping a poster does not keep the room; work posted after the room
// has gone is dropped silently.
RoomContext::Poster Room::MakePoster() {
  std::weak_ptr<Room> weak = weak_from_this();
  std::shared_ptr<Strand> strand = strand_;
  return [weak, strand](std::function<void()> work) {
    strand->Post([weak, work = std::move(work)] {
      auto self = weak.lock();
      if (!self || self->removed_) return;
      try {
        work();
      } catch (const std::exception& e) {
        spdlog::error("room {}: a plug-in's posted work failed: {}", self->name_, e.what());
        Metrics::Add(self->service_.GetMetrics().errorsPlugin);
      }
    });
  };
}

// ---- helpers -----------------------------------------------------------------------------------

Room::Participant* Room::Active(int actor, uint64_t epoch) {
  auto it = participants_.find(actor);
  if (it == participants_.end() || !it->second.active || it->second.epoch != epoch) return nullptr;
  return &it->second;
}

PlayerInfo Room::Info(const Participant& p) const { return PlayerInfo{p.actor, p.userId, p.active, p.properties}; }

Json Room::PlayerJson(const Participant& p, bool self) const {
  Json j = {{"actor", p.actor}, {"active", p.active}};
  // Participants always see their own user id; the others' ids appear only when the room's options
  // publish them.
  if (self || options_.publishUserId) j["userId"] = p.userId;
  j["properties"] = p.properties;
  return j;
}

Json Room::Snapshot() const {
  Json plugins = Json::array();
  for (const auto& [pluginName, plugin] : plugins_) plugins.push_back(pluginName);
  return {{"name", name_},
          {"lobby", lobby_},
          {"maxPlayers", options_.maxPlayers},
          {"open", open_},
          {"visible", visible_},
          {"playerTtl", options_.playerTtlMs},
          {"emptyRoomTtl", options_.emptyRoomTtlMs},
          {"properties", properties_},
          {"lobbyProperties", options_.lobbyProperties},
          {"plugins", std::move(plugins)}};
}

// The participant must already be in the map, since the list of players is taken from there and
// includes the joiner as well as inactive participants. The session receives a shared pointer to
// the room, and from then on can send its requests to it directly.
void Room::SendJoinReply(const JoinTicket& t, const Participant& p, bool rejoined) {
  Json reply = Messages::Ok(t.op, t.rid);
  reply["created"] = !rejoined && t.created;
  reply["rejoined"] = rejoined;
  reply["actor"] = p.actor;
  reply["room"] = Snapshot();
  Json players = Json::array();
  for (const auto& [actor, other] : participants_) players.push_back(PlayerJson(other, actor == p.actor));
  reply["players"] = std::move(players);
  ToSession(t.session, [session = t.session, room = shared_from_this(), epoch = t.epoch, actor = p.actor,
                       text = Messages::Dump(reply)]() mutable { session->JoinDone(std::move(room), epoch, actor, text); });
}

// Inactive participants are not filtered here but in HandOut(), which skips those without a
// session.
void Room::Broadcast(const Messages::Text& text, int except) {
  std::vector<const Participant*> recipients;
  for (const auto& [actor, p] : participants_)
    if (actor != except) recipients.push_back(&p);
  HandOut(recipients, text);
}

// Order per session holds as with one hand-off each: a group goes to its thread's outbox at the
// point its first delivery would have been, and the outbox hands out in order.
void Room::HandOut(const std::vector<const Participant*>& recipients, const Messages::Text& text) {
  struct Group {
    Strand* strand;
    Outbox::Targets targets;
  };
  std::vector<Group> groups;  // one per thread: a handful at most
  for (const Participant* p : recipients) {
    if (!p->active || !p->session) continue;
    Strand* strand = &p->session->Home();
    auto group = std::find_if(groups.begin(), groups.end(), [strand](const Group& g) { return g.strand == strand; });
    if (group == groups.end()) group = groups.insert(groups.end(), Group{strand, {}});
    // The session is held by shared pointer because the participant may be erased before the
    // outbox gets to it.
    group->targets.emplace_back(p->session, p->epoch);
  }
  for (Group& group : groups) OutboxFor(*group.strand).Deliver(text, std::move(group.targets));
}

// Outboxes are made on first use and kept, one per strand and matched by address. Replacing one
// that still holds items would let newer messages overtake older ones. The list has no lock, so
// this belongs on the room's strand.
Room::Outbox& Room::OutboxFor(Strand& strand) {
  for (auto& outbox : outboxes_)
    if (&outbox->Home() == &strand) return *outbox;
  outboxes_.push_back(std::make_shared<Outbox>(strand, service_.Config().roomOutputBytesPerTurn));
  return *outboxes_.back();
}

// Takes the same outbox as broadcasts, so a notice or reply keeps its place among the events sent
// before and after it.
void Room::ToSession(const std::shared_ptr<ClientSession>& session, std::function<void()> work) {
  OutboxFor(session->Home()).Run(std::move(work));
}

void Room::Reply(const std::shared_ptr<ClientSession>& session, Messages::Text text) {
  ToSession(session, [session, text = std::move(text)]() mutable { session->Send(std::move(text)); });
}

void Room::JoinFailedFor(const JoinTicket& t, Messages::Text reply) {
  ToSession(t.session, [session = t.session, epoch = t.epoch, reply = std::move(reply)]() mutable {
    session->JoinFailed(epoch, std::move(reply));
  });
}

// A budget that refills with time, up to one second's worth. A request larger than that passes
// once the budget is full and leaves it in debt: at 1000 bytes per second, 3000 bytes pass at a
// full 1000 and leave -2000, so a following 500 bytes have to wait 2.5 seconds. Without the cap on
// the requirement such a request could never pass.
bool Room::TakeFanout(double bytes) {
  const double perSecond = static_cast<double>(service_.Config().roomFanoutBytesPerSecond);
  if (perSecond <= 0) return true;
  // The budget has its own lock, so it does not depend on the strand.
  std::lock_guard lock(fanoutMutex_);
  const auto now = std::chrono::steady_clock::now();
  fanoutBytes_ = std::min(perSecond, fanoutBytes_ + std::chrono::duration<double>(now - fanoutRefill_).count() * perSecond);
  fanoutRefill_ = now;
  // The tiny allowance keeps rounding in the refill from refusing a request that fits exactly.
  if (fanoutBytes_ + 1e-9 < std::min(bytes, perSecond)) return false;
  fanoutBytes_ -= bytes;
  return true;
}

// Belongs after each change to `open_`, `visible_` or `properties_`; without it the directory
// would go on working with the old values.
void Room::PublishView() { service_.Directory().UpdateView(*this, open_, visible_, properties_); }

// For hooks that only inform: a plug-in that throws is logged and counted, and the ones after it
// are still called.
template <class Hook>
void Room::EachPlugin(const char* hookName, Hook&& hook) {
  for (auto& [pluginName, plugin] : plugins_) {
    try {
      hook(*plugin);
    } catch (const std::exception& e) {
      spdlog::error("room {}: plug-in {} failed in {}: {}", name_, pluginName, hookName, e.what());
      Metrics::Add(service_.GetMetrics().errorsPlugin);
    }
  }
}

// The first plug-in that refuses decides; a hook that throws refuses too, since letting a
// request through that the room's logic could not judge may break what that logic keeps.
template <class Hook>
std::optional<Failure> Room::AskPlugins(const char* hookName, Hook&& hook) {
  for (auto& [pluginName, plugin] : plugins_) {
    HookVerdict verdict;
    try {
      verdict = hook(*plugin);
    } catch (const std::exception& e) {
      spdlog::error("room {}: plug-in {} failed in {}: {}", name_, pluginName, hookName, e.what());
      Metrics::Add(service_.GetMetrics().errorsPlugin);
      // The exception's own text goes to the log only; the client gets a general message.
      return Failure{ErrorCode::PluginError, "a plug-in of room " + name_ + " failed while deciding on the request"};
    }
    if (!verdict.allowed) {
      return Failure{verdict.code, verdict.reason.empty() ? "a plug-in of room " + name_ + " refused the request"
                                                           : std::move(verdict.reason)};
    }
  }
  return std::nullopt;
}

}  // namespace server

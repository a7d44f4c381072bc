/*
 * Tracks which rooms exist, who holds a seat in them and what each lobby shows, all behind one
 * mutex that the public methods take and the private helpers expect to be held. An admission
 * reserves a seat as Pending (or marks it Rejoining) and returns the room; SeatActive later
 * confirms it, while ReleaseSeat or RejoinRefused takes it back. Changes that affect matching or
 * counts run through Changing, which takes the room out of its lobby's search lists and files it
 * again. Visible changes also mark the lobby, and PublishChangedLobbies sends the marked lobbies'
 * lists to their members after letting go of the mutex.
 */
#include "server/rooms/RoomDirectory.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

#include "server/Metrics.h"
#include "server/auth/SessionTokens.h"
#include "server/config/ServerConfig.h"
#include "server/rooms/ClientSession.h"
#include "server/rooms/Room.h"

namespace server {
namespace {

// Collisions cost time, not correctness: the hashes only choose which rooms JoinRandom looks at,
// and Matches then compares the real values.
uint64_t Mix(uint64_t seed, uint64_t value) {
  // boost::hash_combine's step, widened: enough to spread keys over the lobby's index.
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4));
}

// std::hash promises equal results only within one run of the program, so keys built from it must
// stay in memory and not be stored or sent.
uint64_t HashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A hash under which values the JSON library calls equal hash alike: it compares numbers of
// different kinds by value (1 == 1.0), so every number is hashed as the double it compares as.
uint64_t HashJson(const Json& value) {
  // The small numbers mixed in below are type tags. They keep values of different types apart,
  // such as an empty object (tag 3) and an empty array (tag 4), which would otherwise both stay at
  // 0.
  uint64_t h = 0;
  switch (value.type()) {
    case Json::value_t::object:
      h = Mix(h, 3);
      for (const auto& [key, item] : value.items()) h = Mix(Mix(h, HashText(key)), HashJson(item));
      return h;
    case Json::value_t::array:
      h = Mix(h, 4);
      for (const Json& item : value) h = Mix(h, HashJson(item));
      return h;
    case Json::value_t::string:
      return Mix(5, HashText(value.get_ref<const std::string&>()));
    case Json::value_t::boolean:
      return Mix(6, value.get<bool>() ? 1 : 0);
    // The three number kinds share tag 7, so 3 and 3.0 get the same hash. Integers beyond 2^53 may
    // round to the same double and collide, which only gives Matches one more room to reject.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // + 0.0 makes -0.0 the 0.0 it equals.
      return Mix(7, std::bit_cast<uint64_t>(value.get<double>() + 0.0));
    case Json::value_t::null:
      return 8;
    default:
      return Mix(9, HashText(value.dump()));
  }
}

}  // namespace

RoomDirectory::RoomDirectory(const ServerConfig& config, Metrics& metrics) : config_(config), metrics_(metrics) {}

// The pointer leads into rooms_, so it may be used only while the mutex is held and the room has
// not been erased. Null when no room has the name.
RoomDirectory::Entry* RoomDirectory::Find(const std::string& name) {
  auto it = rooms_.find(name);
  return it == rooms_.end() ? nullptr : &it->second;
}

// A pending seat counts towards maxPlayers at once, so two joins cannot both get the last place:
// with 3 of 4 seats taken, this makes it 4 and the room stops being a candidate for random joins.
// The user must not have a seat here yet, because the name is appended to their list without a
// check for duplicates.
void RoomDirectory::TakeSeat(Entry& entry, const std::string& userId) {
  Changing(entry, [&] { entry.seats[userId] = SeatState::Pending; });
  seatsByUser_[userId].push_back(entry.name);
}

// The counterpart of TakeSeat's second step. A user's list goes when its last name does, so
// seatsByUser_ holds only users with a seat somewhere.
void RoomDirectory::ForgetSeat(const std::string& name, const std::string& userId) {
  auto mine = seatsByUser_.find(userId);
  if (mine == seatsByUser_.end()) return;
  auto& names = mine->second;
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  if (names.empty()) seatsByUser_.erase(mine);
}

// Returns a copy, which stays usable after the lock is released but may be out of date by then.
// Joins still pending are left out; inactive and rejoining users are included.
std::optional<RoomFacts> RoomDirectory::Facts(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(name);
  if (it == rooms_.end()) return std::nullopt;
  const Entry& entry = it->second;
  RoomFacts facts{entry.view.lobby, entry.view.maxPlayers, entry.view.open, {}};
  for (const auto& [userId, state] : entry.seats)
    if (state != SeatState::Pending) facts.seated.push_back(userId);
  std::sort(facts.seated.begin(), facts.seated.end());
  return facts;
}

// Reads a sum that Index and Unindex keep up to date, so no rooms are walked. It covers open rooms
// whose creator got in, also invisible or full ones, and counts inactive participants.
size_t RoomDirectory::WaitingIn(const std::string& lobbyName) const {
  std::lock_guard lock(mutex_);
  auto lobby = lobbies_.find(lobbyName);
  return lobby == lobbies_.end() ? 0 : lobby->second.waiting;
}

// seatsByUser_ also names rooms where the join is still pending, so each seat's state is looked up
// and those are skipped.
std::vector<std::string> RoomDirectory::RoomsOf(const std::string& userId) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  auto mine = seatsByUser_.find(userId);
  if (mine == seatsByUser_.end()) return names;
  for (const auto& name : mine->second) {
    auto it = rooms_.find(name);
    if (it == rooms_.end()) continue;
    auto seat = it->second.seats.find(userId);
    if (seat != it->second.seats.end() && seat->second != SeatState::Pending) names.push_back(name);
  }
  return names;
}

// Compares the room itself and not just its name: once a room is removed, a new one may take its
// name, and a late call from the old room must not change the new one's seats. Callers treat null
// as "this room is already out of the directory".
RoomDirectory::Entry* RoomDirectory::FindOwn(const Room& room) {
  Entry* entry = Find(room.Name());
  return entry && entry->room.get() == &room ? entry : nullptr;
}

// Shared by joins by name and, through Matches, by random joins. It only looks; the caller must
// take the seat under the same lock for the answer to still hold.
std::optional<Failure> RoomDirectory::SeatRefusal(const Entry& entry, const std::string& name,
                                                  const std::string& userId) const {
  auto seat = entry.seats.find(userId);
  // The user's own seat is looked at before the room's state, so someone with an inactive seat in
  // a closed or full room is told to rejoin, which neither condition prevents. Pending and
  // Rejoining seats are answered like active ones.
  if (seat != entry.seats.end()) {
    if (seat->second == SeatState::Inactive)
      return Failure{ErrorCode::InactiveSeatExists, "you have an inactive seat in room " + name + ": rejoin it"};
    return Failure{ErrorCode::AlreadyActive, "you are already in room " + name};
  }
  if (!entry.view.open) return Failure{ErrorCode::RoomClosed, "room " + name + " is closed"};
  // Seats of any state count, pending and inactive ones too. A maxPlayers of 0 or less means no
  // limit.
  if (entry.view.maxPlayers > 0 && entry.seats.size() >= static_cast<size_t>(entry.view.maxPlayers))
    return Failure{ErrorCode::RoomFull, "room " + name + " is full"};
  return std::nullopt;
}

Admission RoomDirectory::Join(const std::string& name, const std::string& userId) {
  std::lock_guard lock(mutex_);
  Entry* entry = Find(name);
  if (!entry) return {nullptr, false, Failure{ErrorCode::RoomNotFound, "room " + name + " does not exist"}};
  if (auto refusal = SeatRefusal(*entry, name, userId)) return {nullptr, false, refusal};
  TakeSeat(*entry, userId);
  return {entry->room, false, std::nullopt};
}

// Checks the limits from the whole server down to the user, the address and the guests' share; the
// first one reached gives the answer. An empty source skips the limit per address.
std::optional<Failure> RoomDirectory::CreationRefusal(const std::string& userId, const std::string& source,
                                                      bool guestShare, bool& guestShareFull) const {
  // Set first so that a refusal for another reason leaves it false; it is true only when the
  // guests' share was what refused.
  guestShareFull = false;
  if (rooms_.size() >= config_.maxRooms)
    return Failure{ErrorCode::ServerFull, "the server holds as many rooms as it may"};
  auto mine = roomsByCreator_.find(userId);
  const size_t created = mine == roomsByCreator_.end() ? 0 : mine->second;
  if (created >= config_.maxRoomsPerUser)
    return Failure{ErrorCode::ServerFull, "at most " + std::to_string(config_.maxRoomsPerUser) +
                                              " rooms per user: you created " + std::to_string(created) +
                                              " that still exist"};
  if (!source.empty()) {
    auto here = roomsBySource_.find(source);
    const size_t fromHere = here == roomsBySource_.end() ? 0 : here->second;
    if (fromHere >= config_.maxRoomsPerAddress)
      return Failure{ErrorCode::ServerFull, "at most " + std::to_string(config_.maxRoomsPerAddress) +
                                                " rooms per address: " + std::to_string(fromHere) +
                                                " made from yours still exist"};
  }
  // With maxRooms 200 and guestRoomsPercent 25, guests may hold 50 rooms: the 50th is made while
  // guestRooms_ is 49, and the next is refused.
  if (guestShare && guestRooms_ >= config_.maxRooms * config_.guestRoomsPercent / 100) {
    guestShareFull = true;
    return Failure{ErrorCode::ServerFull, "guests hold as many rooms as they may; sign in to create one"};
  }
  return std::nullopt;
}

// Despite its name the result is a refusal only when its failure is set, so callers test that
// before returning it.
Admission RoomDirectory::Refused(const std::string& userId, const std::string& source, bool guestShare) const {
  Admission refused;
  refused.failure = CreationRefusal(userId, source, guestShare, refused.guestShareFull);
  return refused;
}

// The caller holds the mutex and has just seen that the name is free; an existing entry would be
// overwritten.
Admission RoomDirectory::Insert(const std::string& name, const std::string& userId, const std::string& source,
                                const RoomView& view, std::shared_ptr<Room> room, bool guestShare) {
  // Checked again because the caller let go of the mutex while the room was being made, and other
  // creations may have used up a limit meanwhile. Nothing has been counted yet, so a refusal has
  // nothing to undo.
  if (Admission refused = Refused(userId, source, guestShare); refused.failure) return refused;
  // ForgetCreator takes back these counts when the room is removed, using the creator, source and
  // guest mark stored in the entry below.
  ++roomsByCreator_[userId];
  if (!source.empty()) ++roomsBySource_[source];
  const bool guest = guestShare;
  if (guest) ++guestRooms_;
  Entry& entry = rooms_[name];
  entry.room = std::move(room);
  entry.serial = nextSerial_++;
  entry.name = name;
  entry.creator = userId;
  entry.source = source;
  entry.guest = guest;
  entry.view = view;
  entry.listed = Listed(view);
  // Must be set before Index, which files the room under these keys. Unindex later needs the same
  // keys to find those lists again.
  entry.keys = KeysOf(view);
  // The entry keeps a plain pointer to its lobby, so a lobby may be erased only when it has no
  // rooms left; LeaveLobby and PublishChangedLobbies both check for that.
  entry.lobby = &lobbies_[view.lobby];
  // Listed from the moment its creator is in (SeatActive); a random join may take it at once.
  entry.lobby->rooms[entry.serial] = &entry;
  Index(entry);
  TakeSeat(entry, userId);
  Metrics::Add(metrics_.rooms, 1);
  Admission made{entry.room, true, std::nullopt};
  made.guestShare = guest;
  return made;
}

Admission RoomDirectory::Create(const std::string& name, const std::string& userId, const std::string& source,
                                const RoomView& view, const RoomMaker& make, bool ownsAccount) {
  // Only a guest id without an account counts against the guests' share.
  const bool guestShare = SessionTokens::IsGuestId(userId) && !ownsAccount;
  {
    std::lock_guard lock(mutex_);
    if (Find(name)) return {nullptr, false, Failure{ErrorCode::RoomNameTaken, "room " + name + " already exists"}};
    // A refusal known now spares making the plug-ins; Insert looks again.
    if (Admission refused = Refused(userId, source, guestShare); refused.failure) return refused;
  }
  // Plug-ins are made outside the lock; a creator that loses a race drops its unused room.
  std::optional<Failure> failure;
  // A null room means that making it failed, with the reason in `failure`.
  std::shared_ptr<Room> room = make(failure);
  if (!room) return {nullptr, false, failure};
  // Declared after `room`, so if the name turns out to be taken, the mutex is released before this
  // function's reference to the unused room is dropped.
  std::lock_guard lock(mutex_);
  if (Find(name)) return {nullptr, false, Failure{ErrorCode::RoomNameTaken, "room " + name + " already exists"}};
  return Insert(name, userId, source, view, std::move(room), guestShare);
}

// Looks and joins under one lock when the room exists; otherwise makes a room without the lock, as
// Create does, and looks again before inserting it.
Admission RoomDirectory::JoinOrCreate(const std::string& name, const std::string& userId, const std::string& source,
                                      const RoomView& view, const RoomMaker& make, bool ownsAccount) {
  const bool guestShare = SessionTokens::IsGuestId(userId) && !ownsAccount;
  // The second round is for a lost race. If another user's room appears while ours is being made,
  // round two normally finds and joins it. Only if that room is gone again by then, and yet
  // another appears during the second making, does the caller get the Internal error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      std::lock_guard lock(mutex_);
      if (Entry* entry = Find(name)) {
        if (auto refusal = SeatRefusal(*entry, name, userId)) return {nullptr, false, refusal};
        TakeSeat(*entry, userId);
        return {entry->room, false, std::nullopt};
      }
      if (Admission refused = Refused(userId, source, guestShare); refused.failure) return refused;
    }
    std::optional<Failure> failure;
    std::shared_ptr<Room> room = make(failure);
    if (!room) return {nullptr, false, failure};
    std::lock_guard lock(mutex_);
    if (!Find(name)) return Insert(name, userId, source, view, std::move(room), guestShare);
    // Someone created it between the two looks: join theirs (the loop looks again).
  }
  return {nullptr, false, Failure{ErrorCode::Internal, "room " + name + " changed while joining; try again"}};
}

// Decides on the real values, since the index only compares hashes. SeatRefusal rules out closed
// and full rooms as well as those where the user already has a seat, so a random join never lands
// on one's own inactive seat.
bool RoomDirectory::Matches(const Entry& entry, const Json& expectedProperties, int expectedMaxPlayers,
                            const std::string& userId) const {
  if (!entry.view.visible) return false;
  if (SeatRefusal(entry, entry.name, userId)) return false;
  if (expectedMaxPlayers > 0 && entry.view.maxPlayers != expectedMaxPlayers) return false;
  for (const auto& [key, value] : expectedProperties.items()) {
    auto it = entry.view.properties.find(key);
    if (it == entry.view.properties.end() || *it != value) return false;
  }
  return true;
}

Admission RoomDirectory::JoinRandom(const std::string& lobbyName, const Json& expectedProperties,
                                    int expectedMaxPlayers, bool fillRoom, const std::string& userId) {
  std::lock_guard lock(mutex_);
  auto lobby = lobbies_.find(lobbyName);
  Entry* best = nullptr;
  if (lobby != lobbies_.end()) {
    // Only rooms that carry every asked-for key can match: walk the shortest of their lists.
    // The walk goes in the order of preference, so the first room that matches is the one.
    const Ranked* pool = &lobby->second.candidates;
    std::vector<uint64_t> keys;
    // An expectedMaxPlayers of 0 or less means any size and adds no key.
    if (expectedMaxPlayers > 0) keys.push_back(MaxPlayersKey(expectedMaxPlayers));
    for (const auto& [key, value] : expectedProperties.items()) keys.push_back(PropertyKey(key, value));
    for (uint64_t key : keys) {
      auto ranked = lobby->second.byKey.find(key);
      // Empty lists are erased by Unindex, so a missing one means that no candidate room carries
      // this key. A null pool then skips both walks.
      if (ranked == lobby->second.byKey.end()) {
        pool = nullptr;
        break;
      }
      // With 500 candidates, 40 rooms under one key and 12 under another, only the 12 are walked;
      // Matches checks the other key on each of them.
      if (ranked->second.bySerial.size() < pool->bySerial.size()) pool = &ranked->second;
    }
    const auto& rooms = lobby->second.rooms;
    auto consider = [&](uint64_t serial) {
      // Candidates are always among the lobby's rooms: Insert adds a room there before indexing
      // it, and TryRemove unindexes it before erasing it.
      Entry* entry = rooms.at(serial);
      if (Matches(*entry, expectedProperties, expectedMaxPlayers, userId)) best = entry;
      return best != nullptr;
    };
    if (pool && fillRoom) {
      for (const auto& [seats, serial] : pool->byFill)
        if (consider(serial)) break;
    } else if (pool) {
      for (uint64_t serial : pool->bySerial)
        if (consider(serial)) break;
    }
  }
  if (!best) return {nullptr, false, Failure{ErrorCode::NoRandomMatch, "no random match found"}};
  // Done after the walk, because TakeSeat files the room anew and so changes the very lists that
  // were being walked.
  TakeSeat(*best, userId);
  return {best->room, false, std::nullopt};
}

// Takes an Active seat as well as an Inactive one. Only a missing seat, a join still pending or
// another rejoin under way is refused.
Admission RoomDirectory::Rejoin(const std::string& name, const std::string& userId) {
  std::lock_guard lock(mutex_);
  Entry* entry = Find(name);
  if (!entry) return {nullptr, false, Failure{ErrorCode::RoomNotFound, "room " + name + " does not exist"}};
  auto seat = entry->seats.find(userId);
  if (seat == entry->seats.end() || seat->second == SeatState::Pending || seat->second == SeatState::Rejoining)
    return {nullptr, false,
            Failure{ErrorCode::NoSeatToRejoin, "no inactive participant of yours to rejoin in room " + name}};
  // Needs no Changing: the index depends on how many seats there are and which are pending, and
  // neither changes here. The mark also makes TryExpireSeat leave the seat alone until the rejoin
  // is settled.
  seat->second = SeatState::Rejoining;
  return {entry->room, false, std::nullopt};
}

// Settles a join or a rejoin. Only the join changes the number of participants shown; a seat
// released in the meantime is not brought back.
void RoomDirectory::SeatActive(const Room& room, const std::string& userId) {
  std::lock_guard lock(mutex_);
  if (Entry* entry = FindOwn(room)) {
    auto seat = entry->seats.find(userId);
    if (seat == entry->seats.end()) return;
    if (seat->second == SeatState::Pending) {
      // A join made: the room's count changes, and a new room shows in its lobby.
      Changing(*entry, [&] {
        entry->shown = true;
        seat->second = SeatState::Active;
      });
      MarkChanged(*entry->lobby, entry->view.lobby);
    } else {
      seat->second = SeatState::Active;
    }
  }
}

// Puts back the state from before the rejoin, as told by `stillActive`. If the seat is no longer
// Rejoining, something else has settled it and it is left as it is.
void RoomDirectory::RejoinRefused(const Room& room, const std::string& userId, bool stillActive) {
  std::lock_guard lock(mutex_);
  if (Entry* entry = FindOwn(room)) {
    auto seat = entry->seats.find(userId);
    if (seat != entry->seats.end() && seat->second == SeatState::Rejoining)
      seat->second = stillActive ? SeatState::Active : SeatState::Inactive;
  }
}

// An inactive participant still holds the seat and is still counted, so neither the index nor the
// lobby's list changes.
void RoomDirectory::SeatInactive(const Room& room, const std::string& userId) {
  std::lock_guard lock(mutex_);
  if (Entry* entry = FindOwn(room)) {
    auto seat = entry->seats.find(userId);
    // A rejoin on its way keeps its mark, so the seat cannot expire under it.
    if (seat != entry->seats.end() && seat->second == SeatState::Active) seat->second = SeatState::Inactive;
  }
}

void RoomDirectory::ReleaseSeat(const Room& room, const std::string& userId) {
  std::lock_guard lock(mutex_);
  if (Entry* entry = FindOwn(room)) {
    auto seat = entry->seats.find(userId);
    if (seat == entry->seats.end()) return;
    // A join on its way was never counted, so taking it back changes no list.
    const bool counted = seat->second != SeatState::Pending;
    // Erasing ends the iterator, which is why the state was read first. In a full room this frees
    // a place, and Index makes the room a candidate again if it is open and visible.
    Changing(*entry, [&] { entry->seats.erase(seat); });
    ForgetSeat(room.Name(), userId);
    if (counted) MarkChanged(*entry->lobby, entry->view.lobby);
  }
}

// True means the seat is gone, through this call or an earlier one. False means the user is back
// or on the way back, so the caller must keep the participant.
bool RoomDirectory::TryExpireSeat(const Room& room, const std::string& userId) {
  std::lock_guard lock(mutex_);
  Entry* entry = FindOwn(room);
  if (!entry) return true;
  auto seat = entry->seats.find(userId);
  if (seat == entry->seats.end()) return true;
  if (seat->second != SeatState::Inactive) return false;
  Changing(*entry, [&] { entry->seats.erase(seat); });
  ForgetSeat(room.Name(), userId);
  MarkChanged(*entry->lobby, entry->view.lobby);
  return true;
}

// Covers only what can change during a room's life; its lobby and maxPlayers stay as Insert stored
// them.
void RoomDirectory::UpdateView(const Room& room, bool open, bool visible, const Json& properties) {
  std::lock_guard lock(mutex_);
  Entry* entry = FindOwn(room);
  if (!entry) return;
  // Compared before the change below overwrites the old flags.
  bool flagsChanged = open != entry->view.open || visible != entry->view.visible;
  Json listed;
  // The keys are replaced between Unindex and Index on purpose: Unindex needs the old keys to take
  // the room out of its old lists, and would leave it behind in them if they were replaced
  // earlier.
  Changing(*entry, [&] {
    entry->view.open = open;
    entry->view.visible = visible;
    entry->view.properties = properties;
    entry->keys = KeysOf(entry->view);
    listed = Listed(entry->view);
  });
  // A property not named in lobbyProperties can still change which random joins match, but it does
  // not show in the list, so members are not sent a new one for it.
  if (flagsChanged || listed != entry->listed) MarkChanged(*entry->lobby, entry->view.lobby);
  entry->listed = std::move(listed);
}

// Refuses while any seat is held, a pending one included, so a join already admitted cannot find
// its room removed. True also when the room was already out.
bool RoomDirectory::TryRemove(const Room& room) {
  std::lock_guard lock(mutex_);
  Entry* entry = FindOwn(room);
  if (!entry) return true;
  if (!entry->seats.empty()) return false;
  // The order matters: unindexing and the counts need the entry, so erasing it comes last. A lobby
  // left empty stays until PublishChangedLobbies, which MarkChanged brings to it.
  Unindex(*entry);
  entry->lobby->rooms.erase(entry->serial);
  MarkChanged(*entry->lobby, entry->view.lobby);
  ForgetCreator(*entry);
  rooms_.erase(room.Name());
  Metrics::Add(metrics_.rooms, -1);
  return true;
}

// Hands the rooms over so that the caller can shut them down. Their later calls here find no
// entry, so they change nothing, and TryRemove and TryExpireSeat answer true.
std::vector<std::shared_ptr<Room>> RoomDirectory::RemoveAll() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Room>> all;
  for (auto& [name, entry] : rooms_) all.push_back(entry.room);
  // Cast before negating, because the size is unsigned and would wrap around instead of turning
  // negative.
  Metrics::Add(metrics_.rooms, -static_cast<int64_t>(rooms_.size()));
  rooms_.clear();
  lobbies_.clear();
  changedLobbies_.clear();
  roomsByCreator_.clear();
  roomsBySource_.clear();
  guestRooms_ = 0;
  seatsByUser_.clear();
  return all;
}

// Adds the member and takes the list under one lock, so a change after this list marks the lobby
// and reaches the new member with the next publish. A lobby that does not exist yet is created
// empty.
Messages::Text RoomDirectory::JoinLobby(const std::string& lobbyName, uint64_t sessionId,
                                        std::weak_ptr<ClientSession> session) {
  std::lock_guard lock(mutex_);
  Lobby& lobby = lobbies_[lobbyName];
  lobby.members[sessionId] = std::move(session);
  return ListText(lobbyName, lobby);
}

void RoomDirectory::LeaveLobby(const std::string& lobbyName, uint64_t sessionId) {
  std::lock_guard lock(mutex_);
  auto lobby = lobbies_.find(lobbyName);
  if (lobby == lobbies_.end()) return;
  lobby->second.members.erase(sessionId);
  if (lobby->second.members.empty() && lobby->second.rooms.empty()) {
    changedLobbies_.erase(lobbyName);
    lobbies_.erase(lobby);
  }
}

// Several changes to a lobby between two calls lead to one list. The sends are collected under the
// mutex and delivered after it, so no session code runs while the directory is locked.
void RoomDirectory::PublishChangedLobbies() {
  std::vector<std::pair<std::shared_ptr<ClientSession>, std::pair<std::string, Messages::Text>>> sends;
  {
    std::lock_guard lock(mutex_);
    for (const std::string& name : changedLobbies_) {
      auto it = lobbies_.find(name);
      if (it == lobbies_.end()) continue;
      Lobby& lobby = it->second;
      if (lobby.changed && !lobby.members.empty()) {
        const Messages::Text& text = ListText(name, lobby);
        // Sessions are held weakly: one that has ended is skipped here and does not stay alive for
        // the sake of its membership.
        for (auto& [id, weak] : lobby.members)
          if (auto session = weak.lock()) sends.push_back({std::move(session), {name, text}});
      }
      // Cleared even when nobody was there to tell, as a later member gets the current list from
      // JoinLobby.
      lobby.changed = false;
      if (lobby.members.empty() && lobby.rooms.empty()) lobbies_.erase(it);
    }
    changedLobbies_.clear();
  }
  for (auto& [session, list] : sends) session->DeliverLobbyList(list.first, list.second);
}

size_t RoomDirectory::RoomCount() const {
  std::lock_guard lock(mutex_);
  return rooms_.size();
}

// Undoes Insert's counts. Entries that reach 0 are erased, so the maps hold only users and
// addresses with rooms that still exist.
void RoomDirectory::ForgetCreator(const Entry& entry) {
  auto it = roomsByCreator_.find(entry.creator);
  if (it != roomsByCreator_.end() && --it->second == 0) roomsByCreator_.erase(it);
  if (!entry.source.empty()) {
    auto here = roomsBySource_.find(entry.source);
    if (here != roomsBySource_.end() && --here->second == 0) roomsBySource_.erase(here);
  }
  if (entry.guest) --guestRooms_;
}

void RoomDirectory::MarkChanged(Lobby& lobby, const std::string& name) {
  // Must come before the early return: JoinLobby may have built a new text since the lobby was
  // marked, and that text is now out of date too.
  lobby.listText.reset();
  if (lobby.changed) return;
  lobby.changed = true;
  changedLobbies_.insert(name);
}

// The room is in no search list while `change` runs, so it may alter seats, flags and keys freely;
// Index then files the room by the new values.
template <class Change>
void RoomDirectory::Changing(Entry& entry, Change&& change) {
  Unindex(entry);
  change();
  Index(entry);
}

void RoomDirectory::AddTo(Ranked& ranked, size_t seats, uint64_t serial) {
  ranked.bySerial.insert(serial);
  ranked.byFill.insert({seats, serial});
}

// `seats` must be the number given to AddTo, or the byFill entry is not found and stays behind.
// That is why the entry remembers it in indexed.seats.
void RoomDirectory::DropFrom(Ranked& ranked, size_t seats, uint64_t serial) {
  ranked.bySerial.erase(serial);
  ranked.byFill.erase({seats, serial});
}

// Works from what Index recorded, not from the entry's current values, so it removes exactly what
// was added. Clearing the record at the end makes a second call do nothing.
void RoomDirectory::Unindex(Entry& entry) {
  Lobby& lobby = *entry.lobby;
  auto& indexed = entry.indexed;
  if (indexed.candidate) {
    DropFrom(lobby.candidates, indexed.seats, entry.serial);
    for (uint64_t key : entry.keys) {
      auto ranked = lobby.byKey.find(key);
      if (ranked == lobby.byKey.end()) continue;
      DropFrom(ranked->second, indexed.seats, entry.serial);
      // Keeps byKey from growing with each property value ever used, and lets JoinRandom take a
      // missing list as "no match".
      if (ranked->second.bySerial.empty()) lobby.byKey.erase(ranked);
    }
  }
  if (indexed.listed) {
    lobby.listed.erase(entry.serial);
    lobby.listText.reset();
  }
  lobby.waiting -= indexed.waiting;
  indexed = {};
}

// Expects the room to be unindexed. Three separate questions are answered here: can a random join
// take it, does the lobby list show it, and how many participants it adds to the waiting count.
void RoomDirectory::Index(Entry& entry) {
  Lobby& lobby = *entry.lobby;
  auto& indexed = entry.indexed;
  entry.held = HeldSeats(entry);
  const RoomView& view = entry.view;
  // With maxPlayers 4, a room with 3 seats is a candidate and one with 4 is not. `shown` plays no
  // part, so a new room can be matched before it is listed.
  indexed.candidate =
      view.visible && view.open && (view.maxPlayers <= 0 || entry.seats.size() < static_cast<size_t>(view.maxPlayers));
  if (indexed.candidate) {
    indexed.seats = entry.seats.size();
    AddTo(lobby.candidates, indexed.seats, entry.serial);
    for (uint64_t key : entry.keys) AddTo(lobby.byKey[key], indexed.seats, entry.serial);
  }
  // Being full does not matter here: a full room stays in the list as long as it is open and
  // visible.
  indexed.listed = entry.shown && view.visible && view.open;
  if (indexed.listed) {
    lobby.listed.insert(entry.serial);
    lobby.listText.reset();
  }
  indexed.waiting = view.open && entry.shown ? entry.held : 0;
  lobby.waiting += indexed.waiting;
}

uint64_t RoomDirectory::MaxPlayersKey(int maxPlayers) { return Mix(HashText("maxPlayers"), static_cast<uint64_t>(maxPlayers)); }

// The leading word keeps a room property that happens to be named maxPlayers apart from the room's
// own limit, which MaxPlayersKey hashes.
uint64_t RoomDirectory::PropertyKey(const std::string& key, const Json& value) {
  return Mix(Mix(HashText("property"), HashText(key)), HashJson(value));
}

std::vector<uint64_t> RoomDirectory::KeysOf(const RoomView& view) {
  std::vector<uint64_t> keys{MaxPlayersKey(view.maxPlayers)};
  if (view.properties.is_object())
    for (const auto& [key, value] : view.properties.items()) keys.push_back(PropertyKey(key, value));
  // Two properties that hash alike are one list entry, not two.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// One active, one inactive, one rejoining and one pending seat give 3, while the seat limit counts
// all 4.
size_t RoomDirectory::HeldSeats(const Entry& entry) {
  size_t held = 0;
  for (const auto& [userId, state] : entry.seats)
    if (state != SeatState::Pending) ++held;
  return held;
}

// Picks only the properties the room chose to show in its lobby; names it has no value for are
// left out. UpdateView compares two of these to see whether the list has changed.
Json RoomDirectory::Listed(const RoomView& view) {
  Json listed = Json::object();
  for (const std::string& key : view.lobbyProperties) {
    auto it = view.properties.find(key);
    if (it != view.properties.end()) listed[key] = *it;
  }
  return listed;
}

// Builds the text once and reuses it until a change resets it. The reference points into the
// lobby, so callers copy the text while they still hold the mutex.
const Messages::Text& RoomDirectory::ListText(const std::string& name, Lobby& lobby) const {
  if (lobby.listText) return *lobby.listText;
  Json rooms = Json::array();
  for (uint64_t serial : lobby.listed) {
    // Rooms past the limit are only left out of the list; they can still be joined by name or by a
    // random match.
    if (rooms.size() >= config_.maxListedRooms) break;
    const Entry& entry = *lobby.rooms.at(serial);
    rooms.push_back({{"name", entry.name},
                     {"playerCount", entry.held},
                     {"maxPlayers", entry.view.maxPlayers},
                     {"open", entry.view.open},
                     {"properties", entry.listed}});
  }
  lobby.listText = Messages::Dump({{"op", protocol::ops::kRoomList}, {"lobby", name}, {"rooms", std::move(rooms)}});
  return *lobby.listText;
}

}  // namespace server

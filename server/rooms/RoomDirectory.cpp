#include "server/rooms/RoomDirectory.h"

#include <algorithm>

#include "server/Metrics.h"
#include "server/config/ServerConfig.h"
#include "server/rooms/ClientSession.h"
#include "server/rooms/Room.h"

namespace server {

RoomDirectory::RoomDirectory(const ServerConfig& config, Metrics& metrics) : config_(config), metrics_(metrics) {}

RoomDirectory::Entry* RoomDirectory::Find(const std::string& name) {
  auto it = rooms_.find(name);
  return it == rooms_.end() ? nullptr : &it->second;
}

void RoomDirectory::TakeSeat(Entry& entry, const std::string& name, const std::string& userId) {
  entry.seats[userId] = SeatState::Pending;
  seatsByUser_[userId].push_back(name);
}

void RoomDirectory::ForgetSeat(const std::string& name, const std::string& userId) {
  auto mine = seatsByUser_.find(userId);
  if (mine == seatsByUser_.end()) return;
  auto& names = mine->second;
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  if (names.empty()) seatsByUser_.erase(mine);
}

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

size_t RoomDirectory::WaitingIn(const std::string& lobbyName) const {
  std::lock_guard lock(mutex_);
  auto lobby = lobbies_.find(lobbyName);
  if (lobby == lobbies_.end()) return 0;
  size_t waiting = 0;
  for (const auto& [serial, name] : lobby->second.rooms) {
    auto it = rooms_.find(name);
    if (it != rooms_.end() && it->second.view.open && it->second.shown) waiting += HeldSeats(it->second);
  }
  return waiting;
}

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

RoomDirectory::Entry* RoomDirectory::FindOwn(const Room& room) {
  Entry* entry = Find(room.Name());
  return entry && entry->room.get() == &room ? entry : nullptr;
}

std::optional<Failure> RoomDirectory::SeatRefusal(const Entry& entry, const std::string& name,
                                                  const std::string& userId) const {
  auto seat = entry.seats.find(userId);
  if (seat != entry.seats.end()) {
    if (seat->second == SeatState::Inactive)
      return Failure{ErrorCode::InactiveSeatExists, "you have an inactive seat in room " + name + ": rejoin it"};
    return Failure{ErrorCode::AlreadyActive, "you are already in room " + name};
  }
  if (!entry.view.open) return Failure{ErrorCode::RoomClosed, "room " + name + " is closed"};
  if (entry.view.maxPlayers > 0 && entry.seats.size() >= static_cast<size_t>(entry.view.maxPlayers))
    return Failure{ErrorCode::RoomFull, "room " + name + " is full"};
  return std::nullopt;
}

Admission RoomDirectory::Join(const std::string& name, const std::string& userId) {
  std::lock_guard lock(mutex_);
  Entry* entry = Find(name);
  if (!entry) return {nullptr, false, Failure{ErrorCode::RoomNotFound, "room " + name + " does not exist"}};
  if (auto refusal = SeatRefusal(*entry, name, userId)) return {nullptr, false, refusal};
  TakeSeat(*entry, name, userId);
  return {entry->room, false, std::nullopt};
}

Admission RoomDirectory::Insert(const std::string& name, const std::string& userId, const RoomView& view,
                                std::shared_ptr<Room> room) {
  if (rooms_.size() >= config_.maxRooms)
    return {nullptr, false, Failure{ErrorCode::ServerFull, "the server holds as many rooms as it may"}};
  auto mine = roomsByCreator_.find(userId);
  const size_t created = mine == roomsByCreator_.end() ? 0 : mine->second;
  if (created >= config_.maxRoomsPerUser)
    return {nullptr, false,
            Failure{ErrorCode::ServerFull, "at most " + std::to_string(config_.maxRoomsPerUser) +
                                               " rooms per user: you created " + std::to_string(created) +
                                               " that still exist"}};
  ++roomsByCreator_[userId];
  Entry& entry = rooms_[name];
  entry.room = std::move(room);
  entry.serial = nextSerial_++;
  entry.creator = userId;
  entry.view = view;
  entry.listed = Listed(view);
  TakeSeat(entry, name, userId);
  Metrics::Add(metrics_.rooms, 1);
  // Listed from the moment its creator is in (SeatActive).
  lobbies_[view.lobby].rooms[entry.serial] = name;
  return {entry.room, true, std::nullopt};
}

Admission RoomDirectory::Create(const std::string& name, const std::string& userId, const RoomView& view,
                                const RoomMaker& make) {
  {
    std::lock_guard lock(mutex_);
    if (Find(name)) return {nullptr, false, Failure{ErrorCode::RoomNameTaken, "room " + name + " already exists"}};
  }
  // Plug-ins are made outside the lock; a creator that loses a race drops its unused room.
  std::optional<Failure> failure;
  std::shared_ptr<Room> room = make(failure);
  if (!room) return {nullptr, false, failure};
  std::lock_guard lock(mutex_);
  if (Find(name)) return {nullptr, false, Failure{ErrorCode::RoomNameTaken, "room " + name + " already exists"}};
  return Insert(name, userId, view, std::move(room));
}

Admission RoomDirectory::JoinOrCreate(const std::string& name, const std::string& userId, const RoomView& view,
                                      const RoomMaker& make) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      std::lock_guard lock(mutex_);
      if (Entry* entry = Find(name)) {
        if (auto refusal = SeatRefusal(*entry, name, userId)) return {nullptr, false, refusal};
        TakeSeat(*entry, name, userId);
        return {entry->room, false, std::nullopt};
      }
    }
    std::optional<Failure> failure;
    std::shared_ptr<Room> room = make(failure);
    if (!room) return {nullptr, false, failure};
    std::lock_guard lock(mutex_);
    if (!Find(name)) return Insert(name, userId, view, std::move(room));
    // Someone created it between the two looks: join theirs (the loop looks again).
  }
  return {nullptr, false, Failure{ErrorCode::Internal, "room " + name + " changed while joining; try again"}};
}

Admission RoomDirectory::JoinRandom(const std::string& lobbyName, const Json& expectedProperties,
                                    int expectedMaxPlayers, bool fillRoom, const std::string& userId) {
  std::lock_guard lock(mutex_);
  auto lobby = lobbies_.find(lobbyName);
  Entry* best = nullptr;
  const std::string* bestName = nullptr;
  if (lobby != lobbies_.end()) {
    for (const auto& [serial, name] : lobby->second.rooms) {
      Entry* entry = Find(name);
      if (!entry || !entry->view.visible) continue;
      if (SeatRefusal(*entry, name, userId)) continue;
      if (expectedMaxPlayers > 0 && entry->view.maxPlayers != expectedMaxPlayers) continue;
      bool matches = true;
      for (const auto& [key, value] : expectedProperties.items()) {
        auto it = entry->view.properties.find(key);
        if (it == entry->view.properties.end() || *it != value) {
          matches = false;
          break;
        }
      }
      if (!matches) continue;
      // Rooms are visited oldest first, so a strict comparison keeps the oldest of equals.
      if (!best || (fillRoom && entry->seats.size() > best->seats.size())) {
        best = entry;
        bestName = &name;
      }
      if (!fillRoom) break;
    }
  }
  if (!best) return {nullptr, false, Failure{ErrorCode::NoRandomMatch, "no random match found"}};
  TakeSeat(*best, *bestName, userId);
  return {best->room, false, std::nullopt};
}

Admission RoomDirectory::Rejoin(const std::string& name, const std::string& userId) {
  std::lock_guard lock(mutex_);
  Entry* entry = Find(name);
  if (!entry) return {nullptr, false, Failure{ErrorCode::RoomNotFound, "room " + name + " does not exist"}};
  auto seat = entry->seats.find(userId);
  if (seat == entry->seats.end() || seat->second == SeatState::Pending || seat->second == SeatState::Rejoining)
    return {nullptr, false,
            Failure{ErrorCode::NoSeatToRejoin, "no inactive participant of yours to rejoin in room " + name}};
  seat->second = SeatState::Rejoining;
  return {entry->room, false, std::nullopt};
}

void RoomDirectory::SeatActive(const Room& room, const std::string& userId) {
  std::lock_guard lock(mutex_);
  if (Entry* entry = FindOwn(room)) {
    auto seat = entry->seats.find(userId);
    if (seat == entry->seats.end()) return;
    if (seat->second == SeatState::Pending) {
      // A join made: the room's count changes, and a new room shows in its lobby.
      entry->shown = true;
      MarkChanged(entry->view.lobby);
    }
    seat->second = SeatState::Active;
  }
}

void RoomDirectory::RejoinRefused(const Room& room, const std::string& userId, bool stillActive) {
  std::lock_guard lock(mutex_);
  if (Entry* entry = FindOwn(room)) {
    auto seat = entry->seats.find(userId);
    if (seat != entry->seats.end() && seat->second == SeatState::Rejoining)
      seat->second = stillActive ? SeatState::Active : SeatState::Inactive;
  }
}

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
    entry->seats.erase(seat);
    ForgetSeat(room.Name(), userId);
    if (counted) MarkChanged(entry->view.lobby);
  }
}

bool RoomDirectory::TryExpireSeat(const Room& room, const std::string& userId) {
  std::lock_guard lock(mutex_);
  Entry* entry = FindOwn(room);
  if (!entry) return true;
  auto seat = entry->seats.find(userId);
  if (seat == entry->seats.end()) return true;
  if (seat->second != SeatState::Inactive) return false;
  entry->seats.erase(seat);
  ForgetSeat(room.Name(), userId);
  MarkChanged(entry->view.lobby);
  return true;
}

void RoomDirectory::UpdateView(const Room& room, bool open, bool visible, const Json& properties) {
  std::lock_guard lock(mutex_);
  Entry* entry = FindOwn(room);
  if (!entry) return;
  bool flagsChanged = open != entry->view.open || visible != entry->view.visible;
  entry->view.open = open;
  entry->view.visible = visible;
  entry->view.properties = properties;
  Json listed = Listed(entry->view);
  if (flagsChanged || listed != entry->listed) MarkChanged(entry->view.lobby);
  entry->listed = std::move(listed);
}

bool RoomDirectory::TryRemove(const Room& room) {
  std::lock_guard lock(mutex_);
  Entry* entry = FindOwn(room);
  if (!entry) return true;
  if (!entry->seats.empty()) return false;
  auto lobby = lobbies_.find(entry->view.lobby);
  if (lobby != lobbies_.end()) {
    lobby->second.rooms.erase(entry->serial);
    lobby->second.changed = true;
  }
  ForgetCreator(*entry);
  rooms_.erase(room.Name());
  Metrics::Add(metrics_.rooms, -1);
  return true;
}

std::vector<std::shared_ptr<Room>> RoomDirectory::RemoveAll() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Room>> all;
  for (auto& [name, entry] : rooms_) all.push_back(entry.room);
  Metrics::Add(metrics_.rooms, -static_cast<int64_t>(rooms_.size()));
  rooms_.clear();
  lobbies_.clear();
  roomsByCreator_.clear();
  seatsByUser_.clear();
  return all;
}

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
  if (lobby->second.members.empty() && lobby->second.rooms.empty()) lobbies_.erase(lobby);
}

void RoomDirectory::PublishChangedLobbies() {
  std::vector<std::pair<std::shared_ptr<ClientSession>, std::pair<std::string, Messages::Text>>> sends;
  {
    std::lock_guard lock(mutex_);
    for (auto it = lobbies_.begin(); it != lobbies_.end();) {
      Lobby& lobby = it->second;
      if (lobby.changed && !lobby.members.empty()) {
        Messages::Text text = ListText(it->first, lobby);
        for (auto& [id, weak] : lobby.members)
          if (auto session = weak.lock()) sends.push_back({std::move(session), {it->first, text}});
      }
      lobby.changed = false;
      if (lobby.members.empty() && lobby.rooms.empty())
        it = lobbies_.erase(it);
      else
        ++it;
    }
  }
  for (auto& [session, list] : sends) session->DeliverLobbyList(list.first, list.second);
}

size_t RoomDirectory::RoomCount() const {
  std::lock_guard lock(mutex_);
  return rooms_.size();
}

void RoomDirectory::ForgetCreator(const Entry& entry) {
  auto it = roomsByCreator_.find(entry.creator);
  if (it == roomsByCreator_.end()) return;
  if (--it->second == 0) roomsByCreator_.erase(it);
}

void RoomDirectory::MarkChanged(const std::string& lobbyName) {
  auto lobby = lobbies_.find(lobbyName);
  if (lobby != lobbies_.end()) lobby->second.changed = true;
}

size_t RoomDirectory::HeldSeats(const Entry& entry) {
  size_t held = 0;
  for (const auto& [userId, state] : entry.seats)
    if (state != SeatState::Pending) ++held;
  return held;
}

Json RoomDirectory::Listed(const RoomView& view) {
  Json listed = Json::object();
  for (const std::string& key : view.lobbyProperties) {
    auto it = view.properties.find(key);
    if (it != view.properties.end()) listed[key] = *it;
  }
  return listed;
}

Messages::Text RoomDirectory::ListText(const std::string& name, const Lobby& lobby) const {
  Json rooms = Json::array();
  for (const auto& [serial, roomName] : lobby.rooms) {
    if (rooms.size() >= config_.maxListedRooms) break;
    auto it = rooms_.find(roomName);
    if (it == rooms_.end()) continue;
    const Entry& entry = it->second;
    if (!entry.shown || !entry.view.visible || !entry.view.open) continue;
    rooms.push_back({{"name", roomName},
                     {"playerCount", HeldSeats(entry)},
                     {"maxPlayers", entry.view.maxPlayers},
                     {"open", entry.view.open},
                     {"properties", entry.listed}});
  }
  return Messages::Dump({{"op", protocol::ops::kRoomList}, {"lobby", name}, {"rooms", std::move(rooms)}});
}

}  // namespace server

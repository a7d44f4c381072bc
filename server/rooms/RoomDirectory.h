#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "server/Json.h"
#include "server/rooms/ErrorCode.h"
#include "server/rooms/Messages.h"

namespace server {

class ClientSession;
class Metrics;
class Room;
struct ServerConfig;

// The outcome of asking for a seat: a room to hand the join to, or why not.
struct Admission {
  std::shared_ptr<Room> room;
  bool created = false;
  std::optional<Failure> failure;
  // The room was made by a guest without an account and counts against the guests' share.
  bool guestShare = false;
  // Refused because the guests' share is full (a guest that owns an account may ask again).
  bool guestShareFull = false;
};

// How a room looks from outside: what matchmaking and the lobby lists read.
struct RoomView {
  std::string lobby;
  int maxPlayers = 0;
  bool open = true;
  bool visible = true;
  std::vector<std::string> lobbyProperties;
  Json properties = Json::object();
};

// What the account backend may ask about a room: where it is listed, how many it seats and who
// holds a seat (joins still on their way left out), for stakes and the "where am I" question.
struct RoomFacts {
  std::string lobby;
  int maxPlayers = 0;
  bool open = true;
  std::vector<std::string> seated;  // user ids, sorted
};

// Every room by name, the lobbies, and who holds a seat where. It is the one authority on
// admission: seats are taken and given back under its lock, so two clients never get one
// seat and two creators never make one room. A seat taken for a join is pending until the
// room has let the joiner in (its plug-ins may refuse): it keeps others from the seat, but the
// lobby lists count it, and show a new room, only once the join is made. Rooms report their changes to it from their
// strands; nothing here runs on the path of a room event. Each user may have created at most
// `max_rooms_per_user` of the rooms that exist, each address `max_rooms_per_address`, and
// guests together a share of `max_rooms`, so signed-in players always find room.
//
// The lock is shared by every room, so nothing under it walks a lobby: each lobby keeps its
// joinable rooms ordered the two ways matchmaking picks them (fullest first, oldest first),
// once as a whole and once per `maxPlayers` and per property value a random join can ask for;
// its list, its shown rooms and its count of waiting players are kept up to date the same way.
// A room leaves those indexes before any change of its seats or view and enters them again
// after it (Change), so they always hold what it was indexed with.
class RoomDirectory {
 public:
  using RoomMaker = std::function<std::shared_ptr<Room>(std::optional<Failure>& failure)>;

  RoomDirectory(const ServerConfig& config, Metrics& metrics);

  Admission Join(const std::string& name, const std::string& userId);
  // `source` is the creator's address as the per-address room limit counts it; empty: the
  // address is not limited. A guest id that `ownsAccount` (an account was opened for it)
  // creates as that account: its rooms are not in the guests' share.
  Admission Create(const std::string& name, const std::string& userId, const std::string& source,
                   const RoomView& view, const RoomMaker& make, bool ownsAccount = false);
  Admission JoinOrCreate(const std::string& name, const std::string& userId, const std::string& source,
                         const RoomView& view, const RoomMaker& make, bool ownsAccount = false);
  Admission JoinRandom(const std::string& lobby, const Json& expectedProperties, int expectedMaxPlayers,
                       bool fillRoom, const std::string& userId);
  Admission Rejoin(const std::string& name, const std::string& userId);

  // Reports from a room's strand. Each names the room object, so a report of a removed room
  // never touches a newer room of the same name.
  void SeatActive(const Room& room, const std::string& userId);
  // The room refused a rejoin: the seat is again inactive, or held by its active participant.
  void RejoinRefused(const Room& room, const std::string& userId, bool stillActive);
  void SeatInactive(const Room& room, const std::string& userId);
  void ReleaseSeat(const Room& room, const std::string& userId);
  // Frees an inactive seat whose time ran out; false when it was taken back meanwhile.
  bool TryExpireSeat(const Room& room, const std::string& userId);
  void UpdateView(const Room& room, bool open, bool visible, const Json& properties);
  // Removes a room that holds no seat at all; false when someone is on the way in.
  bool TryRemove(const Room& room);
  // Takes every room out (server stop).
  std::vector<std::shared_ptr<Room>> RemoveAll();

  // Lobby membership of one connection; JoinLobby returns the first room list to send.
  Messages::Text JoinLobby(const std::string& lobby, uint64_t sessionId, std::weak_ptr<ClientSession> session);
  void LeaveLobby(const std::string& lobby, uint64_t sessionId);
  // Sends fresh room lists to the members of every lobby that changed since the last call.
  void PublishChangedLobbies();

  size_t RoomCount() const;
  std::optional<RoomFacts> Facts(const std::string& name) const;
  // Seats held in the open rooms listed in the lobby: the players waiting there for a match.
  size_t WaitingIn(const std::string& lobby) const;
  // The rooms the user holds a seat in (active or away), oldest seat first.
  std::vector<std::string> RoomsOf(const std::string& userId) const;

 private:
  enum class SeatState { Pending, Active, Inactive, Rejoining };
  struct Lobby;

  struct Entry {
    std::shared_ptr<Room> room;
    uint64_t serial = 0;
    std::string name;
    std::string creator;
    std::string source;  // the creator's address; empty: not counted
    bool guest = false;  // made by a guest: counts against the guests' share
    Lobby* lobby = nullptr;  // lobbies that hold rooms are never erased
    RoomView view;
    Json listed = Json::object();  // the lobby properties of view.properties
    std::vector<uint64_t> keys;    // what a random join can ask for: maxPlayers, each property value
    std::unordered_map<std::string, SeatState> seats;
    size_t held = 0;     // seats of participants, joins on their way left out
    bool shown = false;  // in its lobby's lists: someone has entered it
    // What the lobby's indexes hold for it now.
    struct {
      bool candidate = false;
      size_t seats = 0;
      bool listed = false;
      size_t waiting = 0;
    } indexed;
  };

  // Fullest first, the oldest of equals first: the order of "fillRoom".
  struct Fuller {
    bool operator()(const std::pair<size_t, uint64_t>& a, const std::pair<size_t, uint64_t>& b) const {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    }
  };
  // Rooms a random join may take, in both of its orders.
  struct Ranked {
    std::set<uint64_t> bySerial;
    std::set<std::pair<size_t, uint64_t>, Fuller> byFill;
  };

  struct Lobby {
    std::unordered_map<uint64_t, Entry*> rooms;  // by creation serial
    Ranked candidates;                           // open, visible, not full
    std::unordered_map<uint64_t, Ranked> byKey;  // the candidates by each of their keys
    std::set<uint64_t> listed;                   // shown, open and visible: the list, oldest first
    size_t waiting = 0;                          // seats held in its open, shown rooms
    std::unordered_map<uint64_t, std::weak_ptr<ClientSession>> members;
    std::optional<Messages::Text> listText;  // the list as last built; dropped on any change
    bool changed = false;
  };

  Entry* Find(const std::string& name);
  void TakeSeat(Entry& entry, const std::string& userId);
  void ForgetSeat(const std::string& name, const std::string& userId);
  Entry* FindOwn(const Room& room);
  std::optional<Failure> SeatRefusal(const Entry& entry, const std::string& name, const std::string& userId) const;
  // Why `userId` may not create a room now; `guestShareFull` tells the guests' share was why.
  std::optional<Failure> CreationRefusal(const std::string& userId, const std::string& source, bool guestShare,
                                         bool& guestShareFull) const;
  Admission Refused(const std::string& userId, const std::string& source, bool guestShare) const;
  Admission Insert(const std::string& name, const std::string& userId, const std::string& source,
                   const RoomView& view, std::shared_ptr<Room> room, bool guestShare);
  // Runs `change` on the entry with the entry out of its lobby's indexes.
  template <class Change>
  void Changing(Entry& entry, Change&& change);
  void Unindex(Entry& entry);
  void Index(Entry& entry);
  static void AddTo(Ranked& ranked, size_t seats, uint64_t serial);
  static void DropFrom(Ranked& ranked, size_t seats, uint64_t serial);
  static std::vector<uint64_t> KeysOf(const RoomView& view);
  static uint64_t MaxPlayersKey(int maxPlayers);
  static uint64_t PropertyKey(const std::string& key, const Json& value);
  bool Matches(const Entry& entry, const Json& expectedProperties, int expectedMaxPlayers,
               const std::string& userId) const;
  void MarkChanged(Lobby& lobby, const std::string& name);
  void ForgetCreator(const Entry& entry);
  const Messages::Text& ListText(const std::string& name, Lobby& lobby) const;
  static Json Listed(const RoomView& view);
  // Seats of participants, without the joins still on their way.
  static size_t HeldSeats(const Entry& entry);

  const ServerConfig& config_;
  Metrics& metrics_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> rooms_;  // elements never move: lobbies point at them
  std::unordered_map<std::string, Lobby> lobbies_;
  std::unordered_set<std::string> changedLobbies_;  // with news for their members
  // Rooms that still exist, by the user who created them: no one user fills the server.
  std::unordered_map<std::string, size_t> roomsByCreator_;
  // The same by the address they were created from, and the guests' rooms together.
  std::unordered_map<std::string, size_t> roomsBySource_;
  size_t guestRooms_ = 0;
  // The rooms each user holds a seat in, so "where is this player" reads no other room.
  std::unordered_map<std::string, std::vector<std::string>> seatsByUser_;
  uint64_t nextSerial_ = 1;
};

}  // namespace server

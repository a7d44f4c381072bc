#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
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
// `max_rooms_per_user` of the rooms that exist.
class RoomDirectory {
 public:
  using RoomMaker = std::function<std::shared_ptr<Room>(std::optional<Failure>& failure)>;

  RoomDirectory(const ServerConfig& config, Metrics& metrics);

  Admission Join(const std::string& name, const std::string& userId);
  Admission Create(const std::string& name, const std::string& userId, const RoomView& view,
                   const RoomMaker& make);
  Admission JoinOrCreate(const std::string& name, const std::string& userId, const RoomView& view,
                         const RoomMaker& make);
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

  struct Entry {
    std::shared_ptr<Room> room;
    uint64_t serial = 0;
    std::string creator;
    RoomView view;
    Json listed = Json::object();  // the lobby properties of view.properties
    std::unordered_map<std::string, SeatState> seats;
    bool shown = false;  // in its lobby's lists: someone has entered it
  };

  struct Lobby {
    std::map<uint64_t, std::string> rooms;  // by creation serial: oldest first
    std::unordered_map<uint64_t, std::weak_ptr<ClientSession>> members;
    bool changed = false;
  };

  Entry* Find(const std::string& name);
  void TakeSeat(Entry& entry, const std::string& name, const std::string& userId);
  void ForgetSeat(const std::string& name, const std::string& userId);
  Entry* FindOwn(const Room& room);
  std::optional<Failure> SeatRefusal(const Entry& entry, const std::string& name, const std::string& userId) const;
  Admission Insert(const std::string& name, const std::string& userId, const RoomView& view,
                   std::shared_ptr<Room> room);
  void MarkChanged(const std::string& lobby);
  void ForgetCreator(const Entry& entry);
  Messages::Text ListText(const std::string& name, const Lobby& lobby) const;
  static Json Listed(const RoomView& view);
  // Seats of participants, without the joins still on their way.
  static size_t HeldSeats(const Entry& entry);

  const ServerConfig& config_;
  Metrics& metrics_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> rooms_;
  std::unordered_map<std::string, Lobby> lobbies_;
  // Rooms that still exist, by the user who created them: no one user fills the server.
  std::unordered_map<std::string, size_t> roomsByCreator_;
  // The rooms each user holds a seat in, so "where is this player" reads no other room.
  std::unordered_map<std::string, std::vector<std::string>> seatsByUser_;
  uint64_t nextSerial_ = 1;
};

}  // namespace server

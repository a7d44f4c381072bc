// The data of the realtime room service as its client hands it to the game: rooms, their
// options, participants, lobbies, room lists and web RPC answers. Property values are JSON
// values (the game stores text holding JSON in them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace eng::net {

// Which server role the connection talks to: master (lobbies, matchmaking, web RPC) or game
// (inside a room). One server plays both roles; the state still tells them apart.
enum class ServerKind { None, Master, Game };

// Why a connection ended, as reported to the listener.
enum class DisconnectCause {
  None = 0,
  ConnectFailed = 1,      // never opened: no route, refused, TLS or upgrade failure, time-out
  ConnectionLost = 2,     // an open connection broke (reset, peer gone, pings unanswered)
  ClosedByServer = 3,     // the server closed it (shutdown, policy, message too big)
  ConnectRefused = 4,     // the server refused the application id, game version or protocol
  DisconnectByClient = 5, // Disconnect() was called
};
const char* DisconnectCauseName(DisconnectCause cause);

// How joinRandomRoom picks among the candidates.
enum class MatchmakingMode {
  FillRoom,  // the fullest room first, oldest first among equals
  Serial,    // the oldest room first
};

// A lobby; every lobby the game uses is of the SQL-filter kind.
struct TypedLobby {
  std::string name;
  std::string type = "sql";
};

// Options for a room this client creates. Unset optional fields are not sent, so the room
// service's defaults apply to them.
struct RoomOptions {
  int maxPlayers = 0;       // 0: no limit
  int playerTtlMs = 0;      // how long a seat left as inactive (or dropped) is kept
  int emptyRoomTtlMs = 0;   // how long a room with nobody in it is kept
  std::optional<bool> isOpen;
  std::optional<bool> isVisible;
  std::optional<bool> publishUserId;
  // Keep the cached events of a leaver (false asks the room not to clean them up). The room
  // service caches no events; the flag is sent for what it says.
  std::optional<bool> cleanupCacheOnLeave;
  nlohmann::json customProperties = nlohmann::json::object();
  std::vector<std::string> lobbyProperties;  // room properties shown in the lobby's room list
  std::vector<std::string> plugins;          // room plug-ins to load, e.g. "CustomPlugin"
};

struct RoomParticipant {
  int actor = 0;  // the participant's number in the room; kept on a rejoin
  bool active = true;
  bool isLocal = false;
  std::string userId;  // own always; others' only in rooms that publish user ids
  nlohmann::json properties = nlohmann::json::object();
};

struct RoomInfo {
  std::string name;
  std::string lobby;
  int maxPlayers = 0;
  bool open = true;
  bool visible = true;
  int playerTtlMs = 0;
  int emptyRoomTtlMs = 0;
  nlohmann::json properties = nlohmann::json::object();
  std::vector<std::string> lobbyProperties;
  std::vector<std::string> plugins;  // the plug-ins actually loaded
};

// One room of a lobby's room list.
struct RoomListEntry {
  std::string name;
  int playerCount = 0;  // every seat taken, inactive ones included
  int maxPlayers = 0;
  bool open = true;
  nlohmann::json properties = nlohmann::json::object();  // only the listed ones
};

// A successful web RPC answer. parameters["0"] holds the backend's answer text.
struct WebRpcResponse {
  std::string name;
  int resultCode = 0;
  int httpStatus = 0;
  nlohmann::json parameters = nlohmann::json::object();
  // The answer text under key 0, when there is one and it is text.
  std::optional<std::string> AnswerText() const;
};

// How one room event is sent. The room service delivers every event reliably and caches none.
struct RoomEventOptions {
  enum class Target { All, Others };
  Target target = Target::All;  // All includes the sender
  bool reliable = true;
  // Asks for encryption. A wss connection encrypts everything; over plain ws the event goes
  // unencrypted and the client says so in the log.
  bool encrypt = false;
};

}  // namespace eng::net

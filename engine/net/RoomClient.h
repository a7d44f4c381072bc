// The client of the realtime room service (the room-service role of ludo-server), spoken over
// one WebSocket on the frame-polled network loop: connect with the application settings and a
// game version, lobbies and their room lists, matchmaking, rooms, participants and their
// properties, room events with a byte code, web RPC and pushed messages.
//
// Operations are queued and leave together: once per frame after Update (the loop posts the
// flush), or at once through SendOutgoingCommands(). An operation that the current state does
// not allow is refused on the spot (false and a log line) rather than sent to be refused.
//
// Every notification reaches the listeners on the main thread, inside NetLoop::Poll, in the
// order the server sent them. A listener may add or remove listeners, or call any operation,
// from inside a notification.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/net/RoomClientListener.h"
#include "engine/net/RoomTypes.h"
#include "engine/net/WebSocketConnection.h"

namespace boost::asio {
class io_context;
}

namespace eng::net {

struct RoomClientSettings {
  std::string serverAddress = "ws://127.0.0.1:7700/ws";
  std::string appId = "ludo-quorvel";
  std::string region;  // carried for the record; one address serves every region today
  // A session token the server gave out earlier: the connection then acts for its user. Empty:
  // the token this client holds from its last connection, or none (the server makes the
  // connection a new guest). It is a secret: it stays in memory and is never logged.
  std::string token;
  WebSocketOptions socket;
  // Web RPCs carry passwords, so plain ws is refused for any host but this machine's own
  // unless this is set (a trusted private network, on purpose).
  bool allowPlainTextRemote = false;
  // Connection attempts are at least this far apart, so a caller that retries on every
  // failure cannot hammer a server that is down. The first attempt never waits.
  int minAttemptIntervalMs = 1000;
};

class RoomClient {
 public:
  explicit RoomClient(boost::asio::io_context& context);
  ~RoomClient();
  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  // Listeners are not owned; one that goes away removes itself first.
  void AddListener(RoomClientListener* listener);
  void RemoveListener(RoomClientListener* listener);

  // --- connection ---
  // Opens the connection and introduces the client; OnConnectedToRoomService, then
  // OnConnectedToMaster (or OnFailedToConnect and OnDisconnected). False while a connection
  // is open or opening, when the address is not a ws/wss address, and for a plain ws address
  // of another machine unless the settings allow it.
  bool Connect(const RoomClientSettings& settings, const std::string& gameVersion);
  // Connect() again with the last settings and game version (and the session token the last
  // connection ended with, so the same user comes back).
  bool ReconnectToMaster();
  // Closes the connection; OnDisconnected(DisconnectByClient) follows from the loop.
  void Disconnect();

  bool IsConnected() const;          // the WebSocket is open
  bool IsConnectedAndReady() const;  // accepted: master or game
  // Master while accepted and in no room; Game in a room and while a join is on its way there
  // (a loss then interrupts a match, not the menu). After a loss it still names the kind the
  // lost connection had, until the next attempt starts.
  ServerKind Server() const { return server_; }
  // The server said it is stopping: it moved this client out of its room with leftRoom
  // "shutdown", or closed the connection with 1001 (going away). A room lost that way was taken
  // by the server's restart, not by anything the player did. Reset when the next attempt starts.
  bool ServerShuttingDown() const { return serverShuttingDown_; }
  bool IsSecure() const { return secure_; }
  int ConnectionId() const { return connectionId_; }
  // The identity the server bound the connection to, from the connect reply or a later
  // identity message (a sign-in or sign-out the account backend confirmed); kept after the
  // connection ends. "" before the first accepted connection.
  const std::string& UserId() const { return userId_; }
  // The token for UserId() that the next Connect() sends unless its settings carry another.
  const std::string& SessionToken() const { return token_; }
  // Settings of the last Connect(), without their token.
  const RoomClientSettings& Settings() const { return settings_; }
  const std::string& GameVersion() const { return gameVersion_; }

  // --- lobbies ---
  bool JoinLobby(const TypedLobby& lobby);
  bool LeaveLobby();
  bool InLobby() const { return inLobby_; }
  const TypedLobby& CurrentLobby() const { return lobby_; }
  // The last complete room list of the current lobby.
  const std::vector<RoomListEntry>& RoomList() const { return roomList_; }

  // --- rooms ---
  bool JoinRandomRoom(const nlohmann::json& expectedProperties, int expectedMaxPlayers,
                      MatchmakingMode mode, const TypedLobby& lobby,
                      const std::string& sqlFilter = "");
  bool JoinOrCreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby);
  // An empty name lets the server make one up.
  bool CreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby);
  bool JoinRoom(const std::string& name);
  // Takes back this user's inactive seat in the room.
  bool RejoinRoom(const std::string& name);
  // becomeInactive keeps the seat for the room's player time-to-live.
  bool LeaveRoom(bool becomeInactive = true);
  // null values delete keys; open/visible are sent only when given.
  bool SetRoomProperties(const nlohmann::json& properties, std::optional<bool> open = {},
                         std::optional<bool> visible = {});
  // Closes the current room to further joins (rejoins still work).
  bool CloseRoom();

  bool InRoom() const { return inRoom_; }
  bool JoinPending() const { return joinPending_.has_value(); }
  const RoomInfo* CurrentRoom() const { return inRoom_ ? &room_ : nullptr; }
  // The current room's name, "" outside a room.
  std::string RoomName() const { return inRoom_ ? room_.name : std::string(); }
  // Active and inactive participants of the current room, in actor order.
  const std::vector<RoomParticipant>& Players() const { return players_; }
  int PlayerCount() const { return static_cast<int>(players_.size()); }
  const RoomParticipant* FindPlayer(int actor) const;
  int LocalActor() const { return inRoom_ ? localActor_ : 0; }

  // --- the local participant's properties ---
  // Kept across connections and rooms and handed to every room joined; in a room a change is
  // sent at once. A null value deletes the key.
  void SetLocalPlayerProperties(const nlohmann::json& changed);
  const nlohmann::json& LocalPlayerProperties() const { return localProperties_; }

  // --- messages ---
  bool RaiseEvent(uint8_t code, const nlohmann::json& content, const RoomEventOptions& options);
  bool WebRpc(const std::string& name, const std::string& parameter);

  // Hands every queued operation to the connection now.
  void SendOutgoingCommands();
  size_t QueuedOutgoingCommands() const { return outgoing_.size(); }

 private:
  enum class Phase { Disconnected, Waiting, Opening, Introducing, Accepted };
  struct Timer;

  void StartAttempt();
  void OnSocketOpen();
  void OnSocketMessage(const std::string& text);
  void OnSocketClosed(const std::string& reason);
  void Finish(DisconnectCause cause, const std::string& reason, bool accepted);
  void ClearRoom();
  void ResetSession();

  bool Ready(std::string_view op) const;
  bool ReadyForJoin(std::string_view op) const;
  int Queue(nlohmann::json message);
  void SendJoin(std::string_view op, nlohmann::json message);
  nlohmann::json OptionsJson(const RoomOptions& options) const;

  // Replies and notifications go to their handlers through tables keyed by the protocol's op
  // names, as the server dispatches requests.
  struct Reply;
  using ReplyHandler = void (RoomClient::*)(const Reply& reply);
  using NotificationHandler = void (RoomClient::*)(const nlohmann::json& m);
  void HandleReply(const std::string& op, const nlohmann::json& m);
  void HandleNotification(const std::string& op, const nlohmann::json& m);

  void ReplyConnect(const Reply& reply);
  void ReplyJoin(const Reply& reply);  // every kind of join
  void ReplyLeaveRoom(const Reply& reply);
  void ReplyJoinLobby(const Reply& reply);
  void ReplyLeaveLobby(const Reply& reply);
  void ReplyRaiseEvent(const Reply& reply);
  void ReplyWebRpc(const Reply& reply);
  void HandleJoinReply(const std::string& op, const nlohmann::json& m);
  void HandleJoinFailure(const std::string& op, int code, const std::string& message);

  void NoteState(const nlohmann::json& m);
  void NoteEvent(const nlohmann::json& m);
  void NoteRoomList(const nlohmann::json& m);
  void NoteIdentity(const nlohmann::json& m);
  void NotePush(const nlohmann::json& m);
  // These concern the current room and are ignored outside one.
  void NotePlayerJoined(const nlohmann::json& m);
  void NotePlayerActivity(const nlohmann::json& m);
  void NotePlayerLeft(const nlohmann::json& m);
  void NotePlayerProperties(const nlohmann::json& m);
  void NoteRoomProperties(const nlohmann::json& m);
  void NoteLeftRoom(const nlohmann::json& m);
  RoomParticipant* MutablePlayer(int actor);

  template <class F>
  void Notify(F&& call);

  boost::asio::io_context& context_;
  std::unique_ptr<Timer> timer_;
  std::unique_ptr<WebSocketConnection> connection_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<RoomClientListener*> listeners_;

  RoomClientSettings settings_;
  std::string gameVersion_;
  std::string userId_;
  std::string token_;
  bool retryAsGuest_ = false;      // a refused token: the next attempt goes without one
  bool guestRetryDone_ = false;    // once per Connect()
  bool everConnected_ = false;
  Phase phase_ = Phase::Disconnected;
  ServerKind server_ = ServerKind::None;
  bool secure_ = false;
  bool warnedUnencrypted_ = false;
  bool disconnectRequested_ = false;
  bool serverShuttingDown_ = false;
  std::optional<std::pair<int, std::string>> refusal_;  // connect refused: code, message
  std::chrono::steady_clock::time_point lastAttempt_{};
  bool attempted_ = false;
  int connectionId_ = 0;

  std::vector<std::string> outgoing_;
  bool flushPosted_ = false;
  int nextRid_ = 1;
  std::map<int, std::pair<std::string, int>> pending_;  // rid -> op, event code

  bool inLobby_ = false;
  TypedLobby lobby_;
  std::vector<RoomListEntry> roomList_;

  std::optional<std::string> joinPending_;  // the op of the join on its way
  nlohmann::json propertiesSentWithJoin_;
  bool leavePending_ = false;
  bool inRoom_ = false;
  RoomInfo room_;
  std::vector<RoomParticipant> players_;
  int localActor_ = 0;
  nlohmann::json localProperties_ = nlohmann::json::object();
};

}  // namespace eng::net

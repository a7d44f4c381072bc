// The game's one user of the realtime room service for connecting, matchmaking, leaving and
// reconnecting. It lives on a persistent object from start-up to the end of the run and forwards
// the service's notifications to one listener (the menu, then the event dispatcher), room events
// to one handler and web RPC answers to one handler. A lost connection is brought back without
// an attempt limit, and the match room is rejoined by name while that is allowed. A match the
// server takes away because it is stopping is brought back the same way once the server is up
// again; when the room is gone, the menu tells the player why the match ended.
//
// Everything here runs on the main thread: the client's notifications arrive from the network
// loop's poll inside the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "engine/net/RoomClient.h"
#include "online/IRoomServiceCallbacks.h"
#include "online/RoomProperties.h"

namespace eng {
class Engine;
}

class RoomServicePlayer;
class RoomServiceEventSender;
class RoomServiceSession;

class RoomServiceManager : public eng::Behaviour {
 public:
  using EventHandler = std::function<void(uint8_t eventCode, const nlohmann::json& content, int senderId)>;
  using WebRpcHandler = std::function<void(const std::string& response)>;
  // A message the server pushed to this user: who pushed it ("admin" or "room") and its data.
  using PushHandler = std::function<void(const std::string& from, const nlohmann::json& data)>;
  using Action = std::function<void()>;

  // The game version every connection announces.
  static inline const std::string GameVersion = "v2.1";

  static RoomServiceManager* Instance;

  // The manager on its own persistent object "RoomServiceManager" in `engine`, made on first
  // use; the network loop is added to the engine with it.
  static RoomServiceManager& Create(eng::Engine& engine);
  // The room service address and application from LUDO_ROOM_SERVICE_URL,
  // LUDO_ROOM_SERVICE_APP_ID and LUDO_ROOM_SERVICE_CA_FILE, else the defaults.
  static eng::net::RoomClientSettings DefaultSettings();

  RoomServiceManager();
  ~RoomServiceManager() override;

  // --- fields ---
  IRoomServiceCallbacks* ServiceCallbacks = nullptr;
  EventHandler EventResponse;
  WebRpcHandler WebRpcResponse;
  PushHandler PushResponse;
  std::string RoomName;
  Action SuccessFullyConnected;
  Action _OnConnectedToMaster;
  bool IsCanRejoinToGame = false;
  Action OnSuccessfullyLeaveRoomFromGame;
  // "0" for the creator of a team-up table, "1" for a joiner (set by the team-up popup).
  std::string creator;
  // A notice for the menu to show once when it opens next (a localization key, "" for none):
  // left when this manager sends the user from an interrupted match to the menu because the
  // match could not be taken up again. The menu clears it when it shows it.
  std::string MenuNotice;
  // The notices: the server was restarted (its rooms went with it), or the match was gone when
  // the connection came back after a drop.
  static inline const std::string NoticeServerRestarted = "match_ended_server_restart";
  static inline const std::string NoticeMatchNotResumed = "match_not_resumed";
  // Where to connect. Identity is not set here: the client keeps the session token of its
  // connection in memory only and sends it again on every reconnect.
  eng::net::RoomClientSettings Settings = DefaultSettings();

  // --- listener and handlers ---
  void Attach(IRoomServiceCallbacks* callbacks);
  void Detach();
  void AttachEvent(EventHandler handler);
  void DeAttachEvent(const EventHandler& handler);  // the argument is not used
  void EventCallback(uint8_t eventCode, const nlohmann::json& content, int senderId);
  void AttachRpc(WebRpcHandler handler);
  void DetachRpc();
  // The answer to a web RPC; null when none came.
  void OnWebRpcResponse(const eng::net::WebRpcResponse* response);
  // On desktop the room service's push channel is the push-notification service: its
  // messages go to one handler (the web RPC controller, while it is enabled).
  void AttachPush(PushHandler handler);
  void DetachPush();
  void OnPushMessage(const std::string& from, const nlohmann::json& data);

  // --- operations ---
  void ConnectToRoomService(Action actionOnConnectedToMaster = {});
  void JoinRandomRoom(const std::string& LobbyName, const std::string& RoomName, int MaxPlayer,
                      const std::string& GameMode, const std::string& BetAmount);
  void JoinOrCreateRoom(const std::string& LobbyName, const std::string& RoomName, int MaxPlayer,
                        const std::string& GameMode, const std::string& BetAmount);
  void CreateRoomPrivateTable(const std::string& LobbyName, const std::string& RoomName, int MaxPlayer,
                              const std::string& GameMode, const std::string& BetAmount);
  void JoinOrCreateRoomTeamUp(const std::string& LobbyName, const std::string& RoomName, int MaxPlayer,
                              const std::string& GameMode, const std::string& BetAmount);
  void JoinRoomPrivateTable(const std::string& RoomName);
  void OnLeaveRoom(Action OnLeaveSuccessfully = {});
  void ReconnectToServer(Action OnConnectedToMaster, bool IsDisconnectedFromServer);
  void ReconnectAndReJoin();

  // --- notifications from the room service ---
  void OnConnectedToRoomService();
  void OnConnectedToMaster();
  void OnCreatedRoom();
  void OnJoinedRoom();
  // `code` is the room service's failure code (protocol::ErrorCode), `message` its words.
  void OnJoinRoomFailed(int code, const std::string& message);
  void OnRandomJoinFailed(int code, const std::string& message);
  void OnPlayerConnected(const eng::net::RoomParticipant& player);
  void OnPlayerDisconnected(const eng::net::RoomParticipant& player);
  void OnPlayerActivityChanged(const eng::net::RoomParticipant& player);
  void OnConnectionFail(int cause);
  void OnFailedToConnectToRoomService(const std::string& reason);
  void OnLeftRoom();
  void OnDisconnectedFromRoomService();

  // The client underneath, for what the wrapper does not cover: lobbies and their room lists,
  // player counts, closing a room, leaving a lobby, and further listeners. The menu hears of a
  // failed random join and a failed room creation there (OnRandomJoinFailed,
  // OnCreateRoomFailed); room list updates also reach the listener's OnReceivedRoomListUpdate.
  eng::net::RoomClient& Client() { return *client_; }
  const eng::net::RoomClient& Client() const { return *client_; }

  // The lobby of a public match: game type + "_" + game mode + stake.
  static std::string PublicLobbyName(const std::string& LobbyName, const std::string& GameMode,
                                     const std::string& BetAmount);
  // The options each join operation creates its room with.
  static eng::net::RoomOptions JoinOrCreateRoomOptions(int MaxPlayer, const ModelJson::RoomProperties& p);
  static eng::net::RoomOptions PrivateTableRoomOptions(int MaxPlayer, const ModelJson::RoomProperties& p);
  static eng::net::RoomOptions TeamUpRoomOptions(int MaxPlayer, const ModelJson::RoomProperties& p);

  void Awake() override;
  void OnDestroy() override;
  void OnApplicationFocus(bool focused) override;

 private:
  class Relay;

  void EnsureClient();
  // Settings without a token of their own: the client's session token decides who connects.
  eng::net::RoomClientSettings ConnectSettings() const;
  void JoinOrCreate(const char* what, const std::string& lobby, const std::string& roomName,
                    const eng::net::RoomOptions& options, const ModelJson::RoomProperties& p);
  void RejoinStep();
  // The server moved the client out of its room for `reason`; "shutdown" interrupts a match
  // the way a lost connection does, so the coming loss brings the rejoin instead of the master.
  void NoteRoomTaken(const std::string& reason);
  void LeaveRoomAndLoadMenu();
  void WatchNetwork(Action onNetworkBack);
  void InstallSeams();
  void RemoveSeams();
  static void RunOnce(Action& action);

  std::unique_ptr<eng::net::RoomClient> client_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<RoomServicePlayer> player_;
  std::unique_ptr<RoomServiceEventSender> sender_;
  std::unique_ptr<RoomServiceSession> session_;
  bool tokenSourceInstalled_ = false;  // RestClient::SessionToken reads this connection
  bool eventsAttached_ = false;
  bool matchTakenByShutdown_ = false;  // a leftRoom "shutdown" in a match; read at the loss
  bool interruptedByRestart_ = false;  // the last interrupted match went with a server stop
  bool rejoinAsked_ = false;           // RejoinStep's rejoin is on its way
  Action networkBack_;
};

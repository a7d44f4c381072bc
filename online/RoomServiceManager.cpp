/*
 * Drives one room service client for the whole run: connecting, joining and leaving rooms, passing
 * on events, web RPC answers and pushes, and bringing a lost connection and its match back. Client
 * notifications enter through the Relay, which calls the matching handler here; the handler
 * updates the rejoin state, tells the attached listener and runs stored one-shot actions. The
 * app-wide player, event sender, session and HTTP token source are installed when the master is
 * reached and removed when the connection goes. After a drop inside a room the path is reconnect,
 * master, rejoin, and it ends either in a joined room or in the menu scene. RoomName and
 * IsCanRejoinToGame, set on each join, decide which.
 */
#include "online/RoomServiceManager.h"

#include <cstdlib>
#include <utility>

#include "board/GameController.h"
#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "engine/net/NetLoop.h"
#include "engine/net/NetworkReachability.h"
#include "online/AppStatusMonitor.h"
#include "online/RoomServiceEventSender.h"
#include "online/RoomServiceHooks.h"
#include "online/RoomServicePlayer.h"
#include "online/RoomServiceSession.h"
#include "protocol/RoomProtocol.h"
#include "services/RestClient.h"

// Set by Awake and cleared when the object it points to is destroyed, so users must check it for
// null around start-up and shutdown.
RoomServiceManager* RoomServiceManager::Instance = nullptr;

namespace {

constexpr const char* kClassName = "RoomServiceManager";
// Names the repeating network check; CancelInvoke finds the timer by this text, so starting and
// cancelling must use the same constant.
constexpr const char* kWatchNetwork = "WatchNetwork";

// The listener interface hears of a failure as its code in text and the message.
std::vector<std::string> CodeAndMsg(int code, const std::string& message) {
  return {std::to_string(code), message};
}

// Clamps instead of merely casting: -1 becomes 0 and 300 becomes 255, where a bare cast would wrap
// 300 round to 44.
uint8_t ByteOf(int maxPlayer) {
  return static_cast<uint8_t>(maxPlayer < 0 ? 0 : maxPlayer > 255 ? 255 : maxPlayer);
}

// Takes the plain game type as lobbyName, not the combined name from PublicLobbyName. An empty
// roomName leaves GameRoom unset rather than storing an empty text.
ModelJson::RoomProperties PropertiesOf(const std::string& lobbyName, const std::string& roomName,
                                       int maxPlayer, const std::string& gameMode,
                                       const std::string& betAmount) {
  ModelJson::RoomProperties p;
  p.LobbyName = lobbyName;
  p.GameMode = gameMode;
  p.BetAmount = betAmount;
  p.MaxPlayer = ByteOf(maxPlayer);
  if (!roomName.empty()) p.GameRoom = roomName;
  return p;
}

// Shared by all three kinds of table, so they differ only in the two lifetimes, in milliseconds,
// and in whether the lobby gets to see the room's property.
eng::net::RoomOptions OptionsOf(int maxPlayer, const ModelJson::RoomProperties& p, int playerTtl,
                                int emptyRoomTtl, bool listed) {
  eng::net::RoomOptions o;
  o.maxPlayers = ByteOf(maxPlayer);
  o.playerTtlMs = playerTtl;
  o.emptyRoomTtlMs = emptyRoomTtl;
  o.cleanupCacheOnLeave = false;  // a leaver's events stay with the room
  o.customProperties = nlohmann::json::object({{"RoomProperties", ModelJson::ToJsonText(p)}});
  // Only the key is named here; its value is the JSON text placed in customProperties above, so
  // both must use the same key.
  if (listed) o.lobbyProperties = {"RoomProperties"};
  o.plugins = {std::string(protocol::kMatchPluginName)};
  return o;
}

// The hooks are looked up on every call, so an overlay installed or removed later is respected
// without telling the manager.
void ShowLoader() {
  if (RoomServiceHooks* hooks = RoomServiceHooks::Current()) hooks->ShowLoader();
  else eng::log::Debug("room service: busy overlay shown (no overlay installed)");
}

void HideLoader() {
  if (RoomServiceHooks* hooks = RoomServiceHooks::Current()) hooks->HideLoader();
  else eng::log::Debug("room service: busy overlay hidden (no overlay installed)");
}

}  // namespace

// Turns the client's notifications into the manager's handlers.
class RoomServiceManager::Relay : public eng::net::RoomClientListener {
 public:
  explicit Relay(RoomServiceManager& m) : m_(m) {}

  void OnConnectedToRoomService() override { m_.OnConnectedToRoomService(); }
  void OnConnectedToMaster() override { m_.OnConnectedToMaster(); }
  void OnFailedToConnect(eng::net::DisconnectCause, const std::string& reason) override {
    m_.OnFailedToConnectToRoomService(reason);
  }
  void OnConnectionFail(eng::net::DisconnectCause cause, const std::string&) override {
    m_.OnConnectionFail(static_cast<int>(cause));
  }
  // Separates a requested disconnect from a lost one. Only the lost one starts the reconnect;
  // treating both alike would reconnect a client that was told to stop.
  void OnDisconnected(eng::net::DisconnectCause cause) override {
    if (cause == eng::net::DisconnectCause::DisconnectByClient) {
      // Asked for, so nothing to bring back.
      m_.RemoveSeams();
      return;
    }
    m_.OnDisconnectedFromRoomService();
  }
  void OnCreatedRoom() override { m_.OnCreatedRoom(); }
  void OnJoinedRoom() override { m_.OnJoinedRoom(); }
  void OnJoinRoomFailed(int code, const std::string& message) override { m_.OnJoinRoomFailed(code, message); }
  void OnRandomJoinFailed(int code, const std::string& message) override { m_.OnRandomJoinFailed(code, message); }
  void OnLeftRoom(const std::string& reason) override {
    // Must come before OnLeftRoom, which runs the listener's and the leaver's code: the check
    // reads IsCanRejoinToGame and RoomName as they were when the room was taken.
    m_.NoteRoomTaken(reason);
    m_.OnLeftRoom();
  }
  void OnPlayerConnected(const eng::net::RoomParticipant& p) override { m_.OnPlayerConnected(p); }
  void OnPlayerDisconnected(const eng::net::RoomParticipant& p) override { m_.OnPlayerDisconnected(p); }
  void OnPlayerActivityChanged(const eng::net::RoomParticipant& p) override {
    m_.OnPlayerActivityChanged(p);
  }
  void OnRoomListUpdate() override {
    if (m_.ServiceCallbacks) m_.ServiceCallbacks->OnReceivedRoomListUpdate();
  }
  void OnEvent(uint8_t code, const nlohmann::json& content, int sender) override {
    // Events that arrive while no handler is attached are dropped, not queued.
    if (m_.eventsAttached_) m_.EventCallback(code, content, sender);
  }
  void OnWebRpcResponse(const eng::net::WebRpcResponse& r) override { m_.OnWebRpcResponse(&r); }
  // A failed call is passed on as a null answer, which ends in a log line. The RPC handler hears
  // nothing, so a caller waiting for its answer gets none from here.
  void OnWebRpcFailed(const std::string&, int, const std::string&) override {
    m_.OnWebRpcResponse(nullptr);
  }
  void OnPush(const std::string& from, const nlohmann::json& data) override { m_.OnPushMessage(from, data); }

 private:
  RoomServiceManager& m_;
};

// --- creation ------------------------------------------------------------------------------

RoomServiceManager& RoomServiceManager::Create(eng::Engine& engine) {
  // Asking again returns the existing manager, so callers may use this as a getter. Awake, not
  // this method, fills Instance.
  if (Instance) return *Instance;
  eng::net::NetLoop::Of(engine);
  eng::Object& object = engine.CreateObject(kClassName);
  engine.DontDestroyOnLoad(object);
  return object.AddComponent<RoomServiceManager>();
}

// Each environment variable overrides one setting, and one that is unset or empty leaves the
// client's default in place.
eng::net::RoomClientSettings RoomServiceManager::DefaultSettings() {
  eng::net::RoomClientSettings s;
  if (const char* url = std::getenv("LUDO_ROOM_SERVICE_URL"); url && *url) s.serverAddress = url;
  if (const char* app = std::getenv("LUDO_ROOM_SERVICE_APP_ID"); app && *app) s.appId = app;
  if (const char* ca = std::getenv("LUDO_ROOM_SERVICE_CA_FILE"); ca && *ca) s.socket.caFile = ca;
  return s;
}

RoomServiceManager::RoomServiceManager() = default;

RoomServiceManager::~RoomServiceManager() {
  // The installed pointers and the token function refer to this object and its members, so they
  // have to go before the members are destroyed. A second call after OnDestroy finds nothing left
  // of its own and changes nothing.
  RemoveSeams();
  // The client holds a plain pointer to the relay, so it is unhooked while both still exist.
  if (client_ && relay_) client_->RemoveListener(relay_.get());
  if (Instance == this) Instance = nullptr;
}

// The first manager to wake becomes Instance. A later one still gets its own client, so its
// methods do not run into a null pointer, but Instance keeps pointing at the first.
void RoomServiceManager::Awake() {
  if (Instance && Instance != this) {
    eng::log::Warn("a second RoomServiceManager was made; the first one stays in charge");
  } else {
    Instance = this;
  }
  EnsureClient();
}

// Does its work once. The client is made first because the relay is registered with it and the
// player and sender hold references to it.
void RoomServiceManager::EnsureClient() {
  if (client_) return;
  client_ = std::make_unique<eng::net::RoomClient>(eng::net::NetLoop::Of(engine()).context());
  relay_ = std::make_unique<Relay>(*this);
  client_->AddListener(relay_.get());
  player_ = std::make_unique<RoomServicePlayer>(*client_);
  sender_ = std::make_unique<RoomServiceEventSender>(*client_);
  session_ = std::make_unique<RoomServiceSession>(*this);
}

void RoomServiceManager::OnDestroy() {
  RemoveSeams();
  if (Instance == this) Instance = nullptr;
}

// Runs each time the master is reached, so after a reconnect it puts back what RemoveSeams took
// away. The stored profile is used only when the client has none, so a newer one is not
// overwritten.
void RoomServiceManager::InstallSeams() {
  // A profile stored before this connection was made still reaches the rooms.
  if (!client_->LocalPlayerProperties().contains(Constants::USER_PROFILE)) {
    const std::string stored = eng::Prefs().GetString(Constants::USER_PROFILE);
    if (!stored.empty()) client_->SetLocalPlayerProperties({{Constants::USER_PROFILE, stored}});
  }
  RoomPlayer::SetLocal(player_.get());
  RoomEventSender::SetCurrent(sender_.get());
  RoomSession::SetCurrent(session_.get());
  // HTTP API requests that change something carry this connection's session token.
  RestClient::SessionToken = [this] { return client_ ? client_->SessionToken() : std::string(); };
  tokenSourceInstalled_ = true;
}

// Each pointer is cleared only if it is still this manager's own, so another manager's
// installation survives. A stored function cannot be compared that way, which is why the token
// source needs the tokenSourceInstalled_ flag.
void RoomServiceManager::RemoveSeams() {
  if (player_ && RoomPlayer::Local() == player_.get()) RoomPlayer::SetLocal(nullptr);
  if (sender_ && RoomEventSender::Current() == sender_.get()) RoomEventSender::SetCurrent(nullptr);
  if (session_ && RoomSession::Current() == session_.get()) RoomSession::SetCurrent(nullptr);
  if (tokenSourceInstalled_) RestClient::SessionToken = nullptr;
  tokenSourceInstalled_ = false;
}

// Takes the member by reference so it can empty it. The local copy keeps the action's captured
// state alive while it runs, even if it stores a successor in the same member.
void RoomServiceManager::RunOnce(Action& action) {
  if (!action) return;
  Action run = std::move(action);
  action = nullptr;  // cleared before it runs, so it may store a new one
  run();
}

// --- listener and handlers -----------------------------------------------------------------

void RoomServiceManager::Attach(IRoomServiceCallbacks* callbacks) {
  // There is one listener slot: attaching replaces the previous listener without telling it.
  ServiceCallbacks = callbacks;
}

void RoomServiceManager::Detach() {
  ServiceCallbacks = nullptr;
}

void RoomServiceManager::AttachEvent(EventHandler handler) {
  EventResponse = std::move(handler);
  eventsAttached_ = true;
}

// Ignores its argument and only closes the gate that the Relay checks. The old handler stays
// stored until the next AttachEvent replaces it.
void RoomServiceManager::DeAttachEvent(const EventHandler&) {
  eventsAttached_ = false;
}

void RoomServiceManager::EventCallback(uint8_t eventCode, const nlohmann::json& content, int senderId) {
  if (EventResponse) EventResponse(eventCode, content, senderId);
}

void RoomServiceManager::AttachRpc(WebRpcHandler handler) {
  WebRpcResponse = std::move(handler);
}

void RoomServiceManager::DetachRpc() {
  WebRpcResponse = nullptr;
}

// Null stands for a call that failed. An answer without text is logged and dropped as well, so the
// handler gets nothing but real answer texts, still unparsed.
void RoomServiceManager::OnWebRpcResponse(const eng::net::WebRpcResponse* response) {
  if (!response) {
    eng::log::Warn("web RPC: no data found in the answer");
    return;
  }
  const auto text = response->AnswerText();
  if (!text) {
    eng::log::Warn("web RPC '{}': no data found in the answer (no text under key 0)", response->name);
    return;
  }
  if (WebRpcResponse) WebRpcResponse(*text);
}

void RoomServiceManager::AttachPush(PushHandler handler) {
  PushResponse = std::move(handler);
}

void RoomServiceManager::DetachPush() {
  PushResponse = nullptr;
}

void RoomServiceManager::OnPushMessage(const std::string& from, const nlohmann::json& data) {
  eng::log::Info("push message from {}", from);
  if (!PushResponse) return;
  PushHandler handler = PushResponse;  // the handler may replace itself
  handler(from, data);
}

// --- connecting ----------------------------------------------------------------------------

void RoomServiceManager::ConnectToRoomService(Action actionOnConnectedToMaster) {
  eng::log::Info("Connecting...........");
  // An empty argument keeps an action stored by an earlier call, which then still runs once the
  // master is reached.
  if (actionOnConnectedToMaster) SuccessFullyConnected = std::move(actionOnConnectedToMaster);
  // With the connection already up, no new master notification is due to trigger the action, so it
  // runs at once and no connect is started.
  if (client_->IsConnectedAndReady() && SuccessFullyConnected) {
    RunOnce(SuccessFullyConnected);
    return;
  }
  eng::log::Info("connection establish");
  client_->Connect(ConnectSettings(), GameVersion);
}

eng::net::RoomClientSettings RoomServiceManager::ConnectSettings() const {
  // The identity is the server's to give: the client sends the session token it holds from
  // the last connection (the same user comes back, so its seat can be rejoined), or none and
  // becomes a guest until the sign-in web RPC binds the connection to the account.
  eng::net::RoomClientSettings settings = Settings;
  // Clears the token in the copy only; Settings itself stays as configured.
  settings.token.clear();
  return settings;
}

void RoomServiceManager::OnConnectedToRoomService() {
  eng::log::Info("connected to the room service");
  if (ServiceCallbacks) ServiceCallbacks->ConnectedToRoomService();
}

// The order matters: the app-wide objects are installed first because the listener and both
// actions may use them. The action from ConnectToRoomService runs before the one from
// ReconnectToServer, and each is emptied as it runs, so a later reconnect does not repeat it.
void RoomServiceManager::OnConnectedToMaster() {
  eng::log::Info("connected to master");
  InstallSeams();
  HideLoader();
  if (ServiceCallbacks) ServiceCallbacks->ConnectedToMaster();
  RunOnce(SuccessFullyConnected);
  RunOnce(_OnConnectedToMaster);
}

void RoomServiceManager::OnFailedToConnectToRoomService(const std::string& reason) {
  eng::log::Warn("could not connect to the room service: {}", reason);
  if (ServiceCallbacks) ServiceCallbacks->ConnectionFailed(reason);
}

// Only reports the failure. Reconnecting starts from OnDisconnectedFromRoomService, so doing it
// here too would start it twice when both notifications arrive.
void RoomServiceManager::OnConnectionFail(int cause) {
  if (ServiceCallbacks) ServiceCallbacks->ConnectionFail(cause);
  eng::log::Warn("{} connection failed, cause {} ({})", eng::NowLocal("%H:%M:%S"), cause,
                 eng::net::DisconnectCauseName(static_cast<eng::net::DisconnectCause>(cause)));
}

// --- rooms ---------------------------------------------------------------------------------

std::string RoomServiceManager::PublicLobbyName(const std::string& LobbyName, const std::string& GameMode,
                                                const std::string& BetAmount) {
  // For example "Classic", "Two" and "500" give "Classic_Two500". Random joins and public room
  // creation both build the name here; if they differed, searchers would look in a lobby where no
  // such room is.
  return LobbyName + "_" + GameMode + BetAmount;
}

eng::net::RoomOptions RoomServiceManager::JoinOrCreateRoomOptions(int MaxPlayer,
                                                                  const ModelJson::RoomProperties& p) {
  // A player time of 150000 ms is 150 seconds; the empty-room time is 0, and the room's property
  // is not offered to the lobby.
  return OptionsOf(MaxPlayer, p, 150000, 0, false);
}

eng::net::RoomOptions RoomServiceManager::PrivateTableRoomOptions(int MaxPlayer,
                                                                  const ModelJson::RoomProperties& p) {
  // Much shorter than the other tables: 15 seconds for a player and 10 seconds for an empty room.
  // It is listed, so the lobby can read its property.
  return OptionsOf(MaxPlayer, p, 15000, 10000, true);
}

eng::net::RoomOptions RoomServiceManager::TeamUpRoomOptions(int MaxPlayer,
                                                            const ModelJson::RoomProperties& p) {
  // Both times are 150 seconds, so unlike a public room this one has an empty-room time as long as
  // the player time.
  return OptionsOf(MaxPlayer, p, 150000, 150000, true);
}

void RoomServiceManager::JoinRandomRoom(const std::string& LobbyName, const std::string& roomName,
                                        int MaxPlayer, const std::string& GameMode,
                                        const std::string& BetAmount) {
  // Built only for the log line; the search itself goes by lobby and player count.
  const auto p = PropertiesOf(LobbyName, roomName, MaxPlayer, GameMode, BetAmount);
  const std::string lobby = PublicLobbyName(LobbyName, GameMode, BetAmount);
  eng::log::Info("join random room in lobby {} for {}", lobby, ModelJson::ToJsonText(p));
  // The lobby already names the game type, mode and stake, and the expected player count the
  // seats. The room's own "RoomProperties" also carries its name (GameRoom), which a searcher
  // cannot know, so asking for equal properties would never find a room: none are asked for.
  client_->JoinRandomRoom(nlohmann::json::object(), ByteOf(MaxPlayer),
                          eng::net::MatchmakingMode::FillRoom, eng::net::TypedLobby{lobby, "sql"}, "");
}

// The text in what is only a label for the log. The lobby type must match the one JoinRandomRoom
// searches with.
void RoomServiceManager::JoinOrCreate(const char* what, const std::string& lobby,
                                      const std::string& roomName, const eng::net::RoomOptions& options,
                                      const ModelJson::RoomProperties& p) {
  eng::log::Info("{} '{}' in lobby {}: {}", what, roomName, lobby, ModelJson::ToJsonText(p));
  client_->JoinOrCreateRoom(roomName, options, eng::net::TypedLobby{lobby, "sql"});
}

void RoomServiceManager::JoinOrCreateRoom(const std::string& LobbyName, const std::string& roomName,
                                          int MaxPlayer, const std::string& GameMode,
                                          const std::string& BetAmount) {
  const auto p = PropertiesOf(LobbyName, roomName, MaxPlayer, GameMode, BetAmount);
  // Noted before the join is answered; OnJoinedRoom replaces it with the name the client reports.
  RoomName = roomName;
  JoinOrCreate("join or create", PublicLobbyName(LobbyName, GameMode, BetAmount), roomName,
               JoinOrCreateRoomOptions(MaxPlayer, p), p);
}

void RoomServiceManager::CreateRoomPrivateTable(const std::string& LobbyName, const std::string& roomName,
                                                int MaxPlayer, const std::string& GameMode,
                                                const std::string& BetAmount) {
  const auto p = PropertiesOf(LobbyName, roomName, MaxPlayer, GameMode, BetAmount);
  // The lobby is the plain game type, such as "Classic", while a random join searches a combined
  // name like "Classic_Two500", so strangers are not matched into private tables.
  JoinOrCreate("private table", LobbyName, roomName, PrivateTableRoomOptions(MaxPlayer, p), p);
}

void RoomServiceManager::JoinOrCreateRoomTeamUp(const std::string& LobbyName, const std::string& roomName,
                                                int MaxPlayer, const std::string& GameMode,
                                                const std::string& BetAmount) {
  const auto p = PropertiesOf(LobbyName, roomName, MaxPlayer, GameMode, BetAmount);
  JoinOrCreate("team-up table", LobbyName, roomName, TeamUpRoomOptions(MaxPlayer, p), p);
}

void RoomServiceManager::JoinRoomPrivateTable(const std::string& roomName) {
  eng::log::Info("join private table '{}'", roomName);
  // Joins by name alone and creates nothing. If the room does not exist, the RoomNotFound answer
  // takes the user to the menu through OnJoinRoomFailed.
  client_->JoinRoom(roomName);
}

void RoomServiceManager::OnCreatedRoom() {
  eng::log::Info("room created");
  if (ServiceCallbacks) ServiceCallbacks->CreatedRoom();
}

void RoomServiceManager::OnJoinedRoom() {
  // A successful join, first or repeated, resets the rejoin state and grants one rejoin for the
  // next drop. RoomName is refreshed before the listener is told, so the listener can rely on it.
  rejoinAsked_ = false;
  interruptedByRestart_ = false;
  IsCanRejoinToGame = true;
  RoomName = client_->RoomName();
  eng::log::Info("joined room {}", RoomName);
  if (ServiceCallbacks) ServiceCallbacks->JoinedRoom();
}

void RoomServiceManager::OnJoinRoomFailed(int code, const std::string& message) {
  if (ServiceCallbacks) ServiceCallbacks->JoinRoomFailed(CodeAndMsg(code, message));
  // No seat of ours to take back, or no such room: this match is over for us.
  using protocol::ErrorCode;
  // Read and cleared together, whatever the code, so a later ordinary join that fails is not
  // mistaken for a refused rejoin.
  const bool rejoinRefused = std::exchange(rejoinAsked_, false);
  if (code == protocol::CodeNumber(ErrorCode::NoSeatToRejoin) || code == protocol::CodeNumber(ErrorCode::RoomNotFound)) {
    // The player did not choose to leave: the menu tells why the match is gone.
    if (rejoinRefused) {
      // The notice is set only for a refused rejoin. A mistyped private table name also loads the
      // menu but leaves no notice, while a match lost to a server stop gets NoticeServerRestarted.
      MenuNotice = interruptedByRestart_ ? NoticeServerRestarted : NoticeMatchNotResumed;
      eng::log::Warn("the match in room {} could not be taken up again ({}): to the menu", RoomName, code);
    }
    interruptedByRestart_ = false;
    LeaveRoomAndLoadMenu();
  }
}

void RoomServiceManager::OnRandomJoinFailed(int code, const std::string& message) {
  eng::log::Info("random join failed: {} {}", code, message);
}

void RoomServiceManager::OnPlayerConnected(const eng::net::RoomParticipant& player) {
  if (ServiceCallbacks) ServiceCallbacks->PlayerConnected(player);
}

void RoomServiceManager::OnPlayerDisconnected(const eng::net::RoomParticipant& player) {
  if (ServiceCallbacks) ServiceCallbacks->PlayerDisconnected(player);
}

void RoomServiceManager::OnPlayerActivityChanged(const eng::net::RoomParticipant& player) {
  if (ServiceCallbacks) ServiceCallbacks->OnPlayerActivityChanged(player);
}

void RoomServiceManager::OnLeaveRoom(Action OnLeaveSuccessfully) {
  // Cleared before leaving, so if the connection drops meanwhile, the rejoin step goes to the menu
  // instead of back into the match being left.
  IsCanRejoinToGame = false;
  client_->LeaveRoom(true);
  // Runs once from OnLeftRoom. An empty argument leaves an earlier stored action in place.
  if (OnLeaveSuccessfully) OnSuccessfullyLeaveRoomFromGame = std::move(OnLeaveSuccessfully);
}

void RoomServiceManager::OnLeftRoom() {
  eng::log::Info("room left");
  if (ServiceCallbacks) ServiceCallbacks->OnPlayerLeftRoom();
  RunOnce(OnSuccessfullyLeaveRoomFromGame);
}

void RoomServiceManager::LeaveRoomAndLoadMenu() {
  // Also called after refused joins and after a reconnect, when there may be no room to leave.
  if (client_->InRoom()) client_->LeaveRoom(true);
  eng::SceneManager& scenes = engine().scenes();
  if (scenes.Has(Constants::Scene_MenuScene)) scenes.LoadScene(Constants::Scene_MenuScene);
  else eng::log::Warn("the scene {} is not registered", Constants::Scene_MenuScene);
}

// --- losing and regaining the connection ---------------------------------------------------

void RoomServiceManager::NoteRoomTaken(const std::string& reason) {
  // The server stops and the connection closes right after: the match was not left, it was
  // interrupted, and the same rejoin as after a drop finds out whether it is still there.
  if (reason == "shutdown" && IsCanRejoinToGame) {
    eng::log::Warn("the server is stopping: the match in room {} is interrupted", RoomName);
    // Kept for the disconnect that follows: by then the client is out of the room and may no
    // longer count as being on a game server, so the interrupted match would be taken for a drop
    // in the lobby.
    matchTakenByShutdown_ = true;
  }
}

void RoomServiceManager::OnDisconnectedFromRoomService() {
  // Read and cleared together, so the mark counts for this one disconnect and not for a later one
  // outside a room.
  const bool takenByShutdown = std::exchange(matchTakenByShutdown_, false);
  const bool wasInGame = client_->Server() == eng::net::ServerKind::Game || takenByShutdown;
  eng::log::Warn("disconnected from the room service ({}{})", wasInGame ? "in a room" : "outside a room",
                 client_->ServerShuttingDown() ? ", the server is stopping" : "");
  RemoveSeams();
  // A rejoin on its way died with the connection; the next rejoin step decides afresh.
  rejoinAsked_ = false;
  if (wasInGame) {
    // Remembered until the rejoin is answered, because it decides which notice the menu shows if
    // the match is gone.
    interruptedByRestart_ = client_->ServerShuttingDown();
    ReconnectAndReJoin();
  } else {
    // Passes on the action still waiting, so a connection lost again before the master was reached
    // does not lose it.
    ReconnectToServer(_OnConnectedToMaster, true);
  }
}

void RoomServiceManager::ReconnectAndReJoin() {
  // The rejoin waits as the action for the master, since a room can be asked for only once the new
  // connection is ready.
  ReconnectToServer([this] { RejoinStep(); }, true);
}

void RoomServiceManager::RejoinStep() {
  eng::log::Info("{} rejoin: RoomName '{}', IsCanRejoinToGame {}", eng::NowLocal("%H:%M:%S"), RoomName,
                 IsCanRejoinToGame);
  if (!IsCanRejoinToGame || RoomName.empty()) {
    LeaveRoomAndLoadMenu();
    return;
  }
  // Each join allows one rejoin. If the connection drops again before OnJoinedRoom sets this back
  // to true, the next rejoin step finds it false and goes to the menu, which keeps a failing
  // rejoin from repeating forever.
  IsCanRejoinToGame = false;
  // Set only if the request really went out, so OnJoinRoomFailed can tell a refused rejoin from a
  // failed first join.
  rejoinAsked_ = client_->RejoinRoom(RoomName);
}

// Stores the action, shows the busy overlay, then takes one of three ways: wait for the network,
// connect, or run the action at once if the client is ready. IsDisconnectedFromServer forces a
// connect even if the client still reports itself ready. OnConnectedToMaster hides the overlay.
void RoomServiceManager::ReconnectToServer(Action OnConnectedToMaster, bool IsDisconnectedFromServer) {
  const bool ready = client_->IsConnectedAndReady();
  eng::log::Info("{} ReconnectToServer:::IsConnected::{}", kClassName, ready);
  _OnConnectedToMaster = std::move(OnConnectedToMaster);
  ShowLoader();
  if (!eng::net::IsNetworkReachable()) {
    // A copy travels with the wait while the member keeps its own. The retry passes false, so if
    // the client has become ready by then, the action runs without a second connect.
    Action continuation = _OnConnectedToMaster;
    WatchNetwork([this, continuation] { ReconnectToServer(continuation, false); });
    return;
  }
  if (!ready || IsDisconnectedFromServer) {
    eng::log::Info("{} Raise a request to Connect...", kClassName);
    // The client's own token brings back the user the lost connection was bound to.
    client_->Connect(ConnectSettings(), GameVersion);
    return;
  }
  RunOnce(_OnConnectedToMaster);
}

// Exactly one watcher gets the continuation: the monitor first, then the installed hooks, and last
// the timer here.
void RoomServiceManager::WatchNetwork(Action onNetworkBack) {
  // The connectivity monitor shows the lost-connection popup and polls the network.
  if (AppStatusMonitor* monitor = AppStatusMonitor::Instance) {
    monitor->OnDisconnectFromRoomService(std::move(onNetworkBack));
    return;
  }
  if (RoomServiceHooks* hooks = RoomServiceHooks::Current()) {
    hooks->OnDisconnectFromRoomService(std::move(onNetworkBack));
    return;
  }
  // Nobody else watches the network: look once a second until it is back.
  eng::log::Warn("no network: waiting for it to come back");
  networkBack_ = std::move(onNetworkBack);
  // Stops a watch left from an earlier call, so one timer at most polls and only the newest
  // continuation is kept.
  CancelInvoke(kWatchNetwork);
  InvokeRepeating(kWatchNetwork, [this] {
    if (!eng::net::IsNetworkReachable()) return;
    // Cancelled before the action runs: the action may find the network gone again and start a new
    // watch under the same name, which a later cancel would stop.
    CancelInvoke(kWatchNetwork);
    RunOnce(networkBack_);
  }, 1.0f, 1.0f);
}

// Matters only in an online match, so other scenes and local play return early.
void RoomServiceManager::OnApplicationFocus(bool focused) {
  if (eng::ActiveSceneName() != Constants::Scene_GamePlayScene) return;
  if (Constants::GamePlay == Constants::GamePlay_Local) return;
  eng::log::Info("focus {}", focused);
  if (focused) {
    if (GameController::instance) GameController::instance->StopBlinking();
  } else {
    // Nothing may wait in the queue while the app sits in the background.
    client_->SendOutgoingCommands();
  }
}

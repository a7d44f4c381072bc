/*
 * Keeps one WebSocket session with a room service and turns its JSON messages into listener calls.
 * The phase runs from Disconnected, through Waiting when attempts come too close together, to
 * Opening, Introducing and Accepted; requests other than the opening hello are refused until
 * Accepted. Queue() numbers each request and remembers it in pending_, so HandleReply() can match
 * the answer by its rid, while HandleNotification() handles what the server sends unasked. Both
 * update the room, player and lobby state before calling Notify(). Connect() must come first, and
 * work put off to the io_context checks alive_ before touching the client.
 */
#include "engine/net/RoomClient.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "engine/Log.h"
#include "protocol/RoomProtocol.h"

namespace eng::net {

using nlohmann::json;
namespace ops = protocol::ops;
namespace states = protocol::states;

// The class holds this type through a unique_ptr and it is complete only here, so the constructor
// and destructor have to stay in this source file.
struct RoomClient::Timer {
  explicit Timer(boost::asio::io_context& io) : timer(io) {}
  boost::asio::steady_timer timer;
};

namespace {

// What the server says when it stops: the reason of the leftRoom that moves a participant out,
// and the WebSocket close code that follows.
constexpr std::string_view kShutdownReason = "shutdown";
constexpr int kGoingAwayCloseCode = 1001;

// Lenient readers: the server is trusted to follow the protocol, but a field of the wrong kind
// must never throw inside the network loop.
std::string Str(const json& m, const char* key, std::string fallback = {}) {
  // find() on a JSON value that is not an object returns end(), so these readers also cope with a
  // message of the wrong shape.
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : fallback;
}
int Int(const json& m, const char* key, int fallback = 0) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_number_integer()) return fallback;
  const auto v = it->get<int64_t>();
  // The value is read as 64 bits and range-checked before narrowing: 3000000000 gives the fallback
  // instead of wrapping to a negative int.
  return v < INT32_MIN || v > INT32_MAX ? fallback : static_cast<int>(v);
}
bool Bool(const json& m, const char* key, bool fallback = false) {
  auto it = m.find(key);
  return it != m.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
// Returns a copy that is always an object, empty when the field is missing or of another kind, so
// callers can iterate or merge it without checking.
json Obj(const json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_object() ? *it : json::object();
}
// Elements that are not strings are dropped one by one; the rest of the array is still used.
std::vector<std::string> Strings(const json& m, const char* key) {
  std::vector<std::string> out;
  auto it = m.find(key);
  if (it == m.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Applies a property change: null deletes a key.
void Merge(json& target, const json& changed) {
  // Merging {"a": null, "c": 3} into {"a": 1, "b": 2} leaves {"b": 2, "c": 3}. A target that is
  // not yet an object, such as a default null value, becomes an empty one first.
  if (!target.is_object()) target = json::object();
  if (!changed.is_object()) return;
  for (auto it = changed.begin(); it != changed.end(); ++it) {
    if (it.value().is_null()) target.erase(it.key());
    else target[it.key()] = it.value();
  }
}

// A participant with no "active" field counts as active. A missing actor number reads as 0, which
// callers take as no participant.
RoomParticipant ReadParticipant(const json& p, int localActor) {
  RoomParticipant r;
  r.actor = Int(p, "actor");
  r.active = Bool(p, "active", true);
  r.userId = Str(p, "userId");
  r.properties = Obj(p, "properties");
  // localActor_ is 0 outside a room, so without the test for 0 an entry lacking an actor number
  // could pass for the local player.
  r.isLocal = r.actor != 0 && r.actor == localActor;
  return r;
}

// Takes the message by value and returns it with the lobby fields added, so a join can build its
// message in one expression.
json LobbyFields(json m, const TypedLobby& lobby) {
  m["lobby"] = lobby.name;
  m["lobbyType"] = lobby.type;
  return m;
}

}  // namespace

const char* DisconnectCauseName(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::ConnectFailed: return "ConnectFailed";
    case DisconnectCause::ConnectionLost: return "ConnectionLost";
    case DisconnectCause::ClosedByServer: return "ClosedByServer";
    case DisconnectCause::ConnectRefused: return "ConnectRefused";
    case DisconnectCause::DisconnectByClient: return "DisconnectByClient";
  }
  // Reached only for a value outside the enumerators; the switch has no default, which lets the
  // compiler warn when a new cause is not named here.
  return "Unknown";
}

// The answer is the string stored under the key "0". Parameters of another shape, or a "0" that is
// not a string, give nullopt, which differs from an empty answer.
std::optional<std::string> WebRpcResponse::AnswerText() const {
  if (!parameters.is_object()) return std::nullopt;
  auto it = parameters.find("0");
  if (it == parameters.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

RoomClient::RoomClient(boost::asio::io_context& context)
    : context_(context), timer_(std::make_unique<Timer>(context)) {}

// The flag is cleared first because handlers already queued on the io_context may still run; they
// hold a weak_ptr to it and return when it is false or gone.
RoomClient::~RoomClient() {
  *alive_ = false;
  timer_->timer.cancel();
  connection_.reset();  // silences the socket: nothing reaches this object any more
}

// A null pointer or a listener already present is ignored, so nobody is called twice for one
// event. The client keeps plain pointers and does not own the listeners, which must remove
// themselves before they are destroyed.
void RoomClient::AddListener(RoomClientListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void RoomClient::RemoveListener(RoomClientListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

template <class F>
void RoomClient::Notify(F&& call) {
  // A listener may remove others, add new ones or destroy this client from inside its call.
  const std::weak_ptr<bool> alive = alive_;
  // Iterating over a copy keeps the loop valid when a call changes listeners_. A listener added
  // during the call is first told about the next event.
  const std::vector<RoomClientListener*> snapshot = listeners_;
  for (RoomClientListener* l : snapshot) {
    if (alive.expired() || !*alive.lock()) return;
    // A listener removed by an earlier one in this round may already be destroyed, so its pointer
    // is looked up again before it is used.
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
    call(*l);
  }
}

// --- connection ----------------------------------------------------------------------------

bool RoomClient::Connect(const RoomClientSettings& settings, const std::string& gameVersion) {
  if (phase_ != Phase::Disconnected) {
    log::Warn("room service: connect ignored, a connection is already {}",
              phase_ == Phase::Accepted ? "open" : "being opened");
    return false;
  }
  const auto url = ParseWebSocketUrl(settings.serverAddress);
  if (!url) {
    log::Error("room service: '{}' is not a ws:// or wss:// address", settings.serverAddress);
    return false;
  }
  if (!url->secure && !url->IsLoopbackHost() && !settings.allowPlainTextRemote) {
    log::Error("room service: refusing plain ws:// to {}: sign-in would cross the network "
               "unencrypted; use wss://", url->host);
    return false;
  }
  settings_ = settings;
  // Held apart from the settings: a reconnect must send the newest token, not this one.
  if (!settings_.token.empty()) token_ = std::move(settings_.token);
  settings_.token.clear();
  gameVersion_ = gameVersion;
  // The one retry as a guest is granted per Connect() call, so it is renewed here and not in
  // StartAttempt(), which the retry itself goes through.
  guestRetryDone_ = false;
  retryAsGuest_ = false;
  everConnected_ = true;
  disconnectRequested_ = false;
  refusal_.reset();
  server_ = ServerKind::None;

  const auto now = std::chrono::steady_clock::now();
  const auto earliest = lastAttempt_ + std::chrono::milliseconds(settings_.minAttemptIntervalMs);
  // With an interval of 2000 ms and the last attempt 500 ms ago, the new one starts after another
  // 1500 ms. attempted_ lets the first attempt through at once, since lastAttempt_ means nothing
  // before it.
  if (attempted_ && now < earliest) {
    phase_ = Phase::Waiting;
    timer_->timer.expires_at(earliest);
    timer_->timer.async_wait([this, alive = std::weak_ptr<bool>(alive_)](boost::system::error_code ec) {
      // Cancelling cannot recall a completion that is already queued, so the phase is tested as
      // well: after Disconnect() it is no longer Waiting and no attempt starts.
      if (ec || alive.expired() || !*alive.lock() || phase_ != Phase::Waiting) return;
      StartAttempt();
    });
    return true;
  }
  StartAttempt();
  return true;
}

// Goes through Connect() with the stored settings, so the same address checks and the minimum
// interval between attempts apply.
bool RoomClient::ReconnectToMaster() {
  if (!everConnected_) {
    log::Warn("room service: reconnect asked before any connect");
    return false;
  }
  return Connect(settings_, gameVersion_);
}

void RoomClient::StartAttempt() {
  // Connect() has already parsed this address and rejected it on failure, so the result is
  // dereferenced below without a check.
  const auto url = ParseWebSocketUrl(settings_.serverAddress);
  attempted_ = true;
  lastAttempt_ = std::chrono::steady_clock::now();
  phase_ = Phase::Opening;
  serverShuttingDown_ = false;
  secure_ = url->secure;
  warnedUnencrypted_ = false;
  connectionId_ = 0;
  // Requests left from an earlier connection must not reach the new one, and their replies can no
  // longer arrive.
  outgoing_.clear();
  pending_.clear();
  log::Info("room service: connecting to {}", url->ToString());
  WebSocketConnection::Handlers handlers;
  // The handlers capture a bare pointer to this client. That holds because the client owns the
  // connection and drops it in its destructor.
  handlers.onOpen = [this] { OnSocketOpen(); };
  handlers.onMessage = [this](std::string text) { OnSocketMessage(text); };
  handlers.onClosed = [this](std::string reason) { OnSocketClosed(reason); };
  connection_ = std::make_unique<WebSocketConnection>(context_, std::move(handlers), settings_.socket);
  connection_->Open(*url);
}

// The state is reset before this returns, so IsConnected() is false at once while OnDisconnected
// follows from the loop. Calling it when already disconnected does nothing and reports nothing.
void RoomClient::Disconnect() {
  if (phase_ == Phase::Disconnected) return;
  disconnectRequested_ = true;
  timer_->timer.cancel();
  SendOutgoingCommands();  // a leave queued just before still goes out
  if (connection_) connection_->Close();
  ResetSession();
  // Reported from the loop, as every other outcome is. Connect() may run again before that;
  // the report then stays silent.
  boost::asio::post(context_, [this, alive = std::weak_ptr<bool>(alive_)] {
    // The flag is cleared by Connect() and by the first report. Disconnect, Connect, Disconnect in
    // one turn of the loop therefore queues two reports but notifies once.
    if (alive.expired() || !*alive.lock() || !disconnectRequested_) return;
    disconnectRequested_ = false;
    log::Info("room service: disconnected by the client");
    Notify([](RoomClientListener& l) { l.OnDisconnected(DisconnectCause::DisconnectByClient); });
  });
}

// Ends everything tied to one connection. The token, the user id, the settings and the local
// player's properties survive, so a later connect can carry on with them.
void RoomClient::ResetSession() {
  phase_ = Phase::Disconnected;
  // server_ keeps the kind of the lost connection for the listeners.
  outgoing_.clear();
  pending_.clear();
  joinPending_.reset();
  leavePending_ = false;
  inLobby_ = false;
  roomList_.clear();
  ClearRoom();
}

// True from the moment the socket is open, before the server has accepted the client; requests
// need IsConnectedAndReady().
bool RoomClient::IsConnected() const {
  return phase_ == Phase::Introducing || phase_ == Phase::Accepted;
}

bool RoomClient::IsConnectedAndReady() const {
  return phase_ == Phase::Accepted;
}

void RoomClient::OnSocketOpen() {
  phase_ = Phase::Introducing;
  if (token_.empty()) log::Info("room service: connected, introducing itself as a new guest");
  else log::Info("room service: connected, introducing itself as user '{}' with its session token", userId_);
  // Listeners hear of the open socket before the hello is sent. A request made from this call is
  // still refused, because the phase is Introducing and Ready() wants Accepted.
  Notify([](RoomClientListener& l) { l.OnConnectedToRoomService(); });
  if (phase_ != Phase::Introducing) return;  // a listener disconnected
  json hello = {{"op", ops::kConnect},
                {"protocol", protocol::kProtocolVersion},
                {"appId", settings_.appId},
                {"appVersion", gameVersion_}};
  if (!token_.empty()) hello["token"] = token_;
  Queue(std::move(hello));
  // Sends the hello at once; the flush that Queue() posted will then find nothing left to send.
  SendOutgoingCommands();
}

void RoomClient::OnSocketClosed(const std::string& reason) {
  // Read before Finish() resets the phase; it decides whether listeners are told of a lost
  // connection or of a failed attempt.
  const bool accepted = phase_ == Phase::Accepted;
  DisconnectCause cause;
  // The refusal is tested first because it arrives while the phase is still Introducing and would
  // otherwise be reported as ConnectFailed.
  if (refusal_) cause = DisconnectCause::ConnectRefused;
  else if (phase_ == Phase::Opening || phase_ == Phase::Introducing) cause = DisconnectCause::ConnectFailed;
  else if (reason.rfind("closed by the server", 0) == 0) cause = DisconnectCause::ClosedByServer;
  else cause = DisconnectCause::ConnectionLost;
  if (cause == DisconnectCause::ClosedByServer && connection_ &&
      connection_->ServerCloseCode() == kGoingAwayCloseCode)
    serverShuttingDown_ = true;
  std::string why = refusal_ ? refusal_->second : reason;
  Finish(cause, why, accepted);
}

// Resets the session before telling anyone, so a listener can call Connect() from inside
// OnConnectionFail or OnFailedToConnect. In that case OnDisconnected is skipped, as it would
// describe a connection already being replaced.
void RoomClient::Finish(DisconnectCause cause, const std::string& reason, bool accepted) {
  disconnectRequested_ = false;
  ResetSession();
  log::Warn("room service: disconnected ({}): {}", DisconnectCauseName(cause), reason);
  if (accepted) Notify([&](RoomClientListener& l) { l.OnConnectionFail(cause, reason); });
  else Notify([&](RoomClientListener& l) { l.OnFailedToConnect(cause, reason); });
  if (phase_ != Phase::Disconnected) return;  // a listener reconnected already
  Notify([&](RoomClientListener& l) { l.OnDisconnected(cause); });
}

void RoomClient::ClearRoom() {
  inRoom_ = false;
  room_ = RoomInfo{};
  players_.clear();
  localActor_ = 0;
}

// --- sending -------------------------------------------------------------------------------

int RoomClient::Queue(json message) {
  const int rid = nextRid_++;
  message["rid"] = rid;
  // Holds the request's op and an event code; -1 means none, and RaiseEvent() fills in the real
  // one.
  pending_[rid] = {message.value("op", std::string()), -1};
  outgoing_.push_back(message.dump());
  // One posted flush serves all requests queued before it runs: three calls in the same handler
  // post once, and their messages go out in the order they were queued.
  if (!flushPosted_) {
    flushPosted_ = true;
    boost::asio::post(context_, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired() || !*alive.lock()) return;
      flushPosted_ = false;
      SendOutgoingCommands();
    });
  }
  return rid;
}

void RoomClient::SendOutgoingCommands() {
  if (!connection_ || outgoing_.empty()) return;
  for (std::string& m : outgoing_) connection_->Send(std::move(m));
  outgoing_.clear();
}

bool RoomClient::Ready(std::string_view op) const {
  if (phase_ == Phase::Accepted) return true;
  log::Warn("room service: {} refused: not connected", op);
  return false;
}

// Joins go one at a time, and not while a leave awaits its reply. The join reply overwrites the
// room state as a whole, so two running together would mix up their results.
bool RoomClient::ReadyForJoin(std::string_view op) const {
  if (!Ready(op)) return false;
  if (inRoom_ || joinPending_ || leavePending_) {
    log::Warn("room service: {} refused: {}", op,
              joinPending_ ? "another join is on its way" : "already in a room");
    return false;
  }
  return true;
}

void RoomClient::SendJoin(std::string_view op, json message) {
  message["op"] = op;
  if (!localProperties_.empty()) message["playerProperties"] = localProperties_;
  // Kept for the reply: if it does not list the local player, HandleJoinReply() takes these as
  // what the seat holds.
  propertiesSentWithJoin_ = localProperties_;
  joinPending_ = std::string(op);
  server_ = ServerKind::Game;  // on its way into a room
  Queue(std::move(message));
}

// Out-of-range numbers are pulled into range instead of refused: maxPlayers 300 becomes 255 and a
// negative time becomes 0. An optional that is not set is left out of the message.
json RoomClient::OptionsJson(const RoomOptions& o) const {
  json j = {{"maxPlayers", std::clamp(o.maxPlayers, 0, 255)},
            {"playerTtl", std::max(0, o.playerTtlMs)},
            {"emptyRoomTtl", std::max(0, o.emptyRoomTtlMs)}};
  if (o.isOpen) j["isOpen"] = *o.isOpen;
  if (o.isVisible) j["isVisible"] = *o.isVisible;
  if (o.publishUserId) j["publishUserId"] = *o.publishUserId;
  if (o.cleanupCacheOnLeave) j["cleanupCacheOnLeave"] = *o.cleanupCacheOnLeave;
  j["customProperties"] = o.customProperties.is_object() ? o.customProperties : json::object();
  if (!o.lobbyProperties.empty()) j["lobbyProperties"] = o.lobbyProperties;
  if (!o.plugins.empty()) j["plugins"] = o.plugins;
  return j;
}

bool RoomClient::JoinLobby(const TypedLobby& lobby) {
  if (!Ready(ops::kJoinLobby)) return false;
  if (inRoom_ || joinPending_) {
    log::Warn("room service: joinLobby refused: in a room");
    return false;
  }
  // Stored before the reply arrives, because ReplyJoinLobby() uses the name in its failure log and
  // as the fallback when the reply names no lobby.
  lobby_ = lobby;
  // joinLobby names the lobby kind "type"; the joins call it "lobbyType".
  Queue({{"op", ops::kJoinLobby}, {"lobby", lobby.name}, {"type", lobby.type}});
  return true;
}

bool RoomClient::LeaveLobby() {
  if (!Ready(ops::kLeaveLobby)) return false;
  Queue({{"op", ops::kLeaveLobby}});
  return true;
}

bool RoomClient::JoinRandomRoom(const json& expectedProperties, int expectedMaxPlayers,
                                MatchmakingMode mode, const TypedLobby& lobby,
                                const std::string& sqlFilter) {
  if (!ReadyForJoin(ops::kJoinRandomRoom)) return false;
  json m = LobbyFields(json::object(), lobby);
  m["expectedProperties"] = expectedProperties.is_object() ? expectedProperties : json::object();
  m["expectedMaxPlayers"] = std::clamp(expectedMaxPlayers, 0, 255);
  m["matchmaking"] = mode == MatchmakingMode::Serial ? "serial" : "fillRoom";
  m["sqlFilter"] = sqlFilter;
  SendJoin(ops::kJoinRandomRoom, std::move(m));
  return true;
}

bool RoomClient::JoinOrCreateRoom(const std::string& name, const RoomOptions& options,
                                  const TypedLobby& lobby) {
  if (!ReadyForJoin(ops::kJoinOrCreateRoom)) return false;
  json m = LobbyFields({{"room", name}}, lobby);
  m["options"] = OptionsJson(options);
  SendJoin(ops::kJoinOrCreateRoom, std::move(m));
  return true;
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby) {
  if (!ReadyForJoin(ops::kCreateRoom)) return false;
  json m = LobbyFields({{"room", name}}, lobby);
  m["options"] = OptionsJson(options);
  SendJoin(ops::kCreateRoom, std::move(m));
  return true;
}

bool RoomClient::JoinRoom(const std::string& name) {
  if (!ReadyForJoin(ops::kJoinRoom)) return false;
  SendJoin(ops::kJoinRoom, {{"room", name}});
  return true;
}

bool RoomClient::RejoinRoom(const std::string& name) {
  if (!ReadyForJoin(ops::kRejoinRoom)) return false;
  // The seat keeps its properties; changes made meanwhile follow the join reply.
  joinPending_ = std::string(ops::kRejoinRoom);
  server_ = ServerKind::Game;
  propertiesSentWithJoin_ = json::object();
  Queue({{"op", ops::kRejoinRoom}, {"room", name}});
  return true;
}

// The room state stays in place until the server answers; leavePending_ meanwhile blocks a second
// leave, a new join and outgoing events.
bool RoomClient::LeaveRoom(bool becomeInactive) {
  if (!Ready(ops::kLeaveRoom)) return false;
  if (!inRoom_ || leavePending_) {
    log::Warn("room service: leaveRoom refused: {}", inRoom_ ? "already leaving" : "not in a room");
    return false;
  }
  leavePending_ = true;
  Queue({{"op", ops::kLeaveRoom}, {"becomeInactive", becomeInactive}});
  return true;
}

// Sends only what was given: unset flags and empty properties are left out. room_ is not touched
// here; it changes when a room properties notification arrives.
bool RoomClient::SetRoomProperties(const json& properties, std::optional<bool> open,
                                   std::optional<bool> visible) {
  if (!Ready(ops::kSetRoomProperties)) return false;
  if (!inRoom_) {
    log::Warn("room service: setRoomProperties refused: not in a room");
    return false;
  }
  json m = {{"op", ops::kSetRoomProperties}};
  if (properties.is_object() && !properties.empty()) m["properties"] = properties;
  if (open) m["open"] = *open;
  if (visible) m["visible"] = *visible;
  Queue(std::move(m));
  return true;
}

bool RoomClient::CloseRoom() {
  // Sends no properties and no visibility, only "open" as false.
  return SetRoomProperties(json::object(), false);
}

const RoomParticipant* RoomClient::FindPlayer(int actor) const {
  for (const auto& p : players_)
    if (p.actor == actor) return &p;
  return nullptr;
}

// The pointer goes into players_, so it is valid only until a player is added or removed or the
// room is cleared.
RoomParticipant* RoomClient::MutablePlayer(int actor) {
  for (auto& p : players_)
    if (p.actor == actor) return &p;
  return nullptr;
}

// The change is remembered even without a connection and goes along with the next create or join.
// Within a room only the changed keys are sent, not the whole set.
void RoomClient::SetLocalPlayerProperties(const json& changed) {
  if (!changed.is_object() || changed.empty()) return;
  Merge(localProperties_, changed);
  // While a join is on its way the reply shows what the seat holds; differences follow then.
  if (phase_ == Phase::Accepted && inRoom_ && !leavePending_)
    Queue({{"op", ops::kSetPlayerProperties}, {"properties", changed}});
}

bool RoomClient::RaiseEvent(uint8_t code, const json& content, const RoomEventOptions& options) {
  if (!Ready(ops::kRaiseEvent)) return false;
  if (!inRoom_ || leavePending_) {
    log::Warn("room service: event {} not sent: not in a room", int(code));
    return false;
  }
  json m = {{"op", ops::kRaiseEvent}, {"code", code}, {"content", content},
            {"target", options.target == RoomEventOptions::Target::Others ? "others" : "all"}};
  if (options.encrypt) {
    if (secure_) {
      m["encrypt"] = true;
    } else {
      // Asking the server to encrypt over plain ws is refused away from loopback; the event
      // goes as it is, and the log says so.
      if (!warnedUnencrypted_) {
        // Logged as a warning once per connection attempt, since StartAttempt() clears the flag;
        // later events leave only a debug line.
        log::Warn("room service: the connection is not encrypted (ws://); events meant to be "
                  "encrypted go unencrypted");
        warnedUnencrypted_ = true;
      }
      log::Debug("room service: event {} sent unencrypted", int(code));
    }
  }
  const int rid = Queue(std::move(m));
  // The code is stored with the request so that ReplyRaiseEvent() can name the refused event.
  pending_[rid].second = code;
  return true;
}

bool RoomClient::WebRpc(const std::string& name, const std::string& parameter) {
  if (!Ready(ops::kWebRpc)) return false;
  Queue({{"op", ops::kWebRpc}, {"name", name}, {"parameter", parameter}});
  return true;
}

// --- receiving -----------------------------------------------------------------------------

// A reply as its handler reads it: the request's own op (an error about one of our requests
// answers under it), and what every reply may carry.
struct RoomClient::Reply {
  const std::string& op;
  const json& m;
  bool ok = false;
  int code = -1;
  std::string message;
  int eventCode = -1;  // the code of the event a raiseEvent reply answers, -1 for other ops
};

void RoomClient::OnSocketMessage(const std::string& text) {
  // With exceptions off, a parse error yields a discarded value, which is not an object and so
  // fails the next test.
  json m = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!m.is_object() || !m.contains("op") || !m["op"].is_string()) {
    log::Warn("room service: a message that is not a protocol object was ignored");
    return;
  }
  const std::string op = m["op"].get<std::string>();
  // The presence of "ok" marks a reply, whatever its value; an error counts as a reply even
  // without it.
  if (m.contains("ok") || op == ops::kError) {
    HandleReply(op, m);
  } else {
    HandleNotification(op, m);
  }
}

void RoomClient::HandleReply(const std::string& replyOp, const json& m) {
  // Requests not listed here, such as the property changes, have no handler: success passes
  // silently and failure reaches the log line at the end.
  static const std::unordered_map<std::string_view, ReplyHandler> handlers = {
      {ops::kConnect, &RoomClient::ReplyConnect},
      {ops::kCreateRoom, &RoomClient::ReplyJoin},
      {ops::kJoinRoom, &RoomClient::ReplyJoin},
      {ops::kJoinOrCreateRoom, &RoomClient::ReplyJoin},
      {ops::kJoinRandomRoom, &RoomClient::ReplyJoin},
      {ops::kRejoinRoom, &RoomClient::ReplyJoin},
      {ops::kLeaveRoom, &RoomClient::ReplyLeaveRoom},
      {ops::kJoinLobby, &RoomClient::ReplyJoinLobby},
      {ops::kLeaveLobby, &RoomClient::ReplyLeaveLobby},
      {ops::kRaiseEvent, &RoomClient::ReplyRaiseEvent},
      {ops::kWebRpc, &RoomClient::ReplyWebRpc},
  };
  std::string op = replyOp;
  int eventCode = -1;
  if (auto rid = m.find("rid"); rid != m.end() && rid->is_number_integer()) {
    auto it = pending_.find(rid->get<int>());
    if (it != pending_.end()) {
      // If pending_[7] holds the raiseEvent op with code 5, an error carrying rid 7 is handled as
      // a failed raiseEvent with eventCode 5. An unknown rid leaves the op as error.
      if (op == ops::kError) op = it->second.first;  // an error about one of our requests
      eventCode = it->second.second;
      pending_.erase(it);
    }
  }
  const Reply reply{op, m, Bool(m, "ok", false), Int(m, "code", -1), Str(m, "message"), eventCode};
  if (auto handler = handlers.find(op); handler != handlers.end()) {
    (this->*handler->second)(reply);
    return;
  }
  if (!reply.ok) log::Warn("room service: {} failed ({}): {}", op, reply.code, reply.message);
}

void RoomClient::ReplyConnect(const Reply& r) {
  if (r.ok) {
    connectionId_ = Int(r.m, "connectionId");
    const std::string user = Str(r.m, "userId"), token = Str(r.m, "token");
    // The user id and token are taken from the same reply; one that names no user leaves both
    // unchanged.
    if (!user.empty()) {
      userId_ = user;
      token_ = token;
    }
    return;  // accepted with the "state master" that follows
  }
  // Needs a token to have been sent and no earlier retry, so a server that also refuses the guest
  // ends in the ordinary refusal below instead of a loop.
  if (r.code == protocol::CodeNumber(protocol::ErrorCode::SessionTokenRefused) && !token_.empty() &&
      !guestRetryDone_) {
    // The server no longer knows the token (its key changed, or the token ran out): start
    // over as a guest, once, without troubling the listeners with the refused attempt.
    log::Warn("room service: the session token was refused ({}); connecting again as a guest", r.message);
    token_.clear();
    userId_.clear();
    guestRetryDone_ = true;
    retryAsGuest_ = true;
    if (connection_) connection_->Close();
    // This runs inside the message handler of the current connection, and StartAttempt() destroys
    // that connection by replacing it. Posting lets the handler return first.
    boost::asio::post(context_, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired() || !*alive.lock() || !retryAsGuest_ || phase_ != Phase::Introducing) return;
      retryAsGuest_ = false;
      StartAttempt();
    });
    return;
  }
  log::Error("room service: connection refused ({}): {}", r.code, r.message);
  refusal_ = std::make_pair(r.code, r.message.empty() ? std::string("connection refused") : r.message);
  if (connection_) connection_->Close();
  boost::asio::post(context_, [this, alive = std::weak_ptr<bool>(alive_)] {
    // If the close was already reported, or a new Connect() has cleared refusal_, this stays
    // silent, so the refusal is not reported twice.
    if (alive.expired() || !*alive.lock() || !refusal_ || phase_ == Phase::Disconnected) return;
    OnSocketClosed(refusal_->second);
  });
}

void RoomClient::ReplyJoin(const Reply& r) {
  if (r.ok) HandleJoinReply(r.op, r.m);
  else HandleJoinFailure(r.op, r.code, r.message);
}

void RoomClient::ReplyLeaveRoom(const Reply& r) {
  // Cleared on failure too; the client is then still in the room and may try to leave again.
  leavePending_ = false;
  if (!r.ok) {
    log::Warn("room service: leaving the room failed ({}): {}", r.code, r.message);
    return;
  }
  ClearRoom();
  log::Info("room service: room left");
  Notify([](RoomClientListener& l) { l.OnLeftRoom(""); });
}

void RoomClient::ReplyJoinLobby(const Reply& r) {
  if (!r.ok) {
    log::Warn("room service: joining lobby '{}' failed ({}): {}", lobby_.name, r.code, r.message);
    return;
  }
  inLobby_ = true;
  lobby_.name = Str(r.m, "lobby", lobby_.name);
  roomList_.clear();
  Notify([](RoomClientListener& l) { l.OnJoinedLobby(); });
}

void RoomClient::ReplyLeaveLobby(const Reply& r) {
  if (r.ok && inLobby_) {
    inLobby_ = false;
    roomList_.clear();
    Notify([](RoomClientListener& l) { l.OnLeftLobby(); });
  }
}

void RoomClient::ReplyRaiseEvent(const Reply& r) {
  if (r.ok) return;
  log::Warn("room service: event {} refused ({}): {}", r.eventCode, r.code, r.message);
  // A reply that matched no pending request has eventCode -1, which would become 255 as a byte;
  // listeners get 0 instead.
  const uint8_t c = r.eventCode >= 0 ? static_cast<uint8_t>(r.eventCode) : 0;
  Notify([&](RoomClientListener& l) { l.OnEventRefused(c, r.code, r.message); });
}

void RoomClient::ReplyWebRpc(const Reply& r) {
  const std::string name = Str(r.m, "name");
  if (!r.ok) {
    log::Warn("room service: web RPC '{}' failed ({}): {}", name, r.code, r.message);
    Notify([&](RoomClientListener& l) { l.OnWebRpcFailed(name, r.code, r.message); });
    return;
  }
  WebRpcResponse response;
  response.name = name;
  response.resultCode = Int(r.m, "resultCode");
  response.httpStatus = Int(r.m, "httpStatus");
  response.parameters = Obj(r.m, "parameters");
  Notify([&](RoomClientListener& l) { l.OnWebRpcResponse(response); });
}

// Replaces the room, the player list and the local actor number with what the reply holds, sends
// property changes the seat lacks, and only then tells the listeners.
void RoomClient::HandleJoinReply(const std::string& op, const json& m) {
  joinPending_.reset();
  const json room = Obj(m, "room");
  room_ = RoomInfo{};
  room_.name = Str(room, "name");
  room_.lobby = Str(room, "lobby");
  room_.maxPlayers = Int(room, "maxPlayers");
  room_.open = Bool(room, "open", true);
  room_.visible = Bool(room, "visible", true);
  room_.playerTtlMs = Int(room, "playerTtl");
  room_.emptyRoomTtlMs = Int(room, "emptyRoomTtl");
  room_.properties = Obj(room, "properties");
  room_.lobbyProperties = Strings(room, "lobbyProperties");
  room_.plugins = Strings(room, "plugins");
  localActor_ = Int(m, "actor");
  players_.clear();
  if (auto it = m.find("players"); it != m.end() && it->is_array())
    for (const auto& p : *it)
      if (p.is_object()) players_.push_back(ReadParticipant(p, localActor_));
  // Ordered by actor number at this point only; players who join later are appended.
  std::sort(players_.begin(), players_.end(),
            [](const RoomParticipant& a, const RoomParticipant& b) { return a.actor < b.actor; });
  inRoom_ = true;
  server_ = ServerKind::Game;
  inLobby_ = false;  // joining a room leaves the lobby
  roomList_.clear();
  log::Info("room service: {} '{}' as actor {} ({})", Bool(m, "created") ? "created" : "joined",
            room_.name, localActor_, op);

  // Properties changed while the join was on its way (or while away, for a rejoin).
  json differ = json::object();
  const RoomParticipant* self = FindPlayer(localActor_);
  const json seat = self ? self->properties : propertiesSentWithJoin_;
  // With a seat holding {"y": 2} and local properties {"y": 3, "z": 4}, differ becomes {"y": 3,
  // "z": 4}; a key whose value already matches is not sent again.
  for (auto it = localProperties_.begin(); it != localProperties_.end(); ++it)
    if (!seat.contains(it.key()) || seat[it.key()] != it.value()) differ[it.key()] = it.value();
  if (!differ.empty()) {
    if (RoomParticipant* me = MutablePlayer(localActor_)) Merge(me->properties, differ);
    Queue({{"op", ops::kSetPlayerProperties}, {"properties", differ}});
  }

  if (Bool(m, "created")) {
    Notify([](RoomClientListener& l) { l.OnCreatedRoom(); });
    // A listener that disconnected from inside OnCreatedRoom has cleared the room, so OnJoinedRoom
    // would no longer be true.
    if (!inRoom_) return;
  }
  Notify([](RoomClientListener& l) { l.OnJoinedRoom(); });
}

void RoomClient::HandleJoinFailure(const std::string& op, int code, const std::string& message) {
  joinPending_.reset();
  // SendJoin() and RejoinRoom() set the kind to Game in advance; a failed join takes that back.
  if (phase_ == Phase::Accepted) server_ = ServerKind::Master;
  log::Warn("room service: {} failed ({}): {}", op, code, message);
  // Create and random join have their own callbacks; join, join-or-create and rejoin share
  // OnJoinRoomFailed.
  if (op == ops::kCreateRoom) Notify([&](RoomClientListener& l) { l.OnCreateRoomFailed(code, message); });
  else if (op == ops::kJoinRandomRoom) Notify([&](RoomClientListener& l) { l.OnRandomJoinFailed(code, message); });
  else Notify([&](RoomClientListener& l) { l.OnJoinRoomFailed(code, message); });
}

void RoomClient::HandleNotification(const std::string& op, const json& m) {
  struct Entry {
    NotificationHandler handler;
    bool aboutTheRoom;  // concerns the current room: ignored outside one
  };
  static const std::unordered_map<std::string_view, Entry> handlers = {
      {ops::kState, {&RoomClient::NoteState, false}},
      {ops::kEvent, {&RoomClient::NoteEvent, false}},
      {ops::kRoomList, {&RoomClient::NoteRoomList, false}},
      {ops::kIdentity, {&RoomClient::NoteIdentity, false}},
      {ops::kPush, {&RoomClient::NotePush, false}},
      {ops::kPlayerJoined, {&RoomClient::NotePlayerJoined, true}},
      {ops::kPlayerActivity, {&RoomClient::NotePlayerActivity, true}},
      {ops::kPlayerLeft, {&RoomClient::NotePlayerLeft, true}},
      {ops::kPlayerProperties, {&RoomClient::NotePlayerProperties, true}},
      {ops::kRoomProperties, {&RoomClient::NoteRoomProperties, true}},
      {ops::kLeftRoom, {&RoomClient::NoteLeftRoom, true}},
  };
  auto it = handlers.find(op);
  // Unknown ops are ignored without a log line. Room notices that arrive after the room was
  // cleared are dropped, so they cannot alter an empty room or report a second leave.
  if (it == handlers.end() || (it->second.aboutTheRoom && !inRoom_)) return;
  (this->*it->second.handler)(m);
}

void RoomClient::NoteState(const json& m) {
  const std::string state = Str(m, "state");
  if (state == states::kMaster) {
    const bool wasAccepted = phase_ == Phase::Accepted;
    const bool wasInRoom = inRoom_;
    // Drops a "master" state that arrives after Disconnect(); otherwise it would mark a closed
    // session as accepted.
    if (phase_ != Phase::Introducing && phase_ != Phase::Accepted) return;
    phase_ = Phase::Accepted;
    server_ = ServerKind::Master;
    if (wasInRoom) ClearRoom();  // moved out without our leave reply (already reported)
    if (!wasAccepted) log::Info("room service: connected to master as connection {}", connectionId_);
    // Called for each accepted "master" state, so listeners hear it after the first sign-in and
    // again whenever the server repeats that state, not once per connection.
    Notify([](RoomClientListener& l) { l.OnConnectedToMaster(); });
  } else if (state == states::kGame) {
    server_ = ServerKind::Game;
  }
}

void RoomClient::NoteEvent(const json& m) {
  // The fallback of -1 makes a missing code fail the range test below; a fallback of 0 would pass
  // as a valid event.
  const int code = Int(m, "code", -1);
  if (code < 0 || code > 255) {
    log::Warn("room service: an event without a byte code was ignored");
    return;
  }
  // An event without content is still delivered, with a JSON null; a missing sender reads as 0.
  const json content = m.contains("content") ? m["content"] : json();
  const int sender = Int(m, "sender");
  Notify([&](RoomClientListener& l) { l.OnEvent(static_cast<uint8_t>(code), content, sender); });
}

void RoomClient::NoteRoomList(const json& m) {
  // Drops a list for another lobby, or one that arrives after the lobby was left. An accepted list
  // replaces the previous one completely.
  if (!inLobby_ || Str(m, "lobby") != lobby_.name) return;
  roomList_.clear();
  if (auto it = m.find("rooms"); it != m.end() && it->is_array()) {
    for (const auto& r : *it) {
      if (!r.is_object()) continue;
      RoomListEntry e;
      e.name = Str(r, "name");
      e.playerCount = Int(r, "playerCount");
      e.maxPlayers = Int(r, "maxPlayers");
      e.open = Bool(r, "open", true);
      e.properties = Obj(r, "properties");
      roomList_.push_back(std::move(e));
    }
  }
  Notify([](RoomClientListener& l) { l.OnRoomListUpdate(); });
}

void RoomClient::NoteIdentity(const json& m) {
  const std::string user = Str(m, "userId"), token = Str(m, "token");
  // Both are required, since the two are sent and stored as a pair: a new user with the old token
  // would sign in as somebody else on the next connect.
  if (user.empty() || token.empty()) {
    log::Warn("room service: an identity message without a user or token was ignored");
    return;
  }
  userId_ = user;
  token_ = token;
  log::Info("room service: the connection now acts for user '{}'", userId_);
  Notify([&](RoomClientListener& l) { l.OnIdentityChanged(user); });
}

void RoomClient::NotePush(const json& m) {
  const std::string from = Str(m, "from");
  const json data = m.contains("data") ? m["data"] : json();
  Notify([&](RoomClientListener& l) { l.OnPush(from, data); });
}

void RoomClient::NotePlayerJoined(const json& m) {
  RoomParticipant p = ReadParticipant(Obj(m, "player"), localActor_);
  if (p.actor == 0) return;
  // A player already listed is overwritten, so each actor number stays in the list once.
  if (RoomParticipant* existing = MutablePlayer(p.actor)) *existing = p;
  else players_.push_back(p);
  Notify([&](RoomClientListener& l) { l.OnPlayerConnected(p); });
}

void RoomClient::NotePlayerActivity(const json& m) {
  RoomParticipant* p = MutablePlayer(Int(m, "actor"));
  if (!p) return;
  p->active = Bool(m, "active", p->active);
  // Listeners get a copy because one of them may disconnect during the call, which clears players_
  // and would leave a reference into it dangling.
  const RoomParticipant copy = *p;
  Notify([&](RoomClientListener& l) { l.OnPlayerActivityChanged(copy); });
}

void RoomClient::NotePlayerLeft(const json& m) {
  const int actor = Int(m, "actor");
  auto it = std::find_if(players_.begin(), players_.end(),
                         [&](const RoomParticipant& p) { return p.actor == actor; });
  if (it == players_.end()) return;
  // Copied before the erase, so listeners still receive the details of a player who is no longer
  // in the list.
  const RoomParticipant gone = *it;
  players_.erase(it);
  Notify([&](RoomClientListener& l) { l.OnPlayerDisconnected(gone); });
}

void RoomClient::NotePlayerProperties(const json& m) {
  RoomParticipant* p = MutablePlayer(Int(m, "actor"));
  if (!p) return;
  const json changed = Obj(m, "properties");
  Merge(p->properties, changed);
  const RoomParticipant copy = *p;
  // The change is passed on as received, nulls included, so listeners can tell which keys were
  // deleted.
  Notify([&](RoomClientListener& l) { l.OnPlayerPropertiesChanged(copy, changed); });
}

void RoomClient::NoteRoomProperties(const json& m) {
  const json changed = Obj(m, "properties");
  Merge(room_.properties, changed);
  // A missing flag falls back to the current value, so a notice about properties alone does not
  // reopen or reveal the room.
  room_.open = Bool(m, "open", room_.open);
  room_.visible = Bool(m, "visible", room_.visible);
  Notify([&](RoomClientListener& l) { l.OnRoomPropertiesChanged(changed); });
}

void RoomClient::NoteLeftRoom(const json& m) {
  const std::string reason = Str(m, "reason");
  // Logged before ClearRoom(), which wipes the room name.
  log::Warn("room service: moved out of room '{}' ({})", room_.name, reason);
  if (reason == kShutdownReason) serverShuttingDown_ = true;
  // The server's move settles a leave still awaiting its reply; left set, the flag would go on
  // blocking new joins.
  leavePending_ = false;
  ClearRoom();
  Notify([&](RoomClientListener& l) { l.OnLeftRoom(reason); });
}

}  // namespace eng::net

/*
 * Turns one client's JSON messages into room, lobby and web RPC operations, and carries the
 * results back to that client. Each text passes a token bucket, a size charge, a depth check and
 * the parser before `Find` picks its handler. Handlers run on the connection's strand and change
 * the session's state directly; rooms, the directory and backend callbacks come back through
 * methods that post to the same strand, so the fields need no lock. A join is asynchronous:
 * `HandOver` gives it an epoch, and `JoinDone` or `JoinFailed` settles it. That epoch then marks
 * the seat, so late messages for an earlier seat are dropped.
 */
#include "server/rooms/ClientSession.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_map>

#include "server/Metrics.h"
#include "server/auth/SessionTokens.h"
#include "server/config/ServerConfig.h"
#include "server/rooms/JsonLimits.h"
#include "server/rooms/NameRules.h"
#include "server/rooms/Room.h"
#include "server/rooms/RoomDirectory.h"
#include "server/rooms/RoomOptions.h"
#include "server/rooms/RoomService.h"

namespace server {
namespace {

using protocol::kProtocolVersion;
namespace ops = protocol::ops;

// Wall-clock time, used for the `serverTime` a client sees. The rate limit and the account
// throttle use the steady clock instead, so setting the system clock does not disturb them.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The code chosen here also decides which error counter `Refuse` raises.
Failure Invalid(std::string why) { return {ErrorCode::InvalidRequest, std::move(why)}; }
Failure WrongState(std::string why) { return {ErrorCode::InvalidState, std::move(why)}; }

// Reads an optional text field; false (with `failure`) when present with another type.
bool ReadText(const Json& request, const char* key, std::string& out, std::optional<Failure>& failure) {
  // A missing or null field succeeds and leaves `out` untouched, so whatever the caller put there
  // beforehand is the default, such as "sql" for the lobby type or "fillRoom" for matchmaking.
  auto it = request.find(key);
  if (it == request.end() || it->is_null()) return true;
  if (!it->is_string()) {
    failure = Invalid(std::string("field \"") + key + "\" must be a text");
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// Returns nothing on success. The type is checked but not handed back: callers get the lobby's
// name alone, and both accepted types lead to the same lobby.
std::optional<Failure> ReadLobby(const Json& request, const char* nameKey, const char* typeKey, std::string& lobby) {
  std::optional<Failure> failure;
  if (!ReadText(request, nameKey, lobby, failure)) return failure;
  if (!NameRules::IsLobbyName(lobby)) return Invalid("invalid lobby name");
  std::string type = "sql";
  if (!ReadText(request, typeKey, type, failure)) return failure;
  if (type != "sql" && type != "default") return Invalid("lobby type must be \"sql\" or \"default\"");
  return std::nullopt;
}

// Checks the client's properties by merging them into an empty object under the byte limit. The
// merge goes to a separate value, so on failure `out` is still an empty object and not a
// half-filled one.
std::optional<Failure> ReadPlayerProperties(const Json& request, size_t maxBytes, Json& out) {
  out = Json::object();
  auto it = request.find("playerProperties");
  if (it == request.end() || it->is_null()) return std::nullopt;
  Json merged;
  if (auto failure = MergeProperties(Json::object(), *it, maxBytes, merged))
    return Failure{failure->code, "playerProperties: " + failure->message};
  out = std::move(merged);
  return std::nullopt;
}

// Spells 64 random bits as 16 hex digits, lowest four bits first: a number ending in 0x2f starts
// the digits with "f2". The result has 21 characters. Nothing here looks for an existing room of
// that name; the directory's `Create` gets the name like any other. The generator is per thread,
// so sessions on different threads share no state.
std::string MadeUpRoomName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string name = "room-";
  uint64_t bits = random();
  for (int i = 0; i < 16; ++i, bits >>= 4) name += digits[bits & 15];
  return name;
}

}  // namespace

// The bucket starts full, so a new client may use its whole burst at once. The connection is held
// weakly because it owns the session through a shared pointer; a strong pointer back would keep
// both alive for good.
ClientSession::ClientSession(RoomService& service, std::weak_ptr<Connection> connection,
                             std::shared_ptr<Strand> strand, uint64_t id, bool secure, std::string source)
    : service_(service),
      connection_(std::move(connection)),
      strand_(std::move(strand)),
      id_(id),
      secure_(secure),
      source_(std::move(source)),
      tokens_(service.Config().messageBurst),
      lastRefill_(std::chrono::steady_clock::now()) {}

// ---- transport side --------------------------------------------------------------------------

void ClientSession::Start() {
  // Needs a shared pointer to own the session already, so this cannot be done in the constructor.
  // The timer holds the session weakly and does not prolong its life.
  std::weak_ptr<ClientSession> weak = weak_from_this();
  connectTimer_ = strand_->After(std::chrono::milliseconds(service_.Config().connectTimeoutMs), [weak] {
    auto self = weak.lock();
    // The flags are looked at again when the timer runs, as it may already be due when it is
    // cancelled. A token still being checked with the backend leaves `connected_` false, so the
    // time-out covers that wait as well.
    if (self && !self->connected_ && !self->closed_)
      self->CloseConnection(CloseCode::Policy, "no connect message in time");
  });
}

// A binary message takes a token from the same bucket as text, so it is no way around the rate. It
// has no text to find a rid in, hence the empty argument.
void ClientSession::OnBinary() {
  Metrics::Add(service_.GetMetrics().messagesReceived);
  if (!Allowed({})) return;
  Metrics::Add(service_.GetMetrics().errorsInvalid);
  Write(Messages::Error(nullptr, Invalid("binary messages are not supported; send JSON text")));
}

// The checks run from cheap to costly: one token, then the size charge, then nesting depth, and
// only then the parser. A message refused at one step keeps what the earlier steps charged.
void ClientSession::OnText(std::string text) {
  Metrics::Add(service_.GetMetrics().messagesReceived);
  if (closed_ || !Allowed(text)) return;
  // `OneCopy` and `FanoutRefusal` read this size later in the same call, so it has to be set
  // before the charge below and before the handler runs.
  messageBytes_ = text.size();
  // A large message costs one message of the rate per started `fanout_bytes_per_message`, as
  // an event's copies do, and is dropped unparsed when the rate does not leave that much: what
  // a client makes the server parse is bounded in bytes as well as in messages.
  if (const double more = OneCopy() - 1; more > 0) {
    // With 1024 bytes per message, a text of 2500 bytes costs 3 in all; `Allowed` took 1, so 2
    // more must be there. The tiny tolerance keeps rounding in the fractional refill from refusing
    // a client that has just enough.
    if (tokens_ + 1e-9 < more) {
      Metrics::Add(service_.GetMetrics().errorsLimited);
      Write(Messages::Error(RidOfDropped(text), {ErrorCode::LimitReached, "too many bytes per second; message dropped"}));
      return;
    }
    tokens_ -= more;
  }
  // Depth is measured on the raw text, before any tree is built from it. The rid has not been read
  // at this point, so the error carries null.
  if (JsonLimits::NestedDeeperThan(text)) {
    Metrics::Add(service_.GetMetrics().errorsInvalid);
    Write(Messages::Error(nullptr, Invalid("message nests deeper than " + std::to_string(JsonLimits::kMaxDepth) +
                                           " levels")));
    return;
  }
  // With exceptions off, bad JSON comes back as a discarded value. That matters because this call
  // stands outside the try block further down.
  Json request = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) {
    Metrics::Add(service_.GetMetrics().errorsInvalid);
    Write(Messages::Error(nullptr, Invalid("message is not valid JSON")));
    return;
  }
  // Only a non-negative integer rid is echoed. A text, a fraction or a negative number does not
  // fail the request; its replies just carry a null rid.
  Json rid = nullptr;
  if (request.is_object()) {
    auto it = request.find("rid");
    if (it != request.end() && it->is_number_integer() && it->get<int64_t>() >= 0) rid = *it;
  }
  if (!request.is_object()) {
    Metrics::Add(service_.GetMetrics().errorsInvalid);
    Write(Messages::Error(nullptr, Invalid("message must be a JSON object")));
    return;
  }
  auto op = request.find("op");
  if (op == request.end() || !op->is_string()) {
    Metrics::Add(service_.GetMetrics().errorsInvalid);
    Write(Messages::Error(rid, Invalid("message has no \"op\" text")));
    return;
  }
  // A reference into `request`, still good in the catch block because handlers receive the request
  // as const.
  const std::string& name = op->get_ref<const std::string&>();
  Handler handler = Find(name);
  if (!handler) {
    Metrics::Add(service_.GetMetrics().errorsInvalid);
    // Cut to 64 bytes so that a very long op is not sent back in full.
    Write(Messages::Error(rid, Invalid("unknown op \"" + name.substr(0, 64) + "\"")));
    return;
  }
  try {
    (this->*handler)(request, rid);
  } catch (const std::exception& e) {
    // Reading a client's message must never take the server down; the op did not happen.
    spdlog::error("connection {}: {} failed: {}", id_, name, e.what());
    Metrics::Add(service_.GetMetrics().errorsInternal);
    Write(Messages::Failed(name, rid, {ErrorCode::Internal, "internal error"}));
  }
}

// Safe to call twice: the second call returns at once. `closed_` is set first because tasks still
// queued on the strand look at it; a join that completes after this point gives its seat back in
// `JoinDone`, since `room_` is not set yet here. The service gets an empty user id when the
// connect never finished, as no user was bound then.
void ClientSession::OnClosed() {
  if (closed_) return;
  closed_ = true;
  if (connectTimer_) connectTimer_->Cancel();
  LeaveLobbyIfAny();
  if (room_) room_->Leave(actor_, epoch_, /*becomeInactive=*/true);
  room_.reset();
  epoch_ = 0;
  service_.SessionClosed(id_, connected_ ? userId_ : std::string());
}

// The token bucket: a steady `messages_per_second` with bursts up to `message_burst`. A client
// that keeps sending far past it is cut off rather than answered forever. A message over the
// rate is dropped unparsed; its refusal names its rid, so the client knows which request of
// several in flight will get no answer.
bool ClientSession::Allowed(std::string_view text) {
  // The refill is computed from the time since the previous call, with no timer. At 10 per second,
  // 0.5 tokens left and 0.3 s passed make 3.5, and the message leaves 2.5. The time is noted on
  // refusals too, so no interval is counted twice. A bucket in debt must climb back to 1 before
  // anything passes: from -5 that takes 0.6 s.
  const ServerConfig& config = service_.Config();
  auto now = std::chrono::steady_clock::now();
  double elapsed = std::chrono::duration<double>(now - lastRefill_).count();
  lastRefill_ = now;
  tokens_ = std::min(config.messageBurst, tokens_ + elapsed * config.messagesPerSecond);
  if (tokens_ >= 1) {
    tokens_ -= 1;
    refusedInARow_ = 0;
    return true;
  }
  Metrics::Add(service_.GetMetrics().errorsLimited);
  // Counts refusals without an accepted message in between. With a burst of 40, refusals 1 to 400
  // are answered and the 401st closes the connection without a refusal of its own.
  if (++refusedInARow_ > static_cast<uint64_t>(config.messageBurst * 10)) {
    CloseConnection(CloseCode::Policy, "too many messages");
    return false;
  }
  Write(Messages::Error(RidOfDropped(text), {ErrorCode::LimitReached, "too many messages per second; message dropped"}));
  return false;
}

// Looks for the rid in the raw text, so that refusing a message does not cost the full parse the
// rate limit is there to save.
Json ClientSession::RidOfDropped(std::string_view text) {
  if (std::optional<int64_t> rid = JsonLimits::TopLevelRid(text)) return *rid;
  return nullptr;
}

// A room event costs one message per started `fanout_bytes_per_message` of what it makes the
// server send (its size as received times its recipients), so a sender's rate bounds its bytes
// out as well as its messages in. A cost over the burst goes only when the bucket is full and
// leaves it in debt by the rest: the sender pays the whole fan-out, in silence, before it sends
// again. The same bytes are charged to the room (Room::TakeFanout), so many senders together
// cannot make one room send without bound.
std::optional<Failure> ClientSession::FanoutRefusal(size_t recipients) {
  // Needs `room_` to be set and `messageBytes_` to be the current message's. Example with 1024
  // bytes per message, a burst of 40 and a 600-byte event: 20 recipients make 12000 bytes, a cost
  // of 12, so 11 more are needed. With 100 recipients the cost is 59 and 58 more are due, but 39
  // tokens are enough to go ahead; the bucket then stands at -19.
  const ServerConfig& config = service_.Config();
  const double bytes = static_cast<double>(messageBytes_) * static_cast<double>(recipients);
  const double cost = std::ceil(bytes / static_cast<double>(config.fanoutBytesPerMessage));
  // Zero or negative when the event goes to one recipient or to nobody. Such an event is not
  // refused on the sender's rate, and the guards on `more > 0` also keep a negative value from
  // giving tokens back.
  const double more = cost - OneCopy();  // the message itself was taken already
  if (more > 0 && tokens_ + 1e-9 < std::min(more, config.messageBurst - OneCopy()))
    return Failure{ErrorCode::LimitReached, "the event is more than the message rate allows now; not sent"};
  // Asked after the sender's own check, so an event the sender cannot pay for does not draw on the
  // room's budget. On a refusal by the room, the extra copy is limited to the tokens at hand: with
  // `more` at 0 and 0.4 tokens left, 0.4 is taken and the bucket stops at zero. Only `more` itself
  // can push it into debt.
  if (!room_->TakeFanout(bytes)) {
    // Refused for the room, the event is charged to its sender all the same (at least one
    // more copy): a sender that keeps offering large events to a room over its budget is soon
    // in debt, and then left unread (ReadPause) instead of read and refused.
    tokens_ -= std::max(std::min(std::max(0.0, tokens_), OneCopy()), more);
    return Failure{ErrorCode::LimitReached, "the room's events fan out more than its budget allows now; not sent"};
  }
  if (more > 0) tokens_ -= more;
  return std::nullopt;
}

// Turns debt into waiting time, rounded up and capped at one second: -19 tokens at 10 per second
// would be 1.9 s and gives 1000 ms, while -0.5 gives 50 ms. The value does not shrink as time
// passes, because `tokens_` is refilled only in `Allowed`, when the next message is handled.
std::chrono::milliseconds ClientSession::ReadPause() const {
  if (tokens_ >= 0 || closed_) return std::chrono::milliseconds(0);
  const double seconds = -tokens_ / service_.Config().messagesPerSecond;
  return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(std::min(1.0, seconds) * 1000)));
}

// The message's own price, at least 1 even when it is empty. With 1024 bytes per message, 1024
// bytes cost 1 and 1025 cost 2.
double ClientSession::OneCopy() const {
  return std::max(1.0, std::ceil(static_cast<double>(messageBytes_) /
                                 static_cast<double>(service_.Config().fanoutBytesPerMessage)));
}

// ---- posting side ----------------------------------------------------------------------------

void ClientSession::Send(Messages::Text text) {
  // Like the other posting methods, this touches no session field on the caller's thread. The task
  // holds a shared pointer, so the session outlives it even if the connection goes meanwhile.
  strand_->Post([self = shared_from_this(), text = std::move(text)] { self->Write(text); });
}

void ClientSession::Deliver(uint64_t epoch, Messages::Text text) {
  strand_->Post([self = shared_from_this(), epoch, text = std::move(text)] { self->DeliverHere(epoch, text); });
}

void ClientSession::DeliverHere(uint64_t epoch, const Messages::Text& text) {
  // Drops what belongs to another seat: after leaving under epoch 3 and joining again under epoch
  // 4, a message posted with 3 goes nowhere. A message that runs before `JoinDone` has set
  // `epoch_` is dropped as well, so a room has to report the join before it delivers anything to
  // the new seat.
  if (epoch_ == epoch && room_) Write(text);
}

void ClientSession::DeliverLobbyList(const std::string& lobby, Messages::Text text) {
  strand_->Post([self = shared_from_this(), lobby, text = std::move(text)] {
    // Checked on the strand, not when posting: the client may have left or changed lobby in
    // between, and a list of the old one would mislead it.
    if (self->inLobby_ && self->lobby_ == lobby) self->Write(text);
  });
}

void ClientSession::JoinDone(std::shared_ptr<Room> room, uint64_t epoch, int actor, Messages::Text reply) {
  // Makes the seat the session's current one. Until this runs, `pendingEpoch_` holds off other
  // joins, lobby joins and a change of identity.
  strand_->Post([self = shared_from_this(), room = std::move(room), epoch, actor, reply = std::move(reply)]() mutable {
    if (self->pendingEpoch_ == epoch) self->pendingEpoch_ = 0;
    if (self->closed_) {
      // The connection went while the join travelled: the seat is left as if it dropped.
      room->Leave(actor, epoch, /*becomeInactive=*/true);
      return;
    }
    // The lobby is left only now that the join has succeeded, so a client whose join fails is
    // still in its lobby and goes on getting its lists.
    self->LeaveLobbyIfAny();
    self->room_ = std::move(room);
    self->roomName_ = self->room_->Name();
    self->actor_ = actor;
    self->epoch_ = epoch;
    self->Write(reply);
    self->Write(Messages::State(protocol::states::kGame, self->roomName_));
  });
}

void ClientSession::JoinFailed(uint64_t epoch, Messages::Text reply) {
  // There is no seat to undo: `room_` and `epoch_` are set only in `JoinDone`. Clearing the
  // pending epoch lets the client try again.
  strand_->Post([self = shared_from_this(), epoch, reply = std::move(reply)] {
    if (self->pendingEpoch_ == epoch) self->pendingEpoch_ = 0;
    self->Write(reply);
  });
}

void ClientSession::RemovedFromRoom(uint64_t epoch, const char* reason) {
  strand_->Post([self = shared_from_this(), epoch, reason] {
    // A client that left by itself, or has moved on to another seat, must not be told it was
    // removed, so a notice for another epoch is ignored. `reason` is carried as a bare pointer and
    // read when the task runs, so callers must pass text that lives that long, such as a literal.
    if (self->epoch_ != epoch || !self->room_) return;
    std::string name = self->roomName_;
    self->room_.reset();
    self->epoch_ = 0;
    self->Write(Messages::Dump({{"op", ops::kLeftRoom}, {"room", name}, {"reason", reason}}));
    if (!self->closed_) self->Write(Messages::State(protocol::states::kMaster));
  });
}

void ClientSession::Push(const std::string& userId, Messages::Text text) {
  strand_->Post([self = shared_from_this(), userId, text = std::move(text)] {
    // The user may have changed between posting and running, through a sign-in or sign-out.
    // Comparing ids keeps one user's message from reaching the next user of the same connection.
    if (self->connected_ && self->userId_ == userId) self->Write(text);
  });
}

void ClientSession::CloseConnection(CloseCode code, std::string reason) {
  // Works from any thread and is posted even when called on the strand. Refusals written just
  // before it are therefore handed to the connection ahead of the close. It does not set
  // `closed_`; that happens in `OnClosed`, and until then the session's state stays as it is.
  strand_->Post([self = shared_from_this(), code, reason = std::move(reason)]() mutable {
    if (auto connection = self->connection_.lock()) {
      Metrics::Add(self->service_.GetMetrics().connectionsClosedByServer);
      connection->Close(code, std::move(reason));
    }
  });
}

// ---- helpers ---------------------------------------------------------------------------------

void ClientSession::Write(const Messages::Text& text) {
  // Must run on the strand. Once the connection is gone the text is dropped silently, so callers
  // need no check of their own.
  if (auto connection = connection_.lock()) connection->Write(text);
}

// Sends the failure and counts it. Codes other than these three, such as a refused token or an
// unknown application, are answered without raising a counter here.
void ClientSession::Refuse(std::string_view op, const Json& rid, const Failure& failure) {
  auto& m = service_.GetMetrics();
  if (failure.code == ErrorCode::InvalidRequest) Metrics::Add(m.errorsInvalid);
  if (failure.code == ErrorCode::InvalidState) Metrics::Add(m.errorsState);
  if (failure.code == ErrorCode::LimitReached) Metrics::Add(m.errorsLimited);
  Write(Messages::Failed(op, rid, failure));
}

// Answers the client itself when it returns false, so the caller only has to return; a second
// refusal would give one request two replies. The two checks below work the same way.
bool ClientSession::RequireConnected(std::string_view op, const Json& rid) {
  if (connected_) return true;
  Refuse(op, rid, WrongState("send connect first"));
  return false;
}

bool ClientSession::RequireFreeForJoin(std::string_view op, const Json& rid) {
  if (!RequireConnected(op, rid)) return false;
  // An account lookup counts as a join on its way, because the create waiting for it will resume
  // when the answer comes. Letting another join in between would have two requests competing for
  // one seat.
  if (pendingEpoch_ != 0 || accountLookupPending_) {
    Refuse(op, rid, WrongState("a join is still on its way"));
    return false;
  }
  if (room_) {
    Refuse(op, rid, WrongState("already in room " + roomName_ + "; leave it first"));
    return false;
  }
  return true;
}

bool ClientSession::RequireRoom(std::string_view op, const Json& rid) {
  if (!RequireConnected(op, rid)) return false;
  // A true result means `room_` may be used for the rest of the handler: the tasks that clear it
  // run on the same strand and cannot cut in.
  if (room_) return true;
  Refuse(op, rid, WrongState("not in a room"));
  return false;
}

// Does nothing outside a lobby, so joins and the close can call it unconditionally. The directory
// knows the member by `id_`, which does not change when the user does.
void ClientSession::LeaveLobbyIfAny() {
  if (!inLobby_) return;
  service_.Directory().LeaveLobby(lobby_, id_);
  inLobby_ = false;
  lobby_.clear();
}

// The table is built on first use and shared by all sessions. Its keys are views, so the op names
// must be constants that live as long as the program. An unknown op gives null, which `OnText`
// answers.
ClientSession::Handler ClientSession::Find(std::string_view op) const {
  static const std::unordered_map<std::string_view, Handler> handlers = {
      {ops::kConnect, &ClientSession::OpConnect},
      {ops::kPing, &ClientSession::OpPing},
      {ops::kJoinLobby, &ClientSession::OpJoinLobby},
      {ops::kLeaveLobby, &ClientSession::OpLeaveLobby},
      {ops::kCreateRoom, &ClientSession::OpCreateRoom},
      {ops::kJoinRoom, &ClientSession::OpJoinRoom},
      {ops::kJoinOrCreateRoom, &ClientSession::OpJoinOrCreateRoom},
      {ops::kJoinRandomRoom, &ClientSession::OpJoinRandomRoom},
      {ops::kRejoinRoom, &ClientSession::OpRejoinRoom},
      {ops::kLeaveRoom, &ClientSession::OpLeaveRoom},
      {ops::kSetRoomProperties, &ClientSession::OpSetRoomProperties},
      {ops::kSetPlayerProperties, &ClientSession::OpSetPlayerProperties},
      {ops::kRaiseEvent, &ClientSession::OpRaiseEvent},
      {ops::kWebRpc, &ClientSession::OpWebRpc},
  };
  auto it = handlers.find(op);
  return it == handlers.end() ? nullptr : it->second;
}

// ---- operations ------------------------------------------------------------------------------

void ClientSession::OpConnect(const Json& request, const Json& rid) {
  // A field of the wrong type or a claimed userId leaves the connection open, so the client can
  // correct it and try again before the connect timer runs out. A wrong protocol, application,
  // game version or token closes it.
  constexpr std::string_view op = ops::kConnect;
  if (connected_) {
    Refuse(op, rid, WrongState("already connected as " + userId_));
    return;
  }
  // Set only while the backend checks a token. Without it a second connect could start another
  // check and finish the connect twice.
  if (connecting_) {
    Refuse(op, rid, WrongState("a connect is on its way"));
    return;
  }
  auto protocol = request.find("protocol");
  if (protocol == request.end() || !protocol->is_number_integer() || protocol->get<int64_t>() != kProtocolVersion) {
    const std::string only = "this server speaks protocol " + std::to_string(kProtocolVersion) + " only";
    // Built by hand instead of through `Refuse`, because the reply also carries the version the
    // server speaks.
    Json reply = Messages::FailedReply(op, rid, {ErrorCode::UnsupportedProtocol, only});
    reply["protocol"] = kProtocolVersion;
    Write(Messages::Dump(reply));
    CloseConnection(CloseCode::Policy, "unsupported protocol version");
    return;
  }
  std::optional<Failure> failure;
  std::string appId, appVersion, token;
  if (!ReadText(request, "appId", appId, failure) || !ReadText(request, "appVersion", appVersion, failure) ||
      !ReadText(request, "token", token, failure)) {
    Refuse(op, rid, *failure);
    return;
  }
  // Who a connection is comes from a token the server signed, or the server makes it up.
  if (auto claimed = request.find("userId"); claimed != request.end() && !claimed->is_null()) {
    Refuse(op, rid, Invalid("userId is not accepted: the server chooses identities; send your session token, or "
                            "nothing to connect as a guest"));
    return;
  }
  const ServerConfig& config = service_.Config();
  if (appId != config.appId) {
    Refuse(op, rid, {ErrorCode::InvalidApplication, "unknown application id \"" + appId.substr(0, 64) + "\""});
    CloseConnection(CloseCode::Policy, "unknown application id");
    return;
  }
  if (std::find(config.gameVersions.begin(), config.gameVersions.end(), appVersion) == config.gameVersions.end()) {
    Refuse(op, rid, {ErrorCode::InvalidApplication, "game version \"" + appVersion.substr(0, 64) + "\" is not accepted"});
    CloseConnection(CloseCode::Policy, "game version not accepted");
    return;
  }
  // Kept for later: each web RPC passes it to the backend.
  appVersion_ = appVersion;
  // No token means a new guest with a new session at generation 0. `fromToken` is false, so no
  // account is looked up for an id that has just been made.
  if (token.empty()) return FinishConnect(rid, SessionTokens::NewGuestId(), SessionTokens::NewSessionId(), 0, false);
  SessionTokens::Verdict verdict = service_.Tokens().Check(token);
  if (!verdict) {
    const bool expired = verdict.kind == SessionTokens::Verdict::Kind::Expired;
    Refuse(op, rid, {ErrorCode::SessionTokenRefused,
                     expired ? "the session token has expired; connect without one to continue as a guest"
                             : "the session token is not valid; connect without one to continue as a guest"});
    CloseConnection(CloseCode::Policy, expired ? "session token expired" : "session token not valid");
    return;
  }
  WebRpcForwarder* backend = service_.WebRpc();
  // With no backend configured there is no store to ask, and the token's own check decides alone.
  if (!backend) return FinishConnect(rid, verdict.userId, verdict.sessionId, verdict.generation, true);
  // The signature says the server made the token; only the store says whether its session
  // still stands (no logout, no new password, no sign-out everywhere since).
  connecting_ = true;
  std::weak_ptr<ClientSession> weak = weak_from_this();
  // The callback may come late and on another thread, so it holds the session weakly, works on
  // copies of the token's values, and touches session fields only after posting to the strand.
  backend->CheckSession(
      verdict.userId, verdict.sessionId, verdict.generation,
      [weak, rid, userId = verdict.userId, sessionId = verdict.sessionId, generation = verdict.generation](
          SessionState state) {
        auto self = weak.lock();
        if (!self) return;
        self->strand_->Post([self, rid, userId, sessionId, generation, state] {
          self->connecting_ = false;
          if (self->closed_) return;
          // Only a live session gets in. An ended one and one that could not be checked are both
          // refused, with different texts, so a failing store does not let a revoked token
          // through.
          if (state == SessionState::Live) return self->FinishConnect(rid, userId, sessionId, generation, true);
          const bool ended = state == SessionState::Ended;
          self->Refuse(ops::kConnect, rid,
                       {ErrorCode::SessionTokenRefused,
                        ended ? "the session has ended (signed out); sign in again, or connect without a token to "
                                "continue as a guest"
                              : "the session could not be checked now; try again"});
          self->CloseConnection(CloseCode::Policy, ended ? "session ended" : "session not checked");
        });
      });
}

void ClientSession::FinishConnect(const Json& rid, std::string userId, std::string sessionId, int64_t generation,
                                  bool fromToken) {
  constexpr std::string_view op = ops::kConnect;
  // Comes first because it can fail, and nothing has been changed by then. `connected_` follows
  // only on success, which is how `OnClosed` knows whether there is a bound user to report.
  if (!service_.BindUser(id_, userId)) {
    Refuse(op, rid, {ErrorCode::LimitReached, "too many guests from this address; sign in to play"});
    CloseConnection(CloseCode::Policy, "too many guests from this address");
    return;
  }
  connected_ = true;
  userId_ = std::move(userId);
  sessionId_ = std::move(sessionId);
  generation_ = generation;
  // A guest coming back with its token may have opened an account meanwhile.
  if (fromToken && SessionTokens::IsGuestId(userId_)) AskAccount({});
  if (connectTimer_) connectTimer_->Cancel();
  Json reply = Messages::Ok(op, rid);
  reply["protocol"] = kProtocolVersion;
  reply["userId"] = userId_;
  // A token is made on each connect, also for a client that brought one. It keeps that client's
  // session id and generation, so it still stands for the same session.
  reply["token"] = service_.Tokens().Make(userId_, sessionId_, generation_);
  reply["connectionId"] = id_;
  reply["serverTime"] = NowMs();
  Write(Messages::Dump(reply));
  Write(Messages::State(protocol::states::kMaster));
}

// Returns true when a lookup has started and, if `then` was given, the caller must leave the
// answer to it. False means nothing was started on the caller's behalf and `then` will not run.
bool ClientSession::AskAccount(std::function<void()> then) {
  const RoomService::AccountLookup& lookup = service_.LookUpAccount();
  const auto now = std::chrono::steady_clock::now();
  constexpr auto kAgain = std::chrono::seconds(5);
  // Without `then` the question is asked in the background (at connect) and holds up nothing.
  const bool waits = static_cast<bool>(then);
  if (!lookup) return false;
  if (waits) {
    // A waiting question is asked at most once in five seconds and not while another is pending. A
    // zero time stamp means none was asked yet. The background question at connect sets neither
    // field, so it does not delay the first waiting one.
    if (accountLookupPending_ || (accountAskedAt_.time_since_epoch().count() != 0 && now - accountAskedAt_ < kAgain))
      return false;
    accountAskedAt_ = now;
    accountLookupPending_ = true;
  }
  std::weak_ptr<ClientSession> weak = weak_from_this();
  // The id asked about is copied, because the session may be bound to another user before the
  // answer arrives; the answer then says nothing about the new one.
  lookup(userId_, [weak, waits, asked = userId_, then = std::move(then)](bool owns) {
    auto self = weak.lock();
    if (!self) return;
    self->strand_->Post([self, waits, asked, owns, then] {
      // This flag has to be cleared before `then` runs. The continuation calls `CreateOrJoin`,
      // whose first check refuses while a lookup is pending, so the other order would make the
      // retry refuse itself.
      if (waits) self->accountLookupPending_ = false;
      if (owns && self->userId_ == asked) self->ownsAccount_ = true;
      if (then && !self->closed_) then();
    });
  });
  return true;
}

// The backend confirmed a sign-in (an id) or a sign-out (empty) in a web RPC answer. The new
// identity and its token reach the client before the answer does, so whatever the client does
// on the answer already acts for the new user.
void ClientSession::ApplyBackendBinding(const std::string& bindUser, int64_t generation) {
  // An answer can arrive after the connection has closed. The service has been told of the close
  // by then, and binding a new user would bring the entry back to life with nobody to end it.
  if (closed_ || !connected_) return;
  if (!bindUser.empty() && bindUser == userId_) {
    // The same user in a new session (its own password change, or signing in again): the seat
    // stays, only the token changes.
    sessionId_ = SessionTokens::NewSessionId();
    generation_ = generation;
    Write(Messages::Dump({{"op", ops::kIdentity},
                          {"userId", userId_},
                          {"token", service_.Tokens().Make(userId_, sessionId_, generation_)}}));
    return;
  }
  // A pending join counts too: its ticket already carries the current user id, so the seat would
  // end up under a user the session no longer has.
  if (room_ || pendingEpoch_ != 0) {
    // A participant's seat belongs to the user that took it; rebinding would move it.
    spdlog::info("connection {}: the backend asked for a new identity while it is in a room; kept {}", id_, userId_);
    return;
  }
  std::string next;
  // Signing out gives a fresh guest rather than the guest the connection once was. Guests start at
  // generation 0, whatever the backend sent.
  if (bindUser.empty()) {
    next = SessionTokens::NewGuestId();
    generation = 0;
  } else if (!NameRules::IsUserId(bindUser)) {
    spdlog::warn("connection {}: the backend asked to bind an invalid user id; ignored", id_);
    return;
  } else if (SessionTokens::IsGuestId(bindUser)) {
    spdlog::warn("connection {}: the backend asked to bind {}, a guest id only this server gives out; ignored", id_,
                 bindUser);
    return;
  } else {
    next = bindUser;
  }
  spdlog::info("connection {}: now bound to {} (was {})", id_, next, userId_);
  // Needs the old id as well as the new one, so it must come before `userId_` is overwritten.
  service_.RebindUser(id_, userId_, next);
  userId_ = next;
  ownsAccount_ = false;  // a new binding owns no guest's account
  // A sign-in or a sign-out starts a session of its own: ending the one before leaves it be.
  sessionId_ = SessionTokens::NewSessionId();
  generation_ = generation;
  Write(Messages::Dump({{"op", ops::kIdentity},
                        {"userId", userId_},
                        {"token", service_.Tokens().Make(userId_, sessionId_, generation_)}}));
}

void ClientSession::EndSession(const std::string& userId, const std::string& sessionId, int64_t generation,
                               Messages::Text text) {
  strand_->Post([self = shared_from_this(), userId, sessionId, generation, text = std::move(text)]() mutable {
    SessionEnding ending{userId, sessionId, generation, std::move(text)};
    // Checked once here and again in `ApplySessionEnds`. This first check drops endings that do
    // not concern the session; the second one sees whether a web RPC answer has given it a new
    // session since.
    if (!ending.Holds(*self)) return;
    // The web RPC that ended the session may be this connection's own (a logout, a new
    // password) whose answer, rebinding it, is still on its way from a separate backend.
    self->sessionEnds_.push_back(std::move(ending));
    // With no call in flight there is no answer to wait for, and the ending applies at once.
    // Otherwise the next web RPC answer applies it.
    if (self->rpcInFlight_ == 0) self->ApplySessionEnds();
  });
}

// An ending names either one session, by its id, or all of a user's sessions below a generation,
// with an empty id. For an ending at generation 5, a session at 4 is ended while one already
// renewed to 5 stays, since 5 is not below 5. A different user is not affected in either case.
bool ClientSession::SessionEnding::Holds(const ClientSession& session) const {
  if (!session.connected_ || session.closed_ || session.userId_ != userId) return false;
  return sessionId.empty() ? session.generation_ < generation : session.sessionId_ == sessionId;
}

void ClientSession::ApplySessionEnds() {
  // The list is taken out first and cleared explicitly, because a moved-from vector is not
  // promised to be empty. Endings that no longer hold are thereby forgotten. The first that holds
  // closes the connection, so the rest do not matter.
  auto ends = std::move(sessionEnds_);
  sessionEnds_.clear();
  for (const auto& ending : ends) {
    if (!ending.Holds(*this)) continue;
    spdlog::info("connection {}: its session of {} has ended; closing", id_, userId_);
    Write(ending.text);
    CloseConnection(CloseCode::Policy, "session ended");
    return;
  }
}

// Answered even before connect, as it asks for no identity. It does not count as connecting, so
// the connect timer keeps running.
void ClientSession::OpPing(const Json&, const Json& rid) {
  Json reply = Messages::Ok(ops::kPing, rid);
  reply["serverTime"] = NowMs();
  Write(Messages::Dump(reply));
}

void ClientSession::OpJoinLobby(const Json& request, const Json& rid) {
  constexpr std::string_view op = ops::kJoinLobby;
  if (!RequireConnected(op, rid)) return;
  if (room_ || pendingEpoch_) {
    Refuse(op, rid, WrongState("lobbies are for connections outside a room"));
    return;
  }
  std::string lobby;
  if (auto failure = ReadLobby(request, "lobby", "type", lobby)) {
    Refuse(op, rid, *failure);
    return;
  }
  // The old lobby is left only after the request has been checked, so a bad request leaves the
  // client where it was.
  LeaveLobbyIfAny();
  Messages::Text list = service_.Directory().JoinLobby(lobby, id_, weak_from_this());
  // The flags are set within this handler, so a list update posted meanwhile finds them when its
  // turn on the strand comes. The client gets the reply, then the full list, then the updates.
  inLobby_ = true;
  lobby_ = lobby;
  Json reply = Messages::Ok(op, rid);
  reply["lobby"] = lobby;
  Write(Messages::Dump(reply));
  Write(list);
}

void ClientSession::OpLeaveLobby(const Json&, const Json& rid) {
  constexpr std::string_view op = ops::kLeaveLobby;
  if (!RequireConnected(op, rid)) return;
  if (!inLobby_) {
    Refuse(op, rid, WrongState("not in a lobby"));
    return;
  }
  LeaveLobbyIfAny();
  Write(Messages::Dump(Messages::Ok(op, rid)));
}

// Reads and checks the whole request before asking the directory, so a bad field cannot leave a
// room behind. A refused guest may run through this method twice: the second time after its
// account has been looked up.
void ClientSession::CreateOrJoin(std::string_view op, const Json& request, const Json& rid, bool joinIfExists) {
  if (!RequireFreeForJoin(op, rid)) return;
  const ServerConfig& config = service_.Config();
  std::optional<Failure> failure;
  std::string name;
  if (!ReadText(request, "room", name, failure)) return Refuse(op, rid, *failure);
  // Only a plain create gets a made-up name. For a join-or-create the name says which room is
  // meant, so a missing one goes on to the check as it is.
  if (name.empty() && !joinIfExists) name = MadeUpRoomName();
  if (!NameRules::IsRoomName(name))
    return Refuse(op, rid, Invalid("room name must be 1 to 128 characters of A-Z a-z 0-9 _ - . @ : + #"));
  std::string lobby;
  // Assigns and tests in one step: a filled `failure` means refusal. The helpers return an empty
  // value on success, which also clears the variable for the next one.
  if ((failure = ReadLobby(request, "lobby", "lobbyType", lobby))) return Refuse(op, rid, *failure);
  RoomOptions options;
  if ((failure = RoomOptions::Parse(request.contains("options") ? request["options"] : Json(), config, options)))
    return Refuse(op, rid, *failure);
  Json playerProperties;
  if ((failure = ReadPlayerProperties(request, config.maxPropertiesBytes, playerProperties)))
    return Refuse(op, rid, *failure);

  RoomView view{lobby, options.maxPlayers, options.open, options.visible, options.lobbyProperties,
                options.customProperties};
  // Captures this call's local variables by reference, so the directory may run it only before its
  // own call returns.
  auto make = [&](std::optional<Failure>& makeFailure) {
    return service_.MakeRoom(name, lobby, options, makeFailure);
  };
  Admission admission = joinIfExists
                            ? service_.Directory().JoinOrCreate(name, userId_, source_, view, make, ownsAccount_)
                            : service_.Directory().Create(name, userId_, source_, view, make, ownsAccount_);
  // The guests' share is full: a guest an account was opened for since it was last asked
  // creates as that account. Only this refusal asks, so the store is not asked on every create.
  if (admission.guestShareFull && !ownsAccount_ &&
      AskAccount([self = shared_from_this(), op, request, rid, joinIfExists, failure = *admission.failure] {
        // The whole request is run again from copies, since the originals are gone by now. It
        // cannot loop: with `ownsAccount_` set, a second refusal is not followed by another
        // lookup. Without an account the client gets the first refusal, kept for this.
        if (self->ownsAccount_)
          self->CreateOrJoin(op, request, rid, joinIfExists);
        else
          self->Refuse(op, rid, failure);
      }))
    return;
  HandOver(op, rid, admission, std::move(playerProperties), false);
}

// The last step of each way into a room. It either refuses or passes a ticket to the room; on
// success it writes nothing, and the client's reply comes with `JoinDone`.
void ClientSession::HandOver(std::string_view op, const Json& rid, Admission& admission, Json playerProperties,
                             bool rejoin) {
  if (admission.failure) return Refuse(op, rid, *admission.failure);
  // A fresh number for each attempt, used up even if the join fails, so no two seats of this
  // session share one. While it is pending, `RequireFreeForJoin` turns other joins away.
  uint64_t epoch = nextEpoch_++;
  pendingEpoch_ = epoch;
  JoinTicket ticket{shared_from_this(), epoch, userId_, std::move(playerProperties), std::string(op), rid,
                    admission.created};
  // True for any user who is not a guest, and for a guest found to own an account.
  ticket.account = ownsAccount_ || !SessionTokens::IsGuestId(userId_);
  ticket.guestShare = admission.guestShare;
  if (rejoin)
    admission.room->Rejoin(std::move(ticket));
  else
    admission.room->Join(std::move(ticket));
}

void ClientSession::OpCreateRoom(const Json& request, const Json& rid) {
  CreateOrJoin(ops::kCreateRoom, request, rid, false);
}

void ClientSession::OpJoinOrCreateRoom(const Json& request, const Json& rid) {
  CreateOrJoin(ops::kJoinOrCreateRoom, request, rid, true);
}

void ClientSession::OpJoinRoom(const Json& request, const Json& rid) {
  constexpr std::string_view op = ops::kJoinRoom;
  if (!RequireFreeForJoin(op, rid)) return;
  std::optional<Failure> failure;
  std::string name;
  if (!ReadText(request, "room", name, failure)) return Refuse(op, rid, *failure);
  if (!NameRules::IsRoomName(name)) return Refuse(op, rid, Invalid("invalid room name"));
  Json playerProperties;
  if ((failure = ReadPlayerProperties(request, service_.Config().maxPropertiesBytes, playerProperties)))
    return Refuse(op, rid, *failure);
  // Asked last, once all fields have been checked, and followed directly by `HandOver`, which
  // deals with a refusal as well as an admission.
  Admission admission = service_.Directory().Join(name, userId_);
  HandOver(op, rid, admission, std::move(playerProperties), false);
}

void ClientSession::OpJoinRandomRoom(const Json& request, const Json& rid) {
  constexpr std::string_view op = ops::kJoinRandomRoom;
  if (!RequireFreeForJoin(op, rid)) return;
  std::string lobby;
  if (auto failure = ReadLobby(request, "lobby", "lobbyType", lobby)) return Refuse(op, rid, *failure);
  Json expected = Json::object();
  // The member is tested with `contains` first because `[]` on a const JSON object must not be
  // used with a missing key. The same pattern guards the other optional fields.
  if (request.contains("expectedProperties") && !request["expectedProperties"].is_null()) {
    expected = request["expectedProperties"];
    if (!expected.is_object()) return Refuse(op, rid, Invalid("expectedProperties must be an object"));
  }
  int expectedMax = 0;
  if (request.contains("expectedMaxPlayers") && !request["expectedMaxPlayers"].is_null()) {
    const Json& v = request["expectedMaxPlayers"];
    // The range is checked on 64 bits before narrowing. Read straight as an int, 4294967297 would
    // typically become 1 and pass.
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 255)
      return Refuse(op, rid, Invalid("expectedMaxPlayers must be 0 to 255"));
    expectedMax = v.get<int>();
  }
  std::optional<Failure> failure;
  std::string mode = "fillRoom";
  if (!ReadText(request, "matchmaking", mode, failure)) return Refuse(op, rid, *failure);
  if (mode != "fillRoom" && mode != "serial")
    return Refuse(op, rid, Invalid("matchmaking must be \"fillRoom\" or \"serial\""));
  std::string filter;
  if (!ReadText(request, "sqlFilter", filter, failure)) return Refuse(op, rid, *failure);
  // Refused rather than ignored: otherwise the client would be put into rooms its filter was meant
  // to exclude.
  if (!filter.empty()) return Refuse(op, rid, Invalid("SQL filters are not supported; use expectedProperties"));
  Json playerProperties;
  if ((failure = ReadPlayerProperties(request, service_.Config().maxPropertiesBytes, playerProperties)))
    return Refuse(op, rid, *failure);
  Admission admission = service_.Directory().JoinRandom(lobby, expected, expectedMax, mode == "fillRoom", userId_);
  HandOver(op, rid, admission, std::move(playerProperties), false);
}

void ClientSession::OpRejoinRoom(const Json& request, const Json& rid) {
  constexpr std::string_view op = ops::kRejoinRoom;
  if (!RequireFreeForJoin(op, rid)) return;
  std::optional<Failure> failure;
  std::string name;
  if (!ReadText(request, "room", name, failure)) return Refuse(op, rid, *failure);
  if (!NameRules::IsRoomName(name)) return Refuse(op, rid, Invalid("invalid room name"));
  Admission admission = service_.Directory().Rejoin(name, userId_);
  // A rejoin takes no player properties from the request and sends an empty object; the last
  // argument leads to the room's `Rejoin` instead of `Join`.
  HandOver(op, rid, admission, Json::object(), true);
}

void ClientSession::OpLeaveRoom(const Json& request, const Json& rid) {
  constexpr std::string_view op = ops::kLeaveRoom;
  if (!RequireRoom(op, rid)) return;
  // Leaving without the flag asks for an inactive seat, the same as a dropped connection does.
  // Only an explicit false gives it up otherwise.
  bool inactive = true;
  if (request.contains("becomeInactive") && !request["becomeInactive"].is_null()) {
    if (!request["becomeInactive"].is_boolean()) return Refuse(op, rid, Invalid("becomeInactive must be true or false"));
    inactive = request["becomeInactive"].get<bool>();
  }
  // The seat's epoch goes to the room before it is cleared here. With `epoch_` at 0, messages
  // already posted for the old seat are dropped, and so is a removal notice that crossed with this
  // request.
  room_->Leave(actor_, epoch_, inactive);
  room_.reset();
  epoch_ = 0;
  Write(Messages::Dump(Messages::Ok(op, rid)));
  Write(Messages::State(protocol::states::kMaster));
}

void ClientSession::OpSetRoomProperties(const Json& request, const Json& rid) {
  constexpr std::string_view op = ops::kSetRoomProperties;
  if (!RequireRoom(op, rid)) return;
  // Properties may be missing, so a client can change only `open` or `visible`.
  Json changes = Json::object();
  if (request.contains("properties") && !request["properties"].is_null()) changes = request["properties"];
  if (!changes.is_object()) return Refuse(op, rid, Invalid("properties must be an object"));
  // Three states each: an empty value means the request did not mention the flag, which is
  // different from setting it to false.
  std::optional<bool> open, visible;
  for (auto [key, flag] : {std::pair{"open", &open}, std::pair{"visible", &visible}}) {
    if (!request.contains(key) || request[key].is_null()) continue;
    if (!request[key].is_boolean()) return Refuse(op, rid, Invalid(std::string(key) + " must be true or false"));
    *flag = request[key].get<bool>();
  }
  // Nothing is written here on success; the session and the rid go along so that the room can
  // answer.
  room_->SetProperties(actor_, epoch_, std::move(changes), open, visible, shared_from_this(), rid);
}

void ClientSession::OpSetPlayerProperties(const Json& request, const Json& rid) {
  constexpr std::string_view op = ops::kSetPlayerProperties;
  if (!RequireRoom(op, rid)) return;
  auto it = request.find("properties");
  // Unlike room properties, these are required: there is no other field this request could change.
  if (it == request.end() || !it->is_object()) return Refuse(op, rid, Invalid("properties must be an object"));
  room_->SetPlayerProperties(actor_, epoch_, *it, shared_from_this(), rid);
}

void ClientSession::OpRaiseEvent(const Json& request, const Json& rid) {
  constexpr std::string_view op = ops::kRaiseEvent;
  if (!RequireRoom(op, rid)) return;
  auto code = request.find("code");
  // The value is tested as a 64-bit number, so the later cast to a byte cannot turn 256 into 0.
  if (code == request.end() || !code->is_number_integer() || code->get<int64_t>() < 0 || code->get<int64_t>() > 255)
    return Refuse(op, rid, Invalid("code must be a byte, 0 to 255"));
  EventTarget target;
  auto t = request.find("target");
  if (t != request.end() && !t->is_null()) {
    if (t->is_string() && *t == "all") {
      target.kind = EventTarget::Kind::All;
    } else if (t->is_string() && *t == "others") {
      target.kind = EventTarget::Kind::Others;
    } else if (t->is_array() && t->size() <= 255) {
      // The limit of 255 applies to the list as sent, before duplicates and impossible numbers are
      // taken out.
      target.kind = EventTarget::Kind::Actors;
      for (const Json& a : *t) {
        if (!a.is_number_integer()) return Refuse(op, rid, Invalid("target actors must be numbers"));
        const int64_t actor = a.get<int64_t>();
        // No actor number is out of int's range; one that is names nobody.
        if (actor < 1 || actor > std::numeric_limits<int>::max()) continue;
        target.actors.push_back(static_cast<int>(actor));
      }
      // A set: an actor named twice gets the event once, and is paid for once.
      std::sort(target.actors.begin(), target.actors.end());
      // `unique` removes only neighbours that are equal, which is why the list is sorted first: 3,
      // 1, 3 becomes 1, 3, 3 and then 1, 3.
      target.actors.erase(std::unique(target.actors.begin(), target.actors.end()), target.actors.end());
    } else {
      return Refuse(op, rid, Invalid("target must be \"all\", \"others\" or a list of actor numbers"));
    }
  }
  auto cache = request.find("cache");
  // Null and false are accepted as asking for no caching. Any other value is refused, even the
  // number 0, since JSON numbers do not compare equal to false.
  if (cache != request.end() && !cache->is_null() && *cache != false)
    return Refuse(op, rid, Invalid("events are never cached"));
  auto encrypt = request.find("encrypt");
  if (encrypt != request.end() && !encrypt->is_null() && !encrypt->is_boolean())
    return Refuse(op, rid, Invalid("encrypt must be true or false"));
  // Over a plain connection the request is accepted only when the server listens on loopback
  // alone. The flag is checked here and not passed on to the room.
  if (encrypt != request.end() && encrypt->is_boolean() && encrypt->get<bool>() && !secure_ &&
      !service_.Config().ListensOnLoopbackOnly())
    return Refuse(op, rid, {ErrorCode::EncryptionRequired, "an encrypted event needs a wss connection"});
  const size_t members = room_->Size();
  size_t recipients = members;
  // The test for zero matters because the count is unsigned: 0 - 1 would become an enormous number
  // of recipients.
  if (target.kind == EventTarget::Kind::Others) recipients = members > 0 ? members - 1 : 0;
  // An upper bound, not an exact count: listed numbers that match nobody are still paid for. In a
  // room of 8, a list of two costs two copies; in a room of 2, a list of five also costs two.
  if (target.kind == EventTarget::Kind::Actors) recipients = std::min(members, target.actors.size());
  // Placed after all other checks because it takes tokens, so an invalid event costs no more than
  // its message. A successful event gets no reply; the rid serves only the refusals.
  if (auto refusal = FanoutRefusal(recipients)) return Refuse(op, rid, *refusal);
  Json content = request.contains("content") ? request["content"] : Json();
  room_->RaiseEvent(actor_, epoch_, static_cast<uint8_t>(code->get<int>()), std::move(content), std::move(target));
}

void ClientSession::OpWebRpc(const Json& request, const Json& rid) {
  constexpr std::string_view op = ops::kWebRpc;
  if (!RequireConnected(op, rid)) return;
  std::optional<Failure> failure;
  std::string name;
  if (!ReadText(request, "name", name, failure)) return Refuse(op, rid, *failure);
  if (!NameRules::IsRpcName(name)) return Refuse(op, rid, Invalid("web RPC name must be 1 to 64 of A-Z a-z 0-9 _ -"));
  std::string body;
  auto parameter = request.find("parameter");
  // A text is sent as it is, without quotes, and anything else as its JSON form: "hello" becomes
  // hello, while an object stays an object in text. A missing parameter gives an empty body.
  if (parameter != request.end() && !parameter->is_null())
    body = parameter->is_string() ? parameter->get<std::string>() : parameter->dump();
  WebRpcForwarder* forwarder = service_.WebRpc();
  if (!forwarder) {
    Metrics::Add(service_.GetMetrics().webRpcFailures);
    Json reply = Messages::FailedReply(op, rid, {ErrorCode::WebRpcFailed, "no web RPC backend is configured"});
    reply["name"] = name;
    return Write(Messages::Dump(reply));
  }
  // Each call past this point raises the count by one, and its answer must lower it by one. A
  // missed answer would use up a slot for good and could hold back a session ending.
  if (rpcInFlight_ >= service_.Config().maxRpcInFlight)
    return Refuse(op, rid, {ErrorCode::LimitReached, "too many web RPCs in flight"});
  ++rpcInFlight_;
  Metrics::Add(service_.GetMetrics().webRpcCalls);
  std::weak_ptr<ClientSession> weak = weak_from_this();
  std::string address;
  if (auto connection = connection_.lock()) address = connection->RemoteAddress();
  // The user, session and generation are copied as they are now, so the call is made for whoever
  // sent it, even if the connection is bound to someone else before the answer.
  forwarder->Forward(WebRpcCall{name, std::move(body), userId_, appVersion_, std::move(address), sessionId_, generation_},
                     [weak, rid, name](WebRpcAnswer answer) {
    auto self = weak.lock();
    if (!self) return;
    self->strand_->Post([self, rid, name, answer = std::move(answer)] {
      --self->rpcInFlight_;
      Json reply;
      // An absent `bindUser` means no change of identity, while a present but empty one means a
      // sign-out. This must come before the endings below: after a logout the rebinding has
      // already given the session a new id, so the ending for the old one no longer holds and the
      // connection stays open.
      if (answer.ok && answer.bindUser) self->ApplyBackendBinding(*answer.bindUser, answer.bindGeneration.value_or(0));
      // Runs after a failed call too, because an ending may have been waiting for just this
      // answer. It does not wait for other calls still in flight: the first answer settles what
      // has been collected.
      if (!self->sessionEnds_.empty()) self->ApplySessionEnds();
      if (answer.ok) {
        reply = Messages::Ok(ops::kWebRpc, rid);
        reply["name"] = name;
        reply["resultCode"] = 0;
        reply["httpStatus"] = answer.httpStatus;
        // The double braces make an object with the one key "0", holding the backend's body as
        // text.
        reply["parameters"] = {{"0", answer.body}};
      } else {
        Metrics::Add(self->service_.GetMetrics().webRpcFailures);
        reply = Messages::FailedReply(ops::kWebRpc, rid, {ErrorCode::WebRpcFailed, "web RPC failed: " + answer.error});
        reply["name"] = name;
        // Zero stands for no status to report, so the field is left out instead of sending 0.
        if (answer.httpStatus != 0) reply["httpStatus"] = answer.httpStatus;
      }
      self->Write(Messages::Dump(reply));
    });
  });
}

}  // namespace server

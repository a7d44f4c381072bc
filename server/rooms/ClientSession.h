#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/Json.h"
#include "server/rooms/Connection.h"
#include "server/rooms/Messages.h"
#include "server/rooms/Strand.h"

namespace server {

class Room;
class RoomService;
struct Admission;
struct EventTarget;

// The protocol state of one connection: who it is bound to, its lobby and its room. All of it
// lives on the connection's strand: the transport calls the On... methods there, and the
// thread-safe methods below post there first. A connection only ever acts for the user the
// server bound it to: the one its session token names, a new guest, or later the one the
// account backend confirmed in a web RPC answer (never while it is in a room).
class ClientSession : public std::enable_shared_from_this<ClientSession> {
 public:
  // `source` is the address the per-address limits count this connection by (empty: none).
  ClientSession(RoomService& service, std::weak_ptr<Connection> connection, std::shared_ptr<Strand> strand,
                uint64_t id, bool secure, std::string source);

  uint64_t Id() const { return id_; }
  // The strand everything of this session runs on.
  Strand& Home() const { return *strand_; }

  // From the transport, on the connection strand.
  void Start();
  void OnText(std::string text);
  void OnBinary();
  void OnClosed();
  // How long the transport leaves the connection unread after a message: while the sender pays
  // off the debt a large fan-out left it in, at most a second at a time (so a ping still gets
  // its answer in time). Zero otherwise.
  std::chrono::milliseconds ReadPause() const;

  // From anywhere.
  void Send(Messages::Text text);
  // Room traffic of one membership: dropped when the session has left that membership.
  void Deliver(uint64_t epoch, Messages::Text text);
  // The same, already on the session's strand (a room's hand-off to several sessions there).
  void DeliverHere(uint64_t epoch, const Messages::Text& text);
  void DeliverLobbyList(const std::string& lobby, Messages::Text text);
  void JoinDone(std::shared_ptr<Room> room, uint64_t epoch, int actor, Messages::Text reply);
  void JoinFailed(uint64_t epoch, Messages::Text reply);
  void RemovedFromRoom(uint64_t epoch, const char* reason);
  // A push for `userId`: dropped when the session was rebound to another user since it was
  // addressed, so a message for the old identity never follows the identity message.
  void Push(const std::string& userId, Messages::Text text);
  void CloseConnection(CloseCode code, std::string reason);
  // The backend ended sessions of `userId` (see RoomService::EndSessions): when this connection
  // holds one, it gets `text` and is closed.
  void EndSession(const std::string& userId, const std::string& sessionId, int64_t generation, Messages::Text text);

 private:
  using Handler = void (ClientSession::*)(const Json& request, const Json& rid);

  void Write(const Messages::Text& text);
  void Refuse(std::string_view op, const Json& rid, const Failure& failure);
  bool Allowed(std::string_view text);
  // The rid of a message dropped before it was parsed, or null.
  static Json RidOfDropped(std::string_view text);
  // Takes what a room event of `recipients` copies costs on top of the message itself, from the
  // sender's rate and from its room's budget; why not when either does not leave that much now.
  std::optional<Failure> FanoutRefusal(size_t recipients);
  // What one copy of the message being handled costs of the rate (at least 1).
  double OneCopy() const;
  Handler Find(std::string_view op) const;
  bool RequireConnected(std::string_view op, const Json& rid);
  bool RequireFreeForJoin(std::string_view op, const Json& rid);
  bool RequireRoom(std::string_view op, const Json& rid);
  void LeaveLobbyIfAny();
  void ApplyBackendBinding(const std::string& bindUser, int64_t generation);
  // An end of sessions that names this connection's session; applied now or, with web RPCs in
  // flight (one of them may be what ended it, and rebinds it), when the next answer is in.
  struct SessionEnding {
    std::string userId, sessionId;
    int64_t generation = 0;
    Messages::Text text;
    bool Holds(const ClientSession& session) const;
  };
  void ApplySessionEnds();
  // The connect once its token (if any) is known good: binds and answers.
  void FinishConnect(const Json& rid, std::string userId, std::string sessionId, int64_t generation, bool fromToken);
  // Asks whether the guest owns an account, then runs `then` (joins wait meanwhile; asked at
  // most every few seconds); false when not asked. Without `then`: in the background.
  bool AskAccount(std::function<void()> then);

  void OpConnect(const Json& request, const Json& rid);
  void OpPing(const Json& request, const Json& rid);
  void OpJoinLobby(const Json& request, const Json& rid);
  void OpLeaveLobby(const Json& request, const Json& rid);
  void OpCreateRoom(const Json& request, const Json& rid);
  void OpJoinRoom(const Json& request, const Json& rid);
  void OpJoinOrCreateRoom(const Json& request, const Json& rid);
  void OpJoinRandomRoom(const Json& request, const Json& rid);
  void OpRejoinRoom(const Json& request, const Json& rid);
  void OpLeaveRoom(const Json& request, const Json& rid);
  void OpSetRoomProperties(const Json& request, const Json& rid);
  void OpSetPlayerProperties(const Json& request, const Json& rid);
  void OpRaiseEvent(const Json& request, const Json& rid);
  void OpWebRpc(const Json& request, const Json& rid);

  // The create and join-or-create paths share their reading of names, lobby and options.
  void CreateOrJoin(std::string_view op, const Json& request, const Json& rid, bool joinIfExists);
  void HandOver(std::string_view op, const Json& rid, Admission& admission, Json playerProperties,
                bool rejoin);

  RoomService& service_;
  std::weak_ptr<Connection> connection_;
  std::shared_ptr<Strand> strand_;
  const uint64_t id_;
  const bool secure_;
  const std::string source_;

  bool connected_ = false;
  bool connecting_ = false;  // a token's session is being checked
  bool closed_ = false;
  std::string userId_;
  // The session the connection holds: its token's, renewed on every connect, new with every
  // sign-in and sign-out.
  std::string sessionId_;
  int64_t generation_ = 0;
  std::string appVersion_;
  std::shared_ptr<TimerHandle> connectTimer_;

  bool inLobby_ = false;
  std::string lobby_;

  std::shared_ptr<Room> room_;
  std::string roomName_;
  int actor_ = 0;
  uint64_t epoch_ = 0;         // current membership; 0 when in no room
  uint64_t pendingEpoch_ = 0;  // a join on its way; 0 when none
  uint64_t nextEpoch_ = 1;

  size_t rpcInFlight_ = 0;
  std::vector<SessionEnding> sessionEnds_;

  // A guest id an account was opened for plays as that account (RoomService::LookUpAccount).
  bool ownsAccount_ = false;
  bool accountLookupPending_ = false;
  std::chrono::steady_clock::time_point accountAskedAt_{};

  size_t messageBytes_ = 0;  // the size of the message being handled
  double tokens_;
  std::chrono::steady_clock::time_point lastRefill_;
  uint64_t refusedInARow_ = 0;
};

}  // namespace server

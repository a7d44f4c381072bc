#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "server/Json.h"
#include "server/Metrics.h"
#include "server/auth/SessionTokens.h"
#include "server/config/AddressSet.h"
#include "server/config/ServerConfig.h"
#include "server/rooms/ErrorCode.h"
#include "server/rooms/RoomDirectory.h"
#include "server/rooms/RoomOptions.h"
#include "server/rooms/SendBudget.h"
#include "server/rooms/Strand.h"
#include "server/rooms/WebRpcForwarder.h"

namespace server {

class ClientSession;
class HttpApi;
class Connection;
class PluginRegistry;
class Room;

// The room service as a whole: configuration, the room directory, the plug-ins, the sessions
// of all connections (for push messages and shutdown) and the web RPC forwarder. It knows
// nothing of sockets; the transport opens a session per WebSocket.
class RoomService {
 public:
  RoomService(ServerConfig config, const PluginRegistry& plugins, StrandFactory& strands,
              std::shared_ptr<WebRpcForwarder> webRpc);
  ~RoomService();
  RoomService(const RoomService&) = delete;
  RoomService& operator=(const RoomService&) = delete;

  // Starts the lobby-list and metrics timers.
  void Start();
  // Rooms shut (every participant told leftRoom "shutdown"), then every connection closed
  // with 1001 after what it has queued. Waits until `deadline` at most for the rooms.
  void Shutdown(std::chrono::steady_clock::time_point deadline);

  const ServerConfig& Config() const { return config_; }
  Metrics& GetMetrics() { return metrics_; }
  RoomDirectory& Directory() { return directory_; }
  // What every connection together may hold unsent (send_queue_budget_bytes).
  SendBudget& SendQueues() { return *sendQueues_; }
  WebRpcForwarder* WebRpc() { return webRpc_.get(); }
  // The part of the HTTP port served by the account backend; null when it runs elsewhere.
  HttpApi* Api() { return api_; }
  void SetApi(HttpApi* api) { api_ = api; }
  // Issues and checks the tokens that carry a connection's identity to its next connect.
  const SessionTokens& Tokens() const { return tokens_; }

  // A connection from an address that holds `max_connections_per_address` already is closed
  // with 1008 as soon as it opens.
  std::shared_ptr<ClientSession> OpenSession(std::weak_ptr<Connection> connection, std::shared_ptr<Strand> strand,
                                             bool secure);
  // The reverse proxies whose X-Forwarded-For names the client (`trusted_proxies`).
  const AddressSet& TrustedProxies() const { return trustedProxies_; }
  // What the per-address limits count a connection from `remote` (transport form) by; empty
  // for an address they leave alone (`unlimited_addresses`).
  std::string SourceOf(const std::string& remote) const;
  // Push messages for a user reach the sessions bound to it here. False (nothing bound) for a
  // guest from an address that has `max_guests_per_address` connections bound to guests.
  bool BindUser(uint64_t sessionId, const std::string& userId);
  void RebindUser(uint64_t sessionId, const std::string& from, const std::string& to);
  void SessionClosed(uint64_t sessionId, const std::string& userId);
  size_t ConnectionCount() const;

  // Delivers {"op":"push","from":from,"data":data} to every connection bound to the user.
  size_t Push(const std::string& userId, const Json& data, const char* from);
  // The backend ended sessions of the user: the one session `sessionId`, or (empty) every
  // session of a generation below `generation`. Each connection here that holds one gets the
  // "Logout" push and is closed (1008). Answers how many were told.
  size_t EndSessions(const std::string& userId, const std::string& sessionId, int64_t generation);

  // Whether an account was opened for a guest id (the backend's store knows), asked off the
  // I/O threads; `done` may run on any thread. Set before serving; none: guests own none.
  using AccountLookup = std::function<void(const std::string& userId, std::function<void(bool owns)> done)>;
  void SetAccountLookup(AccountLookup lookup) { accountLookup_ = std::move(lookup); }
  const AccountLookup& LookUpAccount() const { return accountLookup_; }

  // A room with its plug-ins, not yet in the directory; null with a failure when a plug-in
  // is missing (and missing ones are refused) or its factory throws.
  std::shared_ptr<Room> MakeRoom(const std::string& name, const std::string& lobby, const RoomOptions& options,
                                 std::optional<Failure>& failure);

 private:
  void Every(std::chrono::milliseconds period, std::function<void()> work);

  ServerConfig config_;
  SessionTokens tokens_;
  const PluginRegistry& plugins_;
  StrandFactory& strands_;
  Metrics metrics_;  // before the directory: rooms it holds report here while it goes
  RoomDirectory directory_;
  std::shared_ptr<SendBudget> sendQueues_ = std::make_shared<SendBudget>(config_.sendQueueBudgetBytes);
  std::shared_ptr<WebRpcForwarder> webRpc_;
  HttpApi* api_ = nullptr;
  AccountLookup accountLookup_;
  std::shared_ptr<Strand> timerStrand_;
  std::atomic<bool> stopping_{false};

  AddressSet trustedProxies_;
  AddressSet unlimitedAddresses_;

  // One open connection: where it comes from and whether it counts as a guest there.
  struct SessionSlot {
    std::weak_ptr<ClientSession> session;
    std::string source;
    bool guest = false;
  };
  // What one address holds now.
  struct SourceLoad {
    size_t connections = 0;
    size_t guests = 0;
  };
  void CountGuest(SessionSlot& slot, bool guest);
  // The live connections bound to the user, taken under the lock so that they are told
  // outside it.
  std::vector<std::shared_ptr<ClientSession>> SessionsOf(const std::string& userId) const;

  mutable std::mutex sessionsMutex_;
  std::unordered_map<uint64_t, SessionSlot> sessions_;
  std::unordered_map<std::string, SourceLoad> sources_;
  std::unordered_multimap<std::string, uint64_t> sessionsByUser_;
  uint64_t nextSessionId_ = 1;
};

}  // namespace server

#pragma once

#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <map>
#include <atomic>
#include <memory>
#include <string>

#include "server/HttpEndpoints.h"
#include "server/backend/Backend.h"
#include "server/backend/LedgerMatchBank.h"
#include "server/config/ServerConfig.h"
#include "server/rooms/WebRpcForwarder.h"

namespace server {
class RoomService;
class SessionTokens;
}

namespace server::backend {

// The account backend as the server runs it: the store, the core, the worker threads that keep
// blocking store calls and password hashing off the network threads, and the two ways in (the
// room service's web RPC in this process, and HTTP).
class BackendService : public WebRpcForwarder, public HttpApi {
 public:
  // Opens the store (creating the data folder and the SQLite file on first start), the country
  // list and the pictures. Throws std::runtime_error when the store cannot be used.
  explicit BackendService(const ServerConfig& config);
  ~BackendService() override;

  // The room service of this process: its session tokens prove who sends an API request. On a
  // node that serves rooms, stakes and "where am I" also read its directory and sign-out pushes
  // go through it; a separate backend pushes to room_nodes instead. Call before serving.
  void AttachRoomService(RoomService& service);
  // Where picture addresses point; set once the port is known.
  void SetPublicUrl(std::string url);

  void Forward(WebRpcCall call, std::function<void(WebRpcAnswer)> done) override;
  // One store read on a backend thread.
  void CheckSession(const std::string& userId, const std::string& sessionId, int64_t generation,
                    std::function<void(SessionState)> done) override;

  // The API below /api/ and, on a separate backend, the web RPC endpoint below /rpc/ that
  // room-service nodes post to. Answers on a worker thread.
  bool Serves(const std::string& target) const override;
  void Handle(HttpApiRequest request, std::function<void(HttpAnswer)> done) override;

  Backend& Core() { return *backend_; }
  // The money of the online matches this process runs.
  std::shared_ptr<LedgerMatchBank> Bank() { return bank_; }
  // Waits for the requests in flight; later ones are refused.
  void Stop();

 private:
  // `ended`: sessions the request ended, whose live connections go once the answer is sent.
  HttpAnswer Answer(const HttpApiRequest& request, std::optional<SessionEnd>& ended);
  HttpAnswer Rpc(const HttpApiRequest& request, const std::string& name, std::optional<SessionEnd>& ended);
  HttpAnswer Bank(const HttpApiRequest& request, const std::string& what);
  bool FromRoomNode(const HttpApiRequest& request) const;

  const ServerConfig config_;
  const SessionTokens* tokens_ = nullptr;
  std::unique_ptr<store::Store> store_;
  std::shared_ptr<class LocalRooms> localRooms_;  // null in a separate backend
  std::unique_ptr<Backend> backend_;
  // Lives as long as this service: the match bank posts to it from room strands, which may still
  // run a room's last refund while the service stops (a job posted after the stop never runs,
  // and the next start's recovery refunds that match).
  std::unique_ptr<boost::asio::thread_pool> workers_;
  std::atomic<bool> stopped_{false};
  std::shared_ptr<LedgerMatchBank> bank_;
};

// The store the configuration names: PostgreSQL for a postgresql:// or postgres:// URL, else
// a SQLite file (store, or ludo.sqlite3 in data_dir).
std::unique_ptr<store::Store> OpenStore(const ServerConfig& config);

}  // namespace server::backend

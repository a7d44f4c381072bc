#pragma once

#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <optional>
#include <string>

#include "server/Json.h"
#include "server/backend/BackendConfig.h"
#include "server/config/ServerConfig.h"
#include "server/match/MatchBank.h"

namespace server::backend {

// The match money of a room-service node whose account backend runs elsewhere (`role` "rooms"
// with `webrpc_url`): each call is a POST to the backend's /bank/ endpoint (can-pay, start,
// finish, refund, recover), with the nodes' shared `webrpc_secret`. The stake rules are read
// from this node's own `backend` settings, which every node of a cluster shares. The backend's calls are idempotent,
// so a call whose answer was lost is simply sent again (three tries).
class RemoteMatchBank : public MatchBank {
 public:
  // Throws ConfigError when the backend address is not a plain http:// address.
  explicit RemoteMatchBank(const ServerConfig& config);
  ~RemoteMatchBank() override;

  std::string StakeRefusal(const std::string& lobby, const std::string& variant, int64_t stake) const override;
  bool StakedLobby(const std::string& lobby) const override;
  void CanPay(const std::string& userId, int64_t stake, std::function<void(std::string)> done) override;
  void Start(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
             const std::vector<Entry>& entries, std::function<void(StartResult)> done) override;
  void Finish(const std::string& matchId, const std::vector<std::string>& ranks, std::function<void(Payout)> done) override;
  void Refund(const std::string& matchId, std::function<void(bool ok)> done) override;
  std::vector<int64_t> PrizesFor(Kind kind, int64_t stake, int places) const override;

  // Asks the backend to refund the matches this node left unsettled; answers how many, or none
  // when it could not be reached. RecoverLater does it on the bank's own threads, so a start
  // does not wait for the backend.
  std::optional<size_t> Recover();
  void RecoverLater();

  // The bodies and answers of the /bank/ calls, shared with the backend's side.
  static Json StartBody(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind,
                        int64_t stake, const std::vector<Entry>& entries, const std::string& node);
  static std::optional<Kind> KindNamed(const std::string& name);

 private:
  std::optional<Json> Call(const std::string& what, const Json& body);

  std::string origin_;  // "http://host[:port]" of the backend
  std::string basePath_;
  std::string secret_;
  std::string node_;
  BackendConfig settings_;
  std::unique_ptr<boost::asio::thread_pool> workers_;
};

}  // namespace server::backend

/*
 * Carries stakes, prizes and refunds to an account backend on another node as JSON POSTs. The
 * public calls build their body on the caller's thread and post it to a pool of two workers, where
 * Call sends it, repeats it on failure and hands back a JSON object or nothing; the worker then
 * runs the caller's callback. Stake rules and prize amounts need no request, as they come from
 * this node's own settings. The pool's tasks use this object, so it has to outlive them.
 */
#include "server/backend/RemoteMatchBank.h"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include <thread>

#include "server/backend/LedgerMatchBank.h"
#include "server/backend/NodeHttp.h"

namespace server::backend {

namespace asio = boost::asio;

RemoteMatchBank::RemoteMatchBank(const ServerConfig& config)
    : secret_(config.webRpcSecret),
      node_(config.NodeName()),
      settings_(BackendConfig::FromText(config.backendSettings)),
      workers_(std::make_unique<asio::thread_pool>(2)) {
  // The address is checked here so that a wrong one stops the start instead of failing at the
  // first match.
  const auto address = ReadNodeAddress(config.webRpcUrl);
  if (!address)
    throw ConfigError("configuration key \"webrpc_url\": the match money of a separate backend needs an http://host[:port] address");
  // hostPort keeps the brackets of an IPv6 host, so the rebuilt origin can be read as an address
  // again.
  origin_ = "http://" + address->hostPort;
  // The web RPC address ends with /rpc; the bank is beside it.
  basePath_ = address->path;
  while (!basePath_.empty() && basePath_.back() == '/') basePath_.pop_back();
  // With a path of "/api/rpc/" the slash goes first and then "/rpc", which leaves "/api" and sends
  // a start to "/api/bank/start". A path of just "/rpc" leaves an empty base, and a path without
  // that ending is kept whole.
  if (basePath_.size() >= 4 && basePath_.compare(basePath_.size() - 4, 4, "/rpc") == 0)
    basePath_.erase(basePath_.size() - 4);
}

// Waits for the posted tasks to end, as they hold a plain pointer to this object. The join runs in
// the destructor's body, while the members the tasks read still exist.
RemoteMatchBank::~RemoteMatchBank() { workers_->join(); }

std::optional<RemoteMatchBank::Kind> RemoteMatchBank::KindNamed(const std::string& name) {
  return LedgerMatchBank::KindNamed(name);
}

Json RemoteMatchBank::StartBody(const std::string& matchId, const std::string& room, const std::string& lobby,
                                Kind kind, int64_t stake, const std::vector<Entry>& entries, const std::string& node) {
  Json seats = Json::array();
  for (const auto& e : entries) seats.push_back({{"userId", e.userId}, {"seat", e.seat}});
  return Json{{"match", matchId}, {"room", room}, {"lobby", lobby}, {"kind", LedgerMatchBank::KindName(kind)},
              {"stake", stake}, {"entries", seats}, {"node", node}};
}

std::string RemoteMatchBank::StakeRefusal(const std::string& lobby, const std::string& variant, int64_t stake) const {
  return settings_.StakeRefusal(lobby, variant, stake);
}

bool RemoteMatchBank::StakedLobby(const std::string& lobby) const { return settings_.StakedLobby(lobby); }

void RemoteMatchBank::CanPay(const std::string& userId, int64_t stake, std::function<void(std::string)> done) {
  // The body is a copy made before the task is queued, so the caller's arguments need not live
  // until a worker takes it.
  asio::post(*workers_, [this, body = Json{{"userId", userId}, {"stake", stake}}, done = std::move(done)] {
    auto answer = Call("can-pay", body);
    // A backend that answers without "ok" gives the player the same text as one that cannot be
    // reached; only an "ok" answer can carry a real refusal.
    if (!answer || !answer->value("ok", false)) {
      done("the account backend cannot be reached now; try again");
      return;
    }
    done(answer->value("refusal", ""));
  });
}

// Blocks the calling thread until an answer comes or three tries have failed. With 10 seconds a
// try and pauses of 200 and 400 ms this can take about 30.6 seconds, and a worker is held that
// long. Repeating is possible only because the backend treats a repeated call as the same one, so
// a new endpoint used through here must do so too.
std::optional<Json> RemoteMatchBank::Call(const std::string& what, const Json& body) {
  std::map<std::string, std::string> headers;
  if (!secret_.empty()) headers["X-Ludo-Rpc-Secret"] = secret_;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    std::string error;
    auto reply = PostToNode(origin_, basePath_ + "/bank/" + what, body.dump(), headers,
                            std::chrono::seconds(10), &error);
    if (reply && reply->status == 200) {
      // Parsing does not throw here: bad JSON gives a discarded value, which is not an object and
      // so leads to another try.
      Json answer = Json::parse(reply->body, nullptr, false);
      if (answer.is_object()) return answer;
      error = "an answer that is not a JSON object";
    } else if (reply) {
      error = "status " + std::to_string(reply->status);
    }
    spdlog::warn("/bank/{} failed (try {}): {}", what, attempt, error);
    if (attempt < 3) std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
  }
  return std::nullopt;
}

void RemoteMatchBank::Start(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind,
                            int64_t stake, const std::vector<Entry>& entries, std::function<void(StartResult)> done) {
  asio::post(*workers_, [this, body = StartBody(matchId, room, lobby, kind, stake, entries, node_),
                         done = std::move(done)] {
    StartResult result;
    if (auto answer = Call("start", body)) {
      result.ok = answer->value("ok", false);
      result.error = answer->value("error", "");
      for (const auto& u : answer->value("paid", Json::array()))
        if (u.is_string()) result.paid.push_back(u.get<std::string>());
      for (const auto& u : answer->value("refused", Json::array()))
        if (u.is_string()) result.refused.push_back(u.get<std::string>());
    } else {
      result.error = "the backend cannot be reached";
    }
    done(std::move(result));
  });
}

void RemoteMatchBank::Finish(const std::string& matchId, const std::vector<std::string>& ranks,
                             std::function<void(Payout)> done) {
  asio::post(*workers_, [this, body = Json{{"match", matchId}, {"ranks", ranks}}, done = std::move(done)] {
    Payout payout;
    if (auto answer = Call("finish", body)) {
      payout.ok = answer->value("ok", false);
      payout.error = answer->value("error", "");
      // Expects pairs of user id and whole amount, such as ["u1", 950]; an element of another
      // shape is left out and the rest are kept.
      for (const auto& pair : answer->value("amounts", Json::array()))
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_number_integer())
          payout.amounts.emplace_back(pair[0].get<std::string>(), pair[1].get<int64_t>());
    } else {
      payout.error = "the backend cannot be reached";
    }
    done(std::move(payout));
  });
}

void RemoteMatchBank::Refund(const std::string& matchId, std::function<void(bool)> done) {
  asio::post(*workers_, [this, body = Json{{"match", matchId}}, done = std::move(done)] {
    auto answer = Call("refund", body);
    done(answer && answer->value("ok", false));
  });
}

// Sends the same node name that Start records with its matches, which is how the backend can tell
// this node's matches from others. It runs on the calling thread with all of Call's waits.
std::optional<size_t> RemoteMatchBank::Recover() {
  auto answer = Call("recover", Json{{"node", node_}});
  if (!answer || !answer->value("ok", false)) return std::nullopt;
  return answer->value("refunded", size_t{0});
}

void RemoteMatchBank::RecoverLater() {
  asio::post(*workers_, [this] {
    auto refunded = Recover();
    if (!refunded) {
      spdlog::error("the backend could not be asked to refund the matches this node left unsettled; they are "
                    "refunded at its next start");
    } else if (*refunded > 0) {
      spdlog::warn("the backend refunded {} matches this node left unsettled", *refunded);
    }
  });
}

std::vector<int64_t> RemoteMatchBank::PrizesFor(Kind kind, int64_t stake, int places) const {
  return LedgerMatchBank::PrizesFor(settings_.prizes, kind, stake, places);
}

}  // namespace server::backend

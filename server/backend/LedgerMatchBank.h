#pragma once

#include <boost/asio/thread_pool.hpp>

#include <optional>
#include <string>

#include "server/backend/Backend.h"
#include "server/match/MatchBank.h"

namespace server::backend {

// The money of online matches over the ledger, keyed by match id. A match is recorded (with
// this node's name and its room's name) before its stakes, its stakes are taken from all its
// players in one operation or from none, and it is settled once by its prizes record: either its
// prizes (with the house fee, paid to the "house" account, so gold over all accounts only moves)
// or the refund of its stakes — never both, whichever comes first. A node that starts refunds
// its own unsettled matches.
class LedgerMatchBank : public MatchBank {
 public:
  static constexpr const char* kHouse = "house";
  // The node of the matches made for stakes that no match had recorded when match ids came in.
  static constexpr const char* kLegacyNode = "pre-match-ids";

  LedgerMatchBank(Backend& core, boost::asio::thread_pool& workers, std::string node);

  std::string StakeRefusal(const std::string& lobby, const std::string& variant, int64_t stake) const override;
  bool StakedLobby(const std::string& lobby) const override;
  void CanPay(const std::string& userId, int64_t stake, std::function<void(std::string)> done) override;
  void Start(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
             const std::vector<Entry>& entries, std::function<void(StartResult)> done) override;
  void Finish(const std::string& matchId, const std::vector<std::string>& ranks, std::function<void(Payout)> done) override;
  void Refund(const std::string& matchId, std::function<void(bool ok)> done) override;
  std::vector<int64_t> PrizesFor(Kind kind, int64_t stake, int places) const override;
  static std::vector<int64_t> PrizesFor(const PrizeTable& table, Kind kind, int64_t stake, int places);

  // The blocking forms the calls above run on the workers; also for start-up and tests.
  // CanPayNow answers nullopt when the store could not be asked.
  std::optional<std::string> CanPayNow(const std::string& userId, int64_t stake);
  StartResult StartNow(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind,
                       int64_t stake, const std::vector<Entry>& entries, const std::string& node = "");
  Payout FinishNow(const std::string& matchId, const std::vector<std::string>& ranks);
  bool RefundNow(const std::string& matchId);
  // Refunds every match of this node that took stakes and was never settled; answers how many.
  size_t RefundUnsettled(const std::string& node = "");
  // Creates the house account when it is missing.
  void EnsureHouse();

  static std::string KindName(Kind kind);
  static std::optional<Kind> KindNamed(const std::string& name);

 private:
  Backend& core_;
  boost::asio::thread_pool& workers_;
  std::string node_;
};

}  // namespace server::backend

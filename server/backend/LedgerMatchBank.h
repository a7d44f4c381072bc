#pragma once

#include <boost/asio/thread_pool.hpp>

#include <map>
#include <mutex>
#include <string>

#include "server/backend/Backend.h"
#include "server/match/MatchBank.h"

namespace server::backend {

// The money of online matches over the ledger. A match is recorded (with this node's name)
// before its first stake, its stakes are taken one player at a time, each once per room, and it
// is settled once by the prizes record of its room: either its prizes (with the house fee, paid
// to the "house" account, so gold over all accounts only moves) or the refund of its stakes —
// never both, whichever comes first. A node that starts refunds its own unsettled matches.
class LedgerMatchBank : public MatchBank {
 public:
  static constexpr const char* kHouse = "house";

  LedgerMatchBank(Backend& core, boost::asio::thread_pool& workers, std::string node);

  void Start(const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
             const std::vector<Entry>& entries, std::function<void(StartResult)> done) override;
  void Finish(const std::string& room, const std::vector<std::string>& ranks, std::function<void(Payout)> done) override;
  void Refund(const std::string& room, std::function<void(bool ok)> done) override;
  std::vector<int64_t> PrizesFor(Kind kind, int64_t stake, int places) const override;
  static std::vector<int64_t> PrizesFor(const PrizeTable& table, Kind kind, int64_t stake, int places);

  // The blocking forms the calls above run on the workers; also for start-up and tests.
  StartResult StartNow(const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
                       const std::vector<Entry>& entries, const std::string& node = "");
  Payout FinishNow(const std::string& room, const std::vector<std::string>& ranks);
  bool RefundNow(const std::string& room);
  // Refunds every match of this node that took stakes and was never settled; answers how many.
  size_t RefundUnsettled(const std::string& node = "");
  // Creates the house account when it is missing.
  void EnsureHouse();

  static std::string KindName(Kind kind);

 private:
  Backend& core_;
  boost::asio::thread_pool& workers_;
  std::string node_;
  std::mutex mutex_;
  struct Started {
    Kind kind;
    std::string lobby;
  };
  std::map<std::string, Started> matches_;  // the matches this process started and has not settled
};

}  // namespace server::backend

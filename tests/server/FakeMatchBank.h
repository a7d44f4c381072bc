#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "server/match/MatchBank.h"

namespace servertest {

// A bank that keeps what the match logic asked of it and answers at once: every stake is paid
// except by the users in `CannotPay`, the winner gets 90 % of the room's stakes, nobody else anything.
class FakeMatchBank : public server::MatchBank {
 public:
  struct StartCall {
    std::string room, lobby;
    Kind kind = Kind::TwoPlayer;
    int64_t stake = 0;
    std::vector<std::string> users;
  };
  struct FinishCall {
    std::string room;
    std::vector<std::string> ranks;
  };

  void CannotPay(const std::string& userId);
  std::vector<StartCall> Starts() const;
  std::vector<FinishCall> Finishes() const;
  std::vector<std::string> Refunds() const;
  // Waits until `done` holds (checked under the bank's lock after every call); false on timeout.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  void Start(const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
             const std::vector<Entry>& entries, std::function<void(StartResult)> done) override;
  void Finish(const std::string& room, const std::vector<std::string>& ranks, std::function<void(Payout)> done) override;
  void Refund(const std::string& room, std::function<void(bool ok)> done) override;
  std::vector<int64_t> PrizesFor(Kind kind, int64_t stake, int places) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::set<std::string> cannotPay_;
  std::vector<StartCall> starts_;
  std::vector<FinishCall> finishes_;
  std::vector<std::string> refunds_;
  std::map<std::string, int64_t> taken_;  // by room
};

}  // namespace servertest

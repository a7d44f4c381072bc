#pragma once

#include <memory>
#include <mutex>

#include "server/match/MatchBank.h"

namespace server::backend {

// The match money as the server hands it to its room plug-ins before it has started: the
// plug-ins are registered first, the bank behind them exists once the store is open. Until a
// bank is attached (or on a node without any backend) every call answers a failure, so no match
// starts without its stakes.
class BankSlot : public MatchBank {
 public:
  void Attach(std::shared_ptr<MatchBank> bank) {
    std::lock_guard lock(mutex_);
    bank_ = std::move(bank);
  }

  std::string StakeRefusal(const std::string& lobby, const std::string& variant, int64_t stake) const override {
    if (auto bank = Current()) return bank->StakeRefusal(lobby, variant, stake);
    return stake == 0 ? "" : "this server has no account backend for stakes";
  }
  bool StakedLobby(const std::string& lobby) const override {
    auto bank = Current();
    return bank && bank->StakedLobby(lobby);
  }
  void CanPay(const std::string& userId, int64_t stake, std::function<void(std::string)> done) override {
    if (auto bank = Current()) return bank->CanPay(userId, stake, std::move(done));
    done("this server has no account backend for stakes");
  }
  void Start(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
             const std::vector<Entry>& entries, std::function<void(StartResult)> done) override {
    if (auto bank = Current()) return bank->Start(matchId, room, lobby, kind, stake, entries, std::move(done));
    done(StartResult{false, {}, {}, "this server has no account backend for stakes"});
  }
  void Finish(const std::string& matchId, const std::vector<std::string>& ranks, std::function<void(Payout)> done) override {
    if (auto bank = Current()) return bank->Finish(matchId, ranks, std::move(done));
    done(Payout{false, {}, "this server has no account backend for prizes"});
  }
  void Refund(const std::string& matchId, std::function<void(bool)> done) override {
    if (auto bank = Current()) return bank->Refund(matchId, std::move(done));
    done(false);
  }
  std::vector<int64_t> PrizesFor(Kind kind, int64_t stake, int places) const override {
    if (auto bank = Current()) return bank->PrizesFor(kind, stake, places);
    return std::vector<int64_t>(static_cast<size_t>(places > 0 ? places : 0), 0);
  }

 private:
  std::shared_ptr<MatchBank> Current() const {
    std::lock_guard lock(mutex_);
    return bank_;
  }

  mutable std::mutex mutex_;
  std::shared_ptr<MatchBank> bank_;
};

}  // namespace server::backend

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

// A bank that keeps what the match logic asked of it (by room name: it knows each match id's
// room from its start) and answers at once. Users in `CannotJoin` are refused at admission; a
// start with a user in `CannotPay` takes nobody's stake and names them; the winner gets 90 % of
// the match's stakes, nobody else anything. Stakes are those of the "one_on_one" lobby by default.
class FakeMatchBank : public server::MatchBank {
 public:
  struct StartCall {
    std::string matchId, room, lobby;
    Kind kind = Kind::TwoPlayer;
    int64_t stake = 0;
    std::vector<std::string> users;
  };
  struct FinishCall {
    std::string room;
    std::vector<std::string> ranks;
  };

  void CannotPay(const std::string& userId);
  void CannotJoin(const std::string& userId);
  // While held, admission checks wait (as a store a network away would) until released.
  void HoldAdmissions();
  void ReleaseAdmissions();
  size_t HeldAdmissions() const;
  std::vector<StartCall> Starts() const;
  std::vector<FinishCall> Finishes() const;
  std::vector<std::string> Refunds() const;
  // Waits until `done` holds (checked under the bank's lock after every call); false on timeout.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  std::string StakeRefusal(const std::string& lobby, const std::string& variant, int64_t stake) const override;
  bool StakedLobby(const std::string& lobby) const override;
  void CanPay(const std::string& userId, int64_t stake, std::function<void(std::string)> done) override;
  void Start(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
             const std::vector<Entry>& entries, std::function<void(StartResult)> done) override;
  void Finish(const std::string& matchId, const std::vector<std::string>& ranks, std::function<void(Payout)> done) override;
  void Refund(const std::string& matchId, std::function<void(bool ok)> done) override;
  std::vector<int64_t> PrizesFor(Kind kind, int64_t stake, int places) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::set<std::string> cannotPay_, cannotJoin_;
  std::map<std::string, std::string> roomOf_;  // by match id
  bool holding_ = false;
  std::vector<std::function<void()>> held_;
  std::vector<StartCall> starts_;
  std::vector<FinishCall> finishes_;
  std::vector<std::string> refunds_;
  std::map<std::string, int64_t> taken_;  // by match id
};

}  // namespace servertest

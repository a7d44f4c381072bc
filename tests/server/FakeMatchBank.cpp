/*
 * Stands in for a bank in tests: it writes down what it is asked, works out the answer from sets
 * the test fills beforehand, and calls back on the calling thread. Calls that answer through a
 * callback change state under one mutex, then wake waiters, then run the callback with the mutex
 * free, so a callback may call the bank again. Start ties a match id to its room and stakes, and
 * Finish and Refund look them up by that id.
 */
#include "tests/server/FakeMatchBank.h"

namespace servertest {

void FakeMatchBank::CannotPay(const std::string& userId) {
  std::lock_guard lock(mutex_);
  cannotPay_.insert(userId);
}

std::vector<FakeMatchBank::StartCall> FakeMatchBank::Starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::vector<FakeMatchBank::FinishCall> FakeMatchBank::Finishes() const {
  std::lock_guard lock(mutex_);
  return finishes_;
}

std::vector<std::string> FakeMatchBank::Refunds() const {
  std::lock_guard lock(mutex_);
  return refunds_;
}

// The mutex is released around `done` because it will usually call Starts() or Finishes(), which
// lock the same non-recursive mutex.
bool FakeMatchBank::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    lock.unlock();
    const bool held = done();
    lock.lock();
    return held;
  });
}

void FakeMatchBank::CannotJoin(const std::string& userId) {
  std::lock_guard lock(mutex_);
  cannotJoin_.insert(userId);
}

// An empty string means the stake is accepted. A stake of 0 passes in any lobby, while 50 in
// "practice_x" is refused.
std::string FakeMatchBank::StakeRefusal(const std::string& lobby, const std::string&, int64_t stake) const {
  if (lobby.rfind("one_on_one_", 0) == 0 || lobby.rfind("four_player_", 0) == 0 || lobby.rfind("team_up", 0) == 0 ||
      stake == 0)
    return "";
  return "no stake of " + std::to_string(stake) + " here";
}

bool FakeMatchBank::StakedLobby(const std::string& lobby) const { return lobby.rfind("one_on_one_", 0) == 0; }

void FakeMatchBank::HoldAdmissions() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void FakeMatchBank::ReleaseAdmissions() {
  // Swapped out under the lock and run after it, in the order they were asked.
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    held.swap(held_);
  }
  for (auto& answer : held) answer();
}

size_t FakeMatchBank::HeldAdmissions() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void FakeMatchBank::CanPay(const std::string& userId, int64_t, std::function<void(std::string)> done) {
  std::function<void()> answer;
  {
    std::lock_guard lock(mutex_);
    // Settled when asked, so a later CannotJoin does not change an answer already held.
    const bool refused = cannotJoin_.count(userId) > 0;
    answer = [done = std::move(done), refused] { done(refused ? "not enough gold" : ""); };
    if (holding_) {
      held_.push_back(std::move(answer));
      answer = nullptr;
    }
  }
  changed_.notify_all();
  if (answer) answer();
}

void FakeMatchBank::Start(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind,
                          int64_t stake, const std::vector<Entry>& entries, std::function<void(StartResult)> done) {
  StartResult result;
  result.ok = true;
  {
    std::lock_guard lock(mutex_);
    StartCall call{matchId, room, lobby, kind, stake, {}};
    roomOf_[matchId] = room;
    for (const Entry& e : entries) {
      call.users.push_back(e.userId);
      if (cannotPay_.count(e.userId) > 0) result.refused.push_back(e.userId);
    }
    // All or nothing, as the ledger takes them.
    if (result.refused.empty()) {
      for (const Entry& e : entries) result.paid.push_back(e.userId);
      // Four entries at 100 make 400, from which Finish pays the first rank 360. A refused start
      // adds nothing.
      taken_[matchId] += stake * static_cast<int64_t>(entries.size());
    }
    // Refused starts are recorded too.
    starts_.push_back(call);
  }
  changed_.notify_all();
  done(result);
}

void FakeMatchBank::Finish(const std::string& matchId, const std::vector<std::string>& ranks,
                           std::function<void(Payout)> done) {
  Payout payout;
  payout.ok = true;
  {
    std::lock_guard lock(mutex_);
    // An id that was never started gives an empty room name and a payout of 0.
    finishes_.push_back({roomOf_[matchId], ranks});
    for (size_t i = 0; i < ranks.size(); ++i)
      payout.amounts.emplace_back(ranks[i], i == 0 ? taken_[matchId] * 9 / 10 : 0);
  }
  changed_.notify_all();
  done(payout);
}

void FakeMatchBank::Refund(const std::string& matchId, std::function<void(bool ok)> done) {
  {
    std::lock_guard lock(mutex_);
    refunds_.push_back(roomOf_[matchId]);
  }
  changed_.notify_all();
  done(true);
}

std::vector<int64_t> FakeMatchBank::PrizesFor(Kind, int64_t stake, int places) const {
  std::vector<int64_t> prizes(static_cast<size_t>(places), 0);
  // Multiplies before dividing, so only the last step rounds down: 3 * 2 * 9 / 10 is 5.
  if (places > 0) prizes[0] = stake * places * 9 / 10;
  return prizes;
}

}  // namespace servertest

/*
 * Answers the match logic's bank calls in memory. Start, Finish and Refund each record the call
 * under one mutex, wake WaitUntil, and run the callback on the calling thread with the lock
 * released. Start adds up the stakes paid per room, and Finish takes the winner's prize from that
 * sum.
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

bool FakeMatchBank::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate runs unlocked because it may call Starts, Finishes or Refunds, which lock the
  // same non-recursive mutex.
  return changed_.wait_for(lock, timeout, [&] {
    lock.unlock();
    const bool held = done();
    lock.lock();
    return held;
  });
}

void FakeMatchBank::Start(const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
                          const std::vector<Entry>& entries, std::function<void(StartResult)> done) {
  StartResult result;
  result.ok = true;
  {
    std::lock_guard lock(mutex_);
    StartCall call{room, lobby, kind, stake, {}};
    for (const Entry& e : entries) {
      call.users.push_back(e.userId);
      // A user who cannot pay is still recorded in the call, but is left out of `paid` and adds
      // nothing to the room's sum; `ok` stays true.
      if (cannotPay_.count(e.userId) == 0) {
        result.paid.push_back(e.userId);
        taken_[room] += stake;
      }
    }
    starts_.push_back(call);
  }
  changed_.notify_all();
  done(result);
}

void FakeMatchBank::Finish(const std::string& room, const std::vector<std::string>& ranks,
                           std::function<void(Payout)> done) {
  Payout payout;
  payout.ok = true;
  {
    std::lock_guard lock(mutex_);
    finishes_.push_back({room, ranks});
    // Two paid stakes of 100 give the first rank 200 * 9 / 10 = 180.
    for (size_t i = 0; i < ranks.size(); ++i) payout.amounts.emplace_back(ranks[i], i == 0 ? taken_[room] * 9 / 10 : 0);
  }
  changed_.notify_all();
  done(payout);
}

void FakeMatchBank::Refund(const std::string& room, std::function<void(bool ok)> done) {
  {
    std::lock_guard lock(mutex_);
    refunds_.push_back(room);
  }
  changed_.notify_all();
  done(true);
}

std::vector<int64_t> FakeMatchBank::PrizesFor(Kind, int64_t stake, int places) const {
  std::vector<int64_t> prizes(static_cast<size_t>(places), 0);
  // Counts a stake for every place, paid or not: 100 at 4 places gives 360.
  if (places > 0) prizes[0] = stake * places * 9 / 10;
  return prizes;
}

}  // namespace servertest

// The ledger under contention: many threads on several connections and two store objects (as
// two backends on one database) ask for the same gold at once.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/store/StoreFixture.h"

namespace storetest {
namespace {

using server::store::Ledger;
using server::store::LedgerEntry;
using Code = server::store::StoreError::Code;

// Each test prepares accounts through the first store, hands one body to the fixture's race helper
// and makes its final checks once every thread is joined. The bodies gather answers in atomics or
// under a mutex, so what the callers were told can be compared with the balances and rows left
// behind. Calls that share a key must agree on one ledger row, while calls with keys of their own
// are each applied or refused. Balances are read back through the first store, which must
// therefore also see what the second one wrote.
constexpr int kThreads = 16;

class LedgerRaces : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so this one has
    // to stop by itself before it uses db_.
    if (IsSkipped() || HasFatalFailure()) return;
    second_ = db_->Open();
  }
  // Runs `body(thread, store)` on kThreads threads released together, half of them on each
  // store object.
  template <class Body>
  void Race(Body body) {
    // The latch opens when the last thread arrives, so no thread gets a head start from being
    // created earlier. The joins below must stay in this function: the threads hold `start` and
    // `body` by reference.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        body(t, t % 2 == 0 ? *store_ : *second_);
      });
    }
    for (auto& th : threads) th.join();
  }
  std::unique_ptr<server::store::SqlStore> second_;
};
LUDO_STORE_SUITE(LedgerRaces);

// The numbers are fixed whatever the order of the threads: 33 deductions of 30 take 990 of the
// 1000 gold, and the 10 left cannot cover another, so the remaining 67 are refused.
TEST_P(LedgerRaces, AHundredConcurrentDeductionsNeverTakeABalanceBelowZero) {
  std::string ann = NewUser(1000);
  std::atomic<int> next{0}, taken{0}, refused{0}, other{0};
  Race([&](int, server::store::Store& store) {
    Ledger ledger(store);
    // The shared counter hands out each number once, so every deduction has its own key and none
    // is answered as a repeat.
    for (int i; (i = next++) < 100;) {
      auto r = ledger.Adjust(ann, -30, "adjust", "d-" + std::to_string(i));
      if (r) {
        ++taken;
        EXPECT_GE(r->balanceAfter, 0);
      } else if (r.error().code == Code::InsufficientGold) {
        ++refused;
      } else {
        ++other;
        ADD_FAILURE() << r.error().message;
      }
    }
  });
  EXPECT_EQ(taken, 33);
  EXPECT_EQ(refused, 67);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(Gold(ann), 10);
  // The opening grant and the 33 deductions; a refusal adds no row.
  EXPECT_EQ(store_->LedgerOf(ann)->size(), 34u);
  ExpectConsistent();
}

TEST_P(LedgerRaces, AStakeRacedOrAskedAgainIsTakenOnceWithOneAnswer) {
  struct Case {
    const char* name;
    int64_t gold;
  };
  // With exactly the stake, a loser of the race finds the balance short: it must still answer
  // the winner's stake, not a refusal.
  const int64_t stake = 200;
  for (const Case& c : {Case{"exactly the stake", stake}, Case{"plenty", 5000}}) {
    SCOPED_TRACE(c.name);
    std::string ann = NewUser(c.gold);
    const std::string room = std::string("room ") + c.name;
    RecordMatch(room, stake);
    std::mutex mutex;
    std::vector<LedgerEntry> answers;
    Race([&](int, server::store::Store& store) {
      for (int i = 0; i < 3; ++i) {
        auto r = Ledger(store).TakeStake(room, ann, stake);
        // The lock is taken only after the store has answered. Held any earlier, it would make the
        // threads take turns and there would be no race.
        std::lock_guard lock(mutex);
        if (r) {
          answers.push_back(*r);
        } else {
          ADD_FAILURE() << r.error().message;
        }
      }
    });
    ASSERT_EQ(answers.size(), static_cast<size_t>(3 * kThreads));
    for (const auto& a : answers) {
      EXPECT_EQ(a.id, answers[0].id);
      EXPECT_EQ(a.balanceAfter, c.gold - stake);
    }
    auto later = Ledger(*store_).TakeStake(room, ann, stake);
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_EQ(later->id, answers[0].id);
    EXPECT_EQ(later->balanceAfter, c.gold - stake);
    EXPECT_EQ(Gold(ann), c.gold - stake);
    // One row for the opening gold and one for the stake, although 48 raced calls and a later one
    // asked for it.
    EXPECT_EQ(store_->LedgerOf(ann)->size(), 2u);
  }
  auto conn = db_->Connect();
  EXPECT_EQ(conn->Query("SELECT COUNT(*) FROM stakes").at(0).Int(0), 2);
  ExpectConsistent();
}

TEST_P(LedgerRaces, PrizesRacedArePaidOnce) {
  std::string ann = NewUser(), bob = NewUser(5), cid = NewUser();
  std::mutex mutex;
  std::vector<server::store::GoldResult> answers;
  Race([&](int t, server::store::Store& store) {
    // Winners named in another order by half the threads: the same payment all the same.
    std::vector<Ledger::Prize> prizes = {{ann, 300}, {bob, 200}, {cid, 100}};
    // Threads 0 and 1 of every four swap the first and last winner, 2 and 3 do not. As stores
    // alternate by odd and even, each store object sees both orders.
    if (t % 4 < 2) std::swap(prizes[0], prizes[2]);
    auto r = Ledger(store).PayPrizes("final", prizes);
    std::lock_guard lock(mutex);
    if (r) {
      answers.push_back(*r);
    } else {
      ADD_FAILURE() << r.error().message;
    }
  });
  ASSERT_EQ(answers.size(), static_cast<size_t>(kThreads));
  int fresh = 0;
  for (const auto& a : answers) fresh += a.replayed ? 0 : 1;
  // Exactly one caller did the paying; the other 15 must be told that theirs was a replay.
  EXPECT_EQ(fresh, 1);
  EXPECT_EQ(Gold(ann), 300);
  EXPECT_EQ(Gold(bob), 205);
  EXPECT_EQ(Gold(cid), 100);
  EXPECT_EQ(store_->LedgerOf(cid)->size(), 1u);
  ExpectConsistent();
}

TEST_P(LedgerRaces, ARacedCreditWithOneKeyIsAppliedOnce) {
  std::string ann = NewUser();
  std::mutex mutex;
  std::vector<LedgerEntry> answers;
  Race([&](int, server::store::Store& store) {
    auto r = Ledger(store).Credit(ann, 75, "video-bonus", "bonus-2026-12-24");
    std::lock_guard lock(mutex);
    if (r) {
      answers.push_back(*r);
    } else {
      ADD_FAILURE() << r.error().message;
    }
  });
  ASSERT_EQ(answers.size(), static_cast<size_t>(kThreads));
  for (const auto& a : answers) EXPECT_EQ(a.id, answers[0].id);
  EXPECT_EQ(Gold(ann), 75);
  ExpectConsistent();
}

// Stakes, prizes and deductions overlap on six players and five rooms. The pairs form a ring, so
// player 5 is paired with player 0 and threads reach the same accounts in different orders.
TEST_P(LedgerRaces, ManyPlayersAndRoomsAtOnceKeepEveryLedgerWhole) {
  std::vector<std::string> players;
  for (int i = 0; i < 6; ++i) players.push_back(NewUser(1000));
  for (int r = 0; r < 5; ++r) RecordMatch("r" + std::to_string(r), 50);
  Race([&](int t, server::store::Store& store) {
    Ledger ledger(store);
    for (int i = 0; i < 20; ++i) {
      const std::string room = "r" + std::to_string(i % 5);
      const std::string& me = players[static_cast<size_t>((t + i) % 6)];
      const std::string& next = players[static_cast<size_t>((t + i + 1) % 6)];
      auto stake = ledger.TakeStake(room, me, 50);
      auto prize = ledger.PayPrizes(room + "-end", {{me, 40}, {next, 30}});
      auto spend =
          ledger.Adjust(next, -7, "adjust", "t" + std::to_string(t) + "-" + std::to_string(i));
      for (const auto* err : {stake ? nullptr : &stake.error(), spend ? nullptr : &spend.error()})
        if (err && err->code != Code::InsufficientGold) ADD_FAILURE() << err->message;
      // A room's prize key is shared by different pairs. At i = 0, threads 0 and 6 both name
      // players 0 and 1 for "r0-end", so the later one is a repeat, while thread 1 names players 1
      // and 2 and may get a Conflict. Stakes have no such excuse, since the amount is 50 each
      // time.
      if (!prize && prize.error().code != Code::Conflict) ADD_FAILURE() << prize.error().message;
    }
  });
  ExpectConsistent();
}

}  // namespace
}  // namespace storetest

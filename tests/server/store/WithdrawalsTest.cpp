// Withdrawals move gold like every other gold, through the ledger: the request takes it once per
// key, never below zero, and a decision settles or gives it back once, also when raced.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/store/StoreFixture.h"

namespace storetest {
namespace {

using server::store::Withdrawal;
using Code = server::store::StoreError::Code;
using State = Withdrawal::State;

constexpr int kThreads = 16;

class Withdrawals : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // A skip or fatal failure in the base SetUp only leaves that function, so it has to be asked
    // for here before db_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    second_ = db_->Open();
  }
  // Runs `body(thread, store)` on kThreads threads released together, half of them on a
  // second store object (a second backend on the same database).
  template <class Body>
  void Race(Body body) {
    // Each thread counts the latch down and blocks until all 16 have arrived, so the calls overlap
    // instead of running in the order the threads were started.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The index is captured by value because the loop goes on changing it while threads run. The
      // rest is captured by reference, which holds because every thread is joined before Race
      // returns.
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        body(t, t % 2 == 0 ? *store_ : *second_);
      });
    }
    for (auto& th : threads) th.join();
  }
  // Counts the user's ledger rows with exactly this reason. A ledger that cannot be read is
  // recorded as a failure and counts as 0, so the test goes on.
  size_t RowsWithReason(const std::string& user, const std::string& reason) {
    size_t n = 0;
    auto ledger = store_->LedgerOf(user);  // kept: the loop reads into it
    EXPECT_TRUE(ledger) << ledger.error().message;
    if (!ledger) return n;
    for (const auto& row : *ledger)
      if (row.reason == reason) ++n;
    return n;
  }
  std::unique_ptr<server::store::SqlStore> second_;
};
LUDO_STORE_SUITE(Withdrawals);

TEST_P(Withdrawals, ARequestTakesTheGoldOncePerKeyAndNeverBelowZero) {
  std::string ann = NewUser(100);
  auto first = store_->RequestWithdrawal(ann, 60, "w-1");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->state, State::Pending);
  EXPECT_EQ(first->gold, 60);
  EXPECT_EQ(Gold(ann), 40);
  auto row = store_->LastLedgerEntry(ann, "withdrawal");
  // Two separate checks: the call itself succeeded, and it found an entry.
  ASSERT_TRUE(row && row->has_value());
  EXPECT_EQ((*row)->amount, -60);
  EXPECT_EQ((*row)->balanceAfter, 40);
  EXPECT_EQ((*row)->reference, "withdrawal:" + std::to_string(first->id));

  // The same key with the same amount is a retry: it answers with the first request and takes
  // nothing more. The same key with another amount, 50 instead of 60, is a conflict.
  auto repeat = store_->RequestWithdrawal(ann, 60, "w-1");
  ASSERT_TRUE(repeat) << repeat.error().message;
  EXPECT_EQ(repeat->id, first->id);
  EXPECT_EQ(Gold(ann), 40);
  EXPECT_EQ(store_->RequestWithdrawal(ann, 50, "w-1").error().code, Code::Conflict);

  struct Case {
    const char* name;
    std::string user;
    int64_t gold;
    std::string key;
    Code code;
  };
  // The balance is 40 here, so 41 is the smallest amount that must be refused for lack of gold.
  // Each case has its own key, so no refusal can come from a key used before.
  for (const Case& c : {Case{"short", ann, 41, "w-2", Code::InsufficientGold},
                        Case{"zero", ann, 0, "w-3", Code::Invalid},
                        Case{"negative", ann, -5, "w-4", Code::Invalid},
                        Case{"no key", ann, 5, "", Code::Invalid},
                        Case{"unknown", "nobody", 5, "w-5", Code::NotFound}}) {
    auto r = store_->RequestWithdrawal(c.user, c.gold, c.key);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().message;
  }
  // A refusal writes nothing and leaves its key unused.
  EXPECT_EQ(store_->Withdrawals(std::nullopt, 100)->size(), 1u);
  EXPECT_EQ(Gold(ann), 40);
  // Uses "w-2" again, refused above for 41. Taking 40 from 40 also shows that a balance of exactly
  // zero is allowed.
  ASSERT_TRUE(store_->RequestWithdrawal(ann, 40, "w-2"));
  EXPECT_EQ(Gold(ann), 0);
  ExpectConsistent();
}

TEST_P(Withdrawals, RacedRequestsWithOneKeyMakeOneAndOthersStopAtZero) {
  std::string ann = NewUser(100), bob = NewUser(100);
  std::set<int64_t> ids;
  std::mutex m;
  std::atomic<int> granted{0}, short_{0};
  // Each thread makes two requests: one on ann under a key shared by all, and one on bob under its
  // own key. The first tests that a key counts once, the second that the balance holds when
  // different requests compete.
  Race([&](int t, server::store::Store& store) {
    auto same = store.RequestWithdrawal(ann, 30, "same");
    if (same) {
      // std::set does not allow concurrent inserts, so the lock guards it; the two counters are
      // atomic and need none.
      std::lock_guard lock(m);
      ids.insert(same->id);
    } else {
      ADD_FAILURE() << same.error().message;
    }
    auto own = store.RequestWithdrawal(bob, 30, "w-" + std::to_string(t));
    if (own) {
      ++granted;
    } else if (own.error().code == Code::InsufficientGold) {
      ++short_;
    } else {
      ADD_FAILURE() << own.error().message;
    }
  });
  EXPECT_EQ(ids.size(), 1u) << "every caller of one key gets the one request";
  // Sixteen calls with one key take 30 once: 100 - 30 = 70.
  EXPECT_EQ(Gold(ann), 70);
  // Bob's 100 covers three requests of 30. The 10 left is too little for a fourth, so the other 13
  // threads are refused, whichever three came first.
  EXPECT_EQ(granted, 3);
  EXPECT_EQ(short_, kThreads - 3);
  EXPECT_EQ(Gold(bob), 10);
  // One request for ann and three for bob; refused ones leave no row.
  EXPECT_EQ(store_->Withdrawals(std::nullopt, 100)->size(), 4u);
  ExpectConsistent();
}

TEST_P(Withdrawals, ASettledRequestKeepsTheGoldOutAndListsFollowTheirState) {
  std::string ann = NewUser(100);
  auto a = store_->RequestWithdrawal(ann, 30, "a");
  auto b = store_->RequestWithdrawal(ann, 20, "b");
  ASSERT_TRUE(a && b);
  auto settled = store_->DecideWithdrawal(a->id, State::Settled, "paid by transfer 7");
  ASSERT_TRUE(settled) << settled.error().message;
  EXPECT_EQ(settled->state, State::Settled);
  EXPECT_EQ(settled->note, "paid by transfer 7");
  EXPECT_GT(settled->decidedAt, 0);
  // Both requests took their gold when made, 100 - 30 - 20 = 50, so settling changes no balance.
  EXPECT_EQ(Gold(ann), 50);

  // Repeating a decision succeeds but does not write again: the first note stays. The opposite
  // decision on a decided request is a conflict, and Pending is not a decision at all.
  auto again = store_->DecideWithdrawal(a->id, State::Settled, "other note");
  ASSERT_TRUE(again) << "the same decision answers the request as it stands";
  EXPECT_EQ(again->note, "paid by transfer 7");
  EXPECT_EQ(store_->DecideWithdrawal(a->id, State::Rejected, "").error().code, Code::Conflict);
  EXPECT_EQ(store_->DecideWithdrawal(b->id, State::Pending, "").error().code, Code::Invalid);
  EXPECT_EQ(store_->DecideWithdrawal(b->id + 100, State::Settled, "").error().code,
            Code::NotFound);
  EXPECT_EQ(Gold(ann), 50);
  EXPECT_EQ(RowsWithReason(ann, "withdrawal-refund"), 0u);

  auto pending = store_->Withdrawals(State::Pending, 100);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].id, b->id);
  auto all = store_->Withdrawals(std::nullopt, 100);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].id, a->id) << "oldest first";
  EXPECT_EQ((*all)[0].state, State::Settled);
  // The second argument caps the list: two requests exist, one comes back.
  EXPECT_EQ(store_->Withdrawals(std::nullopt, 1)->size(), 1u);
  ExpectConsistent();
}

TEST_P(Withdrawals, RacedDecisionsDecideOnceAndARejectionRefundsOnce) {
  struct Case {
    const char* name;
    bool mixed;  // half the threads settle, half reject
  };
  for (const Case& c : {Case{"all reject", false}, Case{"settle against reject", true}}) {
    SCOPED_TRACE(c.name);
    std::string ann = NewUser(100);
    auto w = store_->RequestWithdrawal(ann, 60, "w");
    ASSERT_TRUE(w) << w.error().message;
    std::atomic<int> settledOk{0}, rejectedOk{0}, conflicts{0};
    Race([&](int t, server::store::Store& store) {
      // Of every four threads, 0 and 1 settle while 2 and 3 reject. Race picks the store by odd or
      // even index, so both decisions come through both store objects, eight threads each.
      State decision = c.mixed && t % 4 < 2 ? State::Settled : State::Rejected;
      auto r = store.DecideWithdrawal(w->id, decision, "t" + std::to_string(t));
      if (r) {
        // A successful answer has to carry the caller's own decision; a thread that lost must get
        // a conflict, not the winner's state as a success.
        EXPECT_EQ(r->state, decision);
        ++(decision == State::Settled ? settledOk : rejectedOk);
      } else if (r.error().code == Code::Conflict) {
        ++conflicts;
      } else {
        ADD_FAILURE() << r.error().message;
      }
    });
    auto final = store_->Withdrawals(std::nullopt, 100);
    ASSERT_TRUE(final);
    // Starts as Pending so that a request missing from the list fails the assertion below just
    // like one left undecided. The search goes by id because the second round's list can also hold
    // the first round's request.
    State decided = State::Pending;
    for (const auto& x : *final)
      if (x.id == w->id) decided = x.state;
    ASSERT_NE(decided, State::Pending);
    // Every caller of the winning decision is answered with it; the others are refused.
    const int winners = decided == State::Settled ? settledOk : rejectedOk;
    // In the mixed case this is 8 winners and 8 conflicts. When all reject, all 16 win and none
    // conflicts, since repeating the same decision is accepted.
    EXPECT_EQ(winners + conflicts, kThreads);
    EXPECT_EQ(decided == State::Settled ? rejectedOk.load() : settledOk.load(), 0);
    // The request took 60 of 100. A rejection brings the balance back to 100, a settlement leaves
    // 40; a second refund would show here as 160 and as a second refund row below.
    EXPECT_EQ(Gold(ann), decided == State::Rejected ? 100 : 40);
    EXPECT_EQ(RowsWithReason(ann, "withdrawal-refund"), decided == State::Rejected ? 1u : 0u);
    if (!c.mixed) {
      EXPECT_EQ(decided, State::Rejected);
      EXPECT_EQ(conflicts, 0);
    }
  }
  ExpectConsistent();
}

TEST_P(Withdrawals, TheAuditFindsAWithdrawalWithoutItsLedgerRowOrRefund) {
  std::string ann = NewUser(100);
  auto kept = store_->RequestWithdrawal(ann, 10, "kept");
  auto rejected = store_->RequestWithdrawal(ann, 10, "rejected");
  ASSERT_TRUE(kept && rejected);
  ASSERT_TRUE(store_->DecideWithdrawal(rejected->id, State::Rejected, ""));
  // The properly rejected request passes the audit at this point, so the faults found later come
  // from the two statements below.
  ExpectConsistent();

  // Broken on purpose, behind the store's back: a request with no gold taken, and a pending
  // one marked rejected without the gold given back.
  auto conn = db_->Connect();
  conn->Query(
      "INSERT INTO withdrawals (user_id, gold, state, idempotency_key, created_at) VALUES ($1, "
      "5, 'pending', 'forged', 0)",
      {ann});
  conn->Query("UPDATE withdrawals SET state = 'rejected' WHERE id = $1", {kept->id});
  auto faults = store_->Audit();
  ASSERT_TRUE(faults) << faults.error().message;
  // Exactly two, so the properly rejected request is not reported. The checks below also rely on
  // the order: the missing ledger row first, the missing refund second.
  ASSERT_EQ(faults->size(), 2u);
  EXPECT_NE((*faults)[0].find("no matching ledger row"), std::string::npos) << (*faults)[0];
  EXPECT_NE((*faults)[1].find("withdrawal " + std::to_string(kept->id)), std::string::npos)
      << (*faults)[1];
  EXPECT_NE((*faults)[1].find("refund"), std::string::npos) << (*faults)[1];
}

}  // namespace
}  // namespace storetest

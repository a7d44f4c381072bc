// Bonus gold beside withdrawable gold: the store splits every change. Stakes take bonus gold
// first, a match pays in the mix of its pot and refunds each player its own split, only
// withdrawable gold is withdrawn, repeats answer the first split, and starting gold is bounded
// per device and address and day, also when raced.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/store/StoreFixture.h"

namespace storetest {
namespace {

using server::store::GoldKind;
using server::store::GoldOperation;
using server::store::Ledger;
using server::store::StartingGold;
using server::store::Withdrawal;
using Claim = GoldOperation::Claim;
using Code = server::store::StoreError::Code;

class BonusGold : public StoreFixture {
 protected:
  // An account holding `withdrawable` and `bonus` gold.
  std::string Holding(int64_t withdrawable, int64_t bonus) {
    std::string user = NewUser(withdrawable);
    if (bonus > 0) {
      auto credit = Ledger(*store_).Credit(user, bonus, "video-bonus", "b-" + user);
      EXPECT_TRUE(credit) << credit.error().message;
    }
    return user;
  }
  int64_t Bonus(const std::string& user) { return store_->FindAccount(user)->bonusGold; }
  int64_t Withdrawable(const std::string& user) { return store_->FindAccount(user)->Withdrawable(); }
  // The withdrawable gold of every account together: no operation but a withdrawal or an
  // operator's grant changes it.
  int64_t AllWithdrawable() {
    auto totals = store_->Totals();
    EXPECT_TRUE(totals) << totals.error().message;
    return totals ? totals->gold - totals->bonusGold : -1;
  }
};
LUDO_STORE_SUITE(BonusGold);

TEST_P(BonusGold, CreditsSayTheirPartAndOldRowsReadWithdrawable) {
  Ledger ledger(*store_);
  std::string ann = NewUser();
  EXPECT_EQ(ledger.Credit(ann, 50, "video-bonus", "v-1")->bonusAmount, 50) << "given gold is bonus";
  EXPECT_EQ(ledger.Credit(ann, 70, "purchase", "p-1", GoldKind::Withdrawable)->bonusAmount, 0);
  EXPECT_EQ(ledger.Adjust(ann, 30, "support", "t-1")->bonusAmount, 0) << "an operator's by default";
  EXPECT_EQ(ledger.Adjust(ann, 20, "support", "t-2", GoldKind::Bonus)->bonusAmount, 20);
  EXPECT_EQ(Bonus(ann), 70);
  EXPECT_EQ(Withdrawable(ann), 100);
  // A negative adjustment takes only from the part it names.
  EXPECT_EQ(ledger.Adjust(ann, -71, "support", "t-3", GoldKind::Bonus).error().code,
            Code::InsufficientGold);
  EXPECT_EQ(ledger.Adjust(ann, -101, "support", "t-4").error().code, Code::InsufficientGold);
  EXPECT_EQ(ledger.Adjust(ann, -70, "support", "t-5", GoldKind::Bonus)->bonusAmount, -70);
  EXPECT_EQ(ledger.Adjust(ann, -60, "support", "t-6")->bonusAmount, 0);
  EXPECT_EQ(Bonus(ann), 0);
  EXPECT_EQ(Withdrawable(ann), 40);
  // The same key for another part is another operation.
  EXPECT_EQ(ledger.Credit(ann, 50, "video-bonus", "v-1", GoldKind::Withdrawable).error().code,
            Code::Conflict);
  EXPECT_EQ(ledger.Credit(ann, 50, "video-bonus", "v-1")->bonusAmount, 50);
  EXPECT_EQ(Gold(ann), 40);

  // Rows and accounts from before bonus gold existed hold none.
  auto conn = db_->Connect();
  std::string old = NewUser();
  conn->Query(
      "INSERT INTO ledger (user_id, amount, balance_after, reason, idempotency_key, created_at) "
      "VALUES ($1, 90, 90, 'credit', 'before', 1)",
      {old});
  conn->Query("UPDATE accounts SET gold = 90 WHERE user_id = $1", {old});
  EXPECT_EQ(store_->LedgerOf(old)->at(0).bonusAmount, 0);
  EXPECT_EQ(Withdrawable(old), 90);
  ExpectConsistent();
}

TEST_P(BonusGold, AStakeTakesBonusGoldFirstThenWithdrawable) {
  struct Case {
    int64_t withdrawable, bonus, stake;
    int64_t bonusPart;  // of the stake row; 1 marks a refusal
  };
  const Case cases[] = {
      {500, 300, 200, -200}, {500, 300, 300, -300}, {500, 300, 450, -300},
      {500, 0, 100, 0},      {0, 300, 300, -300},   {100, 100, 201, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.withdrawable << "+" << c.bonus << " stakes " << c.stake);
    std::string user = Holding(c.withdrawable, c.bonus);
    RecordMatch("m-" + user, c.stake);
    auto stake = Ledger(*store_).TakeStake("m-" + user, user, c.stake);
    if (c.bonusPart == 1) {
      ASSERT_FALSE(stake);
      EXPECT_EQ(stake.error().code, Code::InsufficientGold);
      EXPECT_EQ(Bonus(user), c.bonus);
      continue;
    }
    ASSERT_TRUE(stake) << stake.error().message;
    EXPECT_EQ(stake->bonusAmount, c.bonusPart);
    EXPECT_EQ(Bonus(user), c.bonus + c.bonusPart);
    EXPECT_EQ(Withdrawable(user), c.withdrawable - (c.stake + c.bonusPart));
    // A repeat answers the first split, although the account's parts moved on.
    ASSERT_TRUE(Ledger(*store_).Credit(user, 10, "video-bonus", "later"));
    EXPECT_EQ(Ledger(*store_).TakeStake("m-" + user, user, c.stake)->bonusAmount, c.bonusPart);
  }
  ExpectConsistent();
}

// Each seat's stake from its own mix; the payment in the order the match logic sends it. The
// expected bonus parts are worked out by hand: the pot's mix, rounded down, and the units left
// go to the largest fractions (the first of equals), so they add up to the pot's bonus.
TEST_P(BonusGold, APrizePaysEveryChangeInThePotsMixRoundedToThePotsBonus) {
  struct Seat {
    int64_t withdrawable, bonus;
  };
  struct Case {
    const char* name;
    int64_t stake;
    std::vector<Seat> seats;
    std::vector<std::pair<size_t, int64_t>> pay;  // seat (house: seats.size()), gold
    std::vector<int64_t> bonusParts;
  };
  const Case cases[] = {
      // A withdrawable seat and a bonus seat: the winner and the house get half of each.
      {"two seats", 1000, {{1000, 0}, {0, 1000}}, {{0, 1800}, {2, 200}}, {900, 100}},
      // pot 21 (7 withdrawable, 14 bonus): 14*14/21, 5*14/21, 2*14/21 leave 9, 3, 1 and a unit.
      {"three seats", 7, {{7, 0}, {0, 7}, {0, 7}}, {{1, 14}, {2, 5}, {3, 2}}, {10, 3, 1}},
      // pot 400 (230 withdrawable, 170 bonus): 91.8, 45.9, 15.3, 17 round to 92, 46, 15, 17.
      {"four seats",
       100,
       {{100, 0}, {100, 0}, {0, 100}, {30, 70}},
       {{3, 216}, {0, 108}, {1, 36}, {4, 40}},
       {92, 46, 15, 17}},
      // Only withdrawable stakes pay only withdrawable prizes.
      {"all withdrawable", 50, {{50, 0}, {80, 0}}, {{1, 90}, {2, 10}}, {0, 0}},
  };
  std::string house = NewUser();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string match = std::string("m-") + c.name;
    std::vector<std::string> seats;
    int64_t potBonus = 0;
    RecordMatch(match, c.stake);
    for (const Seat& s : c.seats) {
      seats.push_back(Holding(s.withdrawable, s.bonus));
      auto stake = Ledger(*store_).TakeStake(match, seats.back(), c.stake);
      ASSERT_TRUE(stake) << stake.error().message;
      potBonus -= stake->bonusAmount;
    }
    seats.push_back(house);
    const int64_t before = AllWithdrawable();
    std::vector<Ledger::Prize> prizes;
    for (const auto& [seat, gold] : c.pay) prizes.push_back({seats[seat], gold});
    auto paid = Ledger(*store_).PayPrizes(match, prizes);
    ASSERT_TRUE(paid) << paid.error().message;
    int64_t bonusPaid = 0;
    for (size_t i = 0; i < c.bonusParts.size(); ++i) {
      EXPECT_EQ(paid->entries[i].bonusAmount, c.bonusParts[i]) << "change " << i;
      bonusPaid += paid->entries[i].bonusAmount;
    }
    EXPECT_EQ(bonusPaid, potBonus);
    EXPECT_EQ(AllWithdrawable(), before + c.stake * static_cast<int64_t>(c.seats.size()) - potBonus)
        << "the pot's withdrawable gold comes back, not a unit more";
    auto again = Ledger(*store_).PayPrizes(match, prizes);
    ASSERT_TRUE(again && again->replayed);
    for (size_t i = 0; i < c.bonusParts.size(); ++i)
      EXPECT_EQ(again->entries[i].bonusAmount, c.bonusParts[i]);
  }
  ExpectConsistent();
}

TEST_P(BonusGold, GoldPaidBeyondThePotIsBonusGold) {
  std::string ann = Holding(100, 0), bob = NewUser();
  RecordMatch("m-over", 100);
  ASSERT_TRUE(Ledger(*store_).TakeStake("m-over", ann, 100));
  // No stakes at all: gold from nobody's withdrawable gold.
  EXPECT_EQ(Ledger(*store_).PayPrizes("m-none", {{bob, 70}})->entries[0].bonusAmount, 70);
  auto over = Ledger(*store_).PayPrizes("m-over", {{bob, 150}});
  ASSERT_TRUE(over);
  EXPECT_EQ(over->entries[0].bonusAmount, 50);
  EXPECT_EQ(Withdrawable(bob), 100);
  // The caller cannot name the part of a match's payment.
  GoldOperation named{Claim::Prizes, "prize", "m-named", "prize:m-named", {{bob, 5, GoldKind::Withdrawable}}};
  EXPECT_EQ(store_->ApplyGold(named).error().code, Code::Invalid);
  // The bonus parts still add up; the audit reports the match that paid more than its stakes.
  auto faults = store_->Audit();
  ASSERT_TRUE(faults) << faults.error().message;
  ASSERT_EQ(faults->size(), 1u) << (faults->empty() ? "" : faults->front());
  EXPECT_NE(faults->front().find("m-over"), std::string::npos) << faults->front();
}

TEST_P(BonusGold, ARefundGivesEachPlayerBackExactlyItsOwnSplit) {
  const int64_t stake = 300;
  std::string ann = Holding(1000, 0), bob = Holding(100, 250), cid = Holding(0, 400);
  RecordMatch("m-r", stake);
  for (const auto& u : {ann, bob, cid}) ASSERT_TRUE(Ledger(*store_).TakeStake("m-r", u, stake));
  GoldOperation refund{Claim::Prizes, "refund", "m-r", "refund:m-r", {}};
  for (const auto& u : {ann, bob, cid}) refund.changes.push_back({u, stake});
  auto done = store_->ApplyGold(refund);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->entries[0].bonusAmount, 0);
  EXPECT_EQ(done->entries[1].bonusAmount, 250);
  EXPECT_EQ(done->entries[2].bonusAmount, 300);
  EXPECT_EQ(Bonus(ann), 0);
  EXPECT_EQ(Bonus(bob), 250);
  EXPECT_EQ(Withdrawable(bob), 100);
  EXPECT_EQ(Bonus(cid), 400);
  auto again = store_->ApplyGold(refund);
  ASSERT_TRUE(again && again->replayed);
  EXPECT_EQ(again->entries[1].bonusAmount, 250);
  ExpectConsistent();
}

TEST_P(BonusGold, AWithdrawalTakesWithdrawableGoldOnlyAndARejectionGivesItBack) {
  std::string ann = Holding(300, 700);
  auto tooMuch = store_->RequestWithdrawal(ann, 301, "w-1");
  ASSERT_FALSE(tooMuch);
  EXPECT_EQ(tooMuch.error().code, Code::InsufficientGold);
  EXPECT_NE(tooMuch.error().message.find("withdrawable gold"), std::string::npos)
      << tooMuch.error().message;
  EXPECT_TRUE(store_->Withdrawals(std::nullopt, 10)->empty()) << "a refusal records nothing";
  auto w = store_->RequestWithdrawal(ann, 300, "w-1");
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(Gold(ann), 700);
  EXPECT_EQ(Bonus(ann), 700);
  EXPECT_EQ(store_->RequestWithdrawal(ann, 1, "w-2").error().code, Code::InsufficientGold);
  ASSERT_TRUE(store_->DecideWithdrawal(w->id, Withdrawal::State::Rejected, "no"));
  EXPECT_EQ(Withdrawable(ann), 300);
  EXPECT_EQ(store_->LedgerOf(ann)->back().bonusAmount, 0);
  ExpectConsistent();
}

TEST_P(BonusGold, TheAuditFindsBonusGoldChangedBehindTheLedgersBack) {
  std::string ann = Holding(100, 50);
  auto conn = db_->Connect();
  conn->Query("UPDATE accounts SET bonus_gold = 80 WHERE user_id = $1", {ann});
  auto faults = store_->Audit();
  ASSERT_TRUE(faults);
  ASSERT_EQ(faults->size(), 1u);
  EXPECT_NE(faults->front().find("holds 80 bonus gold"), std::string::npos) << faults->front();
  // The schema itself keeps the bonus within the gold.
  EXPECT_ANY_THROW(conn->Query("UPDATE accounts SET bonus_gold = 151 WHERE user_id = $1", {ann}));
  auto totals = store_->Totals();
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->gold, 150);
  EXPECT_EQ(totals->bonusGold, 80);
}

// Many threads on two store objects stake, withdraw and get paid from one account at once: the
// parts stay whole and no withdrawable gold appears.
TEST_P(BonusGold, RacedStakesWithdrawalsAndPrizesKeepBothPartsWhole) {
  std::string ann = Holding(1000, 1000), bob = Holding(0, 5000);
  auto second = db_->Open();
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::atomic<int64_t> withdrawn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      server::store::Store& store = t % 2 ? *second : *store_;
      Ledger ledger(store);
      start.arrive_and_wait();
      for (int i = 0; i < 10; ++i) {
        const std::string match = "m-" + std::to_string(t) + "-" + std::to_string(i);
        RecordMatch(match, 60, &store);
        // A match pays only the pot it took: both stakes or none.
        if (ledger.TakeStakes(match, {ann, bob}, 60))
          (void)ledger.PayPrizes(match, {{i % 2 ? ann : bob, 108}, {bob, 12}});
        auto w = store.RequestWithdrawal(ann, 40, "w-" + std::to_string(t) + "-" + std::to_string(i));
        if (w) withdrawn += 40;
        else EXPECT_EQ(w.error().code, Code::InsufficientGold) << w.error().message;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(AllWithdrawable() + withdrawn, 1000);
  EXPECT_LE(withdrawn, 1000);
  ExpectConsistent();
}

TEST_P(BonusGold, StartingGoldIsBoundedPerDeviceAndAddressAndDay) {
  auto grant = [&](const std::string& user, const std::string& device, const std::string& address,
                   int64_t day) {
    return store_->GrantStartingGold({user, 1000, device, address, day, 1, 3});
  };
  std::vector<std::string> users;
  for (int i = 0; i < 6; ++i) users.push_back(NewUser());
  auto first = grant(users[0], "dev-a", "198.51.100.7", 100);
  ASSERT_TRUE(first && *first) << (first ? "bound" : first.error().message);
  EXPECT_EQ((*first)->bonusAmount, 1000);
  EXPECT_EQ((*first)->reason, "opening");
  EXPECT_EQ(Bonus(users[0]), 1000);
  // Once per account: a repeat answers the row, also past the bounds.
  EXPECT_EQ((*grant(users[0], "dev-a", "198.51.100.7", 100))->id, (*first)->id);
  EXPECT_FALSE(*grant(users[1], "dev-a", "198.51.100.7", 100)) << "one per device";
  EXPECT_TRUE(*grant(users[1], "dev-b", "198.51.100.7", 100));
  EXPECT_TRUE(*grant(users[2], "", "198.51.100.7", 100)) << "no device: the address alone";
  EXPECT_FALSE(*grant(users[3], "dev-c", "198.51.100.7", 100)) << "three per address";
  EXPECT_TRUE(*grant(users[3], "dev-c", "203.0.113.9", 100)) << "a refusal counted nothing";
  EXPECT_TRUE(*grant(users[4], "dev-a", "198.51.100.7", 101)) << "a new day";
  EXPECT_EQ(Gold(users[5]), 0);
  EXPECT_EQ(store_->GrantStartingGold({"nobody", 1000, "dev-z", "192.0.2.1", 100, 1, 3}).error().code,
            Code::NotFound);
  EXPECT_TRUE(*store_->GrantStartingGold({users[5], 1000, "dev-a", "198.51.100.7", 101, 0, 0}))
      << "0: no bound";
  ExpectConsistent();
}

TEST_P(BonusGold, RacedStartingGoldFromOneAddressStopsAtTheBound) {
  constexpr int kGuests = 20;
  std::vector<std::string> users;
  for (int i = 0; i < kGuests; ++i) users.push_back(NewUser());
  auto second = db_->Open();
  std::latch start(kGuests);
  std::atomic<int> granted{0}, bounded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kGuests; ++i) {
    threads.emplace_back([&, i] {
      server::store::Store& store = i % 2 ? *second : *store_;
      start.arrive_and_wait();
      // Each guest asks twice at once, as a client that retries would.
      for (int k = 0; k < 2; ++k) {
        auto r = store.GrantStartingGold(
            {users[static_cast<size_t>(i)], 1000, "dev-" + std::to_string(i), "198.51.100.7", 7, 1, 3});
        if (!r) ADD_FAILURE() << r.error().message;
        else if (k == 0) ++(*r ? granted : bounded);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(granted, 3);
  EXPECT_EQ(bounded, kGuests - 3);
  auto totals = store_->Totals();
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->gold, 3000);
  EXPECT_EQ(totals->bonusGold, 3000);
  ExpectConsistent();
}

}  // namespace
}  // namespace storetest

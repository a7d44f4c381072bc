// The gold ledger's rules, one thread: a balance never goes below zero, a refused operation
// writes nothing, a repeated operation answers what the first did, and a seeded random run
// keeps every balance equal to its ledger.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>

#include "tests/server/store/StoreFixture.h"

namespace storetest {
namespace {

using server::store::GoldOperation;
using server::store::Ledger;
using Code = server::store::StoreError::Code;

// The tests call the ledger in a fixed order on one store and compare three things after each
// group of calls: the answer, the account's balance and the number of ledger rows. Refusals and
// repeats are followed by a further call or a count that would expose anything they had left
// behind. The random run adds a plain in-memory model as an independent account of what the
// balances should be. Tests that leave the database whole end with the fixture's consistency
// check; the audit test breaks it on purpose and so does not.
class LedgerRules : public StoreFixture {};
LUDO_STORE_SUITE(LedgerRules);

// Counts the opening grant too, so an account created with gold has one row before the test does
// anything. The result of LedgerOf is used unchecked, so the user must be one the store can answer
// for.
size_t Rows(server::store::Store& store, const std::string& user) {
  return store.LedgerOf(user)->size();
}

TEST_P(LedgerRules, ABalanceNeverGoesBelowZeroAndARefusalWritesNothing) {
  Ledger ledger(*store_);
  std::string ann = NewUser(100);
  auto spent = ledger.Adjust(ann, -60, "adjust", "t-1");
  ASSERT_TRUE(spent) << spent.error().message;
  EXPECT_EQ(spent->balanceAfter, 40);
  EXPECT_EQ(spent->amount, -60);

  // The balance is 40, so 41 is the smallest deduction that must fail.
  auto tooMuch = ledger.Adjust(ann, -41, "adjust", "t-2");
  ASSERT_FALSE(tooMuch);
  EXPECT_EQ(tooMuch.error().code, Code::InsufficientGold);
  EXPECT_NE(tooMuch.error().message.find("short of 41"), std::string::npos)
      << tooMuch.error().message;
  RecordMatch("room-1", 41);
  auto stake = ledger.TakeStake("room-1", ann, 41);
  EXPECT_EQ(stake.error().code, Code::InsufficientGold);
  EXPECT_EQ(Gold(ann), 40);
  EXPECT_EQ(Rows(*store_, ann), 2u);
  // The refused key stays free: the same key works once the gold is there.
  ASSERT_TRUE(ledger.Credit(ann, 1, "credit", "bonus-1"));
  // 40 + 1 covers the stake exactly: a balance may reach zero. The same room and player were
  // refused above, so this also shows that the refusal did not claim the stake.
  EXPECT_EQ(ledger.TakeStake("room-1", ann, 41)->balanceAfter, 0);
  auto conn = db_->Connect();
  EXPECT_EQ(conn->Query("SELECT COUNT(*) FROM stakes").at(0).Int(0), 1);
  ExpectConsistent();
}

TEST_P(LedgerRules, ARepeatAnswersTheFirstResultAndAChangedRepeatIsAConflict) {
  Ledger ledger(*store_);
  std::string ann = NewUser(500);
  RecordMatch("room-7", 200);
  auto first = ledger.TakeStake("room-7", ann, 200);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(ledger.Credit(ann, 5, "credit", "later"));  // the balance moves on meanwhile
  auto again = ledger.TakeStake("room-7", ann, 200);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->balanceAfter, 300)
      << "the balance right after the stake, as the first call answered";
  EXPECT_EQ(Gold(ann), 305);

  // Credit hands back only the ledger entry. Going through ApplyGold with the same reason, key and
  // change gives access to the `replayed` flag, and shows that Credit is this very operation.
  auto raw = store_->ApplyGold({GoldOperation::Claim::None, "credit", "", "later", {{ann, 5}}});
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->replayed);

  struct Case {
    const char* name;
    server::store::Result<server::store::LedgerEntry> result;
  };
  // All three calls run while the list is built, before the first check. The balance and row count
  // after the loop therefore cover the three together.
  for (const Case& c :
       {Case{"stake, other amount", ledger.TakeStake("room-7", ann, 100)},
        Case{"credit, other amount", ledger.Credit(ann, 6, "credit", "later")},
        Case{"credit, other reason", ledger.Credit(ann, 5, "video-bonus", "later")}}) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().code, Code::Conflict) << c.name;
  }
  EXPECT_EQ(Gold(ann), 305);
  // Opening gold, stake and credit; neither the repeats nor the conflicts added a row.
  EXPECT_EQ(Rows(*store_, ann), 3u);
  ExpectConsistent();
}

TEST_P(LedgerRules, PrizesArePaidOnceToAllWinnersOrToNone) {
  Ledger ledger(*store_);
  std::string ann = NewUser(), bob = NewUser(10);
  // One winner unknown: nobody is paid and the room is not marked paid.
  auto broken = ledger.PayPrizes("room-9", {{ann, 300}, {"nobody", 100}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, Code::NotFound);
  EXPECT_EQ(Gold(ann), 0);

  auto paid = ledger.PayPrizes("room-9", {{ann, 300}, {bob, 100}});
  ASSERT_TRUE(paid) << paid.error().message;
  ASSERT_EQ(paid->entries.size(), 2u);
  EXPECT_EQ(paid->entries[0].userId, ann);
  EXPECT_EQ(paid->entries[0].balanceAfter, 300);
  EXPECT_EQ(paid->entries[1].balanceAfter, 110);
  EXPECT_FALSE(paid->replayed);

  auto again = ledger.PayPrizes("room-9", {{ann, 300}, {bob, 100}});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->replayed);
  EXPECT_EQ(again->entries[0].id, paid->entries[0].id);
  EXPECT_EQ(again->entries[1].id, paid->entries[1].id);
  // The first two lists pay 400 in all, just as the original payment did, so comparing totals
  // would not tell them apart. The third repeats both original winners and adds one, so finding
  // the old winners in the list is not enough either.
  for (const auto& other :
       {std::vector<Ledger::Prize>{{ann, 400}}, std::vector<Ledger::Prize>{{bob, 400}},
        std::vector<Ledger::Prize>{{ann, 300}, {bob, 100}, {NewUser(), 1}}}) {
    auto clash = ledger.PayPrizes("room-9", other);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().code, Code::Conflict);
  }
  EXPECT_EQ(Gold(ann), 300);
  EXPECT_EQ(Gold(bob), 110);
  ExpectConsistent();
}

TEST_P(LedgerRules, OperationsOutOfBoundsAreRefused) {
  Ledger ledger(*store_);
  std::string ann = NewUser(50);
  struct Case {
    const char* name;
    server::store::StoreError::Code code;
    server::store::StoreError::Code want;
  };
  // A call that succeeds is mapped to Internal, which no case expects, so an unexpected success
  // fails its case instead of reading an error that is not there.
  auto codeOf = [](const auto& r) { return r ? Code::Internal : r.error().code; };
  for (const Case& c : {
           Case{"zero stake", codeOf(ledger.TakeStake("r", ann, 0)), Code::Invalid},
           Case{"negative credit", codeOf(ledger.Credit(ann, -5, "credit", "k")), Code::Invalid},
           Case{"zero adjust", codeOf(ledger.Adjust(ann, 0, "adjust", "k")), Code::Invalid},
           Case{"huge adjust", codeOf(ledger.Adjust(ann, INT64_MIN, "adjust", "k")), Code::Invalid},
           Case{"no key", codeOf(ledger.Credit(ann, 5, "credit", "")), Code::Invalid},
           Case{"no room", codeOf(ledger.TakeStake("", ann, 5)), Code::Invalid},
           Case{"unknown user", codeOf(ledger.Credit("nobody", 5, "credit", "k")), Code::NotFound},
           Case{"winner twice", codeOf(ledger.PayPrizes("r", {{ann, 1}, {ann, 2}})), Code::Invalid},
           Case{"zero prize", codeOf(ledger.PayPrizes("r", {{ann, 0}})), Code::Invalid},
           Case{"no winners", codeOf(ledger.PayPrizes("r", {})), Code::Invalid},
       }) {
    EXPECT_EQ(c.code, c.want) << c.name;
  }
  // Balances stop at a limit far above any game's, so no sum can overflow.
  for (int i = 0; i < 1000; ++i) {
    auto r = ledger.Credit(ann, server::store::SqlStore::kMaxAmount, "credit",
                           "max-" + std::to_string(i));
    if (!r) {
      EXPECT_EQ(r.error().code, Code::InsufficientGold);
      break;
    }
  }
  EXPECT_LE(Gold(ann), server::store::SqlStore::kMaxBalance);
  // The 50 is the opening gold, untouched by the refused calls above.
  EXPECT_EQ(Gold(ann), 50 + 999 * server::store::SqlStore::kMaxAmount);
  ExpectConsistent();
}

TEST_P(LedgerRules, ASeededRandomRunKeepsEveryBalanceEqualToItsLedgerAndToAModel) {
  Ledger ledger(*store_);
  std::vector<std::string> users;
  std::map<std::string, int64_t> model;
  for (int i = 0; i < 5; ++i) users.push_back(NewUser(100 * i));
  // The model has to start from the same amounts as the accounts: 0, 100, 200, 300 and 400.
  for (int i = 0; i < 5; ++i) model[users[static_cast<size_t>(i)]] = 100 * i;
  std::map<std::string, int64_t> stakes;  // room|user -> amount taken
  std::set<std::string> paidRooms;
  std::mt19937 rng(20261224);
  // The standard fixes the sequence of mt19937 but not that of its distributions, so a plain
  // remainder keeps the run the same on every platform. It yields 0 to n - 1, and n must be above
  // zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Each room's match plays for one stake; a stake of another amount is a Conflict below.
  auto stakeOf = [](const std::string& room) { return 1 + 12 * static_cast<int64_t>(std::stoi(room.substr(5))); };
  for (int r = 0; r < 12; ++r) RecordMatch("room-" + std::to_string(r), stakeOf("room-" + std::to_string(r)));
  for (int step = 0; step < 400; ++step) {
    const size_t u = static_cast<size_t>(pick(5));
    const std::string& user = users[u];
    const std::string room = "room-" + std::to_string(pick(12));
    const int64_t amount = 1 + pick(150);
    switch (pick(4)) {
      case 0: {  // stake, often a repeat of an earlier one
        std::string key = room + "|" + user;
        // A stake already taken is first asked for with one gold more, which must conflict, and
        // then with its true amount, which must be answered. The model stays as it is in both
        // cases.
        auto r = ledger.TakeStake(room, user, stakes.count(key) ? stakes[key] + 1 : stakeOf(room));
        if (stakes.count(key)) {
          EXPECT_TRUE(!r && r.error().code == Code::Conflict)
              << "a stake again with another amount";
          auto same = ledger.TakeStake(room, user, stakes[key]);
          EXPECT_TRUE(same) << same.error().message;
        } else if (model[user] >= stakeOf(room)) {
          ASSERT_TRUE(r) << r.error().message;
          model[user] -= stakeOf(room);
          stakes[key] = stakeOf(room);
        } else {
          // A refused stake is not noted in `stakes`, so a later step may try the same room and
          // player again and succeed.
          EXPECT_EQ(r.error().code, Code::InsufficientGold);
        }
        break;
      }
      case 1: {  // prizes to two players
        // The offset is 1 to 4 modulo 5, so the second player is never the first, which would be
        // refused as a winner named twice. For example, u = 3 and a pick of 2 give (3 + 1 + 2) % 5
        // = 1.
        const std::string& other = users[(u + 1 + static_cast<size_t>(pick(4))) % 5];
        // Prizes of no recorded match: the ledger's once-only payment, apart from match money.
        auto r = ledger.PayPrizes("prize-" + room, {{user, amount}, {other, 2 * amount}});
        if (paidRooms.count(room)) {
          // A later draw for the room usually names other players or amounts and conflicts; if it
          // happens to match, it is a replay. Gold moves in neither case, so the model is left
          // alone.
          EXPECT_TRUE(!r || r->replayed);
        } else {
          ASSERT_TRUE(r) << r.error().message;
          model[user] += amount;
          model[other] += 2 * amount;
          paidRooms.insert(room);
        }
        break;
      }
      case 2: {
        auto r = ledger.Credit(user, amount, "credit", "c-" + std::to_string(step));
        ASSERT_TRUE(r) << r.error().message;
        model[user] += amount;
        break;
      }
      default: {
        // Either part: the model follows the whole balance.
        auto r = ledger.Adjust(user, -amount, "adjust", "a-" + std::to_string(step),
                               server::store::GoldKind::Auto);
        if (model[user] >= amount) {
          ASSERT_TRUE(r) << r.error().message;
          model[user] -= amount;
        } else {
          EXPECT_EQ(r.error().code, Code::InsufficientGold);
        }
      }
    }
  }
  // Gold moved by a call that was refused or repeated shows up here, even if its own answer looked
  // right.
  for (const auto& [user, gold] : model) EXPECT_EQ(Gold(user), gold) << user;
  ExpectConsistent();
}

TEST_P(LedgerRules, TheAuditFindsABalanceChangedBehindTheLedgersBack) {
  std::string ann = NewUser(20);
  // The audit must be empty beforehand, so that the single fault found later can only come from
  // the update.
  auto clean = store_->Audit();
  ASSERT_TRUE(clean);
  EXPECT_TRUE(clean->empty());
  // The update goes straight to the table and writes no ledger row: the account holds 25 while its
  // ledger adds up to 20.
  db_->Connect()->Query("UPDATE accounts SET gold = gold + 5 WHERE user_id = $1", {ann});
  auto faults = store_->Audit();
  ASSERT_TRUE(faults);
  ASSERT_EQ(faults->size(), 1u);
  EXPECT_NE(faults->front().find(ann), std::string::npos) << faults->front();
}

}  // namespace
}  // namespace storetest

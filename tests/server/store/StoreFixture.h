#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "server/store/Ledger.h"
#include "server/store/SqlStore.h"
#include "tests/server/store/TestDatabase.h"

namespace storetest {

// Every store test runs on both stores: the same cases, a fresh database each.
class StoreFixture : public ::testing::TestWithParam<TestDatabase::Kind> {
 protected:
  void SetUp() override {
    // Both FAIL and GTEST_SKIP return from SetUp, leaving db_ and store_ null; GoogleTest then
    // does not run the test body.
    if (GetParam() == TestDatabase::Kind::Postgres && TestDatabase::PostgresUrl().empty()) {
      if (TestDatabase::PostgresRequired()) {
        FAIL() << "LUDO_TEST_PG_URL is not set, but CI or LUDO_REQUIRE_PG=1 asks for the "
                  "PostgreSQL store "
                  "tests: run scripts/test, which starts a throwaway PostgreSQL server for them";
      }
      GTEST_SKIP()
          << "LUDO_TEST_PG_URL is not set: PostgreSQL store tests skipped (scripts/test starts a "
             "throwaway server and runs them)";
    }
    db_ = std::make_unique<TestDatabase>(GetParam());
    store_ = db_->Open();
  }

  // A new account holding `gold` (withdrawable unless `kind` says otherwise), credited through
  // the ledger like any gold.
  std::string NewUser(int64_t gold = 0,
                      server::store::GoldKind kind = server::store::GoldKind::Withdrawable) {
    auto account = store_->CreateAccount({});
    EXPECT_TRUE(account) << account.error().message;
    if (!account) return "";
    if (gold > 0) {
      auto credit =
          server::store::Ledger(*store_).Credit(account->userId, gold, "credit", "start", kind);
      EXPECT_TRUE(credit) << credit.error().message;
    }
    users_.push_back(account->userId);
    return account->userId;
  }

  // A match the ledger's stakes can belong to: every stake is that of a recorded match.
  void RecordMatch(const std::string& matchId, int64_t stake, server::store::Store* store = nullptr) {
    auto made = (store ? *store : *store_).RecordMatch({matchId, "test-node", "test_Classic", "two_player", stake, 0, matchId});
    EXPECT_TRUE(made) << made.error().message;
  }

  int64_t Gold(const std::string& userId) {
    auto account = store_->FindAccount(userId);
    EXPECT_TRUE(account) << account.error().message;
    return account ? account->gold : -1;
  }

  // The money invariants: every balance is the sum of its ledger rows, never below zero, its
  // bonus part the sum of their bonus parts and within the balance, and the audit finds nothing.
  void ExpectConsistent(server::store::Store& store) {
    auto faults = store.Audit();
    ASSERT_TRUE(faults) << faults.error().message;
    EXPECT_TRUE(faults->empty()) << faults->front();
    for (const auto& user : users_) {
      auto account = store.FindAccount(user);
      auto ledger = store.LedgerOf(user);
      ASSERT_TRUE(account && ledger);
      int64_t sum = 0, bonus = 0;
      for (const auto& row : *ledger) {
        sum += row.amount;
        bonus += row.bonusAmount;
      }
      EXPECT_EQ(sum, account->gold) << user;
      EXPECT_EQ(bonus, account->bonusGold) << user;
      EXPECT_GE(account->gold, 0) << user;
      EXPECT_GE(account->bonusGold, 0) << user;
      EXPECT_LE(account->bonusGold, account->gold) << user;
      if (!ledger->empty()) {
        EXPECT_EQ(ledger->back().balanceAfter, account->gold) << user;
      }
    }
  }
  void ExpectConsistent() { ExpectConsistent(*store_); }

  // Declared before store_, so that it is destroyed after it: the database outlives the store
  // using it.
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<server::store::SqlStore> store_;
  std::vector<std::string> users_;
};

// GoogleTest adds this to the test names, so it must differ for each kind and hold only letters,
// digits and underscores.
inline std::string StoreName(const ::testing::TestParamInfo<TestDatabase::Kind>& info) {
  return ToString(info.param);
}

}  // namespace storetest

#define LUDO_STORE_SUITE(suite)                                                          \
  INSTANTIATE_TEST_SUITE_P(Stores, suite,                                                \
                           ::testing::Values(::storetest::TestDatabase::Kind::Sqlite,    \
                                             ::storetest::TestDatabase::Kind::Postgres), \
                           ::storetest::StoreName)

// Match money that left every account without reaching another shows in the audit, and a
// database of the schema before match ids settles and refunds its old matches (and the stakes no
// match recorded) once, on both stores.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "server/backend/Backend.h"
#include "server/backend/LedgerMatchBank.h"
#include "server/store/Migrations.h"
#include "tests/server/store/StoreFixture.h"

namespace {

using server::backend::Backend;
using server::backend::LedgerMatchBank;
using server::store::Ledger;

class MatchAuditTest : public storetest::StoreFixture {
 protected:
  std::vector<std::string> Faults(server::store::Store& store) {
    auto faults = store.Audit();
    EXPECT_TRUE(faults) << faults.error().message;
    return faults ? *faults : std::vector<std::string>{};
  }
  static bool Has(const std::vector<std::string>& faults, const std::string& text) {
    for (const auto& f : faults)
      if (f.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_P(MatchAuditTest, GoldThatLeftThePlayersWithoutReachingAnyoneIsAFault) {
  const std::string attacker = NewUser(1000), second = NewUser(1000), victim = NewUser(1000);
  server::store::NewAccount house;
  house.userId = LedgerMatchBank::kHouse;
  house.name = "House";
  ASSERT_TRUE(store_->CreateAccount(house));
  users_.push_back(LedgerMatchBank::kHouse);
  Ledger ledger(*store_);
  // What money keyed by the room's name left behind when the name came back: the first match
  // settled; the victim's stake taken for the same key; the attacker's old stake counted again.
  RecordMatch("reuse-room-1", 100);
  ASSERT_TRUE(ledger.TakeStakes("reuse-room-1", {attacker, second}, 100));
  ASSERT_TRUE(ledger.PayPrizes("reuse-room-1", {{attacker, 180}, {LedgerMatchBank::kHouse, 20}}));
  EXPECT_TRUE(Faults(*store_).empty()) << Faults(*store_).front();
  ASSERT_TRUE(ledger.TakeStake("reuse-room-1", victim, 100));
  // A stake taken for a room that no match recorded (a relay room over the API).
  ASSERT_TRUE(ledger.TakeStake("relay-1", victim, 5));
  // A stake row of another amount than its match plays for, and a stake without its record.
  RecordMatch("m-cheap", 200);
  ASSERT_TRUE(ledger.TakeStake("m-cheap", attacker, 7));
  ASSERT_TRUE(ledger.Adjust(second, -3, "stake", "stake:nowhere"));
  const auto faults = Faults(*store_);
  EXPECT_TRUE(Has(faults, "match reuse-room-1 was settled with 200 but its stakes took 300")) << faults.size();
  EXPECT_TRUE(Has(faults, "in match relay-1 belongs to no recorded match"));
  EXPECT_TRUE(Has(faults, "in match m-cheap is 7 but the match plays for 200"));
  EXPECT_TRUE(Has(faults, "takes a stake from " + second + " for \"\" without its stake record"));
  EXPECT_EQ(faults.size(), 4u);
}

TEST_P(MatchAuditTest, MatchMoneyFromBeforeMatchIdsSettlesAndRefundsOnceAfterTheUpgrade) {
  storetest::TestDatabase old(GetParam());
  {
    // The store as the server before match ids left it: an open match keyed by its room's
    // name, a stake taken over the API that no match recorded, and a settled match.
    auto conn = old.Connect();
    conn->ExecScript("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
    for (int64_t step = 1; step <= 4; ++step) {
      conn->ExecScript(server::store::Migrations::Step(static_cast<int>(step), conn->Dialect()));
      conn->Query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, 1)", {step});
    }
    int64_t row = 0;
    auto account = [&](const std::string& id, int64_t gold) {
      conn->Query("INSERT INTO accounts (user_id, name, created_at, gold) VALUES ($1, $1, 1, $2)", {id, gold});
    };
    auto ledgerRow = [&](const std::string& id, int64_t amount, int64_t after, const std::string& reason,
                         const std::string& reference, const std::string& key) {
      return conn->Query("INSERT INTO ledger (user_id, amount, balance_after, reason, reference, idempotency_key, "
                         "created_at) VALUES ($1, $2, $3, $4, $5, $6, 2) RETURNING id",
                         {id, amount, after, reason, reference, key})
          .at(0)
          .Int(0);
    };
    auto stake = [&](const std::string& id, const std::string& room, int64_t amount, int64_t after) {
      row = ledgerRow(id, -amount, after, "stake", room, "stake:" + room);
      conn->Query("INSERT INTO stakes (user_id, room, amount, ledger_id, created_at) VALUES ($1, $2, $3, $4, 2)",
                  {id, room, amount, row});
    };
    account("ann", 900);
    account("bob", 700);
    account("cat", 1000);
    account("house", 20);
    for (const char* id : {"ann", "bob", "cat"}) ledgerRow(id, 1000, 1000, "credit", "", "start");
    conn->Query("INSERT INTO matches (room, node, lobby, kind, stake, started_at) VALUES "
                "('open-room', 'node-a', 'one_on_one_Classic100', 'two_player', 100, 2), "
                "('done-room', 'node-a', 'one_on_one_Classic100', 'two_player', 100, 2)");
    stake("ann", "open-room", 100, 900);
    stake("bob", "open-room", 100, 900);
    stake("bob", "api-room", 200, 700);  // taken over the API; its match never started
    stake("cat", "done-room", 100, 900);
    ledgerRow("house", 20, 20, "prize", "done-room", "prize:done-room");
    ledgerRow("cat", 80, 980, "prize", "done-room", "prize:done-room");
    conn->Query("UPDATE accounts SET gold = 980 WHERE user_id = 'cat'");
    conn->Query("INSERT INTO prizes (room, idempotency_key, winners, total, created_at) VALUES "
                "('done-room', 'prize:done-room', 2, 100, 3)");
  }
  auto store = old.Open();
  EXPECT_EQ(store->SchemaVersion(), server::store::Migrations::Latest());
  EXPECT_TRUE(Faults(*store).empty()) << Faults(*store).front();
  auto legacy = store->FindMatch("api-room");
  ASSERT_TRUE(legacy) << legacy.error().message;
  EXPECT_EQ(legacy->node, LedgerMatchBank::kLegacyNode);
  EXPECT_EQ(store->FindMatch("open-room")->roomName, "open-room");

  boost::asio::thread_pool workers(1);
  Backend::Parts parts;
  parts.store = store.get();
  Backend backend(std::move(parts));
  LedgerMatchBank bank(backend, workers, "node-a");
  EXPECT_EQ(bank.RefundUnsettled(), 1u);                             // open-room, by its old key
  EXPECT_EQ(bank.RefundUnsettled(LedgerMatchBank::kLegacyNode), 1u);  // the API's stake
  EXPECT_EQ(bank.RefundUnsettled(), 0u);
  EXPECT_EQ(bank.RefundUnsettled(LedgerMatchBank::kLegacyNode), 0u);
  EXPECT_EQ(store->FindAccount("ann")->gold, 1000);
  EXPECT_EQ(store->FindAccount("bob")->gold, 1000);
  EXPECT_EQ(store->FindAccount("cat")->gold, 980);
  EXPECT_TRUE(Faults(*store).empty()) << Faults(*store).front();
}

LUDO_STORE_SUITE(MatchAuditTest);

}  // namespace

// A backend killed in the middle of its work (SIGKILL: no destructor, no rollback of its own)
// leaves every balance equal to its ledger and no operation half written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/store/StoreFixture.h"

namespace storetest {
namespace {

using server::store::Ledger;

class LedgerCrash : public StoreFixture {};
LUDO_STORE_SUITE(LedgerCrash);

// The child's work: stakes, prizes to two players and adjustments, on four threads, until it
// is killed. It never returns.
[[noreturn]] void WorkUntilKilled(const TestDatabase& db, const std::vector<std::string>& players) {
  try {
    auto store = db.Open(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        Ledger ledger(*store);
        for (int i = 0;; ++i) {
          const std::string tag = std::to_string(t) + "-" + std::to_string(i);
          const std::string& a = players[static_cast<size_t>((t + i) % 6)];
          const std::string& b = players[static_cast<size_t>((t + i + 1) % 6)];
          const std::string& c = players[static_cast<size_t>((t + i + 2) % 6)];
          // A match recorded, then its stake; prizes apart from match money.
          (void)store->RecordMatch({"room-" + tag, "crash-node", "test_Classic", "two_player", 10, 0, "room-" + tag});
          (void)ledger.TakeStake("room-" + tag, a, 10);
          (void)ledger.PayPrizes("prize-" + tag, {{a, 7}, {b, 6}, {c, 5}});
          (void)ledger.Adjust(b, i % 2 ? -9 : 9, "adjust", "adj-" + tag);
        }
      });
    }
    for (auto& th : threads) th.join();
  } catch (...) {
  }
  _exit(3);
}

int64_t LedgerRows(TestDatabase& db) {
  return db.Connect()->Query("SELECT COUNT(*) FROM ledger").at(0).Int(0);
}

TEST_P(LedgerCrash, AWriterKilledMidwayLeavesTheStoreConsistent) {
  std::vector<std::string> players;
  for (int i = 0; i < 6; ++i) players.push_back(NewUser(100'000));
  store_.reset();  // no connection of ours is carried into the child

  pid_t child = fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) WorkUntilKilled(*db_, players);

  // Kill it once it is well under way, so that some operation is surely in flight.
  const int64_t before = LedgerRows(*db_);
  bool underWay = false;
  for (int i = 0; i < 30'000 && !underWay; ++i) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
      FAIL() << "the writer stopped by itself: " << status;
    underWay = LedgerRows(*db_) >= before + 600;
    if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(underWay) << "the writer made no progress";

  store_ = db_->Open();  // the reopen recovers (SQLite rolls back the torn write-ahead tail)
  ExpectConsistent();
  auto conn = db_->Connect();
  EXPECT_EQ(conn->Query("SELECT COUNT(*) FROM stakes").at(0).Int(0),
            conn->Query("SELECT COUNT(*) FROM ledger WHERE reason = 'stake'").at(0).Int(0));
  EXPECT_EQ(conn->Query("SELECT COALESCE(SUM(winners), 0) FROM prizes").at(0).Int(0),
            conn->Query("SELECT COUNT(*) FROM ledger WHERE reason = 'prize'").at(0).Int(0));
  // And the store goes on working.
  RecordMatch("after", 1);
  auto stake = Ledger(*store_).TakeStake("after", players[0], 1);
  EXPECT_TRUE(stake) << stake.error().message;
}

}  // namespace
}  // namespace storetest

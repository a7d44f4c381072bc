// The money of online matches over the ledger, on both stores: stakes once per player and room,
// prizes by the table with the house fee, a room settled once by its prizes or its refund
// (raced), and a server killed mid-match whose matches are refunded once when it starts again.
// Gold over every account, the house included, never changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/thread_pool.hpp>
#include <thread>

#include "server/backend/Backend.h"
#include "server/backend/LedgerMatchBank.h"
#include "tests/server/store/StoreFixture.h"

namespace {

using server::MatchBank;
using server::backend::Backend;
using server::backend::LedgerMatchBank;

class MatchBankTest : public storetest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    if (!store_) return;
    Open(*store_);
  }
  void Open(server::store::Store& store) {
    Close();
    workers_ = std::make_unique<boost::asio::thread_pool>(2);
    Backend::Parts parts;
    parts.store = &store;
    backend_ = std::make_unique<Backend>(std::move(parts));
    bank_ = std::make_unique<LedgerMatchBank>(*backend_, *workers_, "node-a");
    bank_->EnsureHouse();
  }
  // No thread of ours may run when the test forks.
  void Close() {
    bank_.reset();
    backend_.reset();
    if (workers_) workers_->join();
    workers_.reset();
  }
  int64_t AllGold() {
    auto conn = db_->Connect();
    return conn->Query("SELECT COALESCE(SUM(gold), 0) FROM accounts").at(0).Int(0);
  }
  static std::vector<MatchBank::Entry> Seats(const std::vector<std::string>& users) {
    std::vector<MatchBank::Entry> e;
    for (size_t i = 0; i < users.size(); ++i) e.push_back({users[i], static_cast<int>(i)});
    return e;
  }

  std::unique_ptr<boost::asio::thread_pool> workers_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<LedgerMatchBank> bank_;
};

TEST_P(MatchBankTest, ThePrizeTableSharesThePotAfterTheHouseFee) {
  using K = MatchBank::Kind;
  EXPECT_EQ(bank_->PrizesFor(K::TwoPlayer, 100, 2), (std::vector<int64_t>{180, 0}));
  EXPECT_EQ(bank_->PrizesFor(K::ThreePlayer, 100, 3), (std::vector<int64_t>{189, 81, 0}));
  EXPECT_EQ(bank_->PrizesFor(K::FourPlayer, 100, 4), (std::vector<int64_t>{216, 108, 36, 0}));
  EXPECT_EQ(bank_->PrizesFor(K::TeamUp, 100, 4), (std::vector<int64_t>{180, 180, 0, 0}));
  // A four-seat room where one seat could not pay plays for three places.
  EXPECT_EQ(bank_->PrizesFor(K::FourPlayer, 100, 3), (std::vector<int64_t>{189, 81, 0}));
  // Rounding goes to the first place: the house takes exactly its fee.
  EXPECT_EQ(bank_->PrizesFor(K::FourPlayer, 7, 4), (std::vector<int64_t>{17, 7, 2, 0}));  // 28 - 2 fee
}

TEST_P(MatchBankTest, StakesAllOrNoneAPoorSeatRefusedPrizesOnceAndGoldKept) {
  const std::string ann = NewUser(1000), bob = NewUser(1000), cat = NewUser(50), dan = NewUser(1000);
  users_.push_back(LedgerMatchBank::kHouse);
  const int64_t total = AllGold();
  // cat cannot pay 100: the start takes nobody's stake and names cat.
  auto refused = bank_->StartNow("m-1", "room-1", "four_player_Classic100", MatchBank::Kind::FourPlayer, 100,
                                 Seats({ann, bob, cat, dan}));
  ASSERT_TRUE(refused.ok) << refused.error;
  EXPECT_TRUE(refused.paid.empty());
  EXPECT_EQ(refused.refused, (std::vector<std::string>{cat}));
  EXPECT_EQ(Gold(ann), 1000);
  EXPECT_EQ(AllGold(), total);
  auto start = bank_->StartNow("m-1", "room-1", "four_player_Classic100", MatchBank::Kind::FourPlayer, 100,
                               Seats({ann, bob, dan}));
  ASSERT_TRUE(start.ok) << start.error;
  EXPECT_EQ(start.paid, (std::vector<std::string>{ann, bob, dan}));
  auto again = bank_->StartNow("m-1", "room-1", "four_player_Classic100", MatchBank::Kind::FourPlayer, 100,
                               Seats({ann, bob, dan}));
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.paid, start.paid);
  EXPECT_EQ(Gold(ann), 900);
  EXPECT_EQ(Gold(cat), 50);

  auto payout = bank_->FinishNow("m-1", {bob, dan, ann});
  ASSERT_TRUE(payout.ok) << payout.error;
  EXPECT_EQ(payout.amounts, (std::vector<std::pair<std::string, int64_t>>{{bob, 189}, {dan, 81}, {ann, 0}}));
  EXPECT_EQ(Gold(bob), 1089);
  EXPECT_EQ(Gold(dan), 981);
  EXPECT_EQ(Gold(LedgerMatchBank::kHouse), 30);
  EXPECT_EQ(AllGold(), total);
  // Settled: a repeat pays nothing more, a refund gives nothing back.
  EXPECT_TRUE(bank_->FinishNow("m-1", {bob, dan, ann}).ok);
  EXPECT_TRUE(bank_->RefundNow("m-1"));
  EXPECT_EQ(Gold(bob), 1089);
  EXPECT_EQ(Gold(ann), 900);
  auto stats = store_->StatsOf(bob);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->gamesWon, 1);
  EXPECT_EQ(stats->totalEarning, 189);
  EXPECT_EQ(AllGold(), total);
  ExpectConsistent();
}

TEST_P(MatchBankTest, ARoomIsSettledOnceWhenItsPrizesAndItsRefundRace) {
  const std::string ann = NewUser(10000), bob = NewUser(10000);
  users_.push_back(LedgerMatchBank::kHouse);
  const int64_t total = AllGold();
  for (int round = 0; round < 10; ++round) {
    const std::string room = "race-" + std::to_string(round);
    ASSERT_TRUE(bank_->StartNow(room, "room", "one_on_one_Classic200", MatchBank::Kind::TwoPlayer, 200, Seats({ann, bob})).ok);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        if (t % 2) {
          (void)bank_->FinishNow(room, {ann, bob});
        } else {
          (void)bank_->RefundNow(room);
        }
      });
    for (auto& t : threads) t.join();
    // Either ann won 360 (and the house 40) or both got 200 back; never both.
    const int64_t a = Gold(ann), b = Gold(bob);
    EXPECT_TRUE((a - b) % 360 == 0 || a == b) << a << " " << b;
  }
  EXPECT_EQ(AllGold(), total);
  auto open = store_->UnsettledMatches("node-a");
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->empty());
  ExpectConsistent();
}

// The child runs matches until it is killed: stakes for a room, then (for every other room) its
// prizes. It never returns.
[[noreturn]] void PlayUntilKilled(const storetest::TestDatabase& db, const std::vector<std::string>& players) {
  try {
    auto store = db.Open(4);
    Backend::Parts parts;
    parts.store = store.get();
    Backend backend(std::move(parts));
    boost::asio::thread_pool workers(1);
    LedgerMatchBank bank(backend, workers, "node-a");
    for (int i = 0;; ++i) {
      const std::string room = "m-" + std::to_string(i);
      std::vector<MatchBank::Entry> seats;
      for (size_t k = 0; k < 4; ++k) seats.push_back({players[(static_cast<size_t>(i) + k) % players.size()], static_cast<int>(k)});
      (void)bank.StartNow(room, "room", "four_player_Classic10", MatchBank::Kind::FourPlayer, 10, seats);
      if (i % 2) (void)bank.FinishNow(room, {seats[0].userId, seats[1].userId, seats[2].userId, seats[3].userId});
    }
  } catch (...) {
  }
  _exit(3);
}

TEST_P(MatchBankTest, AServerKilledMidMatchRefundsItsOpenMatchesOnceWhenItStartsAgain) {
  std::vector<std::string> players;
  for (int i = 0; i < 6; ++i) players.push_back(NewUser(1'000'000));
  users_.push_back(LedgerMatchBank::kHouse);
  const int64_t total = AllGold();
  Close();
  store_.reset();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) PlayUntilKilled(*db_, players);
  bool underWay = false;
  for (int i = 0; i < 30'000 && !underWay; ++i) {
    underWay = db_->Connect()->Query("SELECT COUNT(*) FROM matches").at(0).Int(0) >= 60;
    if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(underWay);

  store_ = db_->Open();
  Open(*store_);
  auto open = store_->UnsettledMatches("node-a");
  ASSERT_TRUE(open);
  EXPECT_GE(open->size(), 1u);  // at least the match it was in (and every other one it left)
  EXPECT_EQ(bank_->RefundUnsettled(), open->size());
  EXPECT_EQ(bank_->RefundUnsettled(), 0u);  // once
  EXPECT_TRUE(store_->UnsettledMatches("node-a")->empty());
  EXPECT_EQ(AllGold(), total);  // no gold lost or made
  ExpectConsistent();
}

LUDO_STORE_SUITE(MatchBankTest);

}  // namespace

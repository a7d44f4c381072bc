// What the store keeps about players beside their gold: facebook ids and look-ups, match
// statistics, buddies, team-up tables, notices and settings, and the schema step that added
// them to a database already in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/store/Migrations.h"
#include "tests/server/store/StoreFixture.h"

namespace storetest {
namespace {

using server::store::Account;
using server::store::GameRecord;
using server::store::Migrations;
using server::store::NewAccount;
using server::store::Notice;
using server::store::SqlDialect;
using server::store::TeamUpTable;
using Code = server::store::StoreError::Code;

// The latch count, the expected numbers in the raced tests and the number of players made for the
// team-up race all follow from this one value. Keep it even, so that both stores in Race get the
// same number of threads, 8 each.
constexpr int kThreads = 16;

class StorePlayers : public StoreFixture {
 protected:
  // Creates the account straight through CreateAccount and returns its user id, or "" after
  // recording a test failure. Unlike NewUser it does not add the id to users_, so ExpectConsistent
  // would not look at these accounts.
  std::string NewNamed(const std::string& name, const std::string& facebookId = "",
                       const std::string& playerId = "") {
    NewAccount a;
    a.name = name;
    a.facebookId = facebookId;
    // An empty argument leaves the field as NewAccount sets it up, instead of overwriting it with
    // an empty id.
    if (!playerId.empty()) a.playerId = playerId;
    auto made = store_->CreateAccount(a);
    EXPECT_TRUE(made) << made.error().message;
    return made ? made->userId : "";
  }

  // Runs `body(thread, store)` on kThreads threads released together, half of them on a
  // second store object (a second backend on the same database).
  template <class Body>
  void Race(Body body) {
    // Opened before any thread starts, so the cost of opening is not part of the race.
    auto second = db_->Open();
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop goes on changing it. Everything
      // else is captured by reference, which holds because the threads are joined before this
      // method returns.
      threads.emplace_back([&, t] {
        // Blocks until all 16 threads have arrived. Without it the first threads could be done
        // before the last ones exist, and nothing would race.
        start.arrive_and_wait();
        body(t, t % 2 == 0 ? *store_ : *second);
      });
    }
    // Joining here keeps the second store, the latch and the body alive for as long as a thread
    // uses them, and lets callers read what the threads wrote without a lock afterwards.
    for (auto& th : threads) th.join();
  }

  // Goes round the store on a connection of its own, to see the rows themselves. It reads the
  // first column of the first row, which a COUNT query yields even for an empty table.
  int64_t Count(const std::string& sql) { return db_->Connect()->Query(sql).at(0).Int(0); }
};
LUDO_STORE_SUITE(StorePlayers);

// Keeps the order of the accounts, so a caller can check that order, as the buddy test does, or
// drop it with Sorted.
std::vector<std::string> IdsOf(const std::vector<Account>& accounts) {
  std::vector<std::string> ids;
  for (const auto& a : accounts) ids.push_back(a.userId);
  return ids;
}

// Accounts made within one second have no order among them: compare as sets.
std::vector<std::string> Sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_P(StorePlayers, AccountsAreFoundByFacebookIdPlayerIdReferralCodeAndSearch) {
  std::string ann = NewNamed("Ann Lee", "fb-1", "10000001");
  std::string bob = NewNamed("Bob 100%", "", "10000002");
  std::string cid = NewNamed("Cid");
  EXPECT_EQ(store_->FindAccount(ann)->facebookId, "fb-1");
  EXPECT_EQ(store_->FindAccount(bob)->facebookId, "") << "no id reads as empty";

  // Only the facebook id clashes here. The refused account must leave no row behind, which the
  // count of four at the end of this test confirms.
  NewAccount dup;
  dup.facebookId = "fb-1";
  auto taken = store_->CreateAccount(dup);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, Code::Conflict);
  EXPECT_NE(taken.error().message.find("facebook id"), std::string::npos);

  ASSERT_TRUE(store_->SetFacebookId(cid, "fb-3"));
  ASSERT_TRUE(store_->SetFacebookId(cid, "fb-3")) << "setting one's own id again";
  EXPECT_EQ(store_->SetFacebookId(bob, "fb-1").error().code, Code::Conflict);
  EXPECT_EQ(store_->SetFacebookId("nobody", "fb-9").error().code, Code::NotFound);
  // The list mixes an unknown id, a repeated one and an empty one. The repeat must give cid once,
  // and the empty id must not match bob, who has no facebook id at this point.
  auto found = store_->FindAccountsByFacebookIds({"fb-3", "fb-unknown", "fb-1", "fb-3", ""});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(Sorted(IdsOf(*found)), Sorted({ann, cid}));
  // Clearing an id frees it, and accounts without one never clash.
  ASSERT_TRUE(store_->SetFacebookId(ann, ""));
  // The same call was a conflict above, while ann still held this id.
  ASSERT_TRUE(store_->SetFacebookId(bob, "fb-1"));
  EXPECT_EQ(IdsOf(*store_->FindAccountsByFacebookIds({"fb-1"})), std::vector<std::string>{bob});
  EXPECT_TRUE(store_->FindAccountsByFacebookIds({})->empty());

  EXPECT_EQ(store_->FindAccountByPlayerId("10000002")->userId, bob);
  EXPECT_EQ(store_->FindAccountByPlayerId("1").error().code, Code::NotFound);
  NewAccount eve;
  eve.referralCode = "AB12CD34";
  auto withCode = store_->CreateAccount(eve);
  ASSERT_TRUE(withCode);
  EXPECT_EQ(store_->FindAccountByReferralCode("AB12CD34")->userId, withCode->userId);
  EXPECT_EQ(store_->FindAccountByReferralCode("ZZ").error().code, Code::NotFound);

  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Wildcards in the text are plain characters.
  for (const Case& c : {Case{"ann", {ann}}, Case{"LEE", {ann}}, Case{"100%", {bob}},
                        Case{"%", {bob}}, Case{"_", {}}, Case{"1000000", {ann, bob}},
                        Case{"nobody", {}}}) {
    // The limit of 10 is above the number of accounts, so it cannot hide a hit. "ann" and "LEE"
    // both find Ann Lee, so letter case does not count, and "1000000" finds ann and bob by the
    // start of their player ids.
    auto hits = store_->SearchAccounts(c.text, 10);
    ASSERT_TRUE(hits) << hits.error().message;
    EXPECT_EQ(Sorted(IdsOf(*hits)), Sorted(c.expected)) << "search \"" << c.text << "\"";
  }
  // Empty text matches every account: Ann, Bob, Cid and the one made for the referral code.
  EXPECT_EQ(store_->SearchAccounts("", 10)->size(), 4u);
  EXPECT_EQ(store_->SearchAccounts("", 2)->size(), 2u);
}

TEST_P(StorePlayers, AGameCountsOncePerPlayerAndRoomAlsoWhenRaced) {
  std::string ann = NewUser();
  // An account without games reads as zeros, while an unknown user is an error.
  auto none = store_->StatsOf(ann);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->gamesPlayed, 0);
  EXPECT_EQ(store_->StatsOf("nobody").error().code, Code::NotFound);

  using Kind = GameRecord::Kind;
  const GameRecord games[] = {
      {ann, "r1", Kind::TwoPlayer, true, false, 40},
      {ann, "r2", Kind::FourPlayer, true, false, 150},
      {ann, "r3", Kind::PrivateTable, true, false, 0},
      {ann, "r4", Kind::FourPlayer, false, true, 0},
      {ann, "r5", Kind::TwoPlayer, false, false, 0},
      {ann, "r1", Kind::FourPlayer, true, false, 999},  // a repeat of r1, however it differs
  };
  // The repeated r1 must report success too, although it adds nothing: a caller may send the same
  // result again without handling an error.
  for (const auto& g : games) ASSERT_TRUE(store_->RecordGame(g)) << g.room;
  std::atomic<int> failed{0};
  // All 16 threads record the same player and room. Each call must succeed, yet the game may count
  // once.
  Race([&](int, server::store::Store& store) {
    if (!store.RecordGame({ann, "r6", Kind::TwoPlayer, true, false, 10})) ++failed;
  });
  EXPECT_EQ(failed, 0);

  auto stats = store_->StatsOf(ann);
  ASSERT_TRUE(stats);
  // Rooms r1 to r5 and the raced r6 make 6 games. The wins are r1, r2, r3 and r6, and the earnings
  // 40 + 150 + 0 + 10 = 200. Counting the repeat of r1 would add 999, and counting each raced call
  // would add 10 for every thread.
  EXPECT_EQ(stats->gamesPlayed, 6);
  EXPECT_EQ(stats->gamesWon, 4);
  EXPECT_EQ(stats->twoPlayerWins, 2);
  EXPECT_EQ(stats->fourPlayerWins, 1);
  EXPECT_EQ(stats->privateTableWins, 1);
  EXPECT_EQ(stats->draws, 1);
  EXPECT_EQ(stats->totalEarning, 200);

  struct Bad {
    const char* name;
    GameRecord record;
    Code code;
  };
  // Each record breaks a single rule and is otherwise acceptable, so the error code can come from
  // that rule alone.
  for (const Bad& b : {Bad{"won and drawn", {ann, "x", Kind::TwoPlayer, true, true, 0}, Code::Invalid},
                       Bad{"negative", {ann, "x", Kind::TwoPlayer, true, false, -1}, Code::Invalid},
                       Bad{"no room", {ann, "", Kind::TwoPlayer, true, false, 1}, Code::Invalid},
                       Bad{"unknown", {"nobody", "x", Kind::TwoPlayer, true, false, 1},
                           Code::NotFound}}) {
    auto r = store_->RecordGame(b.record);
    ASSERT_FALSE(r) << b.name;
    EXPECT_EQ(r.error().code, b.code) << b.name;
  }
  EXPECT_EQ(store_->StatsOf(ann)->gamesPlayed, 6) << "a refusal counts nothing";
}

TEST_P(StorePlayers, ASnapshotReadsTheAccountItsDeviceAndItsStatisticsTogether) {
  std::string ann = NewUser(300);
  auto bare = store_->Snapshot(ann);
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(bare->account.gold, 300);
  // Before the first sign-in the snapshot still succeeds, with no device in it.
  EXPECT_FALSE(bare->device.has_value());
  EXPECT_EQ(bare->stats.gamesPlayed, 0);
  ASSERT_TRUE(store_->RecordSignIn({ann, "dev-1", "Linux", "tok", 0}));
  ASSERT_TRUE(store_->RecordGame({ann, "r1", GameRecord::Kind::TwoPlayer, true, false, 40}));
  auto full = store_->Snapshot(ann);
  ASSERT_TRUE(full);
  ASSERT_TRUE(full->device.has_value());
  EXPECT_EQ(full->device->deviceId, "dev-1");
  EXPECT_EQ(full->stats.gamesWon, 1);
  EXPECT_EQ(full->stats.totalEarning, 40);
  EXPECT_EQ(full->account.userId, ann);
  EXPECT_EQ(store_->Snapshot("nobody").error().code, Code::NotFound);
}

TEST_P(StorePlayers, BuddiesAreMutualAndAddingOrRemovingTwiceChangesNothing) {
  std::string ann = NewNamed("Ann"), bob = NewNamed("Bob"), cid = NewNamed("Cid");
  // Cid is added before Bob on purpose: the list expected below is Bob, Cid, so it cannot pass by
  // order of insertion.
  ASSERT_TRUE(store_->AddBuddy(ann, cid));
  ASSERT_TRUE(store_->AddBuddy(ann, bob));
  ASSERT_TRUE(store_->AddBuddy(ann, bob));
  ASSERT_TRUE(store_->AddBuddy(bob, ann)) << "the other way round is the same pair";
  // Four calls leave two rows, Ann with Cid and Ann with Bob: a pair is stored once, not once for
  // each direction.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM buddies"), 2);
  EXPECT_EQ(IdsOf(*store_->BuddiesOf(ann)), (std::vector<std::string>{bob, cid})) << "by name";
  EXPECT_EQ(IdsOf(*store_->BuddiesOf(bob)), std::vector<std::string>{ann});
  EXPECT_TRUE(*store_->AreBuddies(cid, ann));
  EXPECT_FALSE(*store_->AreBuddies(bob, cid));

  ASSERT_TRUE(store_->RemoveBuddy(bob, ann)) << "either side ends it for both";
  ASSERT_TRUE(store_->RemoveBuddy(bob, ann));
  EXPECT_FALSE(*store_->AreBuddies(ann, bob));
  EXPECT_EQ(IdsOf(*store_->BuddiesOf(ann)), std::vector<std::string>{cid});

  EXPECT_EQ(store_->AddBuddy(ann, ann).error().code, Code::Invalid);
  EXPECT_EQ(store_->AddBuddy(ann, "nobody").error().code, Code::NotFound);
  EXPECT_EQ(store_->AddBuddy("nobody", ann).error().code, Code::NotFound);
  EXPECT_EQ(store_->BuddiesOf("nobody").error().code, Code::NotFound);
  // Ann with Cid is the one pair left, so the refused calls above wrote nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM buddies"), 1);
}

TEST_P(StorePlayers, ATeamUpCodeIsUsedOnceEvenWhenManyRaceForIt) {
  std::string owner = NewUser();
  auto made = store_->CreateTeamUp({"SHARE1", "Classic", "quick", 500, owner, "room-1", "", 100, 0});
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->joinedBy, "");
  EXPECT_EQ(made->createdAt, 100);
  EXPECT_EQ(store_->CreateTeamUp({"SHARE1", "", "", 0, owner, "", "", 0, 0}).error().code,
            Code::Conflict);
  EXPECT_EQ(store_->CreateTeamUp({"S2", "", "", 0, "nobody", "", "", 0, 0}).error().code,
            Code::NotFound);
  EXPECT_EQ(store_->CreateTeamUp({"S3", "", "", -1, owner, "", "", 0, 0}).error().code,
            Code::Invalid);
  // The owner cannot join their own table, and this refusal must not use up the code, since the
  // race below still needs one winner.
  EXPECT_EQ(store_->UseTeamUp("SHARE1", owner, 150).error().code, Code::Invalid);
  EXPECT_EQ(store_->UseTeamUp("NOPE", owner, 150).error().code, Code::NotFound);

  std::vector<std::string> players;
  // One player for each thread, so every attempt comes from a different account.
  for (int i = 0; i < kThreads; ++i) players.push_back(NewUser());
  std::atomic<int> used{0}, conflicts{0};
  std::string winner;
  std::mutex m;
  Race([&](int t, server::store::Store& store) {
    auto r = store.UseTeamUp("SHARE1", players[static_cast<size_t>(t)], 200);
    if (r) {
      ++used;
      // One thread should get here, but if the store let two in, the lock keeps the string intact
      // and the count below reports the failure.
      std::lock_guard lock(m);
      winner = r->joinedBy;
    } else if (r.error().code == Code::Conflict) {
      ++conflicts;
    } else {
      // Losing the race must show as a conflict. Any other error, such as one from the database
      // about locking, fails the test.
      ADD_FAILURE() << r.error().message;
    }
  });
  EXPECT_EQ(used, 1);
  EXPECT_EQ(conflicts, kThreads - 1);
  auto table = store_->FindTeamUp("SHARE1");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->joinedBy, winner);
  EXPECT_EQ(table->usedAt, 200);
  EXPECT_EQ(table->bet, 500);
  // A used code stays refused even for the player who used it.
  EXPECT_EQ(store_->UseTeamUp("SHARE1", winner, 300).error().code, Code::Conflict);

  // The newest table a player took part in, whether they opened it or joined it.
  ASSERT_TRUE(store_->CreateTeamUp({"SHARE2", "Classic", "", 0, winner, "room-2", "", 250, 0}));
  // The winner joined SHARE1, made at 100 and used at 200, and opened SHARE2 at 250, so SHARE2 is
  // the newest by either time.
  EXPECT_EQ((*store_->LatestTeamUp(winner))->shareCode, "SHARE2");
  EXPECT_EQ((*store_->LatestTeamUp(owner))->shareCode, "SHARE1");
  // No table at all is a successful answer holding an empty optional, not an error.
  EXPECT_FALSE(store_->LatestTeamUp(NewUser())->has_value());
}

TEST_P(StorePlayers, NoticesAndSettingsReadBackAsWritten) {
  // Quotes, a placeholder, a percent sign, a line break and characters outside ASCII would come
  // back changed, or break the statement, if the text were pasted into the SQL or stored in a
  // narrower encoding.
  const std::string odd = "Back at 10'o clock; \"$1\" 100% 🎲\nदेखिए";
  // Added first but starting at 500, after the other notice's 100, so the order checked below must
  // come from the start time. The leading 0 is no real id: the ids compared below come from the
  // store.
  auto later = store_->AddNotice({0, "Later", odd, "Notice", 500, 600, false});
  auto first = store_->AddNotice({0, "Maintenance", "Upgrading", "Maintenance", 100, 200, true});
  ASSERT_TRUE(later && first);
  EXPECT_NE(later->id, first->id);
  auto all = store_->Notices();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].id, first->id) << "by start time";
  EXPECT_EQ((*all)[0].type, "Maintenance");
  EXPECT_TRUE((*all)[0].forced);
  EXPECT_EQ((*all)[1].message, odd);
  EXPECT_EQ((*all)[1].startsAt, 500);
  EXPECT_EQ((*all)[1].stopsAt, 600);
  EXPECT_FALSE((*all)[1].forced);

  ASSERT_TRUE(store_->RemoveNotice(first->id));
  EXPECT_EQ(store_->RemoveNotice(first->id).error().code, Code::NotFound);
  EXPECT_EQ(store_->Notices()->size(), 1u);
  EXPECT_EQ(store_->AddNotice({0, "t", "m", "Party", 1, 2, false}).error().code, Code::Invalid);
  // Stops at 4, before it starts at 5.
  EXPECT_EQ(store_->AddNotice({0, "t", "m", "Notice", 5, 4, false}).error().code, Code::Invalid);

  // A setting that was never written reads as an empty optional, which differs from the stored
  // empty string checked further down.
  EXPECT_FALSE(store_->Setting("app_version_android")->has_value());
  ASSERT_TRUE(store_->SetSetting("app_version_android", "1.2"));
  ASSERT_TRUE(store_->SetSetting("app_version_android", "1.3"));
  ASSERT_TRUE(store_->SetSetting("ios_link", odd));
  ASSERT_TRUE(store_->SetSetting("empty", ""));
  EXPECT_EQ(store_->Setting("app_version_android")->value(), "1.3");
  EXPECT_EQ(store_->Setting("ios_link")->value(), odd);
  EXPECT_EQ(store_->Setting("empty")->value(), "");
  EXPECT_EQ(store_->SetSetting("", "x").error().code, Code::Invalid);
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte (80 to BF), so
  // this text is not valid UTF-8.
  EXPECT_EQ(store_->SetSetting("k", "bad \xC3\x28").error().code, Code::Invalid);
}

TEST_P(StorePlayers, ADatabaseOfTheEarlierSchemaKeepsItsDataWhenOpened) {
  // A database of its own, because SetUp has already opened the fixture's one with the current
  // schema.
  TestDatabase old(GetParam());
  {
    // The database as the previous server left it: steps 1 and 2, an account with gold.
    auto conn = old.Connect();
    const SqlDialect dialect = conn->Dialect();
    conn->ExecScript(
        "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT "
        "NULL)");
    for (int64_t step = 1; step <= 2; ++step) {
      conn->ExecScript(Migrations::Step(static_cast<int>(step), dialect));
      // Records the step as applied, so that the database states its version as 2 when the store
      // opens it.
      conn->Query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, 1)", {step});
    }
    // Written as plain SQL with the columns of the earlier schema, since the store itself works
    // with the current one.
    conn->Query(
        "INSERT INTO accounts (user_id, email, email_norm, name, referral_code, player_id, "
        "created_at, gold) VALUES ('u-old', 'Old@x.org', 'old@x.org', 'Old', 'OLDREF', "
        "'12345678', 5, 70)");
    // The single row carries the whole balance of 70, so the account and its ledger agree and the
    // audit at the end has nothing to find.
    conn->Query(
        "INSERT INTO ledger (user_id, amount, balance_after, reason, idempotency_key, created_at) "
        "VALUES ('u-old', 70, 70, 'credit', 'start', 5)");
  }
  // The bare connection has gone with the block above, so the store opens the database with no
  // other user on it.
  auto store = old.Open();
  EXPECT_EQ(store->SchemaVersion(), Migrations::Latest());
  auto account = store->FindAccountByEmail("old@x.org");
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_EQ(account->userId, "u-old");
  EXPECT_EQ(account->gold, 70);
  EXPECT_EQ(account->bonusGold, 0) << "gold from before bonus gold is withdrawable";
  EXPECT_EQ(account->referralCode, "OLDREF");
  EXPECT_EQ(account->facebookId, "");
  EXPECT_EQ(store->LedgerOf("u-old")->size(), 1u);
  EXPECT_EQ(store->StatsOf("u-old")->gamesPlayed, 0);
  // Its sessions start at generation 0, none of them ended.
  auto standing = store->SessionStandingOf("u-old", std::string(32, 'a'));
  ASSERT_TRUE(standing) << standing.error().message;
  EXPECT_TRUE(standing->Live(0));
  ASSERT_TRUE(store->SetFacebookId("u-old", "fb-old"));
  // Works on the upgraded rows: 70 - 20 leaves 50, and the audit below checks that the ledger
  // still agrees after the change.
  auto w = store->RequestWithdrawal("u-old", 20, "w1");
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(store->FindAccount("u-old")->gold, 50);
  auto faults = store->Audit();
  ASSERT_TRUE(faults);
  EXPECT_TRUE(faults->empty()) << faults->front();
}

}  // namespace
}  // namespace storetest

// Accounts and the schema: what the store keeps is read back as written, whatever the text,
// unique values stay unique, and opening a store runs each migration once.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/store/Migrations.h"
#include "tests/server/store/StoreFixture.h"

namespace storetest {
namespace {

using server::store::Account;
using server::store::AccountUpdate;
using server::store::Migrations;
using server::store::NewAccount;
using Code = server::store::StoreError::Code;

class StoreAccounts : public StoreFixture {};
LUDO_STORE_SUITE(StoreAccounts);

// Proves that a second open is a no-op by comparing the migration rows before and after it, and
// that data written in between survives.
TEST_P(StoreAccounts, MigrationsRunOnceAndAReopenChangesNothing) {
  EXPECT_EQ(store_->SchemaVersion(), Migrations::Latest());
  // Reads through a connection of its own, so the rows come from the database and not from
  // anything the store object might remember.
  auto rowsOf = [&] {
    auto conn = db_->Connect();
    return conn->Query("SELECT version, applied_at FROM schema_migrations ORDER BY version");
  };
  auto first = rowsOf();
  ASSERT_EQ(first.size(), static_cast<size_t>(Migrations::Latest()));
  // Versions run from 1 without gaps, so row 0 holds version 1 and the last row holds Latest().
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].Int(0), static_cast<int64_t>(i + 1));

  std::string user = NewUser(70);
  // The old store must be gone before the new one opens. A plain assignment would run Open() first
  // and destroy the old store only afterwards.
  store_.reset();
  store_ = db_->Open();
  EXPECT_EQ(store_->SchemaVersion(), Migrations::Latest());
  auto second = rowsOf();
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(second[i].Text(1), first[i].Text(1)) << "step " << i + 1 << " ran again";
  EXPECT_EQ(Gold(user), 70);
}

TEST_P(StoreAccounts, BackendsOpeningAFreshDatabaseTogetherMigrateItOnce) {
  // A database of its own is needed here, because SetUp has already opened db_ and so migrated it.
  TestDatabase fresh(GetParam());
  // The count must equal the number of threads started below. With fewer arrivals every thread
  // would wait forever.
  std::latch start(8);
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      // An exception that leaves a thread's function ends the whole process, so it is turned into
      // a test failure here.
      try {
        if (fresh.Open(1)->SchemaVersion() == Migrations::Latest()) ++opened;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened, 8);
  // One row per step: a step recorded twice would push the count above Latest(), a lost one would
  // leave it below.
  EXPECT_EQ(fresh.Connect()->Query("SELECT COUNT(*) FROM schema_migrations").at(0).Int(0),
            Migrations::Latest());
}

TEST_P(StoreAccounts, AStoreWithANewerSchemaRefusesToOpen) {
  // Records a step one past the last known one, as a later server would have done, without
  // changing any table.
  db_->Connect()->Query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, 0)",
                        {int64_t{Migrations::Latest() + 1}});
  store_.reset();
  try {
    db_->Open();
    // FAIL() records the failure and returns from the test, so the handler below sees only what
    // Open() throws.
    FAIL() << "opened a store with a newer schema";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("newer than this server knows"), std::string::npos)
        << e.what();
  }
}

TEST_P(StoreAccounts, OddTextIsStoredAndReadBackUnchanged) {
  // The texts cover SQL quoting, LIKE wildcards and placeholder marks, multi-byte characters,
  // control characters, and a name of 128 characters, the longest accepted:
  // BadInputIsRefusedWithAReason shows 129 being refused.
  const std::string texts[] = {
      "O'Brien",
      "Robert'); DROP TABLE accounts; --",
      "\"quoted\" \\back\\slash\\ 100% _under_ $1 ?1 :name",
      "Zoë Ñandú 李小龍 🎲",
      "line\nbreak\ttab",
      std::string(128, 'x'),
  };
  int n = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    NewAccount a;
    a.name = text;
    // E-mail, referral code and player id must differ between accounts, so each carries n. Only
    // the player id line advances it, which gives all three the same number: the first round uses
    // R'0 and P;0, the second R'1 and P;1.
    a.email = "o'neil+" + std::to_string(n) + "\"x\"@example.org";
    a.avatarPath = "avatars/" + text;
    a.referralCode = "R'" + std::to_string(n);
    a.playerId = "P;" + std::to_string(n++);
    a.passwordHash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
    auto made = store_->CreateAccount(a);
    ASSERT_TRUE(made) << made.error().message;
    // Reads the account again by id, so the checks below cover what was stored and not just what
    // CreateAccount returned.
    auto found = store_->FindAccount(made->userId);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->name, text);
    EXPECT_EQ(found->email, a.email);
    EXPECT_EQ(found->avatarPath, a.avatarPath);
    EXPECT_EQ(found->referralCode, a.referralCode);
    EXPECT_EQ(found->playerId, a.playerId);
    EXPECT_EQ(found->passwordHash, a.passwordHash);
    EXPECT_EQ(found->gold, 0);
    EXPECT_FALSE(found->disabled);
  }
  auto conn = db_->Connect();
  // After the loop n is 6, one for each text. The count also shows that the accounts table is
  // still there after the text that spells out a DROP TABLE.
  EXPECT_EQ(conn->Query("SELECT COUNT(*) FROM accounts").at(0).Int(0), n);
}

TEST_P(StoreAccounts, UniqueValuesStayUniqueAndEmailsIgnoreCase) {
  NewAccount first;
  first.email = "Ann.Lee@Example.org";
  first.referralCode = "REF1";
  first.playerId = "1001";
  auto ann = store_->CreateAccount(first);
  ASSERT_TRUE(ann) << ann.error().message;
  EXPECT_EQ(ann->email, "Ann.Lee@Example.org") << "kept as typed";

  // The look-up uses a third spelling, neither the one typed nor all lower case, so both sides of
  // the comparison have to ignore case.
  auto byEmail = store_->FindAccountByEmail("ann.lee@EXAMPLE.ORG");
  ASSERT_TRUE(byEmail) << byEmail.error().message;
  EXPECT_EQ(byEmail->userId, ann->userId);

  struct Case {
    const char* name;
    NewAccount account;
  };
  // Each account repeats exactly one value of the first and leaves the rest unset, so a conflict
  // can come from that value alone.
  NewAccount sameEmail, sameCode, samePlayer, sameId;
  sameEmail.email = "ANN.LEE@example.ORG";
  sameCode.referralCode = "REF1";
  samePlayer.playerId = "1001";
  sameId.userId = ann->userId;
  for (const Case& c : {Case{"e-mail", sameEmail}, Case{"referral code", sameCode},
                        Case{"player id", samePlayer}, Case{"user id", sameId}}) {
    auto clash = store_->CreateAccount(c.account);
    ASSERT_FALSE(clash) << c.name;
    EXPECT_EQ(clash.error().code, Code::Conflict) << c.name;
    // The case name doubles as the text the message must contain, so renaming a case changes what
    // is checked.
    EXPECT_NE(clash.error().message.find(c.name), std::string::npos) << clash.error().message;
  }
  // Accounts without an e-mail (guests) do not clash with one another.
  EXPECT_TRUE(store_->CreateAccount({}));
  EXPECT_TRUE(store_->CreateAccount({}));
  auto conn = db_->Connect();
  // The first account and the two guests make 3; the four refused ones left no row behind.
  EXPECT_EQ(conn->Query("SELECT COUNT(*) FROM accounts").at(0).Int(0), 3);
}

TEST_P(StoreAccounts, BadInputIsRefusedWithAReason) {
  struct Case {
    const char* name;
    NewAccount account;
    const char* says;
  };
  NewAccount longName, badUtf8, nul, emptyEmail;
  longName.name = std::string(129, 'a');
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 is a plain bracket and cannot continue it.
  badUtf8.name = "bad \xC3\x28 text";
  // The length is given because a literal alone would stop at the zero byte and yield a valid
  // "nul". Three letters, the zero byte and six letters make 10.
  nul.name = std::string("nul\0inside", 10);
  // An e-mail set to an empty string is an error, while one left unset makes a guest account.
  emptyEmail.email = "";
  for (const Case& c : {Case{"long", longName, "longer than"}, Case{"utf8", badUtf8, "UTF-8"},
                        Case{"nul", nul, "UTF-8"}, Case{"empty e-mail", emptyEmail, "empty"}}) {
    auto made = store_->CreateAccount(c.account);
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error().code, Code::Invalid) << c.name;
    EXPECT_NE(made.error().message.find(c.says), std::string::npos)
        << c.name << ": " << made.error().message;
  }
  EXPECT_EQ(store_->FindAccount("nobody").error().code, Code::NotFound);
  EXPECT_EQ(store_->FindAccountByEmail("nobody@example.org").error().code, Code::NotFound);
  EXPECT_EQ(store_->UpdateAccount("nobody", {}).error().code, Code::NotFound);
  auto conn = db_->Connect();
  EXPECT_EQ(conn->Query("SELECT COUNT(*) FROM accounts").at(0).Int(0), 0);
}

TEST_P(StoreAccounts, AnUpdateChangesOnlyTheFieldsItNames) {
  NewAccount a;
  a.name = "Ann";
  a.countryId = "44";
  a.avatarPath = "a.png";
  auto ann = store_->CreateAccount(a);
  ASSERT_TRUE(ann);
  // Only name, disabled and passwordHash are set; countryId and avatarPath stay unset and must
  // keep their old values.
  AccountUpdate u;
  u.name = "Ann 'the Bold'";
  u.disabled = true;
  u.passwordHash = "$argon2id$v=19$new";
  auto changed = store_->UpdateAccount(ann->userId, u);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(changed->name, "Ann 'the Bold'");
  EXPECT_TRUE(changed->disabled);
  EXPECT_EQ(changed->passwordHash, "$argon2id$v=19$new");
  EXPECT_EQ(changed->countryId, "44");
  EXPECT_EQ(changed->avatarPath, "a.png");
  AccountUpdate back;
  // False has to count as a named value and not as a field left out, or a disabled account could
  // never be enabled again.
  back.disabled = false;
  EXPECT_FALSE(store_->UpdateAccount(ann->userId, back)->disabled);
}

TEST_P(StoreAccounts, ASignInFromAnotherDeviceTakesThePlaceOfTheFirst) {
  std::string user = NewUser();
  auto none = store_->SignedInDevice(user);
  // There are two layers: the outer result says whether the look-up worked, the inner optional
  // whether a device is recorded. A known user who never signed in gives success with no value.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(store_->RecordSignIn({user, "phone-1", "Android", "tok-1", 100}));
  ASSERT_TRUE(store_->RecordSignIn({user, "tablet-2", "iOS", "tok-2", 200}));
  auto device = store_->SignedInDevice(user);
  ASSERT_TRUE(device && device->has_value());
  EXPECT_EQ((*device)->deviceId, "tablet-2");
  EXPECT_EQ((*device)->deviceType, "iOS");
  EXPECT_EQ((*device)->deviceToken, "tok-2");
  EXPECT_EQ((*device)->signedInAt, 200);
  EXPECT_EQ(store_->RecordSignIn({"nobody", "d", "", "", 1}).error().code, Code::NotFound);
}

TEST_P(StoreAccounts, AStoreOutlivesTheLossOfItsConnections) {
  if (GetParam() == TestDatabase::Kind::Sqlite)
    GTEST_SKIP() << "a SQLite file has no server to lose";
  std::string ann = NewUser(40);
  // Every connection of the store in use at once, so the pool holds several.
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] { EXPECT_TRUE(store_->FindAccount(ann)); });
    for (auto& t : threads) t.join();
  }
  auto conn = db_->Connect();
  // Ends the other sessions on this database from the server side. Its own pid is left out, since
  // otherwise the query would cut the connection it runs on.
  auto cut = conn->Query(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
      "AND pid <> "
      "pg_backend_pid()");
  EXPECT_GE(cut.size(), 1u);
  // The first call after the cut must succeed without a retry by the caller, and must credit once:
  // 40 + 2 = 42.
  auto credit = server::store::Ledger(*store_).Credit(ann, 2, "credit", "after-cut");
  ASSERT_TRUE(credit) << credit.error().message;
  EXPECT_EQ(credit->balanceAfter, 42);
  ExpectConsistent();
}

}  // namespace
}  // namespace storetest

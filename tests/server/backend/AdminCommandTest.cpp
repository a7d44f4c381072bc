// The operator's command over a real (SQLite) store: what each subcommand writes and prints, and
// that bad usage writes nothing and says why.
#include "server/backend/AdminCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/auth/Passwords.h"
#include "server/backend/AccountCodes.h"
#include "server/store/Ledger.h"
#include "tests/server/store/TestDatabase.h"

namespace {

using server::backend::RunAdminCommand;
using server::store::Withdrawal;
using storetest::TestDatabase;

// Drives the admin command in-process and checks its exit code, its two output streams and the
// store it leaves behind. The fixture's Admin() feeds arguments and standard input to
// RunAdminCommand and returns an Outcome; the tests then compare that with what they read straight
// from the same store_. GoogleTest builds a new fixture for each test, but inside a test the calls
// share one store, so the order of steps matters: later balances, counts and listings build on
// earlier commands. Across the cases, exit code 0 means done, 1 means the store or audit refused,
// and 2 means unusable input. The last test needs no store and checks the random account codes
// alone.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class AdminCommandTest : public ::testing::Test {
 protected:
  // Each call gets new streams, so the output of one command never mixes with that of the next.
  // The default empty input means a command that reads a password meets end of file at once.
  Outcome Admin(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    Outcome r;
    r.code = RunAdminCommand(args, *store_, in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  // Opens an account without an email and credits it through the ledger, not by writing the
  // balance, so that the audit still finds the account consistent. With gold 0 no ledger entry is
  // made. The checks are EXPECT because GoogleTest's ASSERT macros cannot be used in a function
  // that returns a value.
  std::string NewUser(int64_t gold) {
    auto a = store_->CreateAccount({});
    EXPECT_TRUE(a) << a.error().message;
    if (gold > 0) {
      EXPECT_TRUE(server::store::Ledger(*store_).Credit(a->userId, gold, "credit", "k",
                                                        server::store::GoldKind::Withdrawable));
    }
    return a->userId;
  }
  // Reads the balance from the store on each call, so it sees what the last command wrote. The
  // account must exist: the lookup is dereferenced without a check.
  int64_t Gold(const std::string& userId) { return store_->FindAccount(userId)->gold; }

  // db_ must stay declared before store_: members are initialised in declaration order and store_
  // is opened from db_. Destruction runs the other way, so the store goes before its database.
  TestDatabase db_{TestDatabase::Kind::Sqlite};
  std::unique_ptr<server::store::SqlStore> store_ = db_.Open();
};

// An empty string passes, so callers check the length as well. The cast matters because the
// <cctype> functions are undefined for negative values, which a plain char above 127 can be.
bool AllOf(const std::string& s, int (*is)(int)) {
  for (char c : s)
    if (!is(static_cast<unsigned char>(c))) return false;
  return true;
}

// Lower-case letters fail here, so a referral code in mixed case would be caught.
int IsUpperOrDigit(int c) {
  return std::isupper(c) || std::isdigit(c);
}

TEST_F(AdminCommandTest, BadUsageWritesNothingAndExitsTwoWithTheUsage) {
  // Each row breaks one rule: a missing subcommand or option, a number with trailing letters
  // ("5x"), a date not in the calendar (2026-02-30), a period that ends before it starts (5 to 4),
  // a link that is not a web address, or a flag given twice.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"account"},
      {"account", "open", "--email", "a@x.org"},
      {"account", "open", "--email", "a@x.org", "--gold", "ten"},
      {"account", "open", "--email", "a@x.org", "--gold", "5", "--password", "hunter2"},
      {"account", "open", "--email", "not-an-address", "--gold", "5"},
      {"account", "show"},
      {"gold", "adjust", "u-1", "5", "--reason", "fix"},
      {"gold", "adjust", "u-1", "5x", "--reason", "fix", "--key", "T-1"},
      {"notice", "add", "--title", "t", "--message", "m", "--from", "yesterday", "--to", "1"},
      {"notice", "add", "--title", "t", "--message", "m", "--from", "2026-02-30", "--to", "1"},
      {"notice", "add", "--title", "t", "--message", "m", "--from", "5", "--to", "4"},
      {"notice", "add", "--title", "t", "--message", "m", "--type", "Party", "--from", "1",
       "--to", "2"},
      {"version", "set", "--android", "1.2"},
      {"version", "set", "--android", "1", "--ios", "2", "--android-link", "file:///etc/passwd"},
      {"withdrawal", "settle", "abc"},
      {"withdrawal", "list", "--pending", "--pending"},
      {"audit", "extra"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    // A password is supplied for each case, so the account rows fail for their arguments and not
    // for a missing password.
    Outcome r = Admin(args, "a password\n");
    EXPECT_EQ(r.code, 2) << line;
    EXPECT_NE(r.err.find("usage: ludo-server admin"), std::string::npos) << line << r.err;
    EXPECT_TRUE(r.out.empty()) << line << r.out;
  }
  // Checked once after the loop: a single row that wrote an account, a notice or the Android
  // version would show up here.
  EXPECT_TRUE(store_->SearchAccounts("", 10)->empty());
  EXPECT_TRUE(store_->Notices()->empty());
  EXPECT_FALSE(store_->Setting("app_version_android")->has_value());
  // A password given as an argument gets more than the usage text: the error points to standard
  // input.
  EXPECT_NE(Admin({"account", "open", "--email", "a@x.org", "--gold", "1", "--password", "p"})
                .err.find("standard input"),
            std::string::npos);
}

TEST_F(AdminCommandTest, AnOpenedAccountHasTheHashedPasswordCodesAndItsOpeningGold) {
  // The leading "admin" word is accepted here, while the other calls leave it out. The password is
  // one line of input, and its newline is not part of it, as the Verify check below shows.
  Outcome r = Admin({"admin", "account", "open", "--email", "Ann@Example.org", "--gold", "50",
                 "--name", "Ann"},
                "correct horse\n");
  ASSERT_EQ(r.code, 0) << r.err;
  // The first line of output is the new user id alone, so a script can pick it up.
  std::string userId = r.out.substr(0, r.out.find('\n'));
  auto a = store_->FindAccountByEmail("ann@example.org");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->userId, userId);
  EXPECT_EQ(a->name, "Ann");
  EXPECT_EQ(a->gold, 50);
  ASSERT_TRUE(a->passwordHash);
  EXPECT_TRUE(server::passwords::Verify("correct horse", *a->passwordHash));
  ASSERT_TRUE(a->playerId && a->referralCode);
  EXPECT_EQ(a->playerId->size(), 8u);
  EXPECT_TRUE(AllOf(*a->playerId, std::isdigit));
  EXPECT_EQ(a->referralCode->size(), 8u);
  EXPECT_TRUE(AllOf(*a->referralCode, IsUpperOrDigit));
  // The opening gold is a ledger entry with a fixed key, not just a number on the account.
  auto ledger = store_->LedgerOf(userId);
  ASSERT_EQ(ledger->size(), 1u);
  EXPECT_EQ((*ledger)[0].reason, "opening");
  EXPECT_EQ((*ledger)[0].idempotencyKey, "opening");

  Outcome shown = Admin({"account", "show", "ANN@example.org"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find(userId), std::string::npos);
  EXPECT_NE(shown.out.find("gold:          50"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("argon2"), std::string::npos) << "no hash is ever printed";
  // Looking up by id and by email must print the same text.
  EXPECT_EQ(Admin({"account", "show", userId}).out, shown.out);

  // One refused command: its arguments and input, the expected exit code, and a text the error
  // must contain.
  struct Refusal {
    std::vector<std::string> args;
    std::string input;
    int code;
    const char* says;
  };
  // No input at all and an empty line are told apart ("no password" and "empty"), both with code
  // 2. A taken address or an unknown account is well-formed usage that the store refuses, hence
  // code 1.
  for (const Refusal& c :
       {Refusal{{"account", "open", "--email", "ann@EXAMPLE.org", "--gold", "0"}, "pw\n", 1,
                "conflict"},
        Refusal{{"account", "open", "--email", "bob@x.org", "--gold", "0"}, "", 2, "no password"},
        Refusal{{"account", "open", "--email", "bob@x.org", "--gold", "0"}, "\n", 2, "empty"},
        Refusal{{"account", "show", "nobody"}, "", 1, "not found"},
        Refusal{{"account", "disable", "nobody"}, "", 1, "not found"}}) {
    Outcome refused = Admin(c.args, c.input);
    EXPECT_EQ(refused.code, c.code) << c.says;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
  }
  // Still one account: neither the duplicate nor the attempts for bob left anything behind.
  EXPECT_EQ(store_->SearchAccounts("", 10)->size(), 1u);

  EXPECT_EQ(Admin({"account", "disable", userId}).code, 0);
  EXPECT_TRUE(store_->FindAccount(userId)->disabled);
  EXPECT_EQ(Admin({"account", "enable", userId}).code, 0);
  EXPECT_FALSE(store_->FindAccount(userId)->disabled);
}

TEST_F(AdminCommandTest, AListEscapesControlCharactersInPlayersText) {
  server::store::NewAccount odd;
  // The name holds an escape sequence, a newline and the UTF-8 bytes C2 9B, which encode the
  // control character U+009B. Printed raw, these could drive the operator's terminal or fake a
  // second row.
  odd.name = "Eve\x1b[2J\nforged line\xC2\x9B";
  ASSERT_TRUE(store_->CreateAccount(odd));
  Outcome r = Admin({"account", "list", "eve"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find("\xC2\x9B"), std::string::npos);
  // The escapes are visible text: the doubled backslashes in this literal stand for single ones in
  // the output.
  EXPECT_NE(r.out.find("Eve\\x1b[2J\\nforged line\\u009b"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one account, one line";
  EXPECT_TRUE(Admin({"account", "list", "nobody"}).out.empty());
}

TEST_F(AdminCommandTest, AGoldAdjustmentAppliesOncePerKeyAndNeverBelowZero) {
  std::string ann = NewUser(50);
  Outcome up = Admin({"gold", "adjust", ann, "+30", "--reason", "support", "--key", "T-1"});
  ASSERT_EQ(up.code, 0) << up.err;
  EXPECT_EQ(up.out, "balance 80 (withdrawable 80, bonus 0)\n");
  // Repeating key T-1 prints 80 again and not 110, so an operator who is unsure whether a command
  // went through can run it again.
  EXPECT_EQ(Admin({"gold", "adjust", ann, "+30", "--reason", "support", "--key", "T-1"}).out,
            "balance 80 (withdrawable 80, bonus 0)\n");
  // 80 - 1000 would be negative, so nothing is taken; the -80 below still finds the full 80 and
  // may go down to exactly 0.
  Outcome down = Admin({"gold", "adjust", ann, "-1000", "--reason", "support", "--key", "T-2"});
  EXPECT_EQ(down.code, 1);
  EXPECT_NE(down.err.find("insufficient gold"), std::string::npos) << down.err;
  EXPECT_EQ(std::count(down.err.begin(), down.err.end(), '\n'), 1) << down.err;
  EXPECT_EQ(Admin({"gold", "adjust", ann, "-80", "--reason", "support", "--key", "T-3"}).out,
            "balance 0 (withdrawable 0, bonus 0)\n");
  EXPECT_EQ(Admin({"gold", "adjust", "nobody", "5", "--reason", "r", "--key", "k"}).code, 1);
  EXPECT_EQ(Admin({"audit"}).code, 0);
}

TEST_F(AdminCommandTest, NoticesTakeUnixOrIsoTimesAndAreListedAndRemoved) {
  struct Case {
    const char* from;
    int64_t unix;
  };
  // The expected values show that a time without a zone is UTC and a bare date is its midnight. An
  // offset is subtracted: 18:30+05:30 is 13:00 UTC, which is 1772323200 + 46800 = 1772370000.
  for (const Case& c : {Case{"1700000000", 1700000000}, Case{"2026-03-01T18:30:00Z", 1772389800},
                        Case{"2026-03-01 18:30+05:30", 1772370000}, Case{"2026-03-01", 1772323200},
                        Case{"2024-02-29T23:59:59", 1709251199}}) {
    Outcome r = Admin({"notice", "add", "--title", "Up", "--message", "m", "--from", c.from, "--to",
                   "1900000000"});
    ASSERT_EQ(r.code, 0) << c.from << r.err;
    auto notices = store_->Notices();
    bool found = false;
    // The command prints only the new id, so the notice is found by comparing ids. Without the
    // found flag the test would pass when no notice matched.
    for (const auto& n : *notices)
      if (std::to_string(n.id) + "\n" == r.out) {
        found = true;
        EXPECT_EQ(n.startsAt, c.unix) << c.from;
        EXPECT_EQ(n.type, "Notice");
        EXPECT_FALSE(n.forced);
      }
    EXPECT_TRUE(found) << c.from;
  }
  Outcome m = Admin({"notice", "add", "--title", "Maintenance", "--message", "Back soon", "--type",
                 "Maintenance", "--from", "1000", "--to", "2000", "--forced"});
  ASSERT_EQ(m.code, 0) << m.err;
  const std::string id = m.out.substr(0, m.out.find('\n'));
  Outcome list = Admin({"notice", "list"});
  ASSERT_EQ(list.code, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test. The notice was
  // added last but starts at 1000 seconds (00:16:40), before the other five, so it must be listed
  // first.
  EXPECT_EQ(list.out.rfind(id + "\tMaintenance\t1970-01-01T00:16:40Z\t1970-01-01T00:33:20Z\tforced"
                               "\tMaintenance\tBack soon\n",
                           0),
            0u)
      << "earliest first: " << list.out;
  EXPECT_EQ(Admin({"notice", "remove", id}).code, 0);
  // The five notices from the loop remain, so the removal took just the one named.
  EXPECT_EQ(store_->Notices()->size(), 5u);
  Outcome again = Admin({"notice", "remove", id});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("not found"), std::string::npos);
}

TEST_F(AdminCommandTest, VersionSetWritesTheSharedSettingsAndShowReadsThem) {
  Outcome before = Admin({"version", "show"});
  EXPECT_NE(before.out.find("app_version_android\t(not set)"), std::string::npos) << before.out;
  ASSERT_EQ(Admin({"version", "set", "--android", "1.4.0", "--ios", "1.3.9", "--ios-link",
                   "https://apps.example.com/ludo"})
                .code,
            0);
  EXPECT_EQ(store_->Setting("app_version_android")->value(), "1.4.0");
  EXPECT_EQ(store_->Setting("app_version_ios")->value(), "1.3.9");
  EXPECT_EQ(store_->Setting("ios_link")->value(), "https://apps.example.com/ludo");
  // An option that was not given leaves its setting unset instead of storing an empty text.
  EXPECT_FALSE(store_->Setting("android_link")->has_value());
  EXPECT_EQ(Admin({"version", "show"}).out,
            "app_version_android\t1.4.0\napp_version_ios\t1.3.9\nandroid_link\t(not set)\n"
            "ios_link\thttps://apps.example.com/ludo\n");
}

TEST_F(AdminCommandTest, WithdrawalsAreListedSettledAndRejectedOnce) {
  std::string ann = NewUser(100);
  // The requests take the gold at once: 100 - 30 - 20 leaves 50 while both are pending.
  auto a = store_->RequestWithdrawal(ann, 30, "a");
  auto b = store_->RequestWithdrawal(ann, 20, "b");
  ASSERT_TRUE(a && b);
  Outcome settled = Admin({"withdrawal", "settle", std::to_string(a->id), "--note", "bank ref 9"});
  ASSERT_EQ(settled.code, 0) << settled.err;
  EXPECT_NE(settled.out.find("\tsettled\t"), std::string::npos) << settled.out;
  EXPECT_NE(settled.out.find("bank ref 9"), std::string::npos);
  Outcome pending = Admin({"withdrawal", "list", "--pending"});
  // The settled request is gone from the pending list, but the full list below still has both.
  EXPECT_EQ(pending.out.rfind(std::to_string(b->id) + "\t" + ann + "\t20\tpending", 0), 0u)
      << pending.out;
  EXPECT_EQ(std::count(pending.out.begin(), pending.out.end(), '\n'), 1);
  Outcome all = Admin({"withdrawal", "list"});
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 2);

  ASSERT_EQ(Admin({"withdrawal", "reject", std::to_string(b->id)}).code, 0);
  // Rejecting returns the 20 to the 50 left; the settled 30 stays paid out, which gives 70.
  EXPECT_EQ(Gold(ann), 70);
  EXPECT_EQ(Admin({"withdrawal", "reject", std::to_string(b->id)}).code, 0);
  EXPECT_EQ(Gold(ann), 70) << "a repeated rejection refunds nothing more";
  // Repeating the same decision succeeds quietly, but the opposite decision on a settled request
  // is a conflict, since a refund then would pay the player twice.
  Outcome clash = Admin({"withdrawal", "reject", std::to_string(a->id)});
  EXPECT_EQ(clash.code, 1);
  EXPECT_NE(clash.err.find("conflict"), std::string::npos) << clash.err;
  EXPECT_EQ(Admin({"withdrawal", "settle", "999"}).code, 1);
}

TEST_F(AdminCommandTest, TheAuditExitsOneWhenItFindsFaults) {
  std::string ann = NewUser(40);
  Outcome healthy = Admin({"audit"});
  EXPECT_EQ(healthy.code, 0) << healthy.err;
  EXPECT_EQ(healthy.out, "accounts 1\tgold 40\twithdrawable 40\tbonus 0\nno faults\n");
  // Plain SQL raises the balance without a ledger entry, so the account holds 45 while its ledger
  // accounts for 40. That gap is what the audit has to report.
  db_.Connect()->Query("UPDATE accounts SET gold = gold + 5 WHERE user_id = $1", {ann});
  Outcome broken = Admin({"audit"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.out.find("account " + ann + " holds 45"), std::string::npos) << broken.out;
  EXPECT_NE(broken.err.find("1 fault"), std::string::npos) << broken.err;
}

TEST_F(AdminCommandTest, TheOperatorGrantsAndTakesEitherPartAndSeesBoth) {
  Outcome money = Admin({"account", "open", "--email", "m@x.org", "--gold", "300"}, "pw-1\n");
  Outcome gift = Admin({"account", "open", "--email", "g@x.org", "--gold", "300", "--bonus"}, "pw-2\n");
  ASSERT_EQ(money.code, 0) << money.err;
  ASSERT_EQ(gift.code, 0) << gift.err;
  const std::string m = money.out.substr(0, money.out.find('\n'));
  const std::string g = gift.out.substr(0, gift.out.find('\n'));
  EXPECT_EQ(store_->FindAccount(m)->bonusGold, 0) << "an operator's grant is withdrawable";
  EXPECT_EQ(store_->FindAccount(g)->bonusGold, 300);
  // Without --bonus an adjustment goes to the withdrawable part, even on an account that so far
  // holds bonus gold alone.
  EXPECT_EQ(Admin({"gold", "adjust", g, "+50", "--reason", "r", "--key", "T-1"}).out,
            "balance 350 (withdrawable 50, bonus 300)\n");
  // A negative adjustment takes only from the part it names.
  EXPECT_EQ(Admin({"gold", "adjust", g, "-60", "--reason", "r", "--key", "T-2"}).code, 1);
  // The -60 above fails although the account holds 350, because its withdrawable part is just 50.
  // Here m holds 300 withdrawable but no bonus, so even -1 with --bonus is refused.
  EXPECT_EQ(Admin({"gold", "adjust", m, "-1", "--reason", "r", "--key", "T-3", "--bonus"}).code, 1);
  EXPECT_EQ(Admin({"gold", "adjust", g, "-100", "--reason", "r", "--key", "T-4", "--bonus"}).out,
            "balance 250 (withdrawable 50, bonus 200)\n");
  Outcome shown = Admin({"account", "show", "g@x.org"});
  EXPECT_NE(shown.out.find("gold:          250\nwithdrawable:  50\nbonus gold:    200\n"), std::string::npos)
      << shown.out;
  Outcome listed = Admin({"account", "list", "g@x.org"});
  // A list row ends with the total and then the bonus part.
  EXPECT_NE(listed.out.find("\t250\t200\n"), std::string::npos) << listed.out;
  Outcome audit = Admin({"audit"});
  EXPECT_EQ(audit.code, 0) << audit.err;
  // The refused adjustments left no trace: 300 + 250 is 550 in all, of which 300 + 50 is
  // withdrawable and 200 is bonus.
  EXPECT_EQ(audit.out, "accounts 2\tgold 550\twithdrawable 350\tbonus 200\nno faults\n");
}

TEST(AccountCodesTest, CodesHaveTheirShapeAndVary) {
  // Sets drop duplicates, so their final size tells how many different codes were drawn.
  std::set<std::string> ids, codes;
  for (int i = 0; i < 200; ++i) {
    std::string id = server::backend::NewPlayerId();
    std::string code = server::backend::NewReferralCode();
    ASSERT_EQ(id.size(), 8u);
    ASSERT_TRUE(AllOf(id, std::isdigit)) << id;
    ASSERT_EQ(code.size(), 8u);
    ASSERT_TRUE(AllOf(code, IsUpperOrDigit)) << code;
    ids.insert(id);
    codes.insert(code);
  }
  // 200 draws from 10^8 (or 36^8) repeat with a chance below one in a thousand.
  EXPECT_GE(ids.size(), 199u);
  // A size of 199 allows one repeat per set, so a chance collision does not fail the test, while a
  // generator stuck on few values does.
  EXPECT_GE(codes.size(), 199u);
}

}  // namespace

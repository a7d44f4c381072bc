// Nobody locks a player out by guessing at the account: the slowdown falls on the guessing
// source, while a device or address that signed in to the account before keeps signing in; and
// attempts racing each other never get more passwords checked than the throttle allows one
// after the other. The throttle alone, the backend over both stores, and a real ludo-server.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <thread>

#include "server/auth/Passwords.h"
#include "server/auth/SignInThrottle.h"
#include "server/backend/Backend.h"
#include "tests/server/backend/ServerOnStore.h"
#include "tests/server/store/StoreFixture.h"

namespace {

using server::Json;
using server::SignInThrottle;
using server::backend::Backend;
using server::backend::Caller;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

const SignInThrottle::Clock::time_point t0{};

SignInThrottle::Settings Small() {
  SignInThrottle::Settings s;
  s.freeFailures = 3;
  s.firstWait = milliseconds(1000);
  s.longestWait = milliseconds(8000);
  s.forgetAfter = milliseconds(60000);
  s.maxEntries = 1000;
  s.knownPerAccount = 2;
  s.maxKnownAccounts = 2;
  return s;
}

// The attempts one source may make at once before the first wait: the free failures and the
// one whose failure starts the waiting.
int Burst(const SignInThrottle::Settings& s) { return s.freeFailures + 1; }

TEST(SignInSources, AKnownDeviceOrAddressKeepsSigningInWhileOthersHammerTheAccount) {
  SignInThrottle throttle(Small());
  const std::string ann = "ann@example.org";
  const SignInThrottle::Source home{"10.0.0.5", "dev-home", false};
  auto first = throttle.Reserve(ann, home, t0);
  ASSERT_TRUE(first.Granted());
  throttle.Succeeded(ann, home, first);
  EXPECT_TRUE(throttle.Known(ann, home));

  // An attacker hammers until the account (and the attacker's address) is slowed.
  for (int i = 0; i < 20; ++i) (void)throttle.Reserve(ann, {"203.0.113.0", "x", false}, t0);
  struct Case {
    const char* what;
    SignInThrottle::Source source;
    bool granted;
  };
  const Case cases[] = {
      {"the device it signed in from, at a new address", {"198.51.100.9", "dev-home", false}, true},
      {"the address it signed in from, on a new device", {"10.0.0.5", "dev-new", false}, true},
      {"the account's latest device as the store knows it", {"198.51.100.10", "dev-phone", true}, true},
      {"an unknown source", {"198.51.100.11", "dev-other", false}, false},
      {"the attacker with the right password", {"203.0.113.0", "x", false}, false},
  };
  for (const Case& c : cases) {
    auto ticket = throttle.Reserve(ann, c.source, t0);
    EXPECT_EQ(ticket.Granted(), c.granted) << c.what;
    if (ticket.Granted()) throttle.Succeeded(ann, c.source, ticket);
  }
  // The attacker's address stays slowed at other accounts too.
  EXPECT_FALSE(throttle.Reserve("ravi@example.org", {"203.0.113.0", "y", false}, t0).Granted());
}

TEST(SignInSources, AKnownSourceIsSlowedForItsOwnFailuresAndASuccessTakesBackItsReservation) {
  SignInThrottle throttle(Small());
  const std::string ann = "ann@example.org";
  const SignInThrottle::Source home{"10.0.0.5", "dev-home", false};
  throttle.Succeeded(ann, home, throttle.Reserve(ann, home, t0));
  for (int i = 0; i < Burst(Small()); ++i) EXPECT_TRUE(throttle.Reserve(ann, home, t0).Granted()) << i;
  EXPECT_EQ(throttle.Reserve(ann, home, t0).wait.count(), 1000);
  // ... and that slowdown is its own: the account's count was never touched.
  EXPECT_TRUE(throttle.Reserve(ann, {"198.51.100.1", "dev-new", false}, t0).Granted());

  // A right password costs nothing: many successes in a row never wait.
  const SignInThrottle::Source other{"10.0.0.7", "dev-b", false};
  for (int i = 0; i < 10; ++i) {
    auto ticket = throttle.Reserve("bob@example.org", other, t0);
    ASSERT_TRUE(ticket.Granted()) << i;
    throttle.Succeeded("bob@example.org", other, ticket);
  }
  // Remembered sources are bounded: a few per account, a few accounts.
  for (int i = 0; i < 5; ++i) {
    SignInThrottle::Source s{"10.1.0." + std::to_string(i), "dev-" + std::to_string(i), false};
    throttle.Succeeded("carl@example.org", s, throttle.Reserve("carl@example.org", s, t0));
  }
  EXPECT_FALSE(throttle.Known("carl@example.org", {"10.1.0.0", "", false}));
  EXPECT_TRUE(throttle.Known("carl@example.org", {"10.1.0.4", "", false}));
  EXPECT_FALSE(throttle.Known(ann, home)) << "the account signed in longest ago was forgotten";
}

TEST(SignInSources, RacingAttemptsAreGrantedNoMoreThanOneAfterTheOther) {
  for (int round = 0; round < 20; ++round) {
    SignInThrottle throttle(Small());
    std::atomic<int> granted{0};
    std::barrier start(64);
    std::vector<std::thread> threads;
    for (int i = 0; i < 64; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        if (throttle.Reserve("ann@example.org", {"10.2.0." + std::to_string(i), "d", false}, t0).Granted()) ++granted;
      });
    for (auto& t : threads) t.join();
    ASSERT_EQ(granted.load(), Burst(Small())) << "round " << round;
  }
}

// --- the backend over both stores --------------------------------------------------------------

class SignInLockoutTest : public storetest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    if (!store_) return;
    Backend::Parts parts;
    parts.store = store_.get();
    parts.passwordCost = server::passwords::Least();
    backend_ = std::make_unique<Backend>(std::move(parts));
  }

  std::string Account(const std::string& email, const std::string& password) {
    server::store::NewAccount a;
    a.email = email;
    a.passwordHash = server::passwords::Hash(password, server::passwords::Least());
    auto made = store_->CreateAccount(a);
    EXPECT_TRUE(made);
    return made ? made->userId : "";
  }

  // The answer's Message: "" for a sign-in that worked.
  std::string SignIn(const std::string& email, const std::string& password, const std::string& device,
                     const std::string& address) {
    Json request = {{"Method", "createuserprofile"},
                    {"ActionCode", 0},
                    {"Data", {{"deviceId", device}, {"emailid", email}, {"password", password}}}};
    Json answer = Json::parse(backend_->WebRpc("createuserprofile", request.dump(), Caller{"guest-x", address}).body);
    return answer["Status"].get<bool>() ? "" : answer["Message"].get<std::string>();
  }

  std::unique_ptr<Backend> backend_;
};

TEST_P(SignInLockoutTest, TheOwnerSignsInFromItsDeviceOrAddressWhileAnAttackerIsSlowed) {
  Account("ann@example.org", "secret1");
  ASSERT_EQ(SignIn("ann@example.org", "secret1", "dev-home", "10.0.0.5"), "");
  for (int i = 0; i < 12; ++i) (void)SignIn("ann@example.org", "guess" + std::to_string(i), "x", "203.0.113.7");
  EXPECT_EQ(SignIn("ann@example.org", "guess", "x", "203.0.113.7").rfind("Too many attempts", 0), 0u);
  EXPECT_EQ(SignIn("ann@example.org", "secret1", "dev-home", "198.51.100.20"), "") << "the known device, elsewhere";
  EXPECT_EQ(SignIn("ann@example.org", "secret1", "dev-tablet", "10.0.0.5"), "") << "the known address, a new device";
  EXPECT_EQ(SignIn("ann@example.org", "secret1", "dev-new", "198.51.100.21").rfind("Too many attempts", 0), 0u)
      << "an unknown source of an attacked account stays slowed";
  // The attacker's address guessing at another account stays slowed there too.
  Account("ravi@example.org", "secret2");
  EXPECT_EQ(SignIn("ravi@example.org", "guess", "x", "203.0.113.7").rfind("Too many attempts", 0), 0u);
}

TEST_P(SignInLockoutTest, SixtyFourRacingAttemptsFromSixtyFourAddressesCheckNoMoreThanTheLimit) {
  Account("ann@example.org", "secret1");
  const int limit = SignInThrottle::Settings{}.freeFailures + 1;
  std::atomic<int> checked{0}, slowed{0};
  std::barrier start(64);
  std::vector<std::thread> threads;
  for (int i = 0; i < 64; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      const std::string message = SignIn("ann@example.org", "guess", "dev-" + std::to_string(i), "10.3.0." + std::to_string(i));
      if (message == "Invalid Login") ++checked;
      if (message.rfind("Too many attempts", 0) == 0) ++slowed;
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(checked.load(), limit);
  EXPECT_EQ(checked.load() + slowed.load(), 64);
}

INSTANTIATE_TEST_SUITE_P(Stores, SignInLockoutTest,
                         ::testing::Values(storetest::TestDatabase::Kind::Sqlite, storetest::TestDatabase::Kind::Postgres),
                         storetest::StoreName);

// --- a real ludo-server --------------------------------------------------------------------------

class SignInLockoutServerTest : public backendtest::ServerOnStore {
 protected:
  SignInLockoutServerTest() : ServerOnStore("lockout") {}
  void SetUp() override {
    ServerOnStore::SetUp();
    if (!store_) return;
    server_ = std::make_unique<server::Server>(Config());
    server_->Start();
  }

  static Json SignIn(servertest::WsTestClient& client, const std::string& password, const std::string& device) {
    return backendtest::Rpc(client, "createuserprofile",
                            {{"deviceId", device}, {"emailid", "ann@example.org"}, {"password", password}});
  }
};

TEST_P(SignInLockoutServerTest, TheVictimSignsInFromItsDeviceWhileSixtyFourAddressesHammerAtOnce) {
  server::store::NewAccount a;
  a.email = "ann@example.org";
  a.passwordHash = server::passwords::Hash("secret1", server::passwords::Interactive());
  auto account = store_->CreateAccount(a);
  ASSERT_TRUE(account);
  // The owner signed in from its phone before (the store keeps the device of the latest
  // sign-in, for every node).
  ASSERT_TRUE(store_->RecordSignIn({account->userId, "dev-phone", "Android", "", 0}));
  // Sixty-four addresses guess at once.
  std::vector<std::unique_ptr<servertest::WsTestClient>> attackers;
  for (int i = 0; i < 64; ++i) {
    attackers.push_back(std::make_unique<servertest::WsTestClient>(server_->Port(), "127.0.9." + std::to_string(i + 1), ""));
    attackers.back()->Connect();
  }
  for (size_t i = 0; i < attackers.size(); ++i) {
    Json envelope = {{"Method", "createuserprofile"},
                     {"ActionCode", 0},
                     {"Data", {{"deviceId", "x" + std::to_string(i)}, {"emailid", "ann@example.org"}, {"password", "guess"}}}};
    attackers[i]->Send({{"op", "webRpc"}, {"rid", 1}, {"name", "createuserprofile"}, {"parameter", envelope.dump()}});
  }
  int checked = 0, slowed = 0;
  for (auto& attacker : attackers) {
    Json reply = attacker->Expect("webRpc", 1, 30s);
    Json answer = Json::parse(reply["parameters"]["0"].get<std::string>());
    const std::string message = answer.value("Message", "");
    checked += message == "Invalid Login";
    slowed += message.rfind("Too many attempts", 0) == 0;
  }
  EXPECT_LE(checked, SignInThrottle::Settings{}.freeFailures + 1);
  EXPECT_EQ(checked + slowed, 64);

  // The owner signs in from its phone at a new address, while a stranger is slowed.
  servertest::WsTestClient owner(server_->Port(), "127.0.8.1", "");
  owner.Connect();
  Json signedIn = SignIn(owner, "secret1", "dev-phone");
  EXPECT_TRUE(signedIn["Status"]) << signedIn.dump();
  servertest::WsTestClient stranger(server_->Port(), "127.0.8.2", "");
  stranger.Connect();
  EXPECT_EQ(SignIn(stranger, "secret1", "dev-stranger").value("Message", "").rfind("Too many attempts", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, SignInLockoutServerTest,
                         ::testing::Values(storetest::TestDatabase::Kind::Sqlite, storetest::TestDatabase::Kind::Postgres),
                         storetest::StoreName);

}  // namespace

// The account backend's operations over a real store (SQLite and PostgreSQL), with the room
// service and the push channel replaced by small fakes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "server/auth/Passwords.h"
#include "server/auth/SessionTokens.h"
#include "server/backend/Backend.h"
#include "server/backend/Countries.h"
#include "server/backend/LedgerMatchBank.h"
#include "server/backend/Pictures.h"
#include "server/backend/AssetPaths.h"
#include "tests/server/store/StoreFixture.h"

namespace {

using server::Json;
using server::backend::Backend;
using server::backend::Caller;

// Tests fill the two maps directly, without the mutex, and do so before they start threads. The
// overrides lock because the backend may then be asked from several threads at once.
struct FakeRooms : server::backend::RoomKnowledge {
  std::mutex mutex;
  std::map<std::string, Room> rooms;
  std::map<std::string, size_t> waiting;
  std::optional<Room> RoomNamed(const std::string& name) override {
    std::lock_guard lock(mutex);
    auto it = rooms.find(name);
    // Hands back a copy of the room, so the caller keeps nothing that points into the map once the
    // lock is released.
    return it == rooms.end() ? std::nullopt : std::optional<Room>(it->second);
  }
  size_t WaitingIn(const std::string& lobby) override {
    std::lock_guard lock(mutex);
    // The count comes first because operator[] would insert an entry for a lobby nobody has set.
    return waiting.count(lobby) ? waiting[lobby] : 0;
  }
  std::vector<std::string> RoomsOf(const std::string& userId) override {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    // Walks the whole map, so the names come back in the map's sorted order; a user seated nowhere
    // gets an empty list.
    for (const auto& [name, room] : rooms)
      if (std::find(room.seated.begin(), room.seated.end(), userId) != room.seated.end()) names.push_back(name);
    return names;
  }
  // A fixed number that a test can recognise: it comes back as OnlinePlayers in the getuserdata
  // answer.
  size_t OnlinePlayers() override { return 7; }
  size_t OnlineTables() override { return 3; }
};

// Records pushes instead of sending them. Tests read the vector straight after a call returns, so
// they rely on the push having been made by then.
struct FakePusher : server::backend::Pusher {
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> pushes;
  void Push(const std::string& userId, const Json& data) override {
    std::lock_guard lock(mutex);
    pushes.emplace_back(userId, data);
  }
};

// Builds a fresh backend for each test and calls it in process, with no socket between. Tests
// steer it from outside through what it shares with them: the store, the fake rooms, the recorded
// pushes and the clock.
class BackendTest : public storetest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // Without a store there is nothing to build on, and backend_ stays null.
    if (!store_) return;
    Backend::Parts parts;
    // A raw pointer: the fixture keeps owning the store, which has to outlive the backend.
    parts.store = store_.get();
    parts.config.startingGold = 500;
    parts.config.agentLink = "https://wa.me/911234567890";
    parts.countries = std::make_shared<server::backend::Countries>(server::backend::kDefaultIsoCodesFile);
    parts.pictures = std::make_shared<server::backend::Pictures>(
        server::backend::kDefaultFlagsDir, server::backend::AvatarsDirIn(server::backend::DefaultAssetsDir()));
    parts.rooms = rooms_;
    parts.pusher = pusher_;
    parts.publicUrl = "http://127.0.0.1:7700/api/";
    // The clock is read anew at each call, so a test moves the backend's time by adding to now_.
    // It is atomic because backend calls may run on several threads.
    parts.now = [this] { return now_.load(); };
    parts.passwordCost = server::passwords::Least();
    backend_ = std::make_unique<Backend>(std::move(parts));
  }

  // An account opened as the operator opens one.
  std::string Account(const std::string& email, const std::string& password, int64_t gold) {
    server::store::NewAccount a;
    a.email = email;
    a.passwordHash = server::passwords::Hash(password, server::passwords::Least());
    a.name = "Player " + email.substr(0, email.find('@'));
    // The referral code and the player id are told apart only by the size of users_. With users_
    // empty the first account gets REF1 and 10000000, the next REF2 and 10000001, so each new id
    // must be pushed to users_ before another account is opened.
    a.referralCode = "REF" + std::to_string(users_.size() + 1);
    a.playerId = std::to_string(10000000 + users_.size());
    auto made = store_->CreateAccount(a);
    EXPECT_TRUE(made) << made.error().message;
    // An account opened with 0 gold gets no ledger entry at all.
    if (gold > 0) {
      // As an operator opens an account: its gold is withdrawable.
      EXPECT_TRUE(backend_->Ledger().Credit(made->userId, gold, "opening", "opening", server::store::GoldKind::Withdrawable));
    }
    users_.push_back(made->userId);
    return made->userId;
  }

  // Calls one operation as the connection of userId. That identity travels in Caller, apart from
  // any UserId inside data, which lets a test claim to be someone else. If bind is given, it
  // receives the user the connection is to be bound to, or nothing when the binding stays as it
  // was.
  Json Rpc(const std::string& method, const Json& data, const std::string& userId,
           std::optional<std::string>* bind = nullptr) {
    Json request = {{"Method", method}, {"ActionCode", 0}, {"Data", data}};
    auto outcome = backend_->WebRpc(method, request.dump(), Caller{userId, "127.0.0.1"});
    if (bind) *bind = outcome.bindUser;
    return Json::parse(outcome.body);
  }

  // Signs in by email and password. The device id tells a repeated sign-in from one on another
  // device; as is the identity the connection has beforehand, usually a guest's.
  Json SignIn(const std::string& email, const std::string& password, const std::string& device, const std::string& as,
              std::optional<std::string>* bind = nullptr) {
    return Rpc("createuserprofile",
               {{"registerType", "Login"}, {"deviceId", device}, {"deviceType", "Linux"}, {"latitude", "26.9124"},
                {"longitude", "75.7873"}, {"emailid", email}, {"password", password}, {"devicetoken", ""}},
               as, bind);
  }

  // Shared with the backend, so a test can seat players or read pushes while the backend is in
  // use.
  std::shared_ptr<FakeRooms> rooms_ = std::make_shared<FakeRooms>();
  std::shared_ptr<FakePusher> pusher_ = std::make_shared<FakePusher>();
  // The store stamps ledger rows with the system clock; the backend's clock starts there too.
  std::atomic<int64_t> now_{server::SessionTokens::NowSeconds()};
  // Declared last and so destroyed first: the backend's clock reads now_ through this fixture, and
  // now_ must still exist while the backend does.
  std::unique_ptr<Backend> backend_;
};

TEST_P(BackendTest, SignInAnswersTheLoginRefusalsAndBindsTheConnection) {
  const std::string ann = Account("ann@example.org", "secret1", 800);
  struct Case {
    const char* email;
    const char* password;
    const char* message;
  };
  // An unknown email and a bad password get different messages, and an empty password counts as a
  // wrong one. After each refusal bind must hold no value, so the connection remains guest-1.
  for (const Case& c : {Case{"nobody@example.org", "secret1", "No Account Found"},
                        Case{"ann@example.org", "wrong", "Invalid Login"}, Case{"ann@example.org", "", "Invalid Login"}}) {
    std::optional<std::string> bind;
    Json answer = SignIn(c.email, c.password, "dev-a", "guest-1", &bind);
    EXPECT_FALSE(answer["Status"]) << c.email;
    EXPECT_EQ(answer["Message"], c.message) << c.email;
    EXPECT_FALSE(bind.has_value());
  }
  std::optional<std::string> bind;
  Json answer = SignIn("ANN@example.org", "secret1", "dev-a", "guest-1", &bind);
  ASSERT_TRUE(answer["Status"]) << answer.dump();
  // The envelope's fields, in their order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : answer.items()) keys.push_back(k);
  // This also needs Json to keep insertion order; sorted keys would start with ActionCode.
  EXPECT_EQ(keys, (std::vector<std::string>{"Status", "Message", "Method", "ActionCode", "Data"}));
  EXPECT_EQ(bind, ann);
  EXPECT_EQ(answer["Data"]["userId"], ann);
  EXPECT_EQ(answer["Data"]["currentGold"], 800);
  // The field is present but blank, and the next check makes sure the stored hash does not turn up
  // anywhere else in the answer.
  EXPECT_EQ(answer["Data"]["Password"], "");
  EXPECT_EQ(answer.dump().find("argon2"), std::string::npos);

  server::store::AccountUpdate off;
  // The password is still right here, so the different message comes from the account being
  // disabled.
  off.disabled = true;
  ASSERT_TRUE(store_->UpdateAccount(ann, off));
  EXPECT_EQ(SignIn("ann@example.org", "secret1", "dev-a", "guest-1")["Message"], "Deactive Account");
}

// An account belongs to the device that signed in last. The older device learns of it in two ways:
// by a push, and by the refusal of its next request.
TEST_P(BackendTest, ASecondDeviceSignsTheFirstOutAndPushesToIt) {
  const std::string ann = Account("ann@example.org", "secret1", 100);
  ASSERT_TRUE(SignIn("ann@example.org", "secret1", "dev-a", "guest-1")["Status"]);
  EXPECT_TRUE(pusher_->pushes.empty());
  EXPECT_TRUE(Rpc("getuserdata", {{"UserId", ann}, {"DeviceId", "dev-a"}}, ann)["Status"]);

  ASSERT_TRUE(SignIn("ann@example.org", "secret1", "dev-b", "guest-2")["Status"]);
  ASSERT_EQ(pusher_->pushes.size(), 1u);
  EXPECT_EQ(pusher_->pushes[0].first, ann);
  // The push carries its envelope as a string under jsondata, so it has to be parsed a second
  // time.
  Json envelope = Json::parse(pusher_->pushes[0].second["jsondata"].get<std::string>());
  EXPECT_EQ(envelope["Data"]["Msg"], "You have logged in from other device");

  // The caller and the user are the same as in the accepted request below; the DeviceId alone
  // makes the difference.
  Json first = Rpc("getuserdata", {{"UserId", ann}, {"DeviceId", "dev-a"}}, ann);
  EXPECT_FALSE(first["Status"]);
  EXPECT_EQ(first["Message"], "Logout");
  Json second = Rpc("getuserdata", {{"UserId", ann}, {"DeviceId", "dev-b"}}, ann);
  ASSERT_TRUE(second["Status"]) << second.dump();
  // This operation answers gold as a string, whereas the sign-in answer gives it as a number.
  EXPECT_EQ(second["Data"]["CurrentGold"], "100");
  EXPECT_EQ(second["Data"]["IsLoggedIn"], true);
  EXPECT_EQ(second["Data"]["OnlinePlayers"], 7);
  // The same device again pushes nothing.
  ASSERT_TRUE(SignIn("ann@example.org", "secret1", "dev-b", "guest-3")["Status"]);
  EXPECT_EQ(pusher_->pushes.size(), 1u);
}

TEST_P(BackendTest, OperationsActForTheBoundUserOnly) {
  const std::string ann = Account("ann@example.org", "secret1", 100);
  const std::string bob = Account("bob@example.org", "secret2", 100);
  struct Case {
    const char* method;
    Json data;
  };
  // Each case names bob in UserId while the connection is ann's. Some would fail on other grounds
  // too, such as withdrawing 5000 from bob's 100, so the expected message shows that identity is
  // checked first. The password case gives bob's real password, which must not help either.
  const std::vector<Case> cases = {
      {"getuserdata", {{"UserId", bob}, {"DeviceId", "x"}}},
      {"updateuserdata", {{"UserId", bob}, {"UserName", "Hacked"}, {"imageUrl", ""}}},
      {"countryupdate", {{"UserId", bob}, {"CountryID", "356"}}},
      {"redeemvideobonus", {{"UserId", bob}}},
      {"goldwithdrawalrequest", {{"UserId", bob}, {"Gold", "5000"}}},
      {"changepassword", {{"UserId", bob}, {"CurrentPassword", "secret2"}, {"NewPassword", "mine"}}},
      {"addbuddy", {{"UserId", bob}, {"BuddyID", ann}}},
      {"getroomname", {{"UserId", bob}}},
  };
  for (const auto& c : cases) {
    Json answer = Rpc(c.method, c.data, ann);
    EXPECT_FALSE(answer["Status"]) << c.method << ": " << answer.dump();
    EXPECT_EQ(answer["Message"], "You can only do this for your own account") << c.method;
  }
  // The refused updateuserdata did not rename him.
  EXPECT_EQ(store_->FindAccount(bob)->name, "Player bob");
  // Details of another player are what that operation is for.
  Json details = Rpc("buddyplayerdetails", {{"TableName", ""}, {"UserID", ann}, {"BuddyID", bob}}, ann);
  ASSERT_TRUE(details["Status"]) << details.dump();
  EXPECT_EQ(details["Data"]["userName"], "Player bob");
  // The refused addbuddy above left no trace: the two are not buddies yet, so he can still be
  // added.
  EXPECT_EQ(details["Data"]["isCanBuddy"], "true");
  // Nothing of the request's own claims about who it is counts: an unknown operation, a body
  // that is no JSON, a method other than the one it was sent as.
  EXPECT_EQ(Rpc("allplayerlist", "", ann)["Message"], "Unknown operation");
  auto garbage = backend_->WebRpc("getuserdata", "{not json", Caller{ann, ""});
  EXPECT_FALSE(Json::parse(garbage.body)["Status"]);
  auto other = backend_->WebRpc("getuserdata", R"({"Method":"createuserprofile","ActionCode":0,"Data":""})", Caller{ann, ""});
  EXPECT_FALSE(Json::parse(other.body)["Status"]);
}

TEST_P(BackendTest, GameBetDeductAnswersTheStakeTheMatchTookAndTakesNothingItself) {
  const std::string ann = Account("ann@example.org", "a1234", 1000);
  const std::string bob = Account("bob@example.org", "b1234", 1000);
  // The lobby, variation and bet together match a room's lobby name: one_on_one, Classic and 200
  // give one_on_one_Classic200.
  auto form = [&](const std::string& user, const std::string& bet, const std::string& room,
                  const std::string& lobby = "one_on_one") {
    return std::map<std::string, std::string>{{"userId", user},  {"bet", bet},       {"gameVariation", "Classic"},
                                              {"gameLobby", lobby}, {"gameRoom", room}, {"winningBet", "0"}};
  };
  EXPECT_EQ(backend_->GameBetDeduct(form(ann, "200", "r1"), Caller{ann, ""})["message"], "No such room");
  rooms_->rooms["r1"] = {"one_on_one_Classic200", 2, {ann, bob}};
  // The room's lobby name ends in 200, so a bet of 100 does not fit it.
  EXPECT_EQ(backend_->GameBetDeduct(form(ann, "100", "r1"), Caller{ann, ""})["message"], "That is not this room's stake");
  EXPECT_EQ(backend_->GameBetDeduct(form(bob, "200", "r1"), Caller{ann, ""})["message"], "You can only stake your own gold");
  rooms_->rooms["r2"] = {"one_on_one_Classic200", 2, {bob, "someone"}};
  EXPECT_EQ(backend_->GameBetDeduct(form(ann, "200", "r2"), Caller{ann, ""})["message"], "You are not in that room");
  // A stake the server does not offer is refused whatever the room's lobby says.
  rooms_->rooms["z"] = {"z_Classic5", 2, {ann, bob}};
  // The form and the room agree on z_Classic5 and ann is seated, which leaves the list of offered
  // stakes as the reason to refuse.
  EXPECT_EQ(backend_->GameBetDeduct(form(ann, "5", "z", "z"), Caller{ann, ""})["message"], "That stake is not offered");
  // The room is full, but its match has taken nothing: nor does the API, which answers the gold
  // she holds (the match takes the stake at its start).
  Json early = backend_->GameBetDeduct(form(ann, "200", "r1"), Caller{ann, ""});
  EXPECT_EQ(early["message"], "The match takes the stake when it starts") << early.dump();
  EXPECT_EQ(early["data"]["TotalGold"], "1000");
  rooms_->rooms["poor"] = {"one_on_one_Classic5000", 2, {ann, bob}};
  // 5000 is a stake on offer, but ann holds 1000. The shortage is reported ahead of the answer
  // that the match has not started.
  EXPECT_EQ(backend_->GameBetDeduct(form(ann, "5000", "poor"), Caller{ann, ""})["message"], "Not enough gold");
  EXPECT_EQ(Gold(ann), 1000);

  // Declared before the bank that uses it, so the pool is destroyed after it.
  boost::asio::thread_pool workers(1);
  server::backend::LedgerMatchBank bank(*backend_, workers, "node-a");
  bank.EnsureHouse();
  // The house account does not come from Account(), so it is added to the list by hand.
  users_.push_back(server::backend::LedgerMatchBank::kHouse);
  const std::string match = server::MatchBank::NewMatchId();
  // Here the stake is really taken: ann and bob go from 1000 to 800 each.
  ASSERT_TRUE(bank.StartNow(match, "r1", "one_on_one_Classic200", server::MatchBank::Kind::TwoPlayer, 200,
                            {{ann, 0}, {bob, 2}}).ok);
  // Sent twice and raced: every answer the totals of the one stake the match took.
  std::vector<Json> answers(16);
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start and each thread writes only its own
  // slot, so the answers need no lock.
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = backend_->GameBetDeduct(form(ann, "200", "r1"), Caller{ann, ""}); });
  for (auto& t : threads) t.join();
  for (const auto& a : answers) {
    EXPECT_EQ(a["success"], "true") << a.dump();
    // 1000 - 200 = 800 in all sixteen answers. Had each call taken the stake as well, the total
    // would have kept falling.
    EXPECT_EQ(a["data"]["TotalGold"], "800");
  }
  EXPECT_EQ(Gold(ann), 800);
  // Settled: the room's name plays no match any more, and nothing is taken again.
  ASSERT_TRUE(bank.FinishNow(match, {bob, ann}).ok);
  Json after = backend_->GameBetDeduct(form(ann, "200", "r1"), Caller{ann, ""});
  // The fake room r1 still seats both players. The success answer depends on a running match, not
  // on the room, so the reply is again the one from before the start.
  EXPECT_EQ(after["message"], "The match takes the stake when it starts") << after.dump();
  EXPECT_EQ(after["data"]["TotalGold"], "800");
  EXPECT_EQ(Gold(ann), 800);
  // Bob paid 200 and received 360: the pot of 400 less a fee of 40. 800 + 360 = 1160.
  EXPECT_EQ(Gold(bob), 1160);
  ExpectConsistent();
}

// A hundred matches, each with a stake of 100, compete for gold that covers only 37 of them. Each
// start must take both stakes or neither, however the threads interleave.
TEST_P(BackendTest, GoldNeverGoesBelowZeroUnderConcurrentMatchStarts) {
  const std::string ann = Account("ann@example.org", "a1234", 3700);
  // Enough for all hundred starts, which need 10000, so only ann can run short.
  const std::string rich = Account("rich@example.org", "r1234", 100000);
  boost::asio::thread_pool workers(1);
  server::backend::LedgerMatchBank bank(*backend_, workers, "node-a");
  std::atomic<int> taken{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 10; ++t)
    threads.emplace_back([&, t] {
      // Thread t plays matches t, t + 10, t + 20 and so on; thread 3 has 3, 13, up to 93. No match
      // id is used twice, so no start can pass for a repeat of another.
      for (int i = t; i < 100; i += 10) {
        auto r = bank.StartNow("m-race-" + std::to_string(i), "room" + std::to_string(i), "four_player_Classic100",
                               server::MatchBank::Kind::TwoPlayer, 100, {{rich, 0}, {ann, 2}});
        // A start refused for lack of gold still counts as ok; the player who could not pay is
        // named in refused instead.
        EXPECT_TRUE(r.ok) << r.error;
        if (!r.paid.empty()) ++taken;
        if (r.refused == std::vector<std::string>{ann}) ++refused;
      }
    });
  for (auto& t : threads) t.join();
  // 3700 / 100 = 37 starts are paid for, which leaves 100 - 37 = 63 refused.
  EXPECT_EQ(taken.load(), 37);
  EXPECT_EQ(refused.load(), 63);
  EXPECT_EQ(Gold(ann), 0);
  EXPECT_EQ(Gold(rich), 100000 - 3700) << "a start ann could not pay took nothing from the other player";
  ExpectConsistent();
}

TEST_P(BackendTest, BonusesReferralsAndWithdrawalsPayOnceThroughTheLedger) {
  const std::string ann = Account("ann@example.org", "a1234", 2000);
  const std::string bob = Account("bob@example.org", "b1234", 0);
  // The video bonus: raced taps pay once (each answers that one payment, or the cool-down);
  // the next waits for the cool-down.
  std::vector<std::thread> threads;
  std::vector<Json> taps(8);
  for (size_t i = 0; i < taps.size(); ++i)
    threads.emplace_back([&, i] { taps[i] = Rpc("redeemvideobonus", {{"UserId", ann}}, ann); });
  for (auto& t : threads) t.join();
  // One payment of 50 makes 2000 into 2050, and any tap that reports success must show exactly
  // that total. Taps refused by the cool-down are passed over.
  for (const auto& tap : taps) {
    if (tap["Status"]) {
      EXPECT_EQ(tap["Data"]["totalGold"], "2050");
    }
  }
  EXPECT_EQ(Gold(ann), 2050);
  EXPECT_FALSE(Rpc("redeemvideobonus", {{"UserId", ann}}, ann)["Status"]);
  now_ += 3600 + 5;  // the row was stamped by the real clock, maybe a second later
  EXPECT_TRUE(Rpc("redeemvideobonus", {{"UserId", ann}}, ann)["Status"]);

  // A referral code: never one's own, once per account, to both players.
  const std::string annCode = *store_->FindAccount(ann)->referralCode;
  const std::string bobCode = *store_->FindAccount(bob)->referralCode;
  // For this operation the outcome is read from the Status inside Data, not from the envelope's.
  EXPECT_FALSE(Rpc("redeemreffercode", {{"UserId", ann}, {"ReferCode", annCode}}, ann)["Data"]["Status"]);
  EXPECT_FALSE(Rpc("redeemreffercode", {{"UserId", bob}, {"ReferCode", "NOSUCH"}}, bob)["Data"]["Status"]);
  EXPECT_TRUE(Rpc("redeemreffercode", {{"UserId", bob}, {"ReferCode", annCode}}, bob)["Data"]["Status"]);
  EXPECT_EQ(Gold(bob), 100);
  // 2050 after the first bonus, 50 more for the second and 100 for the referral make 2200.
  EXPECT_EQ(Gold(ann), 2200);
  // Carl's code is valid and new to bob, so the refusal can only come from bob having redeemed one
  // already.
  const std::string carl = Account("carl@example.org", "c1234", 0);
  Json again = Rpc("redeemreffercode", {{"UserId", bob}, {"ReferCode", *store_->FindAccount(carl)->referralCode}}, bob);
  EXPECT_FALSE(again["Data"]["Status"]) << again.dump();
  EXPECT_EQ(Gold(bob), 100);
  (void)bobCode;

  // A withdrawal takes the gold at once and waits for an operator.
  EXPECT_FALSE(Rpc("goldwithdrawalrequest", {{"UserId", ann}, {"Gold", "10"}}, ann)["Status"]);      // below the least
  EXPECT_FALSE(Rpc("goldwithdrawalrequest", {{"UserId", ann}, {"Gold", "999999"}}, ann)["Status"]);  // more than held
  Json w = Rpc("goldwithdrawalrequest", {{"UserId", ann}, {"Gold", "1000"}, {"RequestId", "t1"}}, ann);
  ASSERT_TRUE(w["Status"]) << w.dump();
  // The gold leaves the balance with the request itself, before an operator acts: 2200 - 1000 =
  // 1200.
  EXPECT_EQ(w["Data"]["gold"], "1200");
  // A repeat with the same RequestId answers success but is not a second withdrawal: the balance
  // stays at 1200 and one request is pending.
  EXPECT_TRUE(Rpc("goldwithdrawalrequest", {{"UserId", ann}, {"Gold", "1000"}, {"RequestId", "t1"}}, ann)["Status"]);
  EXPECT_EQ(Gold(ann), 1200);
  auto pending = store_->Withdrawals(server::store::Withdrawal::State::Pending, 10);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->size(), 1u);
  ExpectConsistent();
}

TEST_P(BackendTest, BuddiesTeamUpTablesStakesAndTheLeague) {
  const std::string ann = Account("ann@example.org", "a1234", 1000);
  const std::string bob = Account("bob@example.org", "b1234", 1000);
  Json added = Rpc("addbuddy", {{"UserId", ann}, {"BuddyID", bob}}, ann);
  ASSERT_TRUE(added["Status"]) << added.dump();
  EXPECT_EQ(added["Data"]["data"]["isDirectBuddy"], "true");
  EXPECT_EQ(Rpc("buddylist", {{"UserId", bob}}, bob)["Data"][0]["userId"], ann);  // mutual
  EXPECT_FALSE(Rpc("addbuddy", {{"UserId", ann}, {"BuddyID", ann}}, ann)["Status"]);
  // Unlike in most operations here, UserId is the other player, the one challenged, and FromUserId
  // is the caller.
  EXPECT_TRUE(Rpc("challangefriend", {{"TableCode", "4711"}, {"BetAmt", "200"}, {"UserId", bob}, {"FromUserId", ann}}, ann)["Data"]["success"]);
  EXPECT_EQ(Rpc("challangefriend", {{"TableCode", "4711"}, {"BetAmt", "13"}, {"UserId", bob}, {"FromUserId", ann}}, ann)["Message"],
            "That stake is not offered");
  EXPECT_TRUE(Rpc("removebuddy", {{"UserId", ann}, {"BuddyID", bob}}, ann)["Status"]);
  // Ann's removal also takes her off bob's list.
  EXPECT_TRUE(Rpc("buddylist", {{"UserId", bob}}, bob)["Data"].empty());

  // The action play opens a table and yields the share code; join uses that code up. The table has
  // one place to give: ann cannot join her own, bob can, and carl comes too late.
  Json table = Rpc("team-up-room", {{"lobby", "team_up"}, {"gameVariation", "Classic"}, {"bet", "200"}, {"playerAction", "play"}, {"userId", ann}}, ann);
  ASSERT_TRUE(table["Status"]) << table.dump();
  const std::string code = table["Data"]["ShareCode"];
  EXPECT_EQ(table["Data"]["IsUsed"], "false");
  EXPECT_FALSE(Rpc("team-up-room", {{"bet", "200"}, {"playerAction", "join"}, {"shareCode", code}, {"userId", ann}}, ann)["Status"]);
  Json joined = Rpc("team-up-room", {{"bet", "200"}, {"playerAction", "join"}, {"shareCode", code}, {"userId", bob}}, bob);
  ASSERT_TRUE(joined["Status"]) << joined.dump();
  EXPECT_EQ(joined["Data"]["IsUsed"], "true");
  // Both players must be given the same room name, or they would not meet.
  EXPECT_EQ(joined["Data"]["RoomName"], table["Data"]["RoomName"]);
  const std::string carl = Account("carl@example.org", "c1234", 1000);
  // Carl holds 1000 gold against a stake of 200, so it is not gold that keeps him out.
  EXPECT_FALSE(Rpc("team-up-room", {{"bet", "200"}, {"playerAction", "join"}, {"shareCode", code}, {"userId", carl}}, carl)["Status"]);
  EXPECT_EQ(Rpc("team-up-presense", {{"UserId", bob}}, bob)["Data"]["ShareCode"], code);

  // The key must be spelled as the backend builds it from the lobby, the variation and the bet,
  // otherwise the count stays 0.
  rooms_->waiting["one_on_one_Classic200"] = 3;
  Json bets = Rpc("betlist", {{"GameVariation", "Classic"}, {"LobbyName", "one_on_one"}}, ann);
  ASSERT_TRUE(bets["Status"]);
  bool seen = false;
  // seen starts false, so a list without a 200 stake fails the test just as a wrong count does.
  for (const auto& b : bets["Data"])
    if (b["BetAmt"] == 200) seen = b["PlayerCount"] == 3;
  EXPECT_TRUE(seen) << bets.dump();

  rooms_->rooms["league_daily"] = {"league", 4, {ann}};
  EXPECT_EQ(Rpc("getroomname", {{"UserId", ann}}, ann)["Data"]["RoomName"], "league_daily");
  // A player seated nowhere gets an empty room name.
  EXPECT_EQ(Rpc("getroomname", {{"UserId", bob}}, bob)["Data"]["RoomName"], "");
  Json league = Rpc("leagueplayers", "", ann);
  ASSERT_TRUE(league["Status"]);
  EXPECT_EQ(league["Data"][0]["goldPrize"], "5000");
  EXPECT_EQ(Rpc("getagentnumber", {{"UserId", ann}}, ann)["Data"]["WhatsappLink"], "https://wa.me/911234567890");
}

TEST_P(BackendTest, ProfileCountryAvatarAndPassword) {
  const std::string ann = Account("ann@example.org", "a1234", 0);
  Json countries = Rpc("getcountrylist", "", ann);
  ASSERT_TRUE(countries["Status"]);
  EXPECT_GT(countries["Data"].size(), 200u);
  Json india = Rpc("countryupdate", {{"CountryID", "356"}, {"UserId", ann}}, ann);
  ASSERT_TRUE(india["Status"]) << india.dump();
  EXPECT_EQ(india["Data"]["CountryName"], "India");
  // The publicUrl given in SetUp, followed by the path of the flag picture.
  EXPECT_EQ(india["Data"]["CountryFlag"], "http://127.0.0.1:7700/api/pictures/flags/in.png");
  EXPECT_FALSE(Rpc("countryupdate", {{"CountryID", "999"}, {"UserId", ann}}, ann)["Status"]);

  Json avatars = Rpc("getavatarimage", "", ann);
  ASSERT_FALSE(avatars["Data"].empty());
  const std::string path = avatars["Data"][0]["Path"];
  // Sends back a picture address exactly as the avatar list gave it; the answer must lead to the
  // same Path.
  Json updated = Rpc("updateuserdata", {{"imageUrl", avatars["Data"][0]["imageUrl"]}, {"UserName", "Ann"}, {"UserId", ann}}, ann);
  ASSERT_TRUE(updated["Status"]) << updated.dump();
  EXPECT_EQ(updated["Data"]["Path"], path);
  // A picture address from elsewhere is refused, and so is the name of 30 characters below.
  EXPECT_FALSE(Rpc("updateuserdata", {{"imageUrl", "http://evil.example/x.png"}, {"UserName", ""}, {"UserId", ann}}, ann)["Status"]);
  EXPECT_FALSE(Rpc("updateuserdata", {{"imageUrl", ""}, {"UserName", std::string(30, 'x')}, {"UserId", ann}}, ann)["Status"]);

  EXPECT_FALSE(Rpc("changepassword", {{"CurrentPassword", "nope"}, {"NewPassword", "b5678"}, {"UserId", ann}}, ann)["Status"]);
  // The current password is right this time; the new one, two characters long, is refused. The
  // five characters of b5678 are accepted.
  EXPECT_FALSE(Rpc("changepassword", {{"CurrentPassword", "a1234"}, {"NewPassword", "b5"}, {"UserId", ann}}, ann)["Status"]);
  EXPECT_TRUE(Rpc("changepassword", {{"CurrentPassword", "a1234"}, {"NewPassword", "b5678"}, {"UserId", ann}}, ann)["Status"]);
  EXPECT_EQ(SignIn("ann@example.org", "a1234", "d", "guest-1")["Message"], "Invalid Login");
  EXPECT_TRUE(SignIn("ann@example.org", "b5678", "d", "guest-1")["Status"]);
  std::optional<std::string> bind;
  EXPECT_TRUE(Rpc("logout", {{"UserId", ann}}, ann, &bind)["Status"]);
  // An empty string that is set, not a missing value: logout ends the connection's binding, while
  // a missing value leaves it alone.
  EXPECT_EQ(bind, std::string());
}

TEST_P(BackendTest, GuestRegistrationOpensOneAccountWithTheStartingGold) {
  const std::map<std::string, std::string> form = {{"userName", "Guest"}, {"registerType", "Login"}, {"deviceId", "dev-g"},
                                                   {"countryId", "0"}, {"fbFriends", ""}};
  const Caller guest{"guest-0123456789abcdef0123456789abcdef", "127.0.0.1"};
  std::vector<Json> answers(8);
  std::vector<std::thread> threads;
  // Eight registrations of the same guest at once. All must succeed with the guest's own id,
  // although only one of them can open the account.
  for (size_t i = 0; i < answers.size(); ++i) threads.emplace_back([&, i] { answers[i] = backend_->ManageUser(form, guest); });
  for (auto& t : threads) t.join();
  for (const auto& a : answers) {
    ASSERT_EQ(a["success"], "true") << a.dump();
    EXPECT_EQ(a["data"][0]["userId"], guest.userId);
  }
  // This account was opened by ManageUser, so it has to be listed here.
  users_.push_back(guest.userId);
  // The startingGold from SetUp, granted once; a grant for each of the eight calls would make
  // 4000.
  EXPECT_EQ(Gold(guest.userId), 500);
  EXPECT_FALSE(store_->FindAccount(guest.userId)->playerId->empty());
  // A caller without an id cannot register.
  EXPECT_EQ(backend_->ManageUser(form, Caller{"", ""})["success"], "false");
  ExpectConsistent();
}

TEST_P(BackendTest, NoticesMaintenanceAndVersions) {
  server::store::Notice notice{0, "Hello", "New tables", "Notice", now_ - 10, now_ + 100, false};
  server::store::Notice window{0, "Down", "Upgrading", "Maintenance", now_ - 10, now_ + 100, true};
  // Of the same type as the window above, but it starts only in 1000 seconds.
  server::store::Notice later{0, "Later", "Soon", "Maintenance", now_ + 1000, now_ + 2000, false};
  for (const auto& n : {notice, window, later}) ASSERT_TRUE(store_->AddNotice(n));
  Json all = backend_->Notices(false);
  EXPECT_EQ(all["success"], "true");
  EXPECT_EQ(all["data"].size(), 2u);
  Json active = backend_->Notices(true);
  // With true, only the maintenance that is running now comes back: the plain notice has the wrong
  // type and the later window has not begun.
  ASSERT_EQ(active["data"].size(), 1u);
  EXPECT_EQ(active["data"][0]["isForcefully"], true);
  EXPECT_EQ(active["data"][0]["type"], "Maintenance");

  // With no version stored the answer is 0.0, not an error.
  EXPECT_EQ(backend_->AppVersion()["data"]["appVersion"], 0.0);
  ASSERT_TRUE(store_->SetSetting("app_version_android", "2.2"));
  ASSERT_TRUE(store_->SetSetting("android_link", "https://play.example/ludo"));
  // The setting is stored as text and answered as a number. The same backend shows it at once, so
  // settings are not fixed when it is built.
  EXPECT_EQ(backend_->AppVersion()["data"]["appVersion"], 2.2);
  EXPECT_EQ(backend_->AppVersion()["data"]["androidLink"], "https://play.example/ludo");
}

// TEST_P only defines the tests; the suite must also be instantiated with parameters for them to
// run.
LUDO_STORE_SUITE(BackendTest);

}  // namespace

// Gold given away never becomes withdrawable, against a real ludo-server on loopback on both
// stores: guests from one address open accounts (their starting gold is bonus gold, and only so
// many a day get it, also when raced), each plays a staked match with one main account and
// leaves, and the main account still withdraws no more than the withdrawable gold it had. Every
// balance and the operator's audit are checked afterwards.
#include <gtest/gtest.h>

#include <latch>
#include <sstream>
#include <thread>

#include "server/auth/SessionTokens.h"
#include "server/backend/AdminCommand.h"
#include "server/backend/Backend.h"
#include "server/backend/LedgerMatchBank.h"
#include "tests/server/backend/ServerOnStore.h"

namespace {

using enum protocol::match::Code;

using server::Json;
using backendtest::Rpc;
using servertest::WsTestClient;
namespace store = server::store;

constexpr const char* kSecret = "bonus-gold-session-secret-0123456789abcdef";
constexpr int kGuests = 20;
constexpr int64_t kStake = 1000;
constexpr const char* kLobby = "one_on_one_Classic1000";

// A server with the backend and the match logic inside, on the test's store; the players: a
// main account an operator opened and guests that open their own accounts over the API. The
// match flow (join, start, leave) is kept in JoinMatch/StartMatch/Leave.
class BonusGoldServerTest : public backendtest::ServerOnStore {
 protected:
  BonusGoldServerTest() : ServerOnStore("bonus") {}

  void Start(const std::string& backendSettings) {
    server::ServerConfig config = Config();
    config.sessionSecret = kSecret;
    config.nodeName = "bonus-node";
    config.backendSettings = backendSettings;
    server_ = StartWithMatches(config, backendtest::UnhurriedMatches());
    users_.push_back(server::backend::LedgerMatchBank::kHouse);
  }

  // What `ludo-server admin ...` answers on this store.
  struct Admin {
    int code;
    std::string out, err;
  };
  Admin RunAdmin(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = server::backend::RunAdminCommand(args, *store_, in, out, err);
    return {code, out.str(), err.str()};
  }

  // The main account, opened by the operator with withdrawable gold; its connection.
  std::string OpenMain(int64_t gold) {
    Admin opened = RunAdmin({"account", "open", "--email", "main@example.org", "--gold", std::to_string(gold)},
                            "main-password\n");
    EXPECT_EQ(opened.code, 0) << opened.err;
    std::string id = opened.out.substr(0, opened.out.find('\n'));
    users_.push_back(id);
    return id;
  }
  std::unique_ptr<WsTestClient> Connect(const std::string& userId) {
    return backendtest::ConnectWith(server_->Port(), backendtest::TokenFor(kSecret, userId));
  }

  // A guest connection and its token (as the room service hands it out).
  struct Guest {
    std::unique_ptr<WsTestClient> client;
    std::string userId, token;
  };
  Guest NewGuest() {
    Guest g;
    g.client = std::make_unique<WsTestClient>(server_->Port());
    Json hello = g.client->Connect();
    g.userId = hello.value("userId", "");
    g.token = hello.value("token", "");
    return g;
  }
  // The guest's first POST /api/manage-user, as the game's "go online" sends it.
  Json ManageUser(const Guest& g, const std::string& device) {
    auto reply = backendtest::Api(server_->Port(), "manage-user", "userName=Guest&registerType=Login&deviceId=" + device,
                                  g.token);
    Json body = Json::parse(reply.body, nullptr, false);
    EXPECT_EQ(body.value("success", ""), "true") << reply.body;
    return body;
  }

  // The match flow: both join the staked room with the match logic, say they are ready, and the
  // server starts the match (event 13) having taken both stakes; the guest then leaves (15).
  static void JoinMatch(WsTestClient& c, const std::string& userId, const std::string& room) {
    Json reply = c.Request({{"op", "joinOrCreateRoom"}, {"room", room}, {"lobby", kLobby},
                            {"options", {{"plugins", {protocol::kMatchPluginName}}, {"maxPlayers", 2}, {"playerTtl", 60000}}},
                            {"playerProperties", {{"user_profile", Json{{"userName", userId}}.dump()}}}});
    EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
  }
  static void Await(WsTestClient& c, protocol::match::Code code) {
    c.ExpectMatch([code](const Json& m) { return m.value("op", "") == "event" && m.value("code", -1) == code; },
                  std::string(protocol::match::EventName(code)));
  }
  void PlayAndLeave(WsTestClient& main, const std::string& mainId, Guest& guest, const std::string& room) {
    JoinMatch(main, mainId, room);
    JoinMatch(*guest.client, guest.userId, room);
    SendEvent(main, SEND_GAME_INIT, {{"UserId", mainId}});
    SendEvent(*guest.client, SEND_GAME_INIT, {{"UserId", guest.userId}});
    Await(main, START_GAME);
    SendEvent(*guest.client, LEAVE_ROOM, {{"UserId", guest.userId}});
    Await(main, NEW_GAME_WIN);  // the results: the main account won
    main.Request({{"op", "leaveRoom"}});
  }

  store::Account AccountOf(const std::string& userId) {
    auto a = store_->FindAccount(userId);
    EXPECT_TRUE(a) << userId;
    return a ? *a : store::Account{};
  }
  store::GoldTotals Totals() { return store_->Totals().value(); }
};
LUDO_STORE_SUITE(BonusGoldServerTest);

TEST_P(BonusGoldServerTest, GuestsGoldPlayedThroughMatchesNeverBecomesTheMainAccountsToWithdraw) {
  // No bound on starting gold here: the split alone must hold.
  Start(R"({"starting_gold": 1000, "starting_gold_per_device_per_day": 0,
            "starting_gold_per_address_per_day": 0, "min_withdrawal_gold": 100})");
  const std::string mainId = OpenMain(1000);
  auto main = Connect(mainId);
  for (int i = 0; i < kGuests; ++i) {
    SCOPED_TRACE("guest " + std::to_string(i));
    Guest g = NewGuest();
    Json opened = ManageUser(g, "dev-" + std::to_string(i));
    EXPECT_EQ(opened["data"][0]["currentGold"], 1000) << "the total, as the client shows it";
    EXPECT_EQ(AccountOf(g.userId).bonusGold, 1000);
    users_.push_back(g.userId);
    const int64_t before = AccountOf(mainId).gold;
    PlayAndLeave(*main, mainId, g, "bonus-match-" + std::to_string(i));
    AwaitGold(mainId, before + 800);
    ASSERT_EQ(AccountOf(mainId).gold, before + 800) << "the main account won the pot less the fee";
    EXPECT_EQ(AccountOf(g.userId).gold, 0);
  }
  const store::Account after = AccountOf(mainId);
  EXPECT_EQ(after.gold, 1000 + kGuests * 800);
  EXPECT_LE(after.Withdrawable(), 1000) << "no more withdrawable gold than the operator granted";
  const store::GoldTotals totals = Totals();
  EXPECT_EQ(totals.gold, 1000 + kGuests * 1000);
  EXPECT_EQ(totals.gold - totals.bonusGold, 1000) << "withdrawable gold over all accounts, the house included";

  // The withdrawal the attack asked for, and one just above the withdrawable part, are refused.
  for (int64_t ask : {int64_t{16000}, after.Withdrawable() + 1}) {
    Json refused = Rpc(*main, "goldwithdrawalrequest", {{"UserId", mainId}, {"Gold", std::to_string(ask)}});
    EXPECT_FALSE(refused["Status"]) << refused.dump();
    EXPECT_EQ(refused["Message"], "Not enough gold to withdraw: " + std::to_string(after.Withdrawable()) +
                                      " of your " + std::to_string(after.gold) +
                                      " gold can be withdrawn (bonus gold stays in the game)");
  }
  EXPECT_TRUE(store_->Withdrawals(std::nullopt, 10)->empty());
  Json taken = Rpc(*main, "goldwithdrawalrequest",
                   {{"UserId", mainId}, {"Gold", std::to_string(after.Withdrawable())}, {"RequestId", "all"}});
  ASSERT_TRUE(taken["Status"]) << taken.dump();
  EXPECT_EQ(taken["Data"]["gold"], std::to_string(after.bonusGold));
  EXPECT_EQ(AccountOf(mainId).Withdrawable(), 0);

  Admin shown = RunAdmin({"account", "show", mainId});
  EXPECT_NE(shown.out.find("withdrawable:  0\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("bonus gold:    " + std::to_string(after.bonusGold) + "\n"), std::string::npos);
  Admin audit = RunAdmin({"audit"});
  EXPECT_EQ(audit.code, 0) << audit.out << audit.err;
  EXPECT_NE(audit.out.find("\twithdrawable " + std::to_string(1000 - after.Withdrawable()) + "\t"),
            std::string::npos)
      << audit.out;
  ExpectConsistent();
}

TEST_P(BonusGoldServerTest, TwentyRacedGuestsFromOneAddressGetTheDaysStartingGoldThreeTimes) {
  Start(R"({"starting_gold": 1000})");  // the default bounds: 1 per device, 3 per address
  std::vector<Guest> guests;
  for (int i = 0; i < kGuests; ++i) guests.push_back(NewGuest());
  std::vector<Json> answers(kGuests);
  std::latch start(kGuests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kGuests; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[static_cast<size_t>(i)] = ManageUser(guests[static_cast<size_t>(i)], "dev-" + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  int withGold = 0;
  for (int i = 0; i < kGuests; ++i) {
    const Json& a = answers[static_cast<size_t>(i)];
    const int64_t gold = a["data"][0].value("currentGold", int64_t{-1});
    users_.push_back(guests[static_cast<size_t>(i)].userId);
    if (gold == 1000) {
      ++withGold;
      EXPECT_EQ(a["message"], "RegistrationOrUpdate");
    } else {
      EXPECT_EQ(gold, 0);
      EXPECT_EQ(a["message"],
                "Your account is open, without starting gold: this device or network has opened its accounts "
                "with gold for today");
    }
  }
  EXPECT_EQ(withGold, 3);
  // A second device of a guest that got gold: the same account, still its one grant.
  EXPECT_EQ(ManageUser(guests[0], "dev-other")["data"][0]["currentGold"], AccountOf(guests[0].userId).gold);
  EXPECT_EQ(Totals().gold, 3000);
  EXPECT_EQ(Totals().bonusGold, 3000);
  Admin audit = RunAdmin({"audit"});
  EXPECT_EQ(audit.code, 0) << audit.out << audit.err;
  ExpectConsistent();
}

// The sources starting gold is counted against, through the backend alone: an IPv6 address
// counts by its /64, an IPv4 address written as IPv6 as the IPv4 address, and a device id once.
class StartingGoldSources : public storetest::StoreFixture {};
LUDO_STORE_SUITE(StartingGoldSources);

TEST_P(StartingGoldSources, OneNetworkAndOneDeviceCountAsOne) {
  server::backend::Backend::Parts parts;
  parts.store = store_.get();
  parts.config.startingGold = 100;
  parts.config.startingGoldPerAddress = 1;
  parts.config.startingGoldPerDevice = 1;
  server::backend::Backend backend(std::move(parts));
  struct Case {
    const char* address;
    const char* device;
    int64_t gold;
  };
  const Case cases[] = {
      {"2001:db8:1:2::5", "d-1", 100}, {"2001:db8:1:2:ffff::6", "d-2", 0}, {"[2001:db8:1:2::7]", "d-3", 0},
      {"2001:db8:1:3::5", "d-4", 100}, {"198.51.100.7", "d-5", 100},       {"::ffff:198.51.100.7", "d-6", 0},
      {"203.0.113.1", "d-1", 0},       {"203.0.113.1", "", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.device);
    const server::backend::Caller guest{server::SessionTokens::NewGuestId(), c.address};
    Json answer = backend.ManageUser({{"userName", "Guest"}, {"deviceId", c.device}}, guest);
    ASSERT_EQ(answer["success"], "true") << answer.dump();
    EXPECT_EQ(answer["data"][0]["currentGold"], c.gold);
    users_.push_back(guest.userId);
  }
  ExpectConsistent();
}

}  // namespace

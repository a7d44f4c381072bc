// A cheating player against ludo-server's match money, on both stores: raw WebSocket and HTTP
// clients on loopback try to make the server take a stake that nothing settles, replay an old
// stake, play for a stake the server does not offer, or seat someone who cannot pay. After each,
// every balance and the audit show that nothing was stolen, minted or stranded.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "server/backend/LedgerMatchBank.h"
#include "tests/server/backend/ServerOnStore.h"

namespace {

using enum protocol::match::Code;

using server::Json;
using server::backend::LedgerMatchBank;
using servertest::WsTestClient;

constexpr const char* kSecret = "stake-attack-session-secret-0123456789abcdef";
constexpr int kRefused = 32752;

class StakeAttackTest : public backendtest::ServerOnStore {
 protected:
  StakeAttackTest() : ServerOnStore("stake-attack") {}
  void SetUp() override {
    ServerOnStore::SetUp();
    if (!store_) return;
    server::ServerConfig config = Config();
    config.logLevel = "error";
    config.sessionSecret = kSecret;
    config.nodeName = "attacked-node";
    server::MatchSettings settings = backendtest::UnhurriedMatches();
    settings.extraTimeMs = 0;
    settings.diceSeed = 99;
    server_ = StartWithMatches(config, settings);
    users_.push_back(LedgerMatchBank::kHouse);
  }

  std::unique_ptr<WsTestClient> As(const std::string& userId) {
    return backendtest::ConnectWith(server_->Port(), userId.empty() ? "" : Token(userId));
  }
  static std::string Token(const std::string& userId) { return backendtest::TokenFor(kSecret, userId); }
  static Json Options(int seats, const Json& roomProperties = Json()) {
    Json options = {{"plugins", {protocol::kMatchPluginName}}, {"maxPlayers", seats}, {"playerTtl", 60000}, {"emptyRoomTtl", 0}};
    if (!roomProperties.is_null()) options["customProperties"] = {{"RoomProperties", roomProperties.dump()}};
    return options;
  }
  static Json Create(WsTestClient& c, const std::string& room, const std::string& lobby, const Json& options) {
    return c.Request({{"op", "createRoom"}, {"room", room}, {"lobby", lobby}, {"options", options}});
  }
  static void ExpectRefused(const Json& reply, const std::string& why) {
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    EXPECT_EQ(reply.value("code", 0), kRefused) << reply.dump();
    EXPECT_NE(reply.value("message", "").find(why), std::string::npos) << reply.dump();
  }
  // The player's game-bet-deduct, as the menu sends it when its room fills.
  Json Deduct(const std::string& userId, const std::string& room, const std::string& lobby, const std::string& bet) {
    const std::string form = "userId=" + userId + "&bet=" + bet + "&gameVariation=Classic&gameLobby=" + lobby +
                             "&gameRoom=" + room + "&winningBet=0";
    auto reply = backendtest::Api(server_->Port(), "game-bet-deduct", form, Token(userId));
    return Json::parse(reply.body);
  }
  void WaitForGold(const std::string& user, int64_t gold) {
    AwaitGold(user, gold);
    EXPECT_EQ(Gold(user), gold) << user;
  }
  // Both sent their init; the match has begun once SET_PLAYER_DATA arrives.
  static void Begin(WsTestClient& a, const std::string& ua, WsTestClient& b, const std::string& ub) {
    SendEvent(a, SEND_GAME_INIT, {{"UserId", ua}});
    SendEvent(b, SEND_GAME_INIT, {{"UserId", ub}});
    NextEvent(a, SET_PLAYER_DATA);
    NextEvent(b, SET_PLAYER_DATA);
  }
};

TEST_P(StakeAttackTest, AReusedRoomNameNeitherReplaysAnOldStakeNorBlocksThePrize) {
  const std::string attacker = NewUser(1000), second = NewUser(1000), victim = NewUser(1000);
  const int64_t total = AllGold();
  const std::string lobby = "one_on_one_Classic100";
  // The attacker settles a match in the room with a second account of its own: the fee is the cost.
  {
    auto a = As(attacker);
    auto s = As(second);
    ASSERT_TRUE(Create(*a, "reuse-room-1", lobby, Options(2))["ok"]);
    ASSERT_TRUE(s->Request({{"op", "joinRoom"}, {"room", "reuse-room-1"}})["ok"]);
    Begin(*a, attacker, *s, second);
    SendEvent(*s, LEAVE_ROOM, {{"UserId", second}, {"winnerpos", nullptr}});
    NextEvent(*a, NEW_GAME_WIN);
    WaitForGold(attacker, 1080);
    a->Request({{"op", "leaveRoom"}});
  }
  EXPECT_EQ(Gold(second), 900);
  // The same name again, in the same lobby; the next random joiner lands there.
  auto a = As(attacker);
  Json made;
  for (int i = 0; i < 200 && !(made = Create(*a, "reuse-room-1", lobby, Options(2))).value("ok", false); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(made.value("ok", false)) << made.dump();
  auto v = As(victim);
  Json joined = v->Request({{"op", "joinRandomRoom"}, {"lobby", lobby}});
  ASSERT_TRUE(joined.value("ok", false)) << joined.dump();
  ASSERT_EQ(joined["room"]["name"], "reuse-room-1");
  Begin(*a, attacker, *v, victim);
  EXPECT_EQ(Gold(attacker), 980) << "the attacker pays its own stake this time";
  EXPECT_EQ(Gold(victim), 900);
  EXPECT_EQ(Deduct(victim, "reuse-room-1", "one_on_one", "100")["data"]["TotalGold"], "900");
  // The attacker leaves: the victim wins, and its prize is paid.
  SendEvent(*a, LEAVE_ROOM, {{"UserId", attacker}, {"winnerpos", nullptr}});
  const Json results = NextEvent(*v, NEW_GAME_WIN);
  EXPECT_EQ(results[0]["UserId"], victim);
  EXPECT_EQ(results[0]["Amount"], "180");
  WaitForGold(victim, 1080);
  EXPECT_EQ(Gold(attacker), 980);
  EXPECT_EQ(Gold(LedgerMatchBank::kHouse), 40);
  EXPECT_EQ(AllGold(), total);
  auto matches = db_->Connect()->Query("SELECT COUNT(*), COUNT(DISTINCT room) FROM matches WHERE room_name = 'reuse-room-1'");
  EXPECT_EQ(matches.at(0).Int(0), 2);
  EXPECT_EQ(matches.at(0).Int(1), 2) << "two matches, two ids";
  ExpectConsistent();
}

TEST_P(StakeAttackTest, OnlyTheMatchTakesAStakeNeitherTheApiNorARoomWithoutTheMatchLogic) {
  const std::string ann = NewUser(1000), bob = NewUser(1000), victim = NewUser(1000), lurer = NewUser(1000);
  const int64_t total = AllGold();
  auto a = As(ann);
  auto b = As(bob);
  // A relay room (no plug-in), full: the API takes nothing for it.
  const Json relay = {{"maxPlayers", 2}, {"emptyRoomTtl", 0}};
  ASSERT_TRUE(Create(*a, "relay-1", "relay", relay)["ok"]);
  ASSERT_TRUE(b->Request({{"op", "joinRoom"}, {"room", "relay-1"}})["ok"]);
  for (const char* bet : {"5", "100", "200"})
    EXPECT_EQ(Deduct(ann, "relay-1", "relay", bet).value("success", ""), "false") << bet;
  EXPECT_EQ(Deduct(ann, "relay-1", "relay", "200")["message"], "The match has not taken your stake");
  // A room in a staked lobby without the match logic is never made, so nobody is lured there.
  auto lure = As(lurer);
  ExpectRefused(Create(*lure, "lure-1", "one_on_one_Classic100", relay), std::string(protocol::kMatchPluginName));
  ExpectRefused(lure->Request({{"op", "joinOrCreateRoom"}, {"room", "lure-2"}, {"lobby", "four_player_Classic200"},
                            {"options", relay}}),
                std::string(protocol::kMatchPluginName));
  auto v = As(victim);
  EXPECT_EQ(v->Request({{"op", "joinRandomRoom"}, {"lobby", "one_on_one_Classic100"}}).value("ok", true), false);
  // A match room that has not started takes nothing over the API either.
  ASSERT_TRUE(Create(*v, "waiting-1", "one_on_one_Classic100", Options(2))["ok"]);
  EXPECT_EQ(Deduct(victim, "waiting-1", "one_on_one", "100")["message"], "The match takes the stake when it starts");
  for (const auto& user : {ann, bob, victim, lurer}) EXPECT_EQ(Gold(user), 1000) << user;
  EXPECT_EQ(AllGold(), total);
  ExpectConsistent();
}

TEST_P(StakeAttackTest, StakesOutsideTheServersListAreRefusedBeforeAnyoneJoins) {
  const std::string ann = NewUser(1000), bob = NewUser(1000), cat = NewUser(1000);
  const int64_t total = AllGold();
  auto a = As(ann);
  ExpectRefused(Create(*a, "cheap-7", "one_on_one_Classic7", Options(2)), "no stake of 7");
  ExpectRefused(Create(*a, "cheap-3", "one_on_one_Classic3", Options(2)), "no stake of 3");
  ExpectRefused(Create(*a, "odd-z", "z_Classic5", Options(2)), "no stake of 5");
  for (const char* bet : {"13", "150", "100"})
    ExpectRefused(Create(*a, std::string("private-") + bet, "private_table",
                         Options(2, {{"LobbyName", "private_table"}, {"GameMode", "Classic"}, {"BetAmount", bet}})),
                  "steps of 100");
  // A room of the relay in lobby z_Classic5 exists, but the API offers no stake of 5.
  auto b = As(bob);
  ASSERT_TRUE(Create(*a, "z-relay", "z_Classic5", {{"maxPlayers", 2}})["ok"]);
  ASSERT_TRUE(b->Request({{"op", "joinRoom"}, {"room", "z-relay"}})["ok"]);
  EXPECT_EQ(Deduct(ann, "z-relay", "z", "5")["message"], "That stake is not offered");
  // The steps themselves are played: a private table for 300.
  auto c = As(cat);
  ASSERT_TRUE(Create(*c, "private-300", "private_table",
                     Options(2, {{"LobbyName", "private_table"}, {"GameMode", "Classic"}, {"BetAmount", "300"}}))["ok"]);
  EXPECT_EQ(Gold(ann), 1000);
  EXPECT_EQ(Gold(bob), 1000);
  EXPECT_EQ(AllGold(), total);
  EXPECT_EQ(db_->Connect()->Query("SELECT COUNT(*) FROM stakes").at(0).Int(0), 0);
  ExpectConsistent();
}

TEST_P(StakeAttackTest, WhoCannotPayIsRefusedAtTheJoinAndAStartThatFailsTakesNobodysStake) {
  const std::string host = NewUser(1000), poor = NewUser(100), banned = NewUser(1000), late = NewUser(1000),
                    spender = NewUser(200);
  server::store::AccountUpdate disable;
  disable.disabled = true;
  ASSERT_TRUE(store_->UpdateAccount(banned, disable));
  const int64_t total = AllGold();
  auto h = As(host);
  ASSERT_TRUE(Create(*h, "paid-200", "one_on_one_Classic200", Options(2))["ok"]);
  SendEvent(*h, SEND_GAME_INIT, {{"UserId", host}});
  auto guest = As("");  // a guest connection: no account behind its guest id
  ExpectRefused(guest->Request({{"op", "joinRoom"}, {"room", "paid-200"}}), "needs an account");
  ExpectRefused(As(banned)->Request({{"op", "joinRoom"}, {"room", "paid-200"}}), "disabled");
  ExpectRefused(As(poor)->Request({{"op", "joinRandomRoom"}, {"lobby", "one_on_one_Classic200"}}), "not enough gold");
  EXPECT_EQ(h->Count("playerJoined"), 0u) << "nobody heard of the refused joins";

  // One who could pay when it joined and spent its gold before the start: nobody's stake goes.
  auto s = As(spender);
  ASSERT_TRUE(s->Request({{"op", "joinRoom"}, {"room", "paid-200"}})["ok"]);
  ASSERT_TRUE(server::store::Ledger(*store_).Adjust(spender, -150, "adjust", "spent-meanwhile"));
  SendEvent(*s, SEND_GAME_INIT, {{"UserId", spender}});
  EXPECT_NE(NextEvent(*s, WARNING_MESSAGE).value("Message", "").find("cannot pay"), std::string::npos);
  s->Expect("leftRoom");
  EXPECT_EQ(Gold(host), 1000) << "the host's stake was not taken";
  EXPECT_EQ(Gold(spender), 50);

  // The host waited; the next player who can pay starts the match, and each pays once.
  auto l = As(late);
  ASSERT_TRUE(l->Request({{"op", "joinRoom"}, {"room", "paid-200"}})["ok"]);
  SendEvent(*l, SEND_GAME_INIT, {{"UserId", late}});
  NextEvent(*h, SET_PLAYER_DATA);
  EXPECT_EQ(Gold(host), 800);
  EXPECT_EQ(Gold(late), 800);
  for (const auto& user : {poor, banned}) EXPECT_EQ(Gold(user), user == poor ? 100 : 1000);
  EXPECT_EQ(AllGold(), total - 150 - 400);  // the operator's adjustment and the two stakes in play
  ExpectConsistent();
}

LUDO_STORE_SUITE(StakeAttackTest);

}  // namespace

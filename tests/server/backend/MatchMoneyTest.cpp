// Online matches with real money: ludo-server's match logic paying through the ledger on both
// stores. A whole match leaves every account at the prize table to the unit and gold over all
// accounts (the house included) unchanged; a server killed mid-match is started again and gives
// every stake back, once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "rules/MatchState.h"
#include "server/backend/LedgerMatchBank.h"
#include "server/match/DiceSource.h"
#include "tests/server/backend/ServerOnStore.h"

namespace {

using enum protocol::match::Code;

using server::Json;
using servertest::WsTestClient;

constexpr const char* kSecret = "match-money-session-secret-0123456789abcdef";
constexpr uint64_t kSeed = 4242;

class MatchMoneyTest : public backendtest::ServerOnStore {
 protected:
  MatchMoneyTest() : ServerOnStore("match-money") {}

  // A server with the backend inside on this test's store, playing matches with seeded dice.
  std::unique_ptr<server::Server> StartServer(uint16_t port = 0) {
    server::ServerConfig config = Config();
    config.port = port;
    config.sessionSecret = kSecret;
    config.nodeName = "node-under-test";
    server::MatchSettings settings = backendtest::UnhurriedMatches();
    settings.extraTimeMs = 0;
    settings.diceSeed = kSeed;
    return StartWithMatches(config, settings);
  }

  std::unique_ptr<WsTestClient> Player(uint16_t port, const std::string& userId, const std::string& room) {
    auto client = backendtest::ConnectWith(port, backendtest::TokenFor(kSecret, userId));
    Json reply = client->Request({{"op", "joinOrCreateRoom"}, {"room", room}, {"lobby", "one_on_one_Classic200"},
                                  {"options", {{"plugins", {protocol::kMatchPluginName}}, {"maxPlayers", 2}, {"playerTtl", 60000}}},
                                  {"playerProperties", {{"user_profile", Json{{"userName", userId}}.dump()}}}});
    EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
    return client;
  }

  // One turn as the players' clients play it: the player on turn rolls and, when the server
  // leaves the choice to it, moves its last movable pin. False once the match is over.
  static bool PlayTurn(WsTestClient& observer, std::map<std::string, WsTestClient*>& players, rules::MatchState& m,
                       server::DiceSource& dice) {
    const Json turn = NextEvent(observer, SET_TURN);
    const std::string user = turn.value("UserId", "");
    const int seat = turn.value("Pos", -1);
    SendEvent(*players.at(user), SEND_DICE_NUMBER, {{"UserId", user}});
    const Json rolled = NextEvent(observer, RESPONSE_DICE_NUMBER);
    const rules::RollOutcome r = m.Roll(dice.Roll());
    EXPECT_EQ(rolled.value("Dice_Number", 0), r.dice);
    if (r.turnPasses) return true;
    const bool serverMoves = rolled.value("IsAutoMove", false);
    const int pin = serverMoves ? r.autoPin : r.movable.back();
    if (!serverMoves)
      SendEvent(*players.at(user), PIN_SELECTED,
           {{"UserId", user}, {"PinName", std::to_string(pin)}, {"PosFrom", std::to_string(m.PinIndex(seat, pin))},
            {"PosTo", std::to_string(m.DestinationOf(seat, pin, r.dice))}, {"Dice_Number", std::to_string(r.dice)},
            {"IsRepeatMyTurn", "False"}, {"IsMove", "True"}});
    NextEvent(observer, RESPONSE_PIN_SELECTED);
    const rules::MoveOutcome out = m.Move(pin);
    EXPECT_TRUE(out.ok());
    return !out.matchOver && !::testing::Test::HasFailure();
  }

  static rules::MatchState Mirror() {
    rules::MatchSetup setup;
    setup.seats = 2;
    setup.homeColumnNeedsCapture = true;
    return *rules::MatchState::Start(setup);
  }

 public:
  std::unique_ptr<server::Server> StartServerForChild(uint16_t port) { return StartServer(port); }
};

TEST_P(MatchMoneyTest, AWholeMatchPaysThePrizeTableAndKeepsTheGoldOverAllAccounts) {
  const std::string ann = NewUser(1000), bob = NewUser(1000);
  server_ = StartServer();
  users_.push_back(server::backend::LedgerMatchBank::kHouse);
  const int64_t total = AllGold();
  auto a = Player(server_->Port(), ann, "paid-match");
  auto b = Player(server_->Port(), bob, "paid-match");
  SendEvent(*a, SEND_GAME_INIT, {{"UserId", ann}});
  SendEvent(*b, SEND_GAME_INIT, {{"UserId", bob}});
  NextEvent(*a, START_GAME);
  EXPECT_EQ(Gold(ann), 800);  // the server took both stakes at the start
  EXPECT_EQ(Gold(bob), 800);
  std::map<std::string, WsTestClient*> players{{ann, a.get()}, {bob, b.get()}};
  rules::MatchState m = Mirror();
  server::DiceSource dice(kSeed);
  int turns = 0;
  while (PlayTurn(*a, players, m, dice)) ASSERT_LT(++turns, 5000);
  const Json results = NextEvent(*a, NEW_GAME_WIN);
  ASSERT_EQ(results.size(), 2u);
  const std::string winner = results[0]["UserId"];
  const std::string loser = results[1]["UserId"];
  EXPECT_EQ(results[0]["Amount"], "360");  // pot 400, house fee 40
  EXPECT_EQ(results[1]["Amount"], "0");
  // The payment is on its way from the backend's threads when the results go out.
  for (int i = 0; i < 500 && Gold(winner) != 1160; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Gold(winner), 1160);
  EXPECT_EQ(Gold(loser), 800);
  EXPECT_EQ(Gold(server::backend::LedgerMatchBank::kHouse), 40);
  EXPECT_EQ(AllGold(), total);
  ExpectConsistent();
}

// The child: a server on the test's store and `port`, until it is killed.
[[noreturn]] void ServeUntilKilled(MatchMoneyTest* test, uint16_t port, int ready) {
  try {
    auto app = test->StartServerForChild(port);
    const char ok = 1;
    (void)!::write(ready, &ok, 1);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  } catch (...) {
  }
  _exit(3);
}

TEST_P(MatchMoneyTest, AServerKilledMidMatchGivesEveryStakeBackOnceWhenItStartsAgain) {
  const std::string ann = NewUser(1000), bob = NewUser(1000);
  users_.push_back(server::backend::LedgerMatchBank::kHouse);
  // The house account exists from the first start on; the total counts it either way.
  const uint16_t port = backendtest::FreePort();
  store_.reset();
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) ServeUntilKilled(this, port, pipe[1]);
  char ok = 0;
  ASSERT_EQ(::read(pipe[0], &ok, 1), 1) << "the server did not start";
  store_ = db_->Open();
  const int64_t total = AllGold();
  {
    auto a = Player(port, ann, "lost-match");
    auto b = Player(port, bob, "lost-match");
    SendEvent(*a, SEND_GAME_INIT, {{"UserId", ann}});
    SendEvent(*b, SEND_GAME_INIT, {{"UserId", bob}});
    NextEvent(*a, START_GAME);
    std::map<std::string, WsTestClient*> players{{ann, a.get()}, {bob, b.get()}};
    rules::MatchState m = Mirror();
    server::DiceSource dice(kSeed);
    for (int t = 0; t < 10; ++t) ASSERT_TRUE(PlayTurn(*a, players, m, dice));
    EXPECT_EQ(Gold(ann), 800);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  EXPECT_EQ(AllGold(), total - 400);  // the stakes are out while the match is lost
  server_ = StartServer(port);         // the same node starts again
  EXPECT_EQ(Gold(ann), 1000);
  EXPECT_EQ(Gold(bob), 1000);
  EXPECT_EQ(AllGold(), total);
  server_.reset();
  server_ = StartServer(port);  // and again: nothing more
  EXPECT_EQ(Gold(ann), 1000);
  ExpectConsistent();
  ::close(pipe[0]);
  ::close(pipe[1]);
}

LUDO_STORE_SUITE(MatchMoneyTest);

}  // namespace

// The match logic of game rooms through a real server: players connect, take their seats and
// play by room events while the server decides everything. A mirror of the rules, fed the same
// seeded dice, says what every answer must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/MatchEvents.h"
#include "protocol/RoomProtocol.h"
#include "rules/MatchState.h"
#include "server/match/DiceSource.h"
#include "server/match/MatchPlugins.h"
#include "server/rooms/RoomDirectory.h"
#include "server/rooms/RoomService.h"
#include "tests/server/FakeMatchBank.h"
#include "tests/server/MatchWire.h"
#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

using enum protocol::match::Code;

constexpr uint64_t kSeed = 20261224;

// The match as the server must have it: the rules with the server's dice sequence.
struct Mirror {
  Mirror(int seats, uint64_t seed, bool teamUp = false) : dice(seed) {
    rules::MatchSetup setup;
    setup.seats = seats;
    setup.teamUp = teamUp;
    setup.homeColumnNeedsCapture = true;
    state = rules::MatchState::Start(setup);
  }
  std::optional<rules::MatchState> state;
  server::DiceSource dice;
};

class MatchLogicTest : public ServerFixture {
 protected:
  // No time-outs and no pauses: a test's players act at once, and nothing waits for a clock.
  static server::MatchSettings Settings(uint64_t seed = kSeed) {
    server::MatchSettings s;
    s.turnTimeMs = 60000;
    s.extraTimeMs = 0;
    s.pauseMs = 0;
    s.hopTimeMs = 0;
    s.diceSeed = seed;
    return s;
  }
  void StartMatchServer(const server::MatchSettings& settings) {
    server::ServerConfig config = TestConfig();
    config.missingPlugins = "refuse";
    plugins_ = std::make_shared<server::PluginRegistry>();
    server::RegisterMatchPlugins(*plugins_, bank_, settings);
    server_ = std::make_unique<server::Server>(config, plugins_);
    server_->Start();
  }

  using Clients = std::map<std::string, std::unique_ptr<WsTestClient>>;
  // Each user connects, enters `room` (one seat per user) and sends its game init.
  Clients Seat(const std::vector<std::string>& users, const std::string& room,
               const std::string& lobby = "one_on_one_Classic200", int64_t ttlMs = 60000, size_t seats = 0,
               const Json& roomProperties = Json()) {
    Clients clients;
    Json options = {{"plugins", {protocol::kMatchPluginName}}, {"maxPlayers", seats > 0 ? seats : users.size()}, {"playerTtl", ttlMs}};
    if (!roomProperties.is_null()) options["customProperties"] = {{"RoomProperties", roomProperties.dump()}};
    for (const std::string& user : users) {
      auto client = Connected(user);
      const Json profile = {{"userName", "Name of " + user}, {"photo", "http://pics/" + user}};
      Enter(*client, room, options, lobby, {{"user_profile", profile.dump()}});
      clients[user] = std::move(client);
    }
    for (const std::string& user : users) Send(*clients[user], SEND_GAME_INIT, {{"UserId", user}});
    return clients;
  }

  static void Send(WsTestClient& client, protocol::match::Code code, const Json& table) {
    client.Send({{"op", "raiseEvent"}, {"code", code}, {"content", table.dump()}});
  }
  static bool IsEvent(const Json& m, protocol::match::Code code) { return m.value("op", "") == "event" && m.value("code", -1) == code; }
  // The next room event of `code`, its content read as JSON.
  static Json Next(WsTestClient& client, protocol::match::Code code) {
    Json event = client.ExpectMatch([code](const Json& m) { return IsEvent(m, code); },
                                    std::string(protocol::match::EventName(code)));
    if (!event.contains("content") || !event["content"].is_string()) return Json();
    ExpectMatchWireForm(code, event["content"].get<std::string>());
    return Json::parse(event["content"].get<std::string>());
  }
  static size_t Count(WsTestClient& client, protocol::match::Code code) {
    return client.CountMatch([code](const Json& m) { return IsEvent(m, code); });
  }
  static Json Move(const std::string& user, int pin, int from, int to, int dice) {
    return {{"UserId", user}, {"PinName", std::to_string(pin)}, {"PosFrom", std::to_string(from)},
            {"PosTo", std::to_string(to)}, {"Dice_Number", std::to_string(dice)}, {"IsRepeatMyTurn", "False"},
            {"IsMove", "True"}};
  }

  // Plays the turn `turn` announces (the next SET_TURN when none): a player with a client rolls
  // and moves its last movable pin; for one without, the server must play. Every answer is
  // checked against the mirror. False once the match is over (or a check failed).
  bool PlayTurn(WsTestClient& observer, const std::map<std::string, WsTestClient*>& clients, Mirror& m,
                std::optional<Json> turn = std::nullopt) {
    if (!turn) turn = Next(observer, SET_TURN);
    const int seat = turn->value("Pos", -1);
    const std::string user = turn->value("UserId", "");
    EXPECT_EQ(seat, m.state->SeatOnTurn());
    auto found = clients.find(user);
    WsTestClient* me = found == clients.end() ? nullptr : found->second;
    if (me) Send(*me, SEND_DICE_NUMBER, {{"UserId", user}});
    const Json dice = Next(observer, RESPONSE_DICE_NUMBER);
    const rules::RollOutcome rolled = m.state->Roll(m.dice.Roll());
    EXPECT_EQ(dice.value("Dice_Number", 0), rolled.dice);
    EXPECT_EQ(dice.value("UserId", ""), user);
    if (::testing::Test::HasFailure()) return false;
    if (rolled.turnPasses) return true;
    const bool serverMoves = dice.value("IsAutoMove", false);
    EXPECT_EQ(serverMoves, rolled.autoMove || me == nullptr);
    const int pin = serverMoves ? rules::ChooseMove(*m.state, rolled.dice) : rolled.movable.back();
    if (!serverMoves)
      Send(*me, PIN_SELECTED, Move(user, pin, m.state->PinIndex(seat, pin), m.state->DestinationOf(seat, pin, rolled.dice), rolled.dice));
    const Json moved = Next(observer, RESPONSE_PIN_SELECTED);
    const rules::MoveOutcome out = m.state->Move(pin);
    EXPECT_EQ(moved.value("PinIndex", -9), pin);
    EXPECT_EQ(moved.value("PosFrom", -9), out.from);
    EXPECT_EQ(moved.value("PosTo", -9), out.to);
    for (const rules::PinSentHome& captured : out.captured) {
      const Json bite = Next(observer, RESPONSE_PIN_BITE);
      EXPECT_EQ(bite.value("BitePinIndex", -1), captured.pin);
      EXPECT_EQ(bite.value("BiteBy_UserId", ""), user);
    }
    if (user.rfind("computer-", 0) == 0 && !out.captured.empty()) {
      const Json bitten = Next(observer, BOT_OPPONENT_CONTAINER_PIN_COUNT);
      ++computerCaptures_;
      EXPECT_EQ(bitten.size(), out.captured.size());
      for (size_t i = 0; i < bitten.size() && i < out.captured.size(); ++i) {
        EXPECT_EQ(bitten[i]["PinName"], out.captured[i].pin);
        EXPECT_EQ(bitten[i]["_PinIndex"], out.captured[i].from);
      }
    }
    if (out.reachedWin) {
      EXPECT_EQ(Next(observer, PIN_WIN_HOME).value("UserId", ""), user);
    }
    return !out.matchOver && !::testing::Test::HasFailure();
  }

  // A seed whose first roll is `number`, for a test that needs a move offered at once.
  static uint64_t SeedWithFirstRoll(int number) {
    for (uint64_t seed = 1;; ++seed)
      if (server::DiceSource(seed).Roll() == number) return seed;
  }

  std::shared_ptr<FakeMatchBank> bank_ = std::make_shared<FakeMatchBank>();
  int computerCaptures_ = 0;
};

TEST_F(MatchLogicTest, TwoFourSeatAndTeamMatchesArePlayedToTheirResultWithStakesTakenOnce) {
  StartMatchServer(Settings());
  struct Case {
    std::vector<std::string> users;
    std::string lobby;
    int64_t stake;
    server::MatchBank::Kind kind;
    std::vector<int> positions;
    Json roomProperties = Json();
  };
  const std::vector<Case> cases = {
      {{"ann", "bob"}, "one_on_one_Classic200", 200, server::MatchBank::Kind::TwoPlayer, {0, 2}},
      {{"cy", "di", "ed", "fay"}, "four_player_Classic500", 500, server::MatchBank::Kind::FourPlayer, {0, 1, 2, 3}},
      // A lobby without a stake in its name: the stake comes from the room's properties.
      {{"gus", "hal", "ivy", "jo"}, "team_up", 100, server::MatchBank::Kind::TeamUp, {0, 1, 2, 3},
       {{"LobbyName", "team_up"}, {"GameMode", "Classic"}, {"BetAmount", "100"}, {"MaxPlayer", 4}, {"GameRoom", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lobby);
    const std::string room = "match-" + c.lobby;
    const size_t startsBefore = bank_->Starts().size();
    Clients clients = Seat(c.users, room, c.lobby, 60000, 0, c.roomProperties);
    std::map<std::string, WsTestClient*> players;
    for (auto& [user, client] : clients) {
      players[user] = client.get();
      EXPECT_FALSE(Next(*client, GAME_RUNNING)["isGameRunning"].get<bool>()) << "searching until the seats are full";
      const Json seated = Next(*client, SET_PLAYER_DATA);
      ASSERT_EQ(seated.size(), c.users.size());
      for (size_t i = 0; i < c.users.size(); ++i) {
        EXPECT_EQ(seated[i]["UserId"], c.users[i]);
        EXPECT_EQ(seated[i]["UserName"], "Name of " + c.users[i]);
        EXPECT_EQ(seated[i]["position"], c.positions[i]);
        EXPECT_EQ(seated[i]["BetAmount"], c.stake);
      }
      EXPECT_EQ(Next(*client, SET_POSITION).size(), c.users.size());
      Next(*client, START_GAME);
      EXPECT_TRUE(Next(*client, GAME_RUNNING)["isGameRunning"].get<bool>());
    }
    WsTestClient& observer = *clients[c.users[0]];
    Mirror m(static_cast<int>(c.users.size()), kSeed, c.kind == server::MatchBank::Kind::TeamUp);
    int turns = 0;
    while (PlayTurn(observer, players, m)) ASSERT_LT(++turns, 5000);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(m.state->IsOver());

    const Json results = Next(observer, NEW_GAME_WIN);
    ASSERT_EQ(results.size(), c.users.size());
    std::vector<std::string> ranks;
    for (int seat : m.state->Ranks()) ranks.push_back(c.users[static_cast<size_t>(std::find(c.positions.begin(), c.positions.end(), seat) - c.positions.begin())]);
    const int64_t prize = c.stake * static_cast<int64_t>(c.users.size()) * 9 / 10;
    for (size_t i = 0; i < results.size(); ++i) {
      const Json& r = results[i];
      EXPECT_EQ(r["UserId"], ranks[i]);
      EXPECT_EQ(r["Rank"], m.state->Rank(r["Pos"].get<int>()));
      EXPECT_EQ(r["IsWinner"], r["Rank"] == 1) << "team-up partners share the win";
      EXPECT_EQ(r["Amount"], i == 0 ? std::to_string(prize) : "0");
      EXPECT_FALSE(r["IsLeftRoom"].get<bool>());
    }
    const auto winners = std::count_if(results.begin(), results.end(), [](const Json& r) { return r["IsWinner"].get<bool>(); });
    EXPECT_EQ(winners, c.kind == server::MatchBank::Kind::TeamUp ? 2 : 1);
    for (auto& [user, client] : clients) {
      if (client.get() == &observer) continue;
      EXPECT_EQ(Next(*client, NEW_GAME_WIN), results) << user;
    }

    const auto starts = bank_->Starts();
    ASSERT_EQ(starts.size(), startsBefore + 1) << "the stakes are taken once, at the start";
    EXPECT_EQ(starts.back().room, room);
    EXPECT_EQ(starts.back().lobby, c.lobby);
    EXPECT_EQ(starts.back().stake, c.stake);
    EXPECT_EQ(starts.back().kind, c.kind);
    EXPECT_EQ(starts.back().users, c.users);
    ASSERT_TRUE(bank_->WaitUntil([&] { return !bank_->Finishes().empty() && bank_->Finishes().back().room == room; }));
    EXPECT_EQ(bank_->Finishes().back().ranks, ranks);
  }
  EXPECT_EQ(bank_->Finishes().size(), cases.size());
  EXPECT_TRUE(bank_->Refunds().empty());
}

TEST_F(MatchLogicTest, RequestsTheMatchDoesNotAllowChangeNothing) {
  StartMatchServer(Settings(SeedWithFirstRoll(6)));
  Clients c = Seat({"a", "b"}, "cheats");
  WsTestClient& a = *c["a"];
  WsTestClient& b = *c["b"];
  EXPECT_EQ(Next(a, SET_TURN)["UserId"], "a");
  Next(b, SET_TURN);

  auto expectWarned = [&](WsTestClient& sender, const std::string& what) {
    const Json warning = Next(sender, WARNING_MESSAGE);
    EXPECT_FALSE(warning.value("Message", "").empty()) << what;
  };
  Send(b, SEND_DICE_NUMBER, {{"UserId", "b"}});
  expectWarned(b, "a roll out of turn");
  Send(a, SEND_DICE_NUMBER, {{"UserId", "b"}});
  expectWarned(a, "a roll naming another player");
  a.Send({{"op", "raiseEvent"}, {"code", SEND_DICE_NUMBER}, {"content", "{not json"}});
  expectWarned(a, "content that does not read");
  Send(a, PIN_SELECTED, Move("a", 0, -1, 1, 6));
  expectWarned(a, "a move before the roll");
  // A client cannot speak for the server: its copy of a server code reaches nobody.
  Send(a, RESPONSE_DICE_NUMBER, {{"UserId", "a"}, {"Dice_Number", 6}});
  Send(a, NEW_GAME_WIN, Json::array());

  Send(a, SEND_DICE_NUMBER, {{"UserId", "a"}});
  const Json dice = Next(b, RESPONSE_DICE_NUMBER);
  ASSERT_EQ(dice["Dice_Number"], 6);
  EXPECT_FALSE(dice["IsAutoMove"].get<bool>()) << "every pin may leave home on a six";
  Next(a, RESPONSE_DICE_NUMBER);

  Json notANumber = Move("a", 0, -1, 1, 6);
  notANumber["PinName"] = "zero";
  // The move the server would make, each time in a form the protocol does not write.
  const auto validMoveWith = [](const char* key, const Json& value) {
    Json move = Move("a", 0, -1, 1, 6);
    move[key] = value;
    return move;
  };
  const std::vector<std::pair<std::string, Json>> refused = {
      {"a user id that is null", validMoveWith("UserId", nullptr)},
      {"a user id that is a list", validMoveWith("UserId", Json::array({"a"}))},
      {"a pin written as a float", validMoveWith("PinName", 0.0)},
      {"a dice number as a bool", validMoveWith("Dice_Number", true)},
      {"a dice number as padded text", validMoveWith("Dice_Number", " 6")},
      {"a pin that does not exist", Move("a", 4, -1, 1, 6)},
      {"a destination the dice does not give", Move("a", 0, -1, 7, 6)},
      {"a start cell the pin is not on", Move("a", 0, 3, 9, 6)},
      {"another dice number", Move("a", 0, -1, 1, 5)},
      {"a move naming another player", Move("b", 0, -1, 1, 6)},
      {"a move with a field missing", {{"UserId", "a"}, {"PinName", "0"}}},
      {"a number that is not one", notANumber},
  };
  for (const auto& [what, move] : refused) {
    Send(a, PIN_SELECTED, move);
    expectWarned(a, what);
  }
  Send(b, PIN_SELECTED, Move("b", 0, -1, 1, 6));
  expectWarned(b, "a move of another seat's pin while not on turn");
  Send(a, SEND_DICE_NUMBER, {{"UserId", "a"}});
  expectWarned(a, "a second roll while a move is awaited");

  // Numbers of a request table may also come as JSON numbers.
  Json asNumbers = Move("a", 0, -1, 1, 6);
  asNumbers["PinName"] = 0;
  asNumbers["PosFrom"] = -1;
  asNumbers["PosTo"] = 1;
  Send(a, PIN_SELECTED, asNumbers);
  const Json moved = Next(b, RESPONSE_PIN_SELECTED);
  EXPECT_EQ(moved["UserId"], "a");
  EXPECT_EQ(moved["PinIndex"], 0);
  EXPECT_EQ(moved["PosFrom"], -1) << "the refused requests moved nothing";
  EXPECT_EQ(moved["PosTo"], 1);
  Send(a, PIN_SELECTED, Move("a", 0, -1, 1, 6));
  expectWarned(a, "the same move again");

  Barrier(a);
  Barrier(b);
  EXPECT_EQ(Count(b, RESPONSE_DICE_NUMBER), 0u) << "one roll was answered, and the client's own RESPONSE_DICE_NUMBER reached nobody";
  EXPECT_EQ(Count(b, RESPONSE_PIN_SELECTED), 0u) << "one move was made";
  EXPECT_EQ(Count(b, NEW_GAME_WIN), 0u);
  EXPECT_EQ(Count(b, WARNING_MESSAGE), 0u) << "a warning goes to its sender only";
}

TEST_F(MatchLogicTest, ARunOutTurnGetsExtraTimeThenIsPlayedAndCountedUntilTheLimitRemovesTheSeat) {
  server::MatchSettings s = Settings();
  s.turnTimeMs = 40;
  s.extraTimeMs = 20;
  s.missedTurnLimit = 2;
  StartMatchServer(s);
  Clients c = Seat({"a", "b"}, "sleepy");
  std::map<std::string, int> skips;
  int extras = 0;
  int runOut = 0;
  std::string autoRollFor;
  std::string removed;
  while (removed.empty()) {
    const Json event = c["a"]->ExpectMatch(
        [](const Json& m) { return IsEvent(m, RESPONSE_TURN_SKIP) || IsEvent(m, LEAVE_PLAYER) || IsEvent(m, EXTRA_TIMER) || IsEvent(m, RESPONSE_DICE_NUMBER); }, "timer events");
    const Json content = Json::parse(event["content"].get<std::string>());
    switch (event["code"].get<int>()) {
      case EXTRA_TIMER:
        ++extras;
        EXPECT_EQ(content["TotalActiontime"], 1);
        break;
      case RESPONSE_TURN_SKIP:
        ++runOut;
        for (const Json& entry : content) {
          const std::string user = entry["UserId"];
          if (entry["TurnSkip"].get<int>() == skips[user]) continue;
          EXPECT_EQ(entry["TurnSkip"], skips[user] + 1);
          skips[user] = entry["TurnSkip"];
          if (skips[user] < 2) autoRollFor = user;
        }
        break;
      case RESPONSE_DICE_NUMBER:
        EXPECT_EQ(content["UserId"], autoRollFor) << "the server rolls for the seat whose time ran out";
        autoRollFor.clear();
        break;
      case LEAVE_PLAYER:
        removed = content["UserId"];
        EXPECT_EQ(content["BetAmount"], "200");
        break;
    }
    ASSERT_LT(runOut, 10);
  }
  EXPECT_EQ(skips[removed], 2);
  EXPECT_EQ(extras, runOut) << "every turn got its extra time before it ran out";
  const std::string stayed = removed == "a" ? "b" : "a";
  EXPECT_EQ(c[removed]->Expect("leftRoom").value("reason", ""), "removed");
  const Json results = Next(*c[stayed], NEW_GAME_WIN);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["UserId"], stayed);
  EXPECT_TRUE(results[0]["IsWinner"].get<bool>());
  EXPECT_EQ(results[1]["UserId"], removed);
  EXPECT_TRUE(results[1]["IsLeftRoom"].get<bool>());
  ASSERT_TRUE(bank_->WaitUntil([&] { return bank_->Finishes().size() == 1; }));
  EXPECT_EQ(bank_->Finishes()[0].ranks, (std::vector<std::string>{stayed, removed}));
}

TEST_F(MatchLogicTest, ADroppedPlayerIsPlayedForAndFindsTheServersPinsOnItsReturn) {
  // An away seat's turn runs its time before the server plays it; the present player acts at once.
  server::MatchSettings s = Settings();
  s.turnTimeMs = 400;
  s.missedTurnLimit = 100;
  StartMatchServer(s);
  Clients c = Seat({"a", "b"}, "dropped");
  WsTestClient& a = *c["a"];
  Mirror m(2, kSeed);
  std::optional<Json> turn = Next(a, SET_TURN);  // the match has started: b drops during it
  c["b"]->Drop();
  EXPECT_FALSE(a.Expect("playerActivity")["active"].get<bool>());

  int awayTurns = 0;
  for (int i = 0; i < 500; ++i) {
    if (i > 0) turn = Next(a, SET_TURN);
    if (turn->value("UserId", "") == "a" && awayTurns > 0) break;
    if (turn->value("UserId", "") == "b") ++awayTurns;
    ASSERT_TRUE(PlayTurn(a, {{"a", &a}}, m, turn));
  }
  ASSERT_GT(awayTurns, 0);
  for (int n = 1; n <= awayTurns; ++n) {
    const Json destroyed = Next(a, DESTROY_PIN);
    EXPECT_EQ(destroyed["UserId"], "b");
    EXPECT_EQ(destroyed["BgCount"], n);
  }

  auto back = Connected("b");
  EXPECT_TRUE(back->Request({{"op", "rejoinRoom"}, {"room", "dropped"}})["ok"].get<bool>());
  const Json updated = Next(*back, UPDATED_PLAYER_DATA);
  ASSERT_EQ(updated.size(), 2u);
  for (const Json& player : updated) {
    const int seat = player["UserId"] == "a" ? 0 : 2;
    for (int pin = 0; pin < 4; ++pin) {
      EXPECT_EQ(player["PinIndexes"][static_cast<size_t>(pin)]["PinName"], pin);
      EXPECT_EQ(player["PinIndexes"][static_cast<size_t>(pin)]["_PinIndex"], m.state->PinIndex(seat, pin));
    }
    EXPECT_EQ(player["BgCount"], player["UserId"] == "b" ? awayTurns : 0);
    EXPECT_FALSE(player["IsBackGround"].get<bool>());
  }
  Send(*back, SEND_GAME_INIT, {{"UserId", "b"}});
  EXPECT_EQ(Next(*back, SET_PLAYER_DATA).size(), 2u);
  EXPECT_EQ(Next(*back, SET_TURN)["UserId"], "a") << "the rejoined client learns whose turn it is";

  // Back in the room, b plays its own turns again.
  ASSERT_TRUE(PlayTurn(a, {{"a", &a}, {"b", back.get()}}, m, turn));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(PlayTurn(a, {{"a", &a}, {"b", back.get()}}, m));
  Barrier(a);
  EXPECT_EQ(Count(a, DESTROY_PIN), 0u);
}

// What a client sees of the match, in order, when it starts and when it comes back: a client
// written from the documents relies on this order to set its board up before the first turn.
TEST_F(MatchLogicTest, TheStartAndARejoinedInitSendTheMatchInOneOrder) {
  StartMatchServer(Settings());
  Clients c = Seat({"a", "b"}, "in-order");
  auto nextCode = [](WsTestClient& client) {
    const Json event = client.ExpectMatch([](const Json& m) { return m.value("op", "") == "event"; }, "an event");
    return event.value("code", -1);
  };
  const std::vector<int> start = {GAME_RUNNING, SET_PLAYER_DATA, SET_POSITION, START_GAME, GAME_RUNNING, SET_TURN};
  for (const char* user : {"a", "b"}) {
    std::vector<int> seen;
    for (size_t i = 0; i < start.size(); ++i) seen.push_back(nextCode(*c[user]));
    EXPECT_EQ(seen, start) << user;
  }

  c["b"]->Drop();
  c["a"]->Expect("playerActivity");
  auto back = Connected("b");
  EXPECT_TRUE(back->Request({{"op", "rejoinRoom"}, {"room", "in-order"}})["ok"].get<bool>());
  EXPECT_EQ(nextCode(*back), UPDATED_PLAYER_DATA) << "the rejoin itself brings the pins";
  Send(*back, SEND_GAME_INIT, {{"UserId", "b"}});
  const std::vector<int> rejoined = {SET_PLAYER_DATA, SET_POSITION, START_GAME, GAME_RUNNING, UPDATED_PLAYER_DATA, SET_TURN};
  std::vector<int> seen;
  for (size_t i = 0; i < rejoined.size(); ++i) seen.push_back(nextCode(*back));
  EXPECT_EQ(seen, rejoined);
  Barrier(*back);
  EXPECT_EQ(back->CountMatch([](const Json& m) { return m.value("op", "") == "event"; }), 0u) << "nothing more";
}

TEST_F(MatchLogicTest, APlayerThatNeverComesBackIsRemovedAtTheAwayLimitAndTheOtherWins) {
  server::MatchSettings s = Settings();
  s.turnTimeMs = 200;
  s.missedTurnLimit = 100;
  s.awayTurnLimit = 2;
  StartMatchServer(s);
  Clients c = Seat({"a", "b"}, "vanished");
  WsTestClient& a = *c["a"];
  Mirror m(2, kSeed);
  std::optional<Json> turn = Next(a, SET_TURN);
  c["b"]->Drop();
  for (int i = 0; i < 500 && Count(a, LEAVE_PLAYER) == 0; ++i) {
    if (i > 0) turn = Next(a, SET_TURN);
    // The turn that reaches the limit removes the seat instead of being played.
    if (turn->value("UserId", "") == "b" && Count(a, DESTROY_PIN) == 1) break;
    ASSERT_TRUE(PlayTurn(a, {{"a", &a}}, m, turn));
  }
  EXPECT_EQ(Next(a, DESTROY_PIN)["BgCount"], 1);
  EXPECT_EQ(Next(a, DESTROY_PIN)["BgCount"], 2);
  const Json left = Next(a, LEAVE_PLAYER);
  EXPECT_EQ(left["UserId"], "b");
  EXPECT_EQ(left["BetAmount"], "200");
  const Json results = Next(a, NEW_GAME_WIN);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["UserId"], "a");
  EXPECT_TRUE(results[0]["IsWinner"].get<bool>());
  EXPECT_TRUE(results[1]["IsLeftRoom"].get<bool>());
  ASSERT_TRUE(bank_->WaitUntil([&] { return bank_->Finishes().size() == 1; }));
  EXPECT_EQ(bank_->Finishes()[0].ranks, (std::vector<std::string>{"a", "b"}));
  // Its seat is gone from the room: a return finds no place in it.
  auto back = Connected("b");
  EXPECT_FALSE(back->Request({{"op", "rejoinRoom"}, {"room", "vanished"}})["ok"].get<bool>());
}

// Leaving a losing match and coming back does not undo the loss: the leaver's seat is gone, and
// the others play on to the result that ranks it last.
TEST_F(MatchLogicTest, ALeaverCannotComeBackToDodgeItsLoss) {
  StartMatchServer(Settings());
  Clients c = Seat({"a", "b", "d", "e"}, "dodge", "four_player_Classic500");
  WsTestClient& a = *c["a"];
  EXPECT_EQ(Next(a, SET_TURN)["UserId"], "a");
  Send(*c["b"], LEAVE_ROOM, {{"UserId", "b"}, {"winnerpos", nullptr}});
  const Json left = Next(a, LEAVE_PLAYER);
  EXPECT_EQ(left["UserId"], "b");
  EXPECT_EQ(left["BetAmount"], "500");
  EXPECT_EQ(c["b"]->Expect("leftRoom").value("reason", ""), "removed");
  auto back = Connected("b");
  EXPECT_FALSE(back->Request({{"op", "rejoinRoom"}, {"room", "dodge"}})["ok"].get<bool>());
  EXPECT_FALSE(back->Request({{"op", "joinRoom"}, {"room", "dodge"}})["ok"].get<bool>());
  // The rest leave too: the match ends there, with the first leaver ranked last and nothing refunded.
  Send(*c["d"], LEAVE_ROOM, {{"UserId", "d"}, {"winnerpos", nullptr}});
  Send(*c["e"], LEAVE_ROOM, {{"UserId", "e"}, {"winnerpos", nullptr}});
  const Json results = Next(a, NEW_GAME_WIN);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0]["UserId"], "a");
  EXPECT_EQ(results[3]["UserId"], "b");
  ASSERT_TRUE(bank_->WaitUntil([&] { return bank_->Finishes().size() == 1; }));
  EXPECT_EQ(bank_->Finishes()[0].ranks.back(), "b");
  EXPECT_TRUE(bank_->Refunds().empty());

  // The match is over: a player who goes away now keeps no seat that would name this room as
  // its match.
  ASSERT_EQ(server_->Service().Directory().RoomsOf("a"), std::vector<std::string>{"dodge"});
  a.Drop();
  for (int i = 0; i < 500 && !server_->Service().Directory().RoomsOf("a").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(server_->Service().Directory().RoomsOf("a").empty());
}

TEST_F(MatchLogicTest, WithNobodyPresentTheMatchWaitsAndAReturnResumesItWithAFreshTurn) {
  StartMatchServer(Settings());
  Clients c = Seat({"a", "b"}, "empty-table");
  WsTestClient& a = *c["a"];
  EXPECT_EQ(Next(a, SET_TURN)["UserId"], "a");
  EXPECT_TRUE(c["b"]->Request({{"op", "leaveRoom"}})["ok"].get<bool>());
  EXPECT_TRUE(a.Request({{"op", "leaveRoom"}})["ok"].get<bool>());
  a.Clear();
  EXPECT_TRUE(a.Request({{"op", "rejoinRoom"}, {"room", "empty-table"}})["ok"].get<bool>());
  const Json updated = Next(a, UPDATED_PLAYER_DATA);
  ASSERT_EQ(updated.size(), 2u);
  for (const Json& player : updated) {
    EXPECT_EQ(player["BgCount"], 0) << "nothing was played while nobody was there";
    for (const Json& pin : player["PinIndexes"]) EXPECT_EQ(pin["_PinIndex"], -1);
  }
  EXPECT_TRUE(updated[1]["IsBackGround"].get<bool>()) << "b is still away";
  const Json turn = Next(a, SET_TURN);
  EXPECT_EQ(turn["UserId"], "a");
  EXPECT_EQ(turn["Remainingtime"], turn["TotalActiontime"]);
  Send(a, SEND_DICE_NUMBER, {{"UserId", "a"}});
  EXPECT_EQ(Next(a, RESPONSE_DICE_NUMBER)["UserId"], "a");
}

TEST_F(MatchLogicTest, ChatReachesTheWholeRoomWithinItsLimits) {
  server::MatchSettings s = Settings();
  s.chatBurst = 3;
  s.chatMaxChars = 20;
  StartMatchServer(s);
  Clients c = Seat({"a", "b"}, "chatty");
  WsTestClient& a = *c["a"];
  WsTestClient& b = *c["b"];
  const Json typed = {{"UserId", "a"}, {"UserName", "Name of a"}, {"Message", "good luck"}};
  const std::vector<std::pair<protocol::match::Code, Json>> sent = {
      {SEND_TEXT_MESSAGE_EVENT, Json(Json{{"UserId", "a"}, {"Message", "hi"}}.dump())},
      {SEND_MESSAGE_EVENT, Json(Json(typed.dump()).dump())},  // a typed line travels as JSON text inside a JSON string
      {SEND_EMOJI_MESSAGE_EVENT, Json(Json{{"UserId", "a"}, {"Emoji", nullptr}, {"EmojIndex", "smile"}}.dump())},
  };
  for (const auto& [code, content] : sent) a.Send({{"op", "raiseEvent"}, {"code", code}, {"content", content}});
  for (WsTestClient* client : {&a, &b}) {
    for (const auto& [code, content] : sent) {
      const Json event = client->ExpectMatch([code = code](const Json& m) { return IsEvent(m, code); }, "chat");
      EXPECT_EQ(event["content"], content);
      EXPECT_EQ(event["sender"], 1);
    }
  }
  Send(a, SEND_TEXT_MESSAGE_EVENT, {{"UserId", "a"}, {"Message", "one more"}});
  EXPECT_FALSE(Next(a, WARNING_MESSAGE).value("Message", "").empty()) << "over the burst";
  Send(b, SEND_TEXT_MESSAGE_EVENT, {{"UserId", "b"}, {"Message", std::string(21, 'x')}});
  EXPECT_FALSE(Next(b, WARNING_MESSAGE).value("Message", "").empty()) << "too long";
  Send(b, SEND_TEXT_MESSAGE_EVENT, {{"UserId", "a"}, {"Message", "I am a"}});
  EXPECT_FALSE(Next(b, WARNING_MESSAGE).value("Message", "").empty()) << "naming another player";
  Send(b, SEND_TEXT_MESSAGE_EVENT, {{"UserId", "b"}, {"Message", "thanks"}});
  EXPECT_EQ(Next(a, SEND_TEXT_MESSAGE_EVENT)["Message"], "thanks");
  Barrier(a);
  Barrier(b);
  EXPECT_EQ(Count(b, SEND_TEXT_MESSAGE_EVENT), 1u) << "b's own line only";
  EXPECT_EQ(Count(a, SEND_TEXT_MESSAGE_EVENT), 0u);
}

TEST_F(MatchLogicTest, ASeatThatCannotPayTakesNobodysStakeAndStakesGoBackWhenEveryoneLeaves) {
  bank_->CannotPay("poor");  // let in, then short of gold when the match starts
  StartMatchServer(Settings());
  Clients first = Seat({"a", "poor"}, "pay");
  EXPECT_FALSE(Next(*first["poor"], WARNING_MESSAGE).value("Message", "").empty());
  EXPECT_EQ(first["poor"]->Expect("leftRoom").value("reason", ""), "removed");
  Clients second = Seat({"b"}, "pay", "one_on_one_Classic200", 60000, 2);
  const Json seated = Next(*first["a"], SET_PLAYER_DATA);
  ASSERT_EQ(seated.size(), 2u);
  EXPECT_EQ(seated[0]["UserId"], "a");
  EXPECT_EQ(seated[1]["UserId"], "b");
  auto starts = bank_->Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].users, (std::vector<std::string>{"a", "poor"}));
  EXPECT_EQ(starts[1].users, (std::vector<std::string>{"a", "b"})) << "the refused start took nobody's stake";
  EXPECT_EQ(starts[0].matchId, starts[1].matchId) << "one match, one id";

  // Before the start: the player who waits leaves; nothing was taken, nothing goes back.
  Clients waiting = Seat({"c", "poor"}, "left-early");
  Next(*waiting["poor"], WARNING_MESSAGE);
  Send(*waiting["c"], LEAVE_ROOM, {{"UserId", "c"}, {"winnerpos", nullptr}});
  waiting["c"]->Expect("leftRoom");

  // A running match whose players all drop away for their time-to-live.
  Clients gone = Seat({"d", "e"}, "all-gone", "one_on_one_Classic200", 100);
  Next(*gone["d"], SET_TURN);
  gone["d"]->Drop();
  gone["e"]->Drop();
  ASSERT_TRUE(bank_->WaitUntil([&] { return bank_->Refunds().size() == 1; }));
  EXPECT_EQ(bank_->Refunds()[0], "all-gone");
  for (const auto& f : bank_->Finishes()) EXPECT_NE(f.room, "all-gone") << "no result, no prizes";
}

TEST_F(MatchLogicTest, AJoinerWhoCouldNotPayIsRefusedBeforeTakingASeat) {
  bank_->CannotJoin("broke");
  StartMatchServer(Settings());
  Clients first = Seat({"a"}, "admission", "one_on_one_Classic200", 60000, 2);
  auto broke = Connected("broke");
  Json reply = broke->Request({{"op", "joinRoom"}, {"room", "admission"}});
  EXPECT_EQ(reply.value("ok", true), false);
  EXPECT_EQ(reply.value("code", 0), 32752) << reply.dump();
  EXPECT_EQ(reply.value("message", ""), "not enough gold");
  Clients second = Seat({"b"}, "admission", "one_on_one_Classic200", 60000, 2);
  const Json seated = Next(*first["a"], SET_PLAYER_DATA);
  ASSERT_EQ(seated.size(), 2u);
  EXPECT_EQ(seated[1]["UserId"], "b") << "the refused joiner never held the seat";
  EXPECT_EQ(first["a"]->Count("playerJoined"), 1u) << "only b's join was announced";
}

TEST_F(MatchLogicTest, ARoomGoesOnWhileTheBankDecidesOnAJoin) {
  StartMatchServer(Settings());
  Clients first = Seat({"a"}, "slow-bank", "one_on_one_Classic200", 60000, 2);
  bank_->HoldAdmissions();
  auto b = Connected("b");
  const int64_t rid = 77;
  b->Send({{"op", "joinRoom"}, {"rid", rid}, {"room", "slow-bank"}});
  ASSERT_TRUE(bank_->WaitUntil([&] { return bank_->HeldAdmissions() == 1; }));
  // The room's strand is free: its own player's chat goes round while the join waits.
  Send(*first["a"], SEND_TEXT_MESSAGE_EVENT, {{"UserId", "a"}, {"Message", "anyone?"}});
  EXPECT_EQ(Next(*first["a"], SEND_TEXT_MESSAGE_EVENT)["Message"], "anyone?");
  EXPECT_EQ(first["a"]->Count("playerJoined"), 0u) << "nobody hears of a join still being decided";
  bank_->ReleaseAdmissions();
  EXPECT_TRUE(b->Expect("joinRoom", rid).value("ok", false));
  first["a"]->Expect("playerJoined");
}

TEST_F(MatchLogicTest, AfterTheSearchTimeARoomFindsNoPlayerOrFillsItsSeatsWithComputerPlayers) {
  server::MatchSettings s = Settings();
  s.searchTimeMs = 30;
  StartMatchServer(s);
  Clients alone = Seat({"solo"}, "lonely", "one_on_one_Classic200", 60000, 2);
  Next(*alone["solo"], NO_PLAYER_FOUND);
  EXPECT_EQ(Connected("late")->Request({{"op", "joinRoom"}, {"room", "lonely"}})["ok"], false);
  EXPECT_TRUE(bank_->Starts().empty()) << "no match, no stakes";
  server_->Stop();

  s.computerSeats = true;
  StartMatchServer(s);
  Clients c = Seat({"solo"}, "with-computer", "one_on_one_Classic200", 60000, 2);
  WsTestClient& solo = *c["solo"];
  const Json seated = Next(solo, SET_PLAYER_DATA);
  ASSERT_EQ(seated.size(), 2u);
  EXPECT_EQ(seated[1]["UserId"], "computer-2");
  Mirror m(2, kSeed);
  int turns = 0;
  while (PlayTurn(solo, {{"solo", &solo}}, m)) ASSERT_LT(++turns, 5000);
  ASSERT_FALSE(HasFailure());
  EXPECT_GT(computerCaptures_, 0) << "the seed gives the computer a capture to report";
  EXPECT_EQ(Next(solo, NEW_GAME_WIN).size(), 2u);
  ASSERT_EQ(bank_->Starts().size(), 1u);
  EXPECT_EQ(bank_->Starts()[0].users, (std::vector<std::string>{"solo"})) << "a computer seat pays nothing";
  ASSERT_TRUE(bank_->WaitUntil([&] { return bank_->Finishes().size() == 1; }));
  EXPECT_EQ(bank_->Finishes()[0].ranks, (std::vector<std::string>{"solo"}));
}

}  // namespace
}  // namespace servertest

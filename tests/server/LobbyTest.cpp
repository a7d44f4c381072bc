// Lobbies, their room lists, and matchmaking.
#include <gtest/gtest.h>

#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

class LobbyTest : public ServerFixture {
 protected:
  void SetUp() override { StartServer(); }

  // A room list whose rooms `match` accepts as a whole.
  static std::function<bool(const Json&)> ListWhere(std::function<bool(const Json& rooms)> match) {
    return [match](const Json& m) { return m.value("op", "") == "roomList" && match(m["rooms"]); };
  }
};

const Json kProps = {{"RoomProperties", R"({"LobbyName":"one_on_one","GameMode":"Classic","BetAmount":"200","MaxPlayer":2,"GameRoom":null})"}};

TEST_F(LobbyTest, RoomListsShowOpenVisibleRoomsWithTheirListedPropertiesOnly) {
  auto watcher = Connected("watcher");
  Json joined = watcher->Request({{"op", "joinLobby"}, {"lobby", "private_table"}, {"type", "sql"}});
  EXPECT_TRUE(joined["ok"].get<bool>());
  EXPECT_EQ(watcher->Expect("roomList")["rooms"], Json::array());

  auto owner = Connected("owner");
  Json options = {{"maxPlayers", 4},
                  {"customProperties", {{"RoomProperties", "{\"BetAmount\":\"500\"}"}, {"secret", "x"}}},
                  {"lobbyProperties", {"RoomProperties"}}};
  Json created = owner->Request({{"op", "createRoom"}, {"room", "1234567"}, {"lobby", "private_table"}, {"options", options}});
  EXPECT_TRUE(created["created"].get<bool>());
  auto hidden = Connected("hidden");
  hidden->Request({{"op", "createRoom"}, {"room", "7654321"}, {"lobby", "private_table"}, {"options", {{"isVisible", false}}}});
  auto elsewhere = Connected("elsewhere");
  elsewhere->Request({{"op", "createRoom"}, {"room", "other"}, {"lobby", "team_up"}});

  Json list = watcher->ExpectMatch(ListWhere([](const Json& rooms) { return rooms.size() == 1; }), "list of one");
  ASSERT_EQ(list["rooms"].size(), 1u);
  Json room = list["rooms"][0];
  EXPECT_EQ(room["name"], "1234567");
  EXPECT_EQ(room["playerCount"], 1);
  EXPECT_EQ(room["maxPlayers"], 4);
  EXPECT_EQ(room["properties"], (Json{{"RoomProperties", "{\"BetAmount\":\"500\"}"}}));

  auto guest = Connected("guest");
  EXPECT_TRUE(guest->Request({{"op", "joinRoom"}, {"room", "1234567"}})["ok"].get<bool>());
  watcher->ExpectMatch(ListWhere([](const Json& rooms) { return rooms.size() == 1 && rooms[0]["playerCount"] == 2; }),
                       "player count 2");

  owner->Request({{"op", "setRoomProperties"}, {"open", false}});
  watcher->ExpectMatch(ListWhere([](const Json& rooms) { return rooms.empty(); }), "closed room taken out");
}

TEST_F(LobbyTest, LobbiesAreForConnectionsOutsideRooms) {
  auto client = Connected("c");
  EXPECT_EQ(client->Request({{"op", "joinLobby"}, {"lobby", "bad lobby"}})["code"], -2);
  EXPECT_EQ(client->Request({{"op", "joinLobby"}, {"lobby", "x"}, {"type", "graph"}})["code"], -2);
  EXPECT_EQ(client->Request({{"op", "leaveLobby"}})["code"], -3);
  Enter(*client, "somewhere");
  EXPECT_EQ(client->Request({{"op", "joinLobby"}, {"lobby", "x"}})["code"], -3);
}

TEST_F(LobbyTest, FillRoomTakesTheFullestMatchingOpenRoomOldestFirst) {
  const std::string lobby = "four_player_Classic200";
  std::vector<std::unique_ptr<WsTestClient>> people;
  int n = 0;
  // A room of `seats` players with these options.
  auto room = [&](const std::string& name, int seats, Json options) {
    for (int i = 0; i < seats; ++i) {
      people.push_back(Connected("p" + std::to_string(++n)));
      Enter(*people.back(), name, options, lobby);
    }
  };
  Json four = {{"maxPlayers", 4}, {"customProperties", kProps}};
  Json two = {{"maxPlayers", 2}, {"customProperties", kProps}};
  Json otherProps = {{"maxPlayers", 4}, {"customProperties", {{"RoomProperties", "other"}}}};
  room("oldest-one", 1, four);
  room("two", 2, four);
  room("also-two", 2, four);
  room("three-other-props", 3, otherProps);
  room("for-two", 1, two);
  room("three-closed", 3, four);
  people.back()->Request({{"op", "setRoomProperties"}, {"open", false}});
  room("three-hidden", 3, Json{{"maxPlayers", 4}, {"customProperties", kProps}, {"isVisible", false}});

  auto random = [&](const std::string& user, int expectedMax, const Json& expected, const char* mode = "fillRoom") {
    people.push_back(Connected(user));
    return people.back()->Request({{"op", "joinRandomRoom"}, {"lobby", lobby}, {"expectedProperties", expected},
                                   {"expectedMaxPlayers", expectedMax}, {"matchmaking", mode}});
  };
  EXPECT_EQ(random("r1", 4, kProps)["room"]["name"], "two");  // two before also-two: older
  EXPECT_EQ(random("r2", 4, kProps)["room"]["name"], "two");  // now three: fullest
  EXPECT_EQ(random("r3", 4, kProps)["room"]["name"], "also-two");  // two is full
  EXPECT_EQ(random("r4", 2, kProps)["room"]["name"], "for-two");
  EXPECT_EQ(random("r5", 0, {{"RoomProperties", "other"}})["room"]["name"], "three-other-props");
  EXPECT_EQ(random("r6", 4, kProps, "serial")["room"]["name"], "oldest-one");

  Json none = random("r7", 4, {{"RoomProperties", "nobody has these"}});
  EXPECT_FALSE(none["ok"].get<bool>());
  EXPECT_EQ(none["code"], 32760);
  EXPECT_EQ(none["message"], "no random match found");
  EXPECT_EQ(random("r8", 3, kProps)["code"], 32760);
  EXPECT_EQ(random("r9", 4, kProps, "whatever")["code"], -2);
  people.push_back(Connected("r10"));
  EXPECT_EQ(people.back()->Request({{"op", "joinRandomRoom"}, {"lobby", lobby}, {"sqlFilter", "C0 = 1; DROP"}})["code"], -2);
}

TEST_F(LobbyTest, RacingRandomJoinsNeverOverfillARoom) {
  auto host = Connected("host");
  Enter(*host, "last-seat", {{"maxPlayers", 2}}, "quick");
  std::vector<std::unique_ptr<WsTestClient>> racers;
  for (int i = 0; i < 8; ++i) racers.push_back(Connected("racer" + std::to_string(i)));
  for (auto& r : racers) r->Send({{"op", "joinRandomRoom"}, {"rid", 1}, {"lobby", "quick"}});
  int won = 0, refused = 0;
  for (auto& r : racers) {
    Json reply = r->Expect("joinRandomRoom", 1);
    if (reply["ok"].get<bool>())
      ++won;
    else if (reply["code"] == 32760)
      ++refused;
  }
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, 7);
}

TEST_F(LobbyTest, JoinRefusalsCarryTheirCodes) {
  auto a = Connected("a");
  auto b = Connected("b");
  auto c = Connected("c");
  Json made = a->Request({{"op", "createRoom"}, {"lobby", "private_table"}, {"options", {{"maxPlayers", 2}}}});
  std::string name = made["room"]["name"];  // made up by the server
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(b->Request({{"op", "createRoom"}, {"room", name}})["code"], 32766);
  EXPECT_EQ(b->Request({{"op", "joinRoom"}, {"room", "no-such-room"}})["code"], 32758);
  EXPECT_EQ(b->Request({{"op", "joinRoom"}, {"room", "bad/name"}})["code"], -2);
  EXPECT_TRUE(b->Request({{"op", "joinRoom"}, {"room", name}})["ok"].get<bool>());
  Json full = c->Request({{"op", "joinRoom"}, {"room", name}});
  EXPECT_EQ(full["code"], 32765);
  EXPECT_NE(full["message"].get<std::string>().find("full"), std::string::npos);
  EXPECT_EQ(c->Request({{"op", "joinOrCreateRoom"}, {"room", name}})["code"], 32765);
  EXPECT_EQ(a->Request({{"op", "joinRoom"}, {"room", name}})["code"], -3);  // already in it
  EXPECT_EQ(c->Request({{"op", "createRoom"}, {"room", "neg"}, {"options", {{"playerTtl", -1}}}})["code"], -2);
  EXPECT_EQ(c->Request({{"op", "createRoom"}, {"room", "big"}, {"options", {{"maxPlayers", 256}}}})["code"], -2);
}

TEST_F(LobbyTest, AClosedRoomRefusesJoins) {
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "closing", {{"maxPlayers", 4}}, "four_player");
  Json reply = a->Request({{"op", "setRoomProperties"}, {"open", false}});
  EXPECT_TRUE(reply["ok"].get<bool>());
  Json note = a->Expect("roomProperties");
  EXPECT_EQ(note["open"], false);
  EXPECT_EQ(note["actor"], 1);
  Json refused = b->Request({{"op", "joinRoom"}, {"room", "closing"}});
  EXPECT_EQ(refused["code"], 32764);
  EXPECT_EQ(b->Request({{"op", "joinOrCreateRoom"}, {"room", "closing"}})["code"], 32764);
  EXPECT_EQ(b->Request({{"op", "joinRandomRoom"}, {"lobby", "four_player"}})["code"], 32760);
}

}  // namespace
}  // namespace servertest

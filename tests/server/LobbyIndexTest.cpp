#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

// Matchmaking, the lobby list and the count of waiting players read what the directory keeps
// per lobby; these follow one room through every kind of change and check that each of them
// sees the room as it is now.
class LobbyIndexTest : public ServerFixture {
 protected:
  void SetUp() override {
    StartServer([](server::ServerConfig& c) { c.adminToken = "admin-token-for-tests"; });
  }
  size_t Waiting(const std::string& lobby) {
    HttpReply reply = HttpRequest(Port(), "POST", "/admin/rooms", Json{{"lobby", lobby}}.dump(),
                                  {{"Authorization", "Bearer admin-token-for-tests"}});
    return Json::parse(reply.body).value("waiting", size_t{999});
  }
  bool RoomExists(const std::string& room) {
    HttpReply reply = HttpRequest(Port(), "POST", "/admin/rooms", Json{{"room", room}}.dump(),
                                  {{"Authorization", "Bearer admin-token-for-tests"}});
    return Json::parse(reply.body).contains("room");
  }
  // A leave is answered by the player's connection while the room, on its own thread, lets the
  // player go a moment later: the room's end is waited for.
  bool GoneSoon(const std::string& room) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (RoomExists(room) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !RoomExists(room);
  }
  Json Random(WsTestClient& client, const Json& expected, int maxPlayers = 0,
              const char* mode = "fillRoom") {
    return client.Request({{"op", "joinRandomRoom"},
                           {"lobby", "idx"},
                           {"expectedProperties", expected},
                           {"expectedMaxPlayers", maxPlayers},
                           {"matchmaking", mode}});
  }
  static std::string RoomOf(const Json& reply) {
    return reply.value("ok", false) ? reply["room"]["name"].get<std::string>() : "";
  }
};

TEST_F(LobbyIndexTest, ARandomJoinSeesEachChangeOfSeatsPropertiesAndFlags) {
  auto host = Connected("host");
  Enter(*host, "r", {{"maxPlayers", 3}, {"customProperties", {{"level", 1}, {"mode", "x"}}}},
        "idx");
  EXPECT_EQ(Waiting("idx"), 1u);

  auto p1 = Connected("p1");
  EXPECT_EQ(RoomOf(Random(*p1, {{"level", 1.0}}, 3)), "r");  // numbers compare by value
  EXPECT_EQ(Waiting("idx"), 2u);

  // New properties: the old value no longer matches, the new one does.
  host->Request({{"op", "setRoomProperties"}, {"properties", {{"level", 2}}}});
  auto p2 = Connected("p2");
  EXPECT_EQ(Random(*p2, {{"level", 1}})["code"], 32760);
  EXPECT_EQ(Random(*p2, {{"level", 2}, {"mode", "x"}}, 4)["code"], 32760);  // wrong size
  EXPECT_EQ(RoomOf(Random(*p2, {{"level", 2}, {"mode", "x"}}, 3, "serial")), "r");

  // Full, then a seat given back.
  auto p3 = Connected("p3");
  EXPECT_EQ(Random(*p3, {{"level", 2}})["code"], 32760);
  p1->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  EXPECT_EQ(RoomOf(Random(*p3, Json::object())), "r");
  EXPECT_EQ(Waiting("idx"), 3u);

  // Closed: no random join, not waiting, not listed; open again: all three come back.
  auto watcher = Connected("watcher");
  p3->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  host->Request({{"op", "setRoomProperties"}, {"open", false}});
  EXPECT_EQ(Random(*p1, Json::object())["code"], 32760);
  EXPECT_EQ(Waiting("idx"), 0u);
  EXPECT_EQ(watcher->Request({{"op", "joinLobby"}, {"lobby", "idx"}}).value("ok", false), true);
  EXPECT_TRUE(watcher->Expect("roomList")["rooms"].empty());
  host->Request({{"op", "setRoomProperties"}, {"open", true}});
  Json list = watcher->ExpectMatch(
      [](const Json& m) { return m.value("op", "") == "roomList" && !m["rooms"].empty(); },
      "the list with r");
  EXPECT_EQ(list["rooms"][0]["name"], "r");
  EXPECT_EQ(list["rooms"][0]["playerCount"], 2);
  EXPECT_EQ(Waiting("idx"), 2u);
  EXPECT_EQ(RoomOf(Random(*p1, {{"mode", "x"}})), "r");

  // Gone: nothing of it is left in the lobby.
  for (auto* c : {host.get(), p1.get(), p2.get()})
    c->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  ASSERT_TRUE(GoneSoon("r"));
  auto p4 = Connected("p4");
  EXPECT_EQ(Random(*p4, Json::object())["code"], 32760);
  EXPECT_EQ(Waiting("idx"), 0u);
}

}  // namespace
}  // namespace servertest

// The match plug-in registered without its logic (no bank, no settings): the room stays a relay.
#include <gtest/gtest.h>

#include "protocol/MatchEvents.h"
#include "protocol/RoomProtocol.h"
#include "server/match/MatchPlugins.h"
#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

// Two clients share a room that names the match plug-in, and each step checks that the room passes
// on what one of them does to the other: an event, a property change, a leave and a rejoin. SetUp
// registers the plug-in in a new registry, gives it to the server and then starts it, so the
// ServerFixture helpers talk to that server.
class MatchRoomTest : public ServerFixture {
 protected:
  // The plug-ins of ludo-server itself; a room that asks for one it lacks is refused.
  void SetUp() override {
    server::ServerConfig config = TestConfig();
    config.missingPlugins = "refuse";
    plugins_ = std::make_shared<server::PluginRegistry>();
    server::RegisterMatchPlugins(*plugins_);
    server_ = std::make_unique<server::Server>(config, plugins_);
    server_->Start();
  }
};

TEST_F(MatchRoomTest, AGameRoomWithTheMatchPluginRelaysAsARoomWithoutIt) {
  const Json options = {{"plugins", {protocol::kMatchPluginName}}, {"maxPlayers", 2}, {"playerTtl", 60000}};
  auto a = Connected("a");
  auto b = Connected("b");
  EXPECT_EQ(Enter(*a, "match", options)["room"]["plugins"], Json::array({protocol::kMatchPluginName}));
  Enter(*b, "match", options);
  // With maxPlayers 2 and both seats taken, a third user gets 32765.
  EXPECT_EQ(Connected("c")->Request({{"op", "joinRoom"}, {"room", "match"}})["code"], 32765);

  a->Send({{"op", "raiseEvent"}, {"code", protocol::match::SEND_DICE_NUMBER}, {"content", "{\"UserId\":\"a\"}"}});
  for (auto* client : {a.get(), b.get()}) {
    Json event = client->Expect("event");
    EXPECT_EQ(event["code"], protocol::match::SEND_DICE_NUMBER);
    // The sender gets its own event back too; 1 is a's actor number as creator.
    EXPECT_EQ(event["sender"], 1);
    EXPECT_EQ(event["content"], "{\"UserId\":\"a\"}");
  }
  EXPECT_TRUE(b->Request({{"op", "setRoomProperties"}, {"properties", {{"stage", "full"}}}})["ok"].get<bool>());
  EXPECT_EQ(a->Expect("roomProperties")["actor"], 2);

  // playerTtl keeps b's seat after it leaves, so a hears of an inactive player and b can rejoin.
  b->Request({{"op", "leaveRoom"}});
  EXPECT_EQ(a->Expect("playerActivity")["active"], false);
  EXPECT_TRUE(b->Request({{"op", "rejoinRoom"}, {"room", "match"}})["rejoined"].get<bool>());
}

}  // namespace
}  // namespace servertest

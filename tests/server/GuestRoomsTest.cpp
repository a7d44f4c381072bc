// Guests' waiting rooms end after guest_room_ttl_ms, and a room whose match has started does
// not: guests playing a match keep their room, guests sitting in a waiting room do not.
#include <gtest/gtest.h>

#include <thread>

#include "protocol/MatchEvents.h"
#include "protocol/RoomProtocol.h"
#include "server/match/MatchPlugins.h"
#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

constexpr int64_t kTtlMs = 400;

class GuestRoomsTest : public ServerFixture {
 protected:
  void SetUp() override {
    server::ServerConfig config = TestConfig();
    config.guestRoomTtlMs = kTtlMs;
    server::MatchSettings settings;
    settings.turnTimeMs = 60000;
    settings.pauseMs = 0;
    settings.hopTimeMs = 0;
    plugins_ = std::make_shared<server::PluginRegistry>();
    server::RegisterMatchPlugins(*plugins_, nullptr, settings);
    server_ = std::make_unique<server::Server>(config, plugins_);
    server_->Start();
  }
  // A guest in a game room of two in a lobby without a stake, its game init sent.
  std::unique_ptr<WsTestClient> Seated(const std::string& room) {
    auto client = NewClient();
    const std::string userId = client->Connect()["userId"];
    Enter(*client, room, {{"plugins", {protocol::kMatchPluginName}}, {"maxPlayers", 2}, {"playerTtl", 60000}}, "practice_Classic");
    client->Send({{"op", "raiseEvent"}, {"code", protocol::match::SEND_GAME_INIT}, {"content", Json{{"UserId", userId}}.dump()}});
    return client;
  }
};

TEST_F(GuestRoomsTest, AGuestsWaitingRoomEndsInTimeAndARoomWhoseMatchStartedStays) {
  auto a = Seated("played");
  auto b = Seated("played");
  // The match has started: the first turn is announced.
  a->ExpectMatch([](const Json& m) { return m.value("op", "") == "event" && m.value("code", 0) == protocol::match::SET_TURN; },
                 "SET_TURN");
  auto waiting = Seated("waiting");

  Json left = waiting->Expect("leftRoom", std::nullopt, kWait);
  EXPECT_EQ(left.value("reason", ""), "ttl");
  EXPECT_EQ(left.value("room", ""), "waiting");
  // The room is gone at once: its name can be made again.
  EXPECT_TRUE(waiting->Request({{"op", "createRoom"}, {"room", "waiting"}}).value("ok", false));

  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kTtlMs));
  EXPECT_EQ(a->Count("leftRoom") + b->Count("leftRoom"), 0u);
  // A code the match does not define passes as any room's event.
  a->Send({{"op", "raiseEvent"}, {"code", 77}, {"content", "still playing"}, {"target", "others"}});
  b->ExpectMatch([](const Json& m) { return m.value("content", "") == "still playing"; }, "the other player's event");
}

}  // namespace
}  // namespace servertest

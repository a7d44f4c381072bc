// The guests' share of the room table against a crowd of guests from many addresses that fill
// it with waiting rooms and sit in them: a guest an account was opened for still creates (as
// that account), and the squatters' rooms end after guest_room_ttl_ms, freeing the share. A
// real ludo-server with its backend on loopback, on both stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/server/backend/ServerOnStore.h"

namespace {

using servertest::Json;
using servertest::WsTestClient;
using namespace std::chrono_literals;

constexpr int64_t kGuestRoomTtlMs = 1500;
constexpr int kShare = 10;  // of 20 rooms, at 50 %

class GuestShareTest : public backendtest::ServerOnStore {
 protected:
  GuestShareTest() : ServerOnStore("guest-share") {}
  void SetUp() override {
    ServerOnStore::SetUp();
    if (!store_) return;
    server::ServerConfig config = Config();
    config.backendSettings = R"({"starting_gold": 500})";
    config.maxRooms = 2 * kShare;
    config.guestRoomsPercent = 50;
    config.guestRoomTtlMs = kGuestRoomTtlMs;
    server_ = std::make_unique<server::Server>(config);
    server_->Start();
  }

  // A new guest from `address`; `token` set to the one the server handed it.
  std::unique_ptr<WsTestClient> Guest(const std::string& address, std::string* token = nullptr) {
    auto client = std::make_unique<WsTestClient>(server_->Port(), address, "");
    Json hello = client->Connect();
    if (token) *token = hello["token"];
    return client;
  }
  // The guest's first manage-user: it opens the guest's account with the starting gold.
  void OpenAccount(const std::string& token) {
    servertest::HttpReply reply =
        backendtest::Api(server_->Port(), "manage-user", "userName=Guest&registerType=Guest&deviceId=dev", token);
    ASSERT_EQ(Json::parse(reply.body)["success"], "true") << reply.body;
  }
  static Json Create(WsTestClient& client, const std::string& room) {
    return client.Request({{"op", "joinOrCreateRoom"},
                           {"room", room},
                           {"options", {{"maxPlayers", 2}, {"playerTtl", 300000}, {"emptyRoomTtl", 300000}}}});
  }
};

TEST_P(GuestShareTest, SquattingGuestsRoomsEndInTimeAndGuestsWithAccountsStillCreate) {
  // Players who opened an account as guests, before the crowd comes.
  std::vector<std::string> tokens(3);
  std::vector<std::unique_ptr<WsTestClient>> players;
  for (size_t i = 0; i < tokens.size(); ++i) {
    players.push_back(Guest("127.0.1." + std::to_string(i + 1), &tokens[i]));
    OpenAccount(tokens[i]);
  }

  // Guests from 40 addresses fill the guests' share with waiting rooms and sit in them.
  std::vector<std::unique_ptr<WsTestClient>> squatters;
  int made = 0;
  // Every squatter's room is made after this, so the last of them cannot end before it plus the
  // guests' time, however slowly the machine makes them.
  const auto fillingFrom = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    squatters.push_back(Guest("127.0.0." + std::to_string(10 + i)));
    Json reply = Create(*squatters.back(), "squat-" + std::to_string(i));
    if (reply.value("ok", false)) {
      ++made;
    } else {
      EXPECT_EQ(reply.value("code", 0), 32762) << reply.dump();
    }
  }
  ASSERT_EQ(made, kShare);

  // A guest without an account is refused while the share is full ...
  auto newcomer = Guest("127.0.2.1");
  Json refused = Create(*newcomer, "newcomer");
  EXPECT_EQ(refused.value("code", 0), 32762) << refused.dump();
  // ... but the guests with accounts create as accounts: on the connection that opened the
  // account, and on a new connection with the same token.
  EXPECT_TRUE(Create(*players[0], "player-0").value("ok", false));
  EXPECT_TRUE(Create(*players[1], "player-1").value("ok", false));
  auto back = std::make_unique<WsTestClient>(server_->Port(), "127.0.1.3", "");
  back->Connect(tokens[2]);
  players[2].reset();
  EXPECT_TRUE(Create(*back, "player-2").value("ok", false));
  // A guest with an account who joins a squatter's room keeps it beyond the guests' time.
  Json joined = players[1]->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  ASSERT_TRUE(joined.value("ok", false)) << joined.dump();
  joined = players[1]->Request({{"op", "joinRoom"}, {"room", "squat-0"}});
  ASSERT_TRUE(joined.value("ok", false)) << joined.dump();

  // The other squatters' rooms end within the guests' time: each hears leftRoom "ttl".
  for (int i = 1; i < kShare; ++i) {
    Json left = squatters[static_cast<size_t>(i)]->Expect("leftRoom", std::nullopt, 5s + std::chrono::milliseconds(kGuestRoomTtlMs));
    EXPECT_EQ(left.value("reason", ""), "ttl");
    EXPECT_EQ(left.value("room", ""), "squat-" + std::to_string(i));
  }
  const auto ended = std::chrono::steady_clock::now() - fillingFrom;
  EXPECT_GE(ended, std::chrono::milliseconds(kGuestRoomTtlMs - 200));
  // The room with a player who has an account stays, and so do the players' own rooms.
  EXPECT_EQ(squatters[0]->Count("leftRoom") + players[1]->Count("leftRoom"), 0u);
  EXPECT_EQ(players[0]->Count("leftRoom") + back->Count("leftRoom"), 0u);

  // The share is free again: a guest without an account creates.
  Json again = Create(*newcomer, "newcomer");
  EXPECT_TRUE(again.value("ok", false)) << again.dump();
}

LUDO_STORE_SUITE(GuestShareTest);

}  // namespace

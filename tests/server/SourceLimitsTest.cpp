#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "server/config/AddressSet.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

using server::AddressSet;

// What one machine can hold of the server: rooms, connections and guests per address, the
// guests' share of the rooms, and how long a room only its creator entered keeps its place.
class SourceLimitsTest : public ServerFixture {
 protected:
  std::unique_ptr<WsTestClient> From(const std::string& address,
                                     const std::string& forwardedFor = "") {
    return std::make_unique<WsTestClient>(Port(), address, forwardedFor);
  }
  // The connect reply, or null when the server closed the connection first.
  static Json TryConnect(WsTestClient& client, const std::string& token = "") {
    Json request = {{"op", "connect"},
                    {"rid", 1},
                    {"appId", "ludo-quorvel"},
                    {"appVersion", "v2.1"},
                    {"protocol", 2}};
    if (!token.empty()) request["token"] = token;
    client.Send(request);
    while (auto message = client.Next())
      if (message->value("op", "") == "connect") return *message;
    return nullptr;
  }
  bool RoomExists(const std::string& room) {
    HttpReply reply = HttpRequest(Port(), "POST", "/admin/rooms", Json{{"room", room}}.dump(),
                                  {{"Authorization", "Bearer admin-token-for-tests"}});
    return Json::parse(reply.body).contains("room");
  }
  // A room made and left to its time-to-live, the way a guest cycling connections leaves them.
  static Json CreateAndDrop(WsTestClient& guest, const std::string& room) {
    Json reply = guest.Request({{"op", "createRoom"},
                                {"room", room},
                                {"options", {{"emptyRoomTtl", 300000}, {"playerTtl", 300000}}}});
    guest.Drop();
    return reply;
  }
  // Two signed-in players meet in a room and one hears the other's event.
  void PlayTogether(const std::string& address, const std::string& room) {
    auto a = From(address);
    a->Connect(TokenFor("host-" + room));
    auto b = From(address);
    b->Connect(TokenFor("guest-of-" + room));
    Enter(*a, room, {{"maxPlayers", 2}});
    Json joined = b->Request({{"op", "joinRoom"}, {"room", room}});
    ASSERT_TRUE(joined.value("ok", false)) << joined.dump();
    b->Send({{"op", "raiseEvent"}, {"code", 7}, {"content", "hello"}, {"target", "others"}});
    a->ExpectMatch(
        [](const Json& m) { return m.value("op", "") == "event" && m["content"] == "hello"; },
        "the other player's event");
  }
  // Retries `attempt` until it answers true: the server takes a closed connection off its
  // counts when it has seen the close, a moment after the client went.
  static bool Eventually(const std::function<bool()>& attempt) {
    for (int i = 0; i < 200; ++i) {
      if (attempt()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(SourceLimitsTest,
       GuestsCyclingFromOneAddressFillOnlyItsRoomsWhilePlayersElsewhereCreateAndPlay) {
  StartServer([](server::ServerConfig& c) { c.maxRoomsPerAddress = 3; });
  for (int i = 0; i < 5; ++i) {
    auto guest = From("127.0.0.1");
    guest->Connect();
    Json reply = CreateAndDrop(*guest, "filler-" + std::to_string(i));
    if (i < 3) {
      EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
    } else {
      EXPECT_EQ(reply["code"], 32762) << reply.dump();
      EXPECT_NE(reply.value("message", "").find("rooms per address"), std::string::npos)
          << reply.dump();
    }
  }
  // joinOrCreateRoom that would create is the same creation.
  auto another = From("127.0.0.1");
  another->Connect();
  EXPECT_EQ(another->Request({{"op", "joinOrCreateRoom"}, {"room", "filler-x"}})["code"], 32762);
  // Joining is never limited: the attacker's address may still enter a room someone else made.
  PlayTogether("127.0.0.2", "elsewhere");
  EXPECT_TRUE(another->Request({{"op", "joinRoom"}, {"room", "filler-0"}}).value("ok", false));
  auto guestElsewhere = From("127.0.0.3");
  guestElsewhere->Connect();
  EXPECT_TRUE(guestElsewhere->Request({{"op", "createRoom"}, {"room", "a-guest-elsewhere"}})
                  .value("ok", false));
}

TEST_F(SourceLimitsTest, ConnectionsAndGuestsPerAddressAreBoundedAndFreedWhenTheyGo) {
  StartServer([](server::ServerConfig& c) {
    c.maxConnectionsPerAddress = 3;
    c.maxGuestsPerAddress = 2;
  });
  auto g1 = From("127.0.0.1");
  g1->Connect();
  auto g2 = From("127.0.0.1");
  g2->Connect();
  auto g3 = From("127.0.0.1");
  Json refused = TryConnect(*g3);
  EXPECT_EQ(refused["code"], 32745) << refused.dump();
  auto closed = g3->WaitClosed();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->code, 1008);
  EXPECT_EQ(closed->reason, "too many guests from this address");

  // A signed-in player from the same address still connects; then the address is full.
  g3.reset();
  std::unique_ptr<WsTestClient> player;
  ASSERT_TRUE(Eventually([&] {
    player = From("127.0.0.1");
    Json reply = TryConnect(*player, TokenFor("player"));
    return reply.is_object() && reply.value("ok", false);
  }));
  auto fourth = From("127.0.0.1");
  auto cut = fourth->WaitClosed();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->code, 1008);
  EXPECT_EQ(cut->reason, "too many connections from this address");

  // Other addresses are not affected, and a guest that goes frees its place.
  auto other = From("127.0.0.2");
  other->Connect();
  PlayTogether("127.0.0.2", "unaffected");
  g1.reset();
  fourth.reset();
  EXPECT_TRUE(Eventually([&] {
    auto again = From("127.0.0.1");
    Json reply = TryConnect(*again);
    return reply.is_object() && reply.value("ok", false);
  }));
}

TEST_F(SourceLimitsTest, BehindATrustedProxyTheForwardedClientIsCounted) {
  StartServer([](server::ServerConfig& c) {
    c.trustedProxies = {"127.0.0.1"};
    c.maxConnectionsPerAddress = 1;
  });
  auto first = From("127.0.0.1", "198.51.100.7");
  first->Connect();
  auto same = From("127.0.0.1", "198.51.100.7");
  auto cut = same->WaitClosed();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->reason, "too many connections from this address");
  // Entries before the proxy's own are the client's word: a made-up chain does not move it.
  auto spoofing = From("127.0.0.1", "203.0.113.1, 198.51.100.7");
  EXPECT_TRUE(spoofing->WaitClosed());
  auto other = From("127.0.0.1", "198.51.100.8");
  other->Connect();
  // The header of a peer that is not a proxy is not believed: 127.0.0.2 counts as itself.
  auto direct = From("127.0.0.2", "198.51.100.9");
  direct->Connect();
  auto directAgain = From("127.0.0.2", "198.51.100.10");
  EXPECT_TRUE(directAgain->WaitClosed());
}

TEST_F(SourceLimitsTest, GuestsHoldOnlyTheirShareOfTheRooms) {
  StartServer([](server::ServerConfig& c) {
    c.maxRooms = 4;
    c.guestRoomsPercent = 50;
  });
  std::vector<std::unique_ptr<WsTestClient>> guests;
  for (int i = 0; i < 3; ++i) {
    guests.push_back(From("127.0.0." + std::to_string(10 + i)));
    guests.back()->Connect();
  }
  EXPECT_TRUE(guests[0]->Request({{"op", "createRoom"}, {"room", "g0"}}).value("ok", false));
  EXPECT_TRUE(guests[1]->Request({{"op", "createRoom"}, {"room", "g1"}}).value("ok", false));
  Json share = guests[2]->Request({{"op", "createRoom"}, {"room", "g2"}});
  EXPECT_EQ(share["code"], 32762);
  EXPECT_NE(share.value("message", "").find("sign in"), std::string::npos) << share.dump();
  auto player = Connected("player");
  auto friendOf = Connected("friend");
  EXPECT_TRUE(player->Request({{"op", "createRoom"}, {"room", "p0"}}).value("ok", false));
  EXPECT_TRUE(friendOf->Request({{"op", "createRoom"}, {"room", "p1"}}).value("ok", false));
  auto late = Connected("late");
  EXPECT_EQ(late->Request({{"op", "createRoom"}, {"room", "p2"}})["code"],
            32762);  // max_rooms itself
}

TEST_F(SourceLimitsTest, ARoomOnlyItsCreatorEnteredGoesSoonWhileAJoinedRoomKeepsItsTimeToLive) {
  StartServer([](server::ServerConfig& c) {
    c.unjoinedRoomTtlMs = 50;
    c.adminToken = "admin-token-for-tests";
  });
  const Json longLived = {{"emptyRoomTtl", 300000}, {"playerTtl", 300000}};
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "joined", longLived);
  Enter(*b, "joined");
  a->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  b->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});

  auto lonelyLeft = Connected("lonely-left");
  Enter(*lonelyLeft, "left-alone", longLived);
  lonelyLeft->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  auto lonelyDropped = Connected("lonely-dropped");
  Enter(*lonelyDropped, "dropped-alone", longLived);
  lonelyDropped->Drop();  // its seat turns inactive: the cap holds for the seat too

  for (const char* room : {"left-alone", "dropped-alone"}) {
    EXPECT_TRUE(Eventually([&] { return !RoomExists(room); })) << room;
  }
  EXPECT_TRUE(RoomExists("joined"));
  auto probe = Connected("probe");
  EXPECT_TRUE(probe->Request({{"op", "joinRoom"}, {"room", "joined"}}).value("ok", false));
}

TEST(AddressSetTest, MatchesAddressesAndNetworksOfBothFamilies) {
  AddressSet set = AddressSet::Parse({"10.0.0.0/8", "192.0.2.7", "2001:db8::/32", " ::1 "});
  struct Case {
    const char* address;
    bool inside;
  } cases[] = {
      {"10.1.2.3", true},
      {"11.0.0.1", false},
      {"192.0.2.7", true},
      {"192.0.2.8", false},
      {"::ffff:10.9.9.9", true},  // a dual-stack listener's form of 10.9.9.9
      {"2001:db8:1::5", true},
      {"2001:db9::1", false},
      {"::1", true},
      {"not an address", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(set.Contains(c.address), c.inside) << c.address;
  for (const char* bad :
       {"10.0.0.0/33", "2001:db8::/129", "10.0.0.0/", "10.0.0.0/x", "example.org", ""})
    EXPECT_THROW(AddressSet::Parse({bad}), std::invalid_argument) << bad;
}

TEST(AddressSetTest, CountsIPv6ByItsSlash64AndBelievesOnlyTheProxysOwnEntries) {
  EXPECT_EQ(AddressSet::SourceKey("2001:db8:1:2:aaaa::1"),
            AddressSet::SourceKey("2001:db8:1:2:bbbb::2"));
  EXPECT_NE(AddressSet::SourceKey("2001:db8:1:2::1"), AddressSet::SourceKey("2001:db8:1:3::1"));
  EXPECT_EQ(AddressSet::SourceKey("::ffff:203.0.113.5"), "203.0.113.5");
  EXPECT_EQ(AddressSet::WithoutPort("::1:51234"), "::1");
  EXPECT_EQ(AddressSet::WithoutPort("[2001:db8::1]:443"), "2001:db8::1");

  AddressSet proxies = AddressSet::Parse({"10.0.0.0/8"});
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* client;
  } cases[] = {
      {"10.0.0.2:4000", "198.51.100.7", "198.51.100.7:0"},
      {"10.0.0.2:4000", "203.0.113.1, 198.51.100.7",
       "198.51.100.7:0"},  // the client's own claim ignored
      {"10.0.0.2:4000", "198.51.100.7, 10.0.0.9", "198.51.100.7:0"},  // through two proxies
      {"10.0.0.2:4000", "[2001:db8::5]:1234", "2001:db8::5:0"},
      {"10.0.0.2:4000", "garbage", "10.0.0.2:4000"},
      {"10.0.0.2:4000", "", "10.0.0.2:4000"},
      {"198.51.100.9:4000", "198.51.100.7", "198.51.100.9:4000"},  // not a proxy: not believed
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddressSet::ClientOf(c.peer, c.forwardedFor, proxies), c.client)
        << c.peer << " / " << c.forwardedFor;
}

TEST(SourceLimitsConfigTest, NewKeysReadAndRefuseWhatCannotWork) {
  auto config = server::ServerConfig::FromText(
      R"({"max_rooms_per_address": 7, "max_connections_per_address": 9, "max_guests_per_address": 8,
          "guest_rooms_percent": 30, "unjoined_room_ttl_ms": 0, "trusted_proxies": ["10.0.0.0/8"],
          "unlimited_addresses": ["127.0.0.1", "::1"]})");
  config.Validate();
  EXPECT_EQ(config.maxRoomsPerAddress, 7u);
  EXPECT_EQ(config.maxConnectionsPerAddress, 9u);
  EXPECT_EQ(config.maxGuestsPerAddress, 8u);
  EXPECT_EQ(config.guestRoomsPercent, 30u);
  EXPECT_EQ(config.unjoinedRoomTtlMs, 0);
  EXPECT_EQ(config.trustedProxies, std::vector<std::string>{"10.0.0.0/8"});
  for (const char* bad : {R"({"guest_rooms_percent": 101})", R"({"max_rooms_per_address": 0})",
                          R"({"trusted_proxies": ["proxy.example"]})",
                          R"({"unlimited_addresses": ["1.2.3.4/40"]})"}) {
    EXPECT_THROW(server::ServerConfig::FromText(bad).Validate(), server::ConfigError) << bad;
  }
}

}  // namespace
}  // namespace servertest

// The client's server address: which texts name a server and the two addresses they give,
// and the order of the command line, the preference and the default.
#include <gtest/gtest.h>

#include <string>

#include "common/Constants.h"
#include "engine/Prefs.h"
#include "online/ServerAddress.h"
#include "tests/online/RoomServiceTestSupport.h"

namespace {

// Each text must parse to one server whose three addresses share host and port and differ only in
// scheme and path: ws pairs with http, wss with https, whichever of the two was given.
TEST(ServerAddressTest, AnAddressGivesTheRoomServiceAndTheApiOfOneServer) {
  struct Case {
    const char* text;
    const char* room;
    const char* api;
    const char* health;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:7700", "ws://127.0.0.1:7700/ws", "http://127.0.0.1:7700/api/", "http://127.0.0.1:7700/healthz"},
      {"wss://ludo.example.org", "wss://ludo.example.org/ws", "https://ludo.example.org/api/",
       "https://ludo.example.org/healthz"},
      {"http://host:80/", "ws://host:80/ws", "http://host:80/api/", "http://host:80/healthz"},
      {"https://[::1]:7443", "wss://[::1]:7443/ws", "https://[::1]:7443/api/", "https://[::1]:7443/healthz"},
  };
  for (const Case& c : cases) {
    const auto a = ServerAddress::Parse(c.text);
    // Ends the test on a failed parse, because the checks below dereference the result.
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(a->roomServiceUrl, c.room) << c.text;
    EXPECT_EQ(a->apiBaseUrl, c.api) << c.text;
    EXPECT_EQ(a->healthUrl, c.health) << c.text;
  }
  for (const char* bad : {"", "127.0.0.1:7700", "ftp://host", "ws://", "ws://host/ws", "ws://user@host",
                          "ws://host:1?x=1", "ws://ho st", "ws://host\n", "file:///etc/passwd"})
    EXPECT_FALSE(ServerAddress::Parse(bad)) << bad;
}

TEST(ServerAddressTest, TheCommandLineWinsOverThePreferenceWhichWinsOverTheLoopbackDefault) {
  // Its fresh preference file makes the first two checks see no saved address.
  roomtest::IsolatedState state;
  EXPECT_EQ(ServerAddress::Choose("").roomServiceUrl, "ws://127.0.0.1:7700/ws");
  EXPECT_EQ(ServerAddress::Choose("").apiBaseUrl, "http://127.0.0.1:7700/api/");
  eng::Prefs().SetString(ServerAddress::PreferenceKey, "wss://saved.example");
  EXPECT_EQ(ServerAddress::Choose("").roomServiceUrl, "wss://saved.example/ws");
  EXPECT_EQ(ServerAddress::Choose("ws://given:9").roomServiceUrl, "ws://given:9/ws");
  // An unreadable saved address falls through to the default instead of failing.
  eng::Prefs().SetString(ServerAddress::PreferenceKey, "not an address");
  EXPECT_EQ(ServerAddress::Choose("").roomServiceUrl, "ws://127.0.0.1:7700/ws");
}

}  // namespace

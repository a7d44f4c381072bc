/*
 * Follows a server configuration through its stages: the built-in defaults, a JSON text read by
 * FromText, overrides laid on top by ApplyEnvironment, the cross-checks of Validate, and
 * FitDescriptorLimit, which sizes the connection counts. Mistakes have to surface as ConfigError
 * with words that point at the cause. No server is started, and the environment is handed in as a
 * lookup function, so the tests neither read nor change that of the process.
 */
#include <gtest/gtest.h>

#include <map>

#include "server/config/ServerConfig.h"

namespace {

using server::ConfigError;
using server::ServerConfig;

// The defaults must pass Validate untouched, because the refusal test below changes one field of a
// default config and blames that field for the error. An empty session secret is accepted here,
// while a non-empty one that is too short is refused there. 604800 seconds are seven days.
TEST(ServerConfig, DefaultsServeLoopbackWithTheGameVersion) {
  ServerConfig config;
  EXPECT_EQ(config.listenAddress, "127.0.0.1");
  EXPECT_EQ(config.port, 7700);
  EXPECT_EQ(config.appId, "ludo-quorvel");
  EXPECT_EQ(config.gameVersions, std::vector<std::string>{"v2.1"});
  EXPECT_TRUE(config.ListensOnLoopbackOnly());
  EXPECT_FALSE(config.TlsEnabled());
  EXPECT_TRUE(config.sessionSecret.empty()) << "no built-in key: an unset one is made at start";
  EXPECT_EQ(config.sessionTtlS, 604800);
  EXPECT_EQ(config.maxRoomsPerUser, 4u);
  EXPECT_NO_THROW(config.Validate());
}

TEST(ServerConfig, FileKeysWithCommentsAndEnvironmentOverrides) {
  ServerConfig config = ServerConfig::FromText(R"({
    // comments are allowed
    "port": 9100, "app_id": "quorvel-test", "game_versions": ["v2.1", "v2.2"],
    "messages_per_second": 12.5, "webrpc_url": "http://127.0.0.1:8081/rpc", "max_player_ttl_ms": 1000
  })");
  EXPECT_EQ(config.port, 9100);
  EXPECT_EQ(config.appId, "quorvel-test");
  EXPECT_EQ(config.gameVersions.size(), 2u);
  EXPECT_DOUBLE_EQ(config.messagesPerSecond, 12.5);
  EXPECT_EQ(config.maxPlayerTtlMs, 1000);

  std::map<std::string, std::string> env = {{"LUDO_SERVER_PORT", "9200"},
                                            {"LUDO_SERVER_GAME_VERSIONS", "v3.0, v3.1"},
                                            {"LUDO_SERVER_ADMIN_TOKEN", "s3cret"},
                                            {"LUDO_SERVER_SESSION_SECRET", "a-session-secret-of-32-characters"},
                                            {"LUDO_SERVER_SESSION_TTL_S", "3600"},
                                            {"LUDO_SERVER_MAX_ROOMS_PER_USER", "2"}};
  // The lookup answers nullptr for a variable that is not set, which leaves the field alone. The
  // returned pointers belong to the strings in env, which outlives the call.
  config.ApplyEnvironment([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(config.port, 9200);
  // The variable's list replaces the file's v2.1 and v2.2 instead of adding to them, and the blank
  // after the comma is not part of the second entry.
  EXPECT_EQ(config.gameVersions, (std::vector<std::string>{"v3.0", "v3.1"}));
  EXPECT_EQ(config.adminToken, "s3cret");
  EXPECT_EQ(config.sessionSecret, "a-session-secret-of-32-characters");
  EXPECT_EQ(config.sessionTtlS, 3600);
  EXPECT_EQ(config.maxRoomsPerUser, 2u);
  EXPECT_EQ(config.appId, "quorvel-test");  // untouched keys keep the file's value
}

TEST(ServerConfig, MistakesAreErrorsNamingTheKey) {
  struct Case {
    const char* text;
    const char* words;
  } cases[] = {
      {"not json", "not valid JSON"},
      {"[1]", "JSON object"},
      {R"({"prot": 1})", "\"prot\": unknown key"},
      {R"({"port": "80"})", "\"port\": must be a whole number"},
      {R"({"port": 70000})", "\"port\": must be 0 to 65535"},
      {R"({"max_rooms": -1})", "must not be negative"},
      {R"({"game_versions": "v2.1"})", "list of texts"},
      {R"({"messages_per_second": 0})", "must be above 0"},
  };
  // ADD_FAILURE does not throw, so an accepted text is reported and the remaining cases still run.
  // An exception of another type is not caught here and fails the test.
  for (const auto& c : cases) {
    try {
      ServerConfig::FromText(c.text);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << c.text << " -> " << e.what();
    }
  }
  // Environment values are text, so digits are converted ("9200" above) where the JSON file
  // refuses "80" in quotes. Text that is no number still has to be an error.
  EXPECT_THROW(ServerConfig().ApplyEnvironment([](const char* n) -> const char* {
    return std::string(n) == "LUDO_SERVER_PORT" ? "abc" : nullptr;
  }),
               ConfigError);
}

TEST(ServerConfig, ValidateRefusesUnusableCombinations) {
  auto refused = [](auto change) {
    ServerConfig c;
    change(c);
    EXPECT_THROW(c.Validate(), ConfigError);
  };
  refused([](ServerConfig& c) { c.tlsCertificate = "cert.pem"; });  // key missing
  refused([](ServerConfig& c) { c.gameVersions.clear(); });
  refused([](ServerConfig& c) { c.missingPlugins = "maybe"; });
  refused([](ServerConfig& c) { c.webRpcUrl = "ftp://backend"; });
  refused([](ServerConfig& c) { c.logLevel = "loud"; });
  refused([](ServerConfig& c) { c.maxMessageBytes = 10; });
  refused([](ServerConfig& c) { c.sessionSecret = "short"; });
  refused([](ServerConfig& c) { c.sessionTtlS = 10; });
  // The lifetime is bounded on both sides: 10 seconds is too short and 2^40 seconds too long. The
  // int64_t operand is needed because shifting a 32-bit int by 40 is undefined.
  refused([](ServerConfig& c) { c.sessionTtlS = int64_t{1} << 40; });
  refused([](ServerConfig& c) { c.maxRoomsPerUser = 0; });
  try {
    ServerConfig c;
    c.sessionSecret = "too-short-to-use";
    c.Validate();
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()).find("too-short-to-use"), std::string::npos) << "a secret is never repeated";
  }
}

TEST(ServerConfig, ConnectionLimitsFollowTheDescriptorLimit) {
  // In each row without a backend 64 descriptors are set aside and HTTP and WebSocket connections
  // share the rest. With HTTP unset these rows give it a sixteenth of the limit, at most 1024:
  // 1024 / 16 = 64, which leaves 1024 - 64 - 64 = 896. A configured 5000 is lowered to 480, half
  // of the 960 that remain after the 64.
  struct Case {
    uint64_t descriptors;
    size_t maxConnections, maxHttp;        // configured (0: from the limit)
    size_t wantConnections, wantHttp;      // in effect
    size_t warnings;
  } cases[] = {
      {20000, 0, 0, 20000 - 64 - 1024, 1024, 0},  // what a default of 20000 used to leave no descriptor for
      {1024, 0, 0, 1024 - 64 - 64, 64, 0},
      {256, 0, 0, 256 - 64 - 16, 16, 0},
      {20000, 100, 0, 100, 1024, 0},              // lower than the limit allows: kept
      {1024, 20000, 0, 1024 - 64 - 64, 64, 1},    // more than there are descriptors: lowered
      {1024, 0, 5000, 1024 - 64 - 480, 480, 1},
  };
  for (const auto& c : cases) {
    ServerConfig config;
    config.maxConnections = c.maxConnections;
    config.maxHttpConnections = c.maxHttp;
    auto warnings = config.FitDescriptorLimit(c.descriptors);
    EXPECT_EQ(config.maxConnections, c.wantConnections) << c.descriptors << " " << c.maxConnections;
    EXPECT_EQ(config.maxHttpConnections, c.wantHttp) << c.descriptors << " " << c.maxHttp;
    EXPECT_EQ(warnings.size(), c.warnings);
    EXPECT_LT(config.maxConnections + config.maxHttpConnections, c.descriptors);
  }
  ServerConfig withBackend;
  withBackend.webRpcUrl = "http://127.0.0.1:8080/rpc";
  withBackend.FitDescriptorLimit(1024);
  EXPECT_EQ(withBackend.maxConnections, 1024u - 64 - 32 - 64) << "the web RPC connections have their descriptors";
  ServerConfig tiny;
  // 40 descriptors are fewer than the 64 set aside, so no connection could be served and lowering
  // the counts cannot help.
  EXPECT_THROW(tiny.FitDescriptorLimit(40), ConfigError);
}

}  // namespace

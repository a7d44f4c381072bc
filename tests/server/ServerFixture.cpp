/*
 * Runs a real server inside the test process and hands out WebSocket clients for it. StartServer
 * must come first, since every client is built from the running server's port. Configuration and
 * TokenFor share one secret, so a token made here is accepted by that server as long as the
 * adjustment leaves the secret alone.
 */
#include "tests/server/ServerFixture.h"

#include "server/auth/SessionTokens.h"

namespace servertest {

server::ServerConfig ServerFixture::TestConfig() {
  server::ServerConfig config;
  config.listenAddress = "127.0.0.1";
  config.port = 0;
  config.threads = 2;
  config.lobbyListIntervalMs = 10;
  config.logLevel = "warn";
  config.sessionSecret = kSessionSecret;
  // The room service alone: tests of the account backend start it themselves.
  config.role = "rooms";
  return config;
}

std::string ServerFixture::TokenFor(const std::string& userId) {
  return server::SessionTokens(kSessionSecret, std::chrono::hours(1)).Make(userId);
}

void ServerFixture::StartServer(const std::function<void(server::ServerConfig&)>& adjust) {
  server::ServerConfig config = TestConfig();
  // An empty std::function tests false, and calling it would throw. The change lands before the
  // server is built from this configuration.
  if (adjust) adjust(config);
  plugins_ = std::make_shared<server::PluginRegistry>();
  RegisterTestPlugin(*plugins_, log_);
  server_ = std::make_unique<server::Server>(config, plugins_);
  server_->Start();
}

void ServerFixture::TearDown() {
  if (server_) server_->Stop();
  server_.reset();
}

std::unique_ptr<WsTestClient> ServerFixture::Connected(const std::string& userId) {
  auto client = NewClient();
  Json reply = client->Connect(TokenFor(userId));
  // EXPECT rather than ASSERT, which needs a function returning void; the client is returned even
  // on a mismatch.
  EXPECT_EQ(reply.value("userId", ""), userId);
  return client;
}

std::unique_ptr<WsTestClient> ServerFixture::ConnectedAsGuest() {
  auto client = NewClient();
  client->Connect();
  return client;
}

Json ServerFixture::Enter(WsTestClient& client, const std::string& room, const Json& options,
                          const std::string& lobby, const Json& playerProperties) {
  Json reply = client.Request({{"op", "joinOrCreateRoom"}, {"room", room}, {"lobby", lobby}, {"options", options},
                               {"playerProperties", playerProperties}});
  EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_EQ(client.Expect("state").value("state", ""), "game");
  return reply;
}

void ServerFixture::Barrier(WsTestClient& client) {
  // Shared by all tests in the process, so no mark repeats: barrier-2 cannot be satisfied by a
  // late barrier-1.
  static int serial = 0;
  std::string mark = "barrier-" + std::to_string(++serial);
  client.Send({{"op", "raiseEvent"}, {"code", 99}, {"content", mark}, {"target", "all"}});
  client.ExpectMatch([&](const Json& m) { return m.value("op", "") == "event" && m["content"] == mark; },
                     "barrier event " + mark);
}

}  // namespace servertest

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/Server.h"
#include "server/config/ServerConfig.h"
#include "server/rooms/PluginRegistry.h"
#include "tests/server/TestPlugin.h"
#include "tests/server/WsTestClient.h"

namespace servertest {

// A real server in this process on an ephemeral loopback port, with the test plug-in.
class ServerFixture : public ::testing::Test {
 protected:
  // The key the test servers sign session tokens with, so a test can connect as any user.
  static constexpr const char* kSessionSecret = "test-session-secret-of-32-chars!";
  static server::ServerConfig TestConfig();
  // A token for `userId` made the way the server makes them, with kSessionSecret.
  static std::string TokenFor(const std::string& userId);

  // Starts with TestConfig() changed by `adjust` (called before the start).
  void StartServer(const std::function<void(server::ServerConfig&)>& adjust = {});
  void TearDown() override;

  uint16_t Port() const { return server_->Port(); }
  std::unique_ptr<WsTestClient> NewClient() { return std::make_unique<WsTestClient>(Port()); }
  // A connection bound to `userId` through a token for it.
  std::unique_ptr<WsTestClient> Connected(const std::string& userId);
  // A connection the server made a new guest.
  std::unique_ptr<WsTestClient> ConnectedAsGuest();

  // joinOrCreateRoom with options, expecting success (and the game state).
  Json Enter(WsTestClient& client, const std::string& room, const Json& options = Json::object(),
             const std::string& lobby = "", const Json& playerProperties = Json::object());
  // Raises an event and waits until the sender receives it back: every room message sent to
  // the sender before it has arrived by then.
  void Barrier(WsTestClient& client);

  std::shared_ptr<PluginLog> log_ = std::make_shared<PluginLog>();
  std::shared_ptr<server::PluginRegistry> plugins_;
  std::unique_ptr<server::Server> server_;
};

}  // namespace servertest

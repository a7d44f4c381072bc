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
  static server::ServerConfig TestConfig();

  // Starts with TestConfig() changed by `adjust` (called before the start).
  void StartServer(const std::function<void(server::ServerConfig&)>& adjust = {});
  void TearDown() override;

  uint16_t Port() const { return server_->Port(); }
  std::unique_ptr<WsTestClient> NewClient() { return std::make_unique<WsTestClient>(Port()); }
  std::unique_ptr<WsTestClient> Connected(const std::string& userId);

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

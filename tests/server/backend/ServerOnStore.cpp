/*
 * Sets up what the backend tests run against: servers on loopback, accounts in the fixture's
 * store, and the client calls that exercise them. A test takes a config from the fixture, adjusts
 * it and starts one server with the match plugins, or hands it to the two-server setup. Store and
 * data folder come from the fixture, so SetUp must run before a config is built. Calls then go out
 * as web RPCs, form requests or match events, and gold is read back straight from the database.
 */
#include "tests/server/backend/ServerOnStore.h"

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>

#include <map>
#include <thread>

#include "server/auth/Passwords.h"
#include "server/auth/SessionTokens.h"
#include "server/match/MatchPlugins.h"
#include "server/rooms/PluginRegistry.h"
#include "tests/server/MatchWire.h"

namespace backendtest {

using server::Json;

// Binding port 0 makes the system pick a port; the acceptor closes on return, which lets the
// caller's server bind it.
uint16_t FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

std::string TokenFor(const std::string& secret, const std::string& userId) {
  return server::SessionTokens(secret, std::chrono::hours(1)).Make(userId);
}

std::unique_ptr<servertest::WsTestClient> ConnectWith(uint16_t port, const std::string& token) {
  auto client = std::make_unique<servertest::WsTestClient>(port);
  client->Connect(token);
  return client;
}

// JSON text travels inside JSON both ways: the envelope is dumped into `parameter`, and the answer
// is parsed again out of the string under `parameters`, `0`.
Json Rpc(servertest::WsTestClient& client, const std::string& method, const Json& data) {
  Json envelope = {{"Method", method}, {"ActionCode", 0}, {"Data", data}};
  Json reply = client.Request({{"op", "webRpc"}, {"name", method}, {"parameter", envelope.dump()}});
  EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
  return Json::parse(reply["parameters"]["0"].get<std::string>());
}

servertest::HttpReply Api(uint16_t port, const std::string& path, const std::string& form, const std::string& token,
                          const std::string& method) {
  std::map<std::string, std::string> headers{{"Content-Type", "application/x-www-form-urlencoded"}};
  if (!token.empty()) headers["Authorization"] = "Bearer " + token;
  return servertest::HttpRequest(port, method, "/api/" + path, form, headers);
}

server::MatchSettings UnhurriedMatches() {
  server::MatchSettings settings;
  settings.turnTimeMs = 60000;
  settings.pauseMs = 0;
  settings.hopTimeMs = 0;
  return settings;
}

SeparateBackend::SeparateBackend(server::ServerConfig config, const std::string& roomsDataDir) {
  // Each server needs the other's address, so the room port is fixed before either starts; the
  // backend then starts first, because the room node's RPC URL is built from its base address.
  const uint16_t roomPort = FreePort();
  config.role = "backend";
  config.adminToken = "cluster-admin-token";
  config.webRpcSecret = "room-node-secret";
  config.roomNodes = {"http://127.0.0.1:" + std::to_string(roomPort)};
  backend = std::make_unique<server::Server>(config);
  backend->Start();
  // Copied after the secrets are set, so both servers hold the same ones.
  server::ServerConfig roomConfig = config;
  roomConfig.role = "rooms";
  roomConfig.port = roomPort;
  roomConfig.roomNodes.clear();
  roomConfig.dataDir = roomsDataDir;
  roomConfig.webRpcUrl = backend->HttpBase() + "/rpc";
  rooms = std::make_unique<server::Server>(roomConfig);
  rooms->Start();
}

void ServerOnStore::SetUp() {
  StoreFixture::SetUp();
  // Without a store the folder name stays empty, which TearDown takes as nothing to remove.
  if (!store_) return;
  dataDir_ = std::filesystem::temp_directory_path() /
             ("ludo-" + name_ + "-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
}

void ServerOnStore::TearDown() {
  // The server goes first, while its data folder still exists.
  server_.reset();
  std::error_code ignored;
  if (!dataDir_.empty()) std::filesystem::remove_all(dataDir_, ignored);
}

server::ServerConfig ServerOnStore::Config(const std::string& node) const {
  server::ServerConfig config;
  config.listenAddress = "127.0.0.1";
  config.port = 0;
  config.threads = 2;
  config.logLevel = "warn";
  config.store = db_->Location();
  // Node folders lie below the test's own, so one removal clears them all.
  config.dataDir = (node.empty() ? dataDir_ : dataDir_ / node).string();
  return config;
}

std::unique_ptr<server::Server> ServerOnStore::StartWithMatches(const server::ServerConfig& config,
                                                                const server::MatchSettings& settings) {
  auto plugins = std::make_shared<server::PluginRegistry>();
  auto app = std::make_unique<server::Server>(config, plugins);
  // The plugins need the server's match money, so they are registered after it is built but before
  // it starts taking rooms.
  server::RegisterMatchPlugins(*plugins, app->MatchMoney(), settings);
  app->Start();
  return app;
}

std::string ServerOnStore::Account(const std::string& email, const std::string& password, int64_t gold) {
  server::store::NewAccount a;
  a.email = email;
  a.passwordHash = server::passwords::Hash(password, server::passwords::Least());
  a.name = email.substr(0, email.find('@'));
  auto made = store_->CreateAccount(a);
  EXPECT_TRUE(made);
  if (!made) return "";
  // Opening gold goes through the ledger, so the balance has an entry behind it.
  if (gold > 0) {
    EXPECT_TRUE(server::store::Ledger(*store_).Credit(made->userId, gold, "opening", "opening",
                                                      server::store::GoldKind::Withdrawable));
  }
  users_.push_back(made->userId);
  return made->userId;
}

void ServerOnStore::SendEvent(servertest::WsTestClient& c, protocol::match::Code code, const Json& table) {
  c.Send({{"op", "raiseEvent"}, {"code", code}, {"content", table.dump()}});
}

Json ServerOnStore::NextEvent(servertest::WsTestClient& c, protocol::match::Code code) {
  Json e = c.ExpectMatch([code](const Json& m) { return m.value("op", "") == "event" && m.value("code", -1) == code; },
                         std::string(protocol::match::EventName(code)));
  if (!e.contains("content") || !e["content"].is_string()) return Json();
  // Checks the raw text, before parsing loses its exact form.
  servertest::ExpectMatchWireForm(code, e["content"].get<std::string>());
  return Json::parse(e["content"].get<std::string>());
}

int64_t ServerOnStore::AllGold() {
  return db_->Connect()->Query("SELECT COALESCE(SUM(gold), 0) FROM accounts").at(0).Int(0);
}

void ServerOnStore::AwaitGold(const std::string& userId, int64_t gold) {
  // 500 waits of 10 ms; running out fails nothing, so the caller must still check the gold.
  for (int i = 0; i < 500 && Gold(userId) != gold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace backendtest

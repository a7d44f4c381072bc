#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "protocol/MatchEvents.h"
#include "protocol/RoomProtocol.h"
#include "server/Server.h"
#include "server/match/MatchSettings.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/WsTestClient.h"
#include "tests/server/store/StoreFixture.h"

namespace backendtest {

// A free port on loopback, for a server that must be named before it starts.
uint16_t FreePort();

// A session token for `userId`, as a server with `secret` hands it out.
std::string TokenFor(const std::string& secret, const std::string& userId);

// A connection to `port` connected with `token` (a guest's when empty).
std::unique_ptr<servertest::WsTestClient> ConnectWith(uint16_t port, const std::string& token);

// A web RPC over the room service as the game sends it; answers the backend's reply.
server::Json Rpc(servertest::WsTestClient& client, const std::string& method, const server::Json& data);

// A form request to /api/<path> (a POST unless `method` says otherwise), with the bearer
// `token` unless it is empty.
servertest::HttpReply Api(uint16_t port, const std::string& path, const std::string& form, const std::string& token,
                          const std::string& method = "POST");

// Matches that do not wait on the clock: a long turn, no pause after a result, no hop time.
server::MatchSettings UnhurriedMatches();

// Room service and backend as separate servers on loopback: the backend from `backendConfig`
// (its store, session secret and data folder) with one room node it knows, and that node,
// which reaches the backend's web RPCs and keeps its data in `roomsDataDir`.
struct SeparateBackend {
  SeparateBackend(server::ServerConfig backendConfig, const std::string& roomsDataDir);
  std::unique_ptr<server::Server> backend, rooms;
};

// A whole ludo-server on loopback over the test's store (both stores): its data folder, made
// for each test and removed after it, the config to start it from, and the accounts the tests
// open on the store.
class ServerOnStore : public storetest::StoreFixture {
 protected:
  // `name` names the data folder in the temporary directory.
  explicit ServerOnStore(std::string name) : name_(std::move(name)) {}

  void SetUp() override;
  void TearDown() override;

  // 127.0.0.1, any free port, two threads, warnings and worse logged, this test's store and
  // data folder (`node` below it, for one of several servers).
  server::ServerConfig Config(const std::string& node = "") const;

  // A started server from `config`, with the match logic playing by `settings`.
  static std::unique_ptr<server::Server> StartWithMatches(const server::ServerConfig& config,
                                                          const server::MatchSettings& settings);

  // An account with an e-mail address and password, holding `gold` withdrawable as when an
  // operator opens it.
  std::string Account(const std::string& email, const std::string& password, int64_t gold = 0);

  // A match event `code` for the match logic: raiseEvent with `table` as its JSON text.
  static void SendEvent(servertest::WsTestClient& c, protocol::match::Code code, const server::Json& table);
  // Reads up to the next event `code`; answers the table it carries (null for none).
  static server::Json NextEvent(servertest::WsTestClient& c, protocol::match::Code code);

  // The sum of every account's gold.
  int64_t AllGold();

  // Waits (up to five seconds) for the user's gold to be `gold`: a payment runs on the backend's
  // threads after the results go out.
  void AwaitGold(const std::string& userId, int64_t gold);

  std::filesystem::path dataDir_;
  std::unique_ptr<server::Server> server_;

 private:
  std::string name_;
};

}  // namespace backendtest

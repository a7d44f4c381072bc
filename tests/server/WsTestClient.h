#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/Json.h"

namespace servertest {

using server::Json;
using namespace std::chrono_literals;

// Long enough for a loaded CI machine; tests wait for messages, never for time to pass.
constexpr std::chrono::milliseconds kWait = 5s;

struct CloseInfo {
  int code = 0;
  std::string reason;
};

// A real WebSocket client on loopback (Boost.Beast), reading on its own thread. Messages are
// kept in arrival order; Expect() takes the first one of an op and leaves the others queued.
class WsTestClient {
 public:
  // Connects and upgrades at once; throws boost::system::system_error on refusal.
  explicit WsTestClient(uint16_t port, const std::string& target = "/ws");
  // The same from the local address `from` (any 127.x.y.z is this machine), with an
  // X-Forwarded-For header when `forwardedFor` is not empty.
  WsTestClient(uint16_t port, const std::string& from, const std::string& forwardedFor);
  ~WsTestClient();
  WsTestClient(const WsTestClient&) = delete;
  WsTestClient& operator=(const WsTestClient&) = delete;

  void SendText(const std::string& text);
  void SendBinary(const std::string& bytes);
  void Send(const Json& message) { SendText(message.dump()); }

  // The next message of any op; none when nothing arrives within `timeout`.
  std::optional<Json> Next(std::chrono::milliseconds timeout = kWait);
  // The first message of `op` (and rid, when given); fails the test when none comes.
  Json Expect(const std::string& op, std::optional<int64_t> rid = std::nullopt,
              std::chrono::milliseconds timeout = kWait);
  // The first message `match` accepts; `what` names it in the failure.
  Json ExpectMatch(const std::function<bool(const Json&)>& match, const std::string& what,
                   std::chrono::milliseconds timeout = kWait);
  // Sends with a fresh rid and returns the reply.
  Json Request(Json request);
  // connect with a session token (none: as a new guest), expecting success and the master
  // state; the reply names the user and carries its fresh token.
  Json Connect(const std::string& token = "", const std::string& appVersion = "v2.1");
  // Messages of `op` (or that `match` accepts) waiting in the queue now.
  size_t Count(const std::string& op);
  size_t CountMatch(const std::function<bool(const Json&)>& match);
  // Drops every queued message.
  void Clear();

  // The server's close frame; none when the connection is still open after `timeout`.
  std::optional<CloseInfo> WaitClosed(std::chrono::milliseconds timeout = kWait);
  // Closes the TCP socket without a WebSocket close: the server sees a dropped client.
  void Drop();

 private:
  WsTestClient(uint16_t port, const std::string& target, const std::string& from, const std::string& forwardedFor);

  struct Impl;
  std::shared_ptr<Impl> impl_;
  int64_t nextRid_ = 1;
};

}  // namespace servertest

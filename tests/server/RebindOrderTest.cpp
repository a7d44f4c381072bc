// A rebind and work already on its way to the connection: the service runs here on strands whose
// queue the test drains itself, so the interleavings that threads make rarely are made on purpose.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/Json.h"
#include "server/config/ServerConfig.h"
#include "server/rooms/ClientSession.h"
#include "server/rooms/Connection.h"
#include "server/rooms/PluginRegistry.h"
#include "server/rooms/RoomService.h"

namespace {

using server::Json;

// Every strand shares one queue, run only by Drain().
struct Queue {
  std::deque<std::function<void()>> work;
  void Drain() {
    while (!work.empty()) {
      auto next = std::move(work.front());
      work.pop_front();
      next();
    }
  }
};

class QueuedStrand : public server::Strand {
 public:
  explicit QueuedStrand(Queue& queue) : queue_(queue) {}
  void Post(std::function<void()> work) override { queue_.work.push_back(std::move(work)); }
  std::shared_ptr<server::TimerHandle> After(std::chrono::milliseconds, std::function<void()>) override {
    struct Never : server::TimerHandle {
      void Cancel() override {}
    };
    return std::make_shared<Never>();
  }

 private:
  Queue& queue_;
};

class QueuedStrands : public server::StrandFactory {
 public:
  explicit QueuedStrands(Queue& queue) : queue_(queue) {}
  std::shared_ptr<server::Strand> MakeStrand() override { return std::make_shared<QueuedStrand>(queue_); }

 private:
  Queue& queue_;
};

struct RecordingConnection : server::Connection {
  std::vector<Json> written;
  void Write(std::shared_ptr<const std::string> text) override { written.push_back(Json::parse(*text)); }
  void Close(server::CloseCode, std::string) override {}
  bool IsSecure() const override { return false; }
  std::string RemoteAddress() const override { return "test"; }
};

// Holds each call until the test answers it.
struct HeldBackend : server::WebRpcForwarder {
  std::vector<std::function<void(server::WebRpcAnswer)>> calls;
  void Forward(server::WebRpcCall, std::function<void(server::WebRpcAnswer)> done) override {
    calls.push_back(std::move(done));
  }
};

server::ServerConfig Config() {
  server::ServerConfig config;
  config.webRpcUrl = "http://127.0.0.1:9/rpc";  // never dialled: HeldBackend answers
  config.sessionSecret = "rebind-order-test-secret-32-chars";
  return config;
}

TEST(RebindOrder, APushAddressedToTheOldIdentityNeverFollowsTheIdentityMessage) {
  Queue queue;
  QueuedStrands strands(queue);
  server::PluginRegistry plugins;
  auto backend = std::make_shared<HeldBackend>();
  server::RoomService service(Config(), plugins, strands, backend);
  auto connection = std::make_shared<RecordingConnection>();
  auto session = service.OpenSession(connection, strands.MakeStrand(), false);
  session->Start();
  session->OnText(R"({"op":"connect","rid":1,"protocol":2,"appId":"ludo-quorvel","appVersion":"v2.1"})");
  queue.Drain();
  ASSERT_TRUE(connection->written.at(0)["ok"].get<bool>()) << connection->written.at(0).dump();
  const std::string guest = connection->written.at(0)["userId"];

  // The sign-in answer reaches the connection's strand first; a push for the guest is addressed
  // (from another thread, in the server) before that answer runs, and arrives after it.
  session->OnText(R"({"op":"webRpc","rid":2,"name":"signin"})");
  ASSERT_EQ(backend->calls.size(), 1u);
  server::WebRpcAnswer answer;
  answer.ok = true;
  answer.httpStatus = 200;
  answer.bindUser = "acct-5";
  backend->calls[0](answer);
  EXPECT_EQ(service.Push(guest, "for the guest", "admin"), 1u);
  connection->written.clear();
  queue.Drain();

  std::vector<std::string> ops;
  for (const Json& m : connection->written) ops.push_back(m.value("op", ""));
  EXPECT_EQ(ops, (std::vector<std::string>{"identity", "webRpc"}));
  EXPECT_EQ(connection->written.at(0)["userId"], "acct-5");

  connection->written.clear();
  EXPECT_EQ(service.Push("acct-5", "for the account", "admin"), 1u);
  queue.Drain();
  ASSERT_EQ(connection->written.size(), 1u);
  EXPECT_EQ(connection->written[0]["data"], "for the account");
  session->OnClosed();
}

}  // namespace

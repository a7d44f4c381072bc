// What one client can make the server send, to one other client or to all of them together:
// targets are a set, an event's fan-out counts against its sender's rate, a client whose queue
// overflows gets a 1008 close, and the server-wide budget for unsent output cuts the largest
// queues first. Each attack runs against a real server while players in another room go on.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A client that joins a room and then reads nothing until told to, as a client that stopped
// reading (its receive buffer kept small, so what the server sends piles up on the server's side).
class StuckClient {
 public:
  static constexpr int kEnd = 9;

  StuckClient(uint16_t port, const std::string& room) : ws_(context_) {
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.open(boost::asio::ip::tcp::v4());
    socket.set_option(boost::asio::socket_base::receive_buffer_size(8192));
    beast::get_lowest_layer(ws_).connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws_.handshake("127.0.0.1", "/ws");
    Say({{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}});
    EXPECT_TRUE(Hear()["ok"].get<bool>());
    Hear();  // state
    Say({{"op", "joinOrCreateRoom"}, {"room", room}});
    Json joined = Hear();
    EXPECT_TRUE(joined["ok"].get<bool>()) << joined.dump();
    actor = joined.value("actor", 0);
    Hear();  // state
  }

  // Reads until the server closes the connection or the end event (code kEnd) comes, counting
  // the events of `code`.
  void ReadUntilClosedOrEnd(int code) {
    beast::error_code ec;
    for (;;) {
      beast::flat_buffer buffer;
      ws_.read(buffer, ec);
      if (ec) break;
      Json m = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      if (m.value("op", "") != "event") continue;
      if (m.value("code", -1) == kEnd) break;
      if (m.value("code", -1) == code) ++received;
    }
    if (ec == websocket::error::closed) closeCode = ws_.reason().code;
    if (ec) closed = true;
  }

  int actor = 0;
  size_t received = 0;
  bool closed = false;
  int closeCode = 0;

 private:
  void Say(const Json& m) { ws_.write(boost::asio::buffer(m.dump())); }
  Json Hear() {
    beast::flat_buffer b;
    ws_.read(b);
    return Json::parse(beast::buffers_to_string(b.data()));
  }

  boost::asio::io_context context_;
  websocket::stream<beast::tcp_stream> ws_;
};

class SendLimitsTest : public ServerFixture {
 protected:
  // Two players in a room of their own; after an attack they still reach each other, and the
  // health check still answers.
  void SeatBystanders() {
    bystanderA_ = ConnectedAsGuest();
    bystanderB_ = ConnectedAsGuest();
    Enter(*bystanderA_, "elsewhere");
    Enter(*bystanderB_, "elsewhere");
  }
  void ExpectBystandersUnaffected() {
    bystanderA_->Send({{"op", "raiseEvent"}, {"code", 3}, {"content", "still here"}, {"target", "others"}});
    bystanderB_->ExpectMatch([](const Json& m) { return m.value("content", "") == "still here"; }, "bystander event");
    EXPECT_EQ(bystanderA_->Count("leftRoom") + bystanderB_->Count("leftRoom"), 0u);
    EXPECT_EQ(HttpRequest(Port(), "GET", "/healthz").status, 200);
  }

  // Waits until the server has closed a connection of its own accord: a cut client must start
  // reading before its close times out to see the close frame.
  void WaitForACut() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string body = HttpRequest(Port(), "GET", "/metrics").body;
      if (body.find("ludo_connections_closed_by_server_total 0") == std::string::npos &&
          body.find("ludo_connections_closed_by_server_total") != std::string::npos)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the server closed no connection";
  }

  std::unique_ptr<WsTestClient> bystanderA_, bystanderB_;
};

TEST_F(SendLimitsTest, AnActorNamedManyTimesGetsAnEventOnceAndTheFanoutIsPaidFor) {
  // The burst alone pays, however slowly this machine sends.
  StartServer([](server::ServerConfig& c) { c.messagesPerSecond = 1; });
  SeatBystanders();
  auto victim = ConnectedAsGuest();
  auto attacker = ConnectedAsGuest();
  const int victimActor = Enter(*victim, "arena")["actor"].get<int>();
  Enter(*attacker, "arena");
  victim->Clear();

  // 60 KB for the victim, named 255 times: once 255 copies, 15 MB, far past its send queue.
  Json target = Json::array();
  for (int i = 0; i < 255; ++i) target.push_back(victimActor);
  const std::string big(60000, 'x');
  constexpr int kSent = 30;
  for (int i = 0; i < kSent; ++i)
    attacker->Send({{"op", "raiseEvent"}, {"code", 7}, {"content", big}, {"target", target}});
  Barrier(*attacker);
  // Refused as a raiseEvent the rate cannot pay for, or unread as a message whose bytes it
  // cannot pay for.
  const size_t refused = attacker->CountMatch([](const Json& m) { return m.value("code", 0) == 32745; });
  // At 15 messages per event the burst of 400 pays for 26 of them, and leaves enough for the
  // small events of the barriers.
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, static_cast<size_t>(kSent));

  Barrier(*victim);  // still connected and seated: its own event comes back
  EXPECT_EQ(victim->CountMatch([](const Json& m) { return m.value("op", "") == "event" && m.value("code", 0) == 7; }),
            kSent - refused);
  EXPECT_EQ(victim->Count("leftRoom"), 0u);
  ExpectBystandersUnaffected();
}

TEST_F(SendLimitsTest, EncryptOfAnotherKindThanTrueOrFalseIsRefused) {
  StartServer();
  auto client = ConnectedAsGuest();
  Enter(*client, "crypt");
  for (const Json& value : {Json("yes"), Json(1), Json::object(), Json::array({true})}) {
    Json reply = client->Request({{"op", "raiseEvent"}, {"code", 1}, {"content", "c"}, {"encrypt", value}});
    EXPECT_FALSE(reply.value("ok", true)) << value.dump();
    EXPECT_EQ(reply.value("code", 0), -2) << value.dump();
  }
  EXPECT_EQ(client->Count("event"), 0u);  // none of them went out
  client->Send({{"op", "raiseEvent"}, {"code", 1}, {"content", "fine"}, {"encrypt", false}});
  client->ExpectMatch([](const Json& m) { return m.value("content", "") == "fine"; }, "the plain event");
}

TEST_F(SendLimitsTest, AClientWhoseQueueOverflowsGetsA1008Close) {
  StartServer([](server::ServerConfig& c) {
    c.sendQueueLimitBytes = 256 * 1024;
    c.messagesPerSecond = 1e6;
    c.messageBurst = 1e6;
    c.roomFanoutBytesPerSecond = 0;  // the queues are under test, not the room's budget
  });
  SeatBystanders();
  StuckClient stuck(Port(), "firehose");
  auto sender = ConnectedAsGuest();
  Enter(*sender, "firehose");
  const std::string big(60000, 'x');
  // Sent from a thread of its own: the stuck client reads as soon as it is cut, however long the
  // rest of the sending takes.
  std::atomic<bool> cut{false};  // then the flood stops: the server's threads are free to close
  size_t sent = 0;
  std::thread flood([&] {
    for (; sent < 200 && !cut; ++sent)
      sender->Send({{"op", "raiseEvent"}, {"code", 1}, {"content", big}, {"target", "others"}});
    sender->Send({{"op", "raiseEvent"}, {"code", StuckClient::kEnd}, {"target", "others"}});
  });
  WaitForACut();
  cut = true;
  stuck.ReadUntilClosedOrEnd(1);
  flood.join();
  EXPECT_TRUE(stuck.closed);
  EXPECT_EQ(stuck.closeCode, 1008);
  EXPECT_LT(stuck.received, sent);
  ExpectBystandersUnaffected();
}

TEST_F(SendLimitsTest, OverTheServerWideBudgetTheLargestQueuesAreCutFirst) {
  constexpr size_t kMiB = size_t{1} << 20;
  StartServer([&](server::ServerConfig& c) {
    // Each queue alone stays under its own limit; together they pass the budget.
    c.sendQueueLimitBytes = 16 * kMiB;
    c.sendQueueBudgetBytes = 16 * kMiB;
    c.messagesPerSecond = 1e6;
    c.messageBurst = 1e6;
    c.roomFanoutBytesPerSecond = 0;  // the queues are under test, not the room's budget
  });
  SeatBystanders();
  std::vector<std::unique_ptr<StuckClient>> hogs, lights;
  for (int i = 0; i < 3; ++i) hogs.push_back(std::make_unique<StuckClient>(Port(), "sink"));
  for (int i = 0; i < 2; ++i) lights.push_back(std::make_unique<StuckClient>(Port(), "sink"));
  auto sender = ConnectedAsGuest();
  Enter(*sender, "sink");
  Json hogActors = Json::array(), lightActors = Json::array();
  for (auto& h : hogs) hogActors.push_back(h->actor);
  for (auto& l : lights) lightActors.push_back(l->actor);

  // Up to 12 MB for each hog and half a megabyte for each light, sent in step until the first cut.
  const std::string big(60000, 'x');
  constexpr size_t kHogEvents = 200, kLightEvents = 8;
  std::atomic<bool> cut{false};  // then the flood stops: the server's threads are free to close
  size_t hogSent = 0, lightSent = 0;
  std::thread flood([&] {
    for (; hogSent < kHogEvents && !cut; ++hogSent) {
      sender->Send({{"op", "raiseEvent"}, {"code", 1}, {"content", big}, {"target", hogActors}});
      if (hogSent % (kHogEvents / kLightEvents) == 0) {
        sender->Send({{"op", "raiseEvent"}, {"code", 2}, {"content", big}, {"target", lightActors}});
        ++lightSent;
      }
    }
    sender->Send({{"op", "raiseEvent"}, {"code", StuckClient::kEnd}, {"target", "others"}});
  });
  WaitForACut();
  cut = true;

  std::vector<std::thread> readers;
  for (auto& h : hogs) readers.emplace_back([&h] { h->ReadUntilClosedOrEnd(1); });
  for (auto& l : lights) readers.emplace_back([&l] { l->ReadUntilClosedOrEnd(2); });
  for (auto& r : readers) r.join();
  flood.join();

  size_t cutHogs = 0;
  for (auto& h : hogs) {
    if (!h->closed) continue;
    ++cutHogs;
    EXPECT_EQ(h->closeCode, 1008);
    EXPECT_LT(h->received, hogSent);
  }
  EXPECT_GE(cutHogs, 1u);
  for (auto& l : lights) {
    EXPECT_FALSE(l->closed);
    EXPECT_EQ(l->received, lightSent);
  }
  ExpectBystandersUnaffected();
}

}  // namespace
}  // namespace servertest

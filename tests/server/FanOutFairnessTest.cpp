// One room's large fan-out must not slow the other rooms: many senders of 60 KB events to a
// crowd of clients that read nothing, against a real server on loopback, while two players in
// another room exchange events and /healthz is polled. The game's latency under the flood is
// compared with its own baseline measured a moment before in the same test; the exact figures
// (and the 2x target) are bench/bench_fanout.cpp's.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

// A member of the crowd: joins, then never reads (a small receive buffer, so what the server
// sends it piles up on the server's side).
class Silent {
 public:
  Silent(uint16_t port, const std::string& room) : ws_(context_) {
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.open(boost::asio::ip::tcp::v4());
    socket.set_option(boost::asio::socket_base::receive_buffer_size(4096));
    beast::get_lowest_layer(ws_).connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws_.handshake("127.0.0.1", "/ws");
    Say({{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}});
    Hear();  // connect
    Hear();  // state
    Say({{"op", "joinOrCreateRoom"}, {"room", room}});
    joined = Hear().value("ok", false);
  }
  bool joined = false;

 private:
  void Say(const Json& m) { ws_.write(boost::asio::buffer(m.dump())); }
  Json Hear() {
    beast::flat_buffer b;
    ws_.read(b);
    return Json::parse(beast::buffers_to_string(b.data()), nullptr, false);
  }
  boost::asio::io_context context_;
  websocket::stream<beast::tcp_stream> ws_;
};

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

class FanOutFairnessTest : public ServerFixture {
 protected:
  // One-way times (ms) of the events a sends b in their own room, one every 5 ms for `length`,
  // as a running game's traffic goes on whatever else happens.
  static std::vector<double> GameLatencies(WsTestClient& a, WsTestClient& b, std::chrono::milliseconds length) {
    auto nowNs = [] { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); };
    std::thread sender([&] {
      const auto end = Clock::now() + length;
      while (Clock::now() < end) {
        a.Send({{"op", "raiseEvent"}, {"code", 3}, {"content", nowNs()}, {"target", "others"}});
        std::this_thread::sleep_for(5ms);
      }
      a.Send({{"op", "raiseEvent"}, {"code", 3}, {"content", "end"}, {"target", "others"}});
    });
    std::vector<double> ms;
    while (auto m = b.Next(20s)) {
      if (m->value("op", "") != "event") continue;
      if ((*m)["content"] == "end") break;
      ms.push_back(static_cast<double>(nowNs() - (*m)["content"].get<int64_t>()) / 1e6);
    }
    sender.join();
    return ms;
  }
  double HealthzMs() {
    const auto start = Clock::now();
    EXPECT_EQ(HttpRequest(Port(), "GET", "/healthz").status, 200);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
};

TEST_F(FanOutFairnessTest, ACrowdRoomsFloodOfLargeEventsLeavesAnotherRoomsGameAtItsPace) {
  StartServer([](server::ServerConfig& c) {
    c.unlimitedAddresses = {"127.0.0.1"};  // the crowd comes from this machine
    c.maxRoomsPerUser = 100;
  });
  auto a = ConnectedAsGuest();
  auto b = ConnectedAsGuest();
  Enter(*a, "the-game", {{"maxPlayers", 2}});
  Enter(*b, "the-game", {{"maxPlayers", 2}});

  constexpr int kSilent = 500, kSenders = 20;
  constexpr auto kPhase = 5s;
  std::vector<std::unique_ptr<Silent>> crowd;
  for (int i = 0; i < kSilent; ++i) {
    crowd.push_back(std::make_unique<Silent>(Port(), "crowd"));
    ASSERT_TRUE(crowd.back()->joined);
  }
  std::vector<std::unique_ptr<WsTestClient>> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.push_back(ConnectedAsGuest());
    Enter(*senders.back(), "crowd");
  }

  std::this_thread::sleep_for(1s);  // the news of 520 joins has gone out
  std::vector<double> healthz;
  for (int i = 0; i < 20; ++i) healthz.push_back(HealthzMs());
  const std::vector<double> quiet = GameLatencies(*a, *b, kPhase);
  const double quietHealthz = Percentile(healthz, 1.0);

  // Each sender offers a 60 KB event for everyone in the crowd every 10 ms: 31 MB of output each.
  std::atomic<bool> stop{false};
  std::vector<std::thread> floods;
  const std::string big(60000, 'x');
  for (auto& sender : senders) {
    floods.emplace_back([&stop, &big, s = sender.get()] {
      while (!stop) {
        s->Send({{"op", "raiseEvent"}, {"code", 1}, {"content", big}, {"target", "all"}});
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  std::this_thread::sleep_for(200ms);  // the flood is under way
  std::thread prober([&] {
    healthz.clear();
    const auto end = Clock::now() + kPhase;
    while (Clock::now() < end) {
      healthz.push_back(HealthzMs());
      std::this_thread::sleep_for(20ms);
    }
  });
  const std::vector<double> attacked = GameLatencies(*a, *b, kPhase);
  prober.join();
  const double attackedHealthz = Percentile(healthz, 1.0);
  stop = true;
  for (auto& f : floods) f.join();

  const double baseP99 = Percentile(quiet, 0.99), attackedP99 = Percentile(attacked, 0.99);
  std::printf("game event p99: quiet %.2f ms, under the flood %.2f ms; /healthz max %.2f ms, %.2f ms\n", baseP99,
              attackedP99, quietHealthz, attackedHealthz);
  // 2x is the target (bench_fanout); on a loaded machine the bound is looser, but a thread held
  // by the flood for hundreds of milliseconds, as one was before rooms took turns, breaks it.
  // Instrumented builds run the flood's parsing several times slower, so they get more slack.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr double kGameSlackMs = 250, kHealthzSlackMs = 400;
#else
  constexpr double kGameSlackMs = 40, kHealthzSlackMs = 100;
#endif
  EXPECT_LT(attackedP99, 3 * baseP99 + kGameSlackMs) << "quiet p99 " << baseP99 << " ms";
  EXPECT_LT(attackedHealthz, 3 * quietHealthz + kHealthzSlackMs) << "quiet /healthz " << quietHealthz << " ms";

  // The senders paid: most of what they offered was refused, each was told so.
  for (auto& sender : senders)
    EXPECT_GT(sender->CountMatch([](const Json& m) { return m.value("code", 0) == 32745; }), 0u);
  // The game still goes on and nobody of it was dropped.
  EXPECT_EQ(a->Count("leftRoom") + b->Count("leftRoom"), 0u);
}

TEST(FanOutConfigTest, TheRoomsBudgetsAndTheGuestRoomTimeAreReadAndRefusedWhenTheyCannotWork) {
  server::ServerConfig defaults;
  EXPECT_EQ(defaults.roomFanoutBytesPerSecond, size_t{8} << 20);
  EXPECT_EQ(defaults.roomOutputBytesPerTurn, size_t{64} << 10);
  EXPECT_EQ(defaults.guestRoomTtlMs, 75000);
  auto config = server::ServerConfig::FromText(
      R"({"room_fanout_bytes_per_second": 0, "room_output_bytes_per_turn": 1000, "guest_room_ttl_ms": 0})");
  config.Validate();
  EXPECT_EQ(config.roomFanoutBytesPerSecond, 0u);
  EXPECT_EQ(config.roomOutputBytesPerTurn, 1000u);
  EXPECT_EQ(config.guestRoomTtlMs, 0);
  for (const char* bad : {R"({"room_output_bytes_per_turn": 0})", R"({"guest_room_ttl_ms": -1})",
                          R"({"room_fanout_bytes_per_second": "fast"})"})
    EXPECT_THROW(server::ServerConfig::FromText(bad).Validate(), server::ConfigError) << bad;
}

}  // namespace
}  // namespace servertest

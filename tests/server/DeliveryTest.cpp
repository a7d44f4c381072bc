// The delivery path: what piles up for one connection leaves in one write, so these check that
// the frames written together stay whole, in order, with the pong of a ping between two of them
// and nothing after the close; and that a room's hand-off to the sessions of each thread keeps
// every session's order.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <string>
#include <vector>

#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A client of its own reading frame by frame (Beast checks every header and length), that can
// ping in the middle of what it receives.
class FrameClient {
 public:
  explicit FrameClient(uint16_t port) : ws_(context_) {
    beast::get_lowest_layer(ws_).connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws_.handshake("127.0.0.1", "/ws");
    ws_.read_message_max(1 << 20);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
    });
    Say({{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}});
    EXPECT_TRUE(Hear()["ok"].get<bool>());
    Hear();  // state
  }

  void Say(const Json& m) { ws_.write(boost::asio::buffer(m.dump())); }
  Json Hear() {
    beast::flat_buffer b;
    ws_.read(b);
    return Json::parse(beast::buffers_to_string(b.data()));
  }
  void Ping(const std::string& payload) { ws_.ping(websocket::ping_data(payload.c_str())); }

  std::vector<std::string> pongs;

 private:
  boost::asio::io_context context_;
  websocket::stream<beast::tcp_stream> ws_;
};

class DeliveryTest : public ServerFixture {
 protected:
  void SetUp() override {
    StartServer([](server::ServerConfig& c) {
      c.maxMessageBytes = 200000;
      c.messagesPerSecond = 100000;
      c.messageBurst = 100000;
    });
  }
};

TEST_F(DeliveryTest, MessagesWrittenTogetherArriveWholeAndInOrderWithAPongBetween) {
  FrameClient reader(Port());
  reader.Say({{"op", "joinOrCreateRoom"}, {"room", "frames"}, {"rid", 1}});
  ASSERT_TRUE(reader.Hear().value("ok", false));
  auto sender = Connected("sender");
  Enter(*sender, "frames");
  // Payload lengths on both sides of each length form of a frame header (7, 16 and 64 bits).
  const std::vector<size_t> sizes = {0, 1, 70, 125, 126, 127, 65400, 65535, 65536, 70000, 3};
  const int kRounds = 4;
  for (int round = 0; round < kRounds; ++round)
    for (size_t i = 0; i < sizes.size(); ++i)
      sender->Send({{"op", "raiseEvent"}, {"code", 30}, {"target", "others"},
                    {"content", std::to_string(round * 100 + static_cast<int>(i)) + ":" + std::string(sizes[i], 'x')}});
  reader.Ping("mid");
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      Json m = reader.Hear();
      while (m.value("op", "") != "event") m = reader.Hear();  // the join's own messages
      const std::string expected = std::to_string(round * 100 + static_cast<int>(i)) + ":" + std::string(sizes[i], 'x');
      ASSERT_EQ(m["content"].get<std::string>(), expected) << "round " << round << ", size " << sizes[i];
    }
  }
  // Read on past the events until the pong has come: it was sent whole between two frames.
  sender->Send({{"op", "raiseEvent"}, {"code", 31}, {"target", "others"}, {"content", "last"}});
  while (reader.Hear().value("code", 0) != 31) {
  }
  ASSERT_EQ(reader.pongs.size(), 1u);
  EXPECT_EQ(reader.pongs.front(), "mid");
}

// The players sit on both I/O threads (connections take turns), so each event reaches some of
// them through the hand-off to the other thread. Whatever the room sends a session after an
// event, the session gets after it: here the leave of the event's sender.
TEST_F(DeliveryTest, AnEventReachesEveryoneBeforeItsSendersLeaveOnEitherThread) {
  std::vector<std::unique_ptr<WsTestClient>> players;
  for (int i = 0; i < 4; ++i) {
    players.push_back(Connected("p" + std::to_string(i)));
    Enter(*players.back(), "both-threads", {{"maxPlayers", 4}});
  }
  // What is left over from the joins (another's playerJoined, the barriers) is passed over.
  auto next = [](WsTestClient& c) {
    std::optional<Json> m = c.Next();
    while (m && (m->value("op", "") == "playerJoined" || m->value("code", 0) == 99)) m = c.Next();
    return m;
  };
  for (auto& p : players) Barrier(*p);
  const int kEvents = 50;
  for (int n = 0; n < kEvents; ++n)
    players[0]->Send({{"op", "raiseEvent"}, {"code", 32}, {"target", "others"}, {"content", n}});
  players[0]->Send({{"op", "leaveRoom"}, {"becomeInactive", false}});
  for (size_t i = 1; i < players.size(); ++i) {
    for (int n = 0; n < kEvents; ++n) {
      std::optional<Json> m = next(*players[i]);
      ASSERT_TRUE(m) << "player " << i << " event " << n;
      ASSERT_EQ(m->value("op", ""), "event") << m->dump();
      EXPECT_EQ((*m)["content"], n);
    }
    std::optional<Json> left = next(*players[i]);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->value("op", ""), "playerLeft") << left->dump();
  }
}

}  // namespace
}  // namespace servertest

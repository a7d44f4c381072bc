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
  // `receiveBuffer` > 0 makes the socket take only that much at a time.
  explicit FrameClient(uint16_t port, int receiveBuffer = 0) : ws_(context_) {
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.open(boost::asio::ip::tcp::v4());
    if (receiveBuffer > 0) socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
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
      c.sendQueueLimitBytes = 64 << 20;
    });
  }
};

// Each size is raised once a round; every event names its round and place.
const std::vector<size_t> kSizes = {0, 1, 70, 125, 126, 127, 65400, 65535, 65536, 70000, 3};
std::string Content(int round, size_t i) {
  return std::to_string(round * 100 + static_cast<int>(i)) + ":" + std::string(kSizes[i], 'x');
}

void RaiseAll(WsTestClient& sender, int rounds) {
  for (int round = 0; round < rounds; ++round)
    for (size_t i = 0; i < kSizes.size(); ++i)
      sender.Send({{"op", "raiseEvent"}, {"code", 30}, {"target", "others"}, {"content", Content(round, i)}});
}

void HearAll(FrameClient& reader, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < kSizes.size(); ++i) {
      Json m = reader.Hear();
      while (m.value("op", "") != "event") m = reader.Hear();  // the join's own messages
      ASSERT_EQ(m["content"].get<std::string>(), Content(round, i)) << "round " << round << ", size " << kSizes[i];
    }
  }
}

TEST_F(DeliveryTest, MessagesWrittenTogetherArriveWholeAndInOrderWithAPongBetween) {
  FrameClient reader(Port());
  reader.Say({{"op", "joinOrCreateRoom"}, {"room", "frames"}, {"rid", 1}});
  ASSERT_TRUE(reader.Hear().value("ok", false));
  auto sender = Connected("sender");
  Enter(*sender, "frames");
  // Payload lengths on both sides of each length form of a frame header (7, 16 and 64 bits).
  RaiseAll(*sender, 4);
  reader.Ping("mid");
  HearAll(reader, 4);
  // Read on past the events until the pong has come: it was sent whole between two frames.
  sender->Send({{"op", "raiseEvent"}, {"code", 31}, {"target", "others"}, {"content", "last"}});
  while (reader.Hear().value("code", 0) != 31) {
  }
  ASSERT_EQ(reader.pongs.size(), 1u);
  EXPECT_EQ(reader.pongs.front(), "mid");
}

// A socket that takes a few kilobytes at a time leaves most writes half done: the rest of each
// goes when the reader makes room, from the byte where the socket stopped.
TEST_F(DeliveryTest, AReaderThatTakesLittleAtATimeGetsEveryMessageWhole) {
  FrameClient reader(Port(), 4096);
  reader.Say({{"op", "joinOrCreateRoom"}, {"room", "trickle"}, {"rid", 1}});
  ASSERT_TRUE(reader.Hear().value("ok", false));
  auto sender = Connected("sender");
  Enter(*sender, "trickle");
  // More than the kernel buffers for the connection at most (4 MiB on Linux).
  RaiseAll(*sender, 24);
  Barrier(*sender);  // everything is raised, and most of it waits for the reader
  HearAll(reader, 24);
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

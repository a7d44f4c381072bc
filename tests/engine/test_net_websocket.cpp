// The WebSocket transport and the frame-polled loop, against a small echo server on loopback
// that runs on the same loop.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/net/ByteStream.h"
#include "engine/net/NetLoop.h"
#include "engine/net/NetworkReachability.h"
#include "engine/net/TlsClient.h"
#include "engine/net/WebSocketConnection.h"
#include "engine/net/WebSocketUrl.h"
#include "tests/engine/TestCertificate.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using eng::net::NetLoop;
using eng::net::WebSocketConnection;

namespace {

// Accepts connections on 127.0.0.1 and answers each text message with "echo:" + message.
// DropAll() cuts every connection without a close frame, the way a crashed peer would. A mute
// server takes the upgrade and then reads nothing, so it answers no ping either: a peer whose
// network went away without a word.
class EchoServer {
 public:
  // Binding to port 0 lets the system pick a free port, which Port() and Url() then report. The
  // first accept is started here, but none of its handlers run until the loop behind `io` is
  // polled.
  explicit EchoServer(asio::io_context& io, bool mute = false)
      : io_(io), acceptor_(io, {asio::ip::make_address("127.0.0.1"), 0}), mute_(mute) {
    Accept();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(Port()) + "/ws"; }
  // Closing the lowest socket goes underneath the WebSocket layer, so no close handshake is
  // attempted. The sessions stay in the list; a pending read on one ends with an error, and that
  // stops its Read chain.
  void DropAll() {
    for (auto& s : sessions_) {
      beast::error_code ec;
      beast::get_lowest_layer(s->ws).socket().close(ec);
    }
  }
  std::vector<std::string> received;

 private:
  struct Session {
    explicit Session(tcp::socket s) : ws(std::move(s)) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::vector<std::string> replies;
  };

  // Each accepted connection starts the next accept, so the server takes any number of clients.
  // The error check comes first, so a failed accept ends the chain.
  void Accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto s = std::make_shared<Session>(std::move(socket));
      // The list keeps the session alive once its handlers are done. A mute session has no read
      // pending to hold a reference, so without this entry its socket would close and the client
      // would see an ended connection instead of silence.
      sessions_.push_back(s);
      s->ws.async_accept([this, s](beast::error_code e) {
        // Beast answers pings only while a read is in progress, so skipping Read is all it takes
        // to leave them unanswered.
        if (!e && !mute_) Read(s);
      });
      Accept();
    });
  }
  // Handles one message, then calls itself for the next, until a read fails. The captured pointer
  // keeps the stream and buffer alive while a read is pending.
  void Read(std::shared_ptr<Session> s) {
    s->ws.async_read(s->buffer, [this, s](beast::error_code ec, size_t) {
      if (ec) return;
      std::string text = beast::buffers_to_string(s->buffer.data());
      // async_read appends to the buffer. If the first message were left in it, "one" followed by
      // "two" would be recorded as "onetwo".
      s->buffer.consume(s->buffer.size());
      received.push_back(text);
      // One reply at a time is enough here: the client sends slowly compared to the loop.
      s->replies.push_back("echo:" + text);
      s->ws.text(true);
      // This write blocks the thread that also runs the client, so it relies on replies small
      // enough for the socket buffers to take before the client reads.
      s->ws.write(asio::buffer(s->replies.back()), ec);
      Read(s);
    });
  }

  // Held by reference: the loop must outlive the server, so the tests declare the loop first.
  asio::io_context& io_;
  tcp::acceptor acceptor_;
  bool mute_;
  std::vector<std::shared_ptr<Session>> sessions_;
};

// Records what a connection reports. The handlers point back at this object, so it has to stay in
// place and outlive the connection that calls them.
struct Recorder {
  bool opened = false;
  std::vector<std::string> messages;
  // Empty until a close is reported, which keeps "not closed" apart from a close with an empty
  // reason.
  std::optional<std::string> closed;
  WebSocketConnection::Handlers Handlers() {
    return {[this] { opened = true; }, [this](std::string m) { messages.push_back(std::move(m)); },
            [this](std::string r) { closed = std::move(r); }};
  }
};

}  // namespace

TEST(WebSocketUrl, AcceptsWellFormedAddressesOnly) {
  struct Case {
    const char* text;
    bool ok;
    bool secure;
    const char* host;
    int port;
    const char* target;
  };
  // The accepted rows also pin the defaults: port 80 for ws, 443 for wss, and "/" when no path is
  // given. An IPv6 host loses its brackets. Ports 0 and 65536 lie just outside the accepted range.
  const Case cases[] = {
      {"ws://127.0.0.1:7700/ws", true, false, "127.0.0.1", 7700, "/ws"},
      {"wss://rooms.example.org/ws", true, true, "rooms.example.org", 443, "/ws"},
      {"ws://localhost", true, false, "localhost", 80, "/"},
      {"ws://[::1]:9000/a?b=c", true, false, "::1", 9000, "/a?b=c"},
      {"http://127.0.0.1/ws", false, false, "", 0, ""},
      {"ws://:80/", false, false, "", 0, ""},
      {"ws://host:0/", false, false, "", 0, ""},
      {"ws://host:65536/", false, false, "", 0, ""},
      {"ws://host:12ab/", false, false, "", 0, ""},
      {"ws://ho st/", false, false, "", 0, ""},
      {"ws://host/a b", false, false, "", 0, ""},
      {"ws://host/a\r\nX: y", false, false, "", 0, ""},
      {"ws://[::1/", false, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = eng::net::ParseWebSocketUrl(c.text);
    // Stops the test on a mismatch, so the checks below never dereference an empty result.
    ASSERT_EQ(url.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(url->secure, c.secure);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, c.target);
  }
  // The brackets dropped from `host` have to come back here, or the port could not be told from
  // the address.
  EXPECT_EQ(eng::net::ParseWebSocketUrl("ws://[::1]:9000/")->HostHeader(), "[::1]:9000");
}

TEST(NetLoop, IsPolledByTheEngineEveryFrame) {
  eng::Engine engine;
  NetLoop& loop = NetLoop::Of(engine);
  EXPECT_EQ(&NetLoop::Of(engine), &loop) << "one loop per engine";
  int ran = 0;
  asio::post(loop.context(), [&] { ++ran; });
  EXPECT_EQ(ran, 0) << "nothing runs outside a poll";
  engine.Step(1.0f / 60);
  EXPECT_EQ(ran, 1);
  // An io_context that has run out of work counts as stopped and runs nothing more until it is
  // restarted, so this second post checks something the first could not.
  asio::post(loop.context(), [&] { ++ran; });
  engine.Step(1.0f / 60);
  EXPECT_EQ(ran, 2) << "the loop keeps running after it ran out of work";
}

TEST(WebSocketConnection, MessagesQueuedBeforeOpeningArriveInOrderAndAnswersComeBack) {
  NetLoop loop;
  EchoServer server(loop.context());
  Recorder r;
  WebSocketConnection c(loop.context(), r.Handlers());
  c.Send("one");
  c.Send("two");
  c.Open(*eng::net::ParseWebSocketUrl(server.Url()));
  c.Send("three");
  // The server records a message before echoing it, so three answers here mean that `received` is
  // complete too.
  ASSERT_TRUE(loop.PollUntil([&] { return r.messages.size() == 3; }, 5000));
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(server.received, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(r.messages, (std::vector<std::string>{"echo:one", "echo:two", "echo:three"}));
  EXPECT_FALSE(r.closed);
}

TEST(WebSocketConnection, ReportsAPeerThatVanishesOnce) {
  NetLoop loop;
  EchoServer server(loop.context());
  Recorder r;
  WebSocketConnection c(loop.context(), r.Handlers());
  c.Open(*eng::net::ParseWebSocketUrl(server.Url()));
  ASSERT_TRUE(loop.PollUntil([&] { return r.opened; }, 5000));
  server.DropAll();
  ASSERT_TRUE(loop.PollUntil([&] { return r.closed.has_value(); }, 5000));
  EXPECT_TRUE(c.IsClosed());
  c.Send("after");  // dropped quietly
  // A condition that is never true keeps the loop running until the limit, which gives a message
  // sent by mistake time to show up.
  loop.PollUntil([] { return false; }, 50);
  EXPECT_TRUE(server.received.empty());
}

TEST(WebSocketConnection, PingsASilentPeerAndGivesUpOnIt) {
  NetLoop loop;
  // A mute server still completes the upgrade, so the connection opens normally and only then
  // meets silence.
  EchoServer server(loop.context(), /*mute=*/true);
  Recorder r;
  eng::net::WebSocketOptions options;
  options.idleTimeoutMs = 200;  // a ping after 100 ms of silence, the end 100 ms later
  WebSocketConnection c(loop.context(), r.Handlers(), options);
  c.Open(*eng::net::ParseWebSocketUrl(server.Url()));
  ASSERT_TRUE(loop.PollUntil([&] { return r.opened; }, 5000));
  ASSERT_TRUE(loop.PollUntil([&] { return r.closed.has_value(); }, 3000)) << "the silent peer is still taken for alive";
  EXPECT_TRUE(c.IsClosed());
}

// The TLS stream under a wss connection ends TLS before TCP when the WebSocket layer tears it
// down (its close_notify): the server sees an orderly end, not a cut stream.
TEST(ByteStream, ATlsTeardownEndsTlsBeforeTheConnection) {
  namespace fs = std::filesystem;
  namespace ssl = asio::ssl;
  // The random suffix keeps test runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("ludo-tls-stream-" + std::to_string(std::random_device{}()));
  eng::testing::TestCertificate certificate(dir);
  NetLoop loop;
  auto serverTls = certificate.ServerContext();
  tcp::acceptor acceptor(loop.context(), {asio::ip::make_address("127.0.0.1"), 0});
  ssl::stream<tcp::socket> server(loop.context(), *serverTls);
  char byte = 0;
  // Empty means the read has not finished; a finished read without error would hold a success
  // code.
  std::optional<beast::error_code> serverRead;
  // A failed ASSERT in these handlers leaves only the handler. The test itself then stops at the
  // PollUntil below, whose condition can no longer come true.
  acceptor.async_accept(server.next_layer(), [&](beast::error_code ec) {
    ASSERT_FALSE(ec);
    server.async_handshake(ssl::stream_base::server, [&](beast::error_code hec) {
      ASSERT_FALSE(hec) << hec.message();
      // The client never sends data, so this read can finish only when the connection ends. Asio
      // reports eof after a close_notify and a truncated stream when TCP ends without one.
      server.async_read_some(asio::buffer(&byte, 1), [&](beast::error_code rec, size_t) {
        serverRead = rec;
        server.async_shutdown([](beast::error_code) {});  // answers the client's close_notify
      });
    });
  });

  ssl::context clientTls(ssl::context::tls_client);
  beast::error_code ec;
  ASSERT_TRUE(eng::net::tls::ConfigureClient(clientTls, certificate.cert.string(), ec)) << ec.message();
  auto client = eng::net::ByteStream::Tls(loop.context(), clientTls);
  ASSERT_TRUE(client.ExpectHost("127.0.0.1"));
  bool tornDown = false;
  client.Lowest().async_connect(acceptor.local_endpoint(), [&](beast::error_code cec) {
    ASSERT_FALSE(cec) << cec.message();
    client.AsyncTlsHandshake([&](beast::error_code hec) {
      ASSERT_FALSE(hec) << hec.message();
      // Called directly, without a WebSocket on top: this is the function Beast looks up by
      // argument type when it tears down a stream.
      async_teardown(beast::role_type::client, client, [&](beast::error_code) { tornDown = true; });
    });
  });
  ASSERT_TRUE(loop.PollUntil([&] { return serverRead.has_value() && tornDown; }, 5000));
  EXPECT_EQ(*serverRead, asio::error::eof) << "the server read " << serverRead->message();
  // Taking an error code keeps a failed cleanup from throwing.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST(WebSocketConnection, ReportsARefusedConnection) {
  NetLoop loop;
  uint16_t port;
  {
    // Borrows a port from the system just to learn a number that was free a moment ago.
    tcp::acceptor probe(loop.context(), {asio::ip::make_address("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
  }  // closed again: nobody listens there now
  Recorder r;
  WebSocketConnection c(loop.context(), r.Handlers());
  c.Open(*eng::net::ParseWebSocketUrl("ws://127.0.0.1:" + std::to_string(port) + "/ws"));
  EXPECT_FALSE(r.closed) << "reported from the loop, not inside Open";
  ASSERT_TRUE(loop.PollUntil([&] { return r.closed.has_value(); }, 5000));
  EXPECT_FALSE(r.opened);
}

TEST(WebSocketConnection, GivesUpOnAnEndpointThatNeverAnswersTheUpgrade) {
  NetLoop loop;
  tcp::acceptor silent(loop.context(), {asio::ip::make_address("127.0.0.1"), 0});
  // Holds the accepted socket open without reading from it. Were it closed, the client would see a
  // lost connection and the timeout would go untested.
  tcp::socket held(loop.context());
  silent.async_accept(held, [](beast::error_code) {});
  Recorder r;
  eng::net::WebSocketOptions options;
  options.connectTimeoutMs = 200;
  WebSocketConnection c(loop.context(), r.Handlers(), options);
  c.Open(*eng::net::ParseWebSocketUrl("ws://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/"));
  ASSERT_TRUE(loop.PollUntil([&] { return r.closed.has_value(); }, 5000));
  EXPECT_FALSE(r.opened);
}

TEST(WebSocketConnection, CloseSilencesEveryHandler) {
  NetLoop loop;
  EchoServer server(loop.context());
  Recorder r;
  {
    // The connection is destroyed at the end of this block with its message possibly still unsent,
    // so the delivery checked below must not depend on the object itself.
    WebSocketConnection c(loop.context(), r.Handlers());
    c.Open(*eng::net::ParseWebSocketUrl(server.Url()));
    ASSERT_TRUE(loop.PollUntil([&] { return r.opened; }, 5000));
    c.Send("last words");
    c.Close();
    EXPECT_TRUE(c.IsClosed());
  }
  // The queued message still leaves before the close frame; nothing is reported back.
  ASSERT_TRUE(loop.PollUntil([&] { return server.received.size() == 1; }, 5000));
  // The server echoes "last words", so an answer really is on its way; this gives it time to reach
  // a handler if one were still attached.
  loop.PollUntil([] { return false; }, 50);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_FALSE(r.closed);
}

TEST(NetworkReachability, ProbeCanBeReplacedAndRestored) {
  eng::net::SetReachabilityProbe([] { return eng::net::Reachability::NotReachable; });
  EXPECT_FALSE(eng::net::IsNetworkReachable());
  eng::net::SetReachabilityProbe([] { return eng::net::Reachability::ViaCarrierDataNetwork; });
  EXPECT_TRUE(eng::net::IsNetworkReachable());
  // The probe is shared by the whole process, so a replacement left in place would carry over into
  // later tests.
  eng::net::SetReachabilityProbe(nullptr);
  (void)eng::net::NetworkReachability();  // the real probe answers without failing
}

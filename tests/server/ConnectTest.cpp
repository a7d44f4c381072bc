// Connecting, identity, states and what the server does with bad input.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "server/auth/SessionTokens.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

// Each test gets a server of its own with the fixture's settings, since the test framework builds
// a new fixture object per test. Tests that need other limits stop this server first and start a
// second one.
class ConnectTest : public ServerFixture {
 protected:
  void SetUp() override { StartServer(); }
};

// An empty token is left out of the message entirely, because a connect without the field is a
// request for a new guest, while a token that is present has to verify.
Json ConnectMessage(const std::string& appId, const std::string& version, const std::string& token = "",
                   int protocol = 2) {
  Json m = {{"op", "connect"}, {"protocol", protocol}, {"appId", appId}, {"appVersion", version}};
  if (!token.empty()) m["token"] = token;
  return m;
}

TEST_F(ConnectTest, ATokenBindsItsUserAndEntersTheMasterState) {
  auto client = NewClient();
  Json reply = client->Request(ConnectMessage("ludo-quorvel", "v2.1", TokenFor("u1")));
  EXPECT_TRUE(reply["ok"].get<bool>());
  EXPECT_EQ(reply["protocol"], 2);
  EXPECT_EQ(reply["userId"], "u1");
  EXPECT_EQ(client->Expect("state")["state"], "master");
  // The reply's fresh token names the same user, so the next connection comes back as u1.
  auto next = NewClient();
  EXPECT_EQ(next->Connect(reply["token"].get<std::string>())["userId"], "u1");
  // The binding is for life: a second connect (with anyone's token) is out of order.
  Json again = client->Request(ConnectMessage("ludo-quorvel", "v2.1", TokenFor("u2")));
  // Being out of order costs only the request: the code is -3, the connection stays open, and the
  // ping below is still answered.
  EXPECT_FALSE(again["ok"].get<bool>());
  EXPECT_EQ(again["code"], -3);
  EXPECT_TRUE(client->Request({{"op", "ping"}})["ok"].get<bool>());
}

TEST_F(ConnectTest, WithoutATokenEachConnectionIsANewGuestThatItsTokenBringsBack) {
  auto first = NewClient();
  auto second = NewClient();
  Json a = first->Connect();
  Json b = second->Connect();
  const std::string guest = a["userId"];
  // 38 characters are the 6 of "guest-" and 32 hexadecimal digits. The search for other characters
  // starts at index 6, since the prefix itself has letters outside that set.
  EXPECT_EQ(guest.size(), 38u) << guest;
  EXPECT_EQ(guest.rfind("guest-", 0), 0u) << guest;
  EXPECT_EQ(guest.find_first_not_of("0123456789abcdef", 6), std::string::npos) << guest;
  EXPECT_NE(b["userId"], a["userId"]);
  auto back = NewClient();
  EXPECT_EQ(back->Connect(a["token"].get<std::string>())["userId"], guest);
}

TEST_F(ConnectTest, UnknownApplicationVersionOrProtocolIsRefusedAndClosed) {
  struct Case {
    Json message;
    int code;
    const char* words;
  } cases[] = {
      {ConnectMessage("someone-else", "v2.1"), 32767, "unknown application id"},
      {ConnectMessage("ludo-quorvel", "v1.0"), 32767, "game version \"v1.0\" is not accepted"},
      {ConnectMessage("ludo-quorvel", "v2.1", "", 1), -4, "protocol 2"},
  };
  // Each case needs a new connection because a refusal ends it: the reply with the reason comes
  // first, then a close with 1008, the WebSocket code for a policy violation. A protocol mismatch
  // also returns the protocol the server speaks, so a client can tell which side is behind.
  for (auto& c : cases) {
    auto client = NewClient();
    Json reply = client->Request(c.message);
    EXPECT_FALSE(reply["ok"].get<bool>()) << c.message.dump();
    EXPECT_EQ(reply["code"], c.code) << c.message.dump();
    EXPECT_NE(reply["message"].get<std::string>().find(c.words), std::string::npos) << reply.dump();
    if (c.code == -4) {
      EXPECT_EQ(reply["protocol"], 2);
    }
    auto closed = client->WaitClosed();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->code, 1008);
  }
}

TEST_F(ConnectTest, ABadOrExpiredTokenIsRefusedAndClosed) {
  const int64_t now = server::SessionTokens::NowSeconds();
  // Tokens from this object live one hour. One made 7200 seconds ago therefore ran out 3600
  // seconds ago, and its correct key leaves age as the sole reason for the refusal.
  const server::SessionTokens sameKey(kSessionSecret, std::chrono::hours(1));
  const server::SessionTokens otherKey("another-secret-that-is-32-chars!", std::chrono::hours(1));
  std::string good = TokenFor("u1");
  std::string tampered = good;
  // The choice between A and B guarantees that the character really changes, whatever the token
  // held there.
  tampered[3] = tampered[3] == 'A' ? 'B' : 'A';  // the first character of the user id
  struct Case {
    const char* name;
    std::string token;
    const char* words;
  } cases[] = {
      {"expired", sameKey.Make("u1", now - 7200), "expired"},
      {"another server's key", otherKey.Make("u1", now), "not valid"},
      {"changed user", tampered, "not valid"},
      {"garbage", "not-a-token", "not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = NewClient();
    Json reply = client->Request(ConnectMessage("ludo-quorvel", "v2.1", c.token));
    EXPECT_FALSE(reply["ok"].get<bool>());
    EXPECT_EQ(reply["code"], 32753);
    EXPECT_NE(reply["message"].get<std::string>().find(c.words), std::string::npos) << reply.dump();
    // Even the expired token, whose key is right, gets no user id back in the refusal.
    EXPECT_FALSE(reply.contains("userId"));
    auto closed = client->WaitClosed();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->code, 1008);
  }
}

// A connect that is malformed, unlike one with a bad token, leaves the connection open. Two are
// refused with -2 on the same client before the third succeeds. A userId field is an error and not
// silently dropped, so a client cannot believe that its claim was taken.
TEST_F(ConnectTest, AClaimedUserIdIsRefusedButTheConnectionMayTryAgain) {
  auto client = NewClient();
  Json claim = ConnectMessage("ludo-quorvel", "v2.1");
  claim["userId"] = "u1";
  Json reply = client->Request(claim);
  EXPECT_EQ(reply["code"], -2);
  EXPECT_NE(reply["message"].get<std::string>().find("userId is not accepted"), std::string::npos) << reply.dump();
  Json wrongType = ConnectMessage("ludo-quorvel", "v2.1");
  wrongType["token"] = 5;
  EXPECT_EQ(client->Request(wrongType)["code"], -2);
  EXPECT_EQ(client->Connect(TokenFor("good.user@x"))["userId"], "good.user@x");
}

TEST_F(ConnectTest, EverythingButPingWaitsForConnect) {
  auto client = NewClient();
  // The one message carries room, name and code together, so the same fields can go with all the
  // ops, and the -3 shows that the connection's state is looked at before the request is carried
  // out.
  for (const char* op : {"joinLobby", "createRoom", "joinRoom", "joinRandomRoom", "raiseEvent", "webRpc", "leaveRoom"}) {
    Json reply = client->Request({{"op", op}, {"room", "r"}, {"name", "x"}, {"code", 1}});
    EXPECT_FALSE(reply["ok"].get<bool>()) << op;
    EXPECT_EQ(reply["code"], -3) << op;
  }
  EXPECT_TRUE(client->Request({{"op", "ping"}})["ok"].get<bool>());
}

TEST_F(ConnectTest, MalformedMessagesGetAnErrorAndChangeNothing) {
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "calm");
  Enter(*b, "calm");
  a->Clear();

  // These texts have no usable op, so the answer is a general "error" message and not a reply to a
  // request. The nested text is about 40 KB, well under the 70000 characters that close a
  // connection in the next test, so its depth is what gets it refused.
  struct Case {
    std::string text;
    const char* words;
  } cases[] = {
      {"{not json", "not valid JSON"},
      {"[1,2,3]", "JSON object"},
      {R"({"rid": 5})", "no \"op\""},
      {R"({"op": "jionRoom", "rid": 6})", "unknown op"},
      {R"({"op": 17})", "no \"op\""},
      // Deep nesting is refused before parsing: writing it back out would recurse that deep.
      {R"({"op":"raiseEvent","code":1,"content":)" + std::string(20000, '[') + std::string(20000, ']') + "}",
       "nests deeper than 32"},
  };
  for (const auto& c : cases) {
    b->SendText(c.text);
    Json error = b->Expect("error");
    EXPECT_EQ(error["code"], -2) << c.text;
    EXPECT_NE(error["message"].get<std::string>().find(c.words), std::string::npos) << error.dump();
  }
  // The explicit length is needed because the first byte is zero: built from the literal alone,
  // the string would be empty.
  b->SendBinary(std::string("\x00\x01\x02", 3));
  EXPECT_NE(b->Expect("error")["message"].get<std::string>().find("binary"), std::string::npos);
  // Wrong field types are refused with the field named, and the rid is kept.
  Json badCode = b->Request({{"op", "raiseEvent"}, {"code", 256}});
  EXPECT_EQ(badCode["code"], -2);
  Json badTarget = b->Request({{"op", "raiseEvent"}, {"code", 1}, {"target", "everyone"}});
  EXPECT_EQ(badTarget["code"], -2);
  Json badProps = b->Request({{"op", "setPlayerProperties"}, {"properties", "x"}});
  EXPECT_EQ(badProps["code"], -2);

  // Both are still in the room and the room still works for both.
  b->Send({{"op", "raiseEvent"}, {"code", 7}, {"content", "still here"}});
  // This event also marks the end of the wait. Messages on one connection arrive in order, so a
  // notice about b caused by the bad input would have reached a before it, and the zero counts
  // below mean something.
  EXPECT_EQ(a->Expect("event")["content"], "still here");
  EXPECT_EQ(a->Count("playerLeft"), 0u);
  EXPECT_EQ(a->Count("playerActivity"), 0u);
}

TEST_F(ConnectTest, AnOversizedMessageClosesOnlyThatConnection) {
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "big");
  Enter(*b, "big");
  // 70000 characters of content exceed the message limit. The server answers with close code 1009,
  // message too big, and not with an error reply.
  b->SendText(R"({"op":"raiseEvent","code":1,"content":")" + std::string(70000, 'x') + "\"}");
  auto closed = b->WaitClosed();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->code, 1009);
  // The other participant sees a dropped player, nothing else, and its room goes on.
  EXPECT_EQ(a->Expect("playerLeft")["actor"], 2);  // no player time-to-live: gone at once
  a->Send({{"op", "raiseEvent"}, {"code", 3}, {"content", "fine"}});
  EXPECT_EQ(a->Expect("event")["content"], "fine");
}

TEST_F(ConnectTest, ACallerActsOnlyForItself) {
  auto a = Connected("alice");
  auto b = Connected("bob");
  Enter(*a, "self", {{"publishUserId", true}});
  Json entered = Enter(*b, "self", {{"publishUserId", true}});
  // alice entered first and is actor 1, so the forged fields below all point at her. The number
  // the server gave bob is what must show up as the sender and as the owner of the changed
  // properties.
  int bobActor = entered["actor"];
  // Fields that name someone else are not part of any request and are ignored.
  b->Send({{"op", "raiseEvent"}, {"code", 5}, {"content", "hi"}, {"sender", 1}, {"userId", "alice"}, {"actor", 1}});
  Json event = a->Expect("event");
  EXPECT_EQ(event["sender"], bobActor);
  b->Request({{"op", "setPlayerProperties"}, {"actor", 1}, {"userId", "alice"}, {"properties", {{"name", "B"}}}});
  Json change = a->Expect("playerProperties");
  EXPECT_EQ(change["actor"], bobActor);
}

TEST_F(ConnectTest, NoConnectInTimeClosesTheConnection) {
  // SetUp has already started a server with the usual timeout, so it is replaced by one that
  // allows 100 ms for the connect message. The client opens the WebSocket and then says nothing.
  server_->Stop();
  StartServer([](server::ServerConfig& c) { c.connectTimeoutMs = 100; });
  auto client = NewClient();
  auto closed = client->WaitClosed();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->code, 1008);
  EXPECT_NE(closed->reason.find("connect"), std::string::npos);
}

TEST_F(ConnectTest, FloodingIsRefusedThenCutOff) {
  server_->Stop();
  StartServer([](server::ServerConfig& c) {
    c.messagesPerSecond = 1;
    c.messageBurst = 3;
  });
  auto client = Connected("flood");  // uses one token
  // The burst of 3 is down to 2 after the connect, and the bucket refills by one a second. Of 60
  // pings sent at once about two are answered; the bound of 3 below leaves room for one refill.
  // The rest are refused one by one until the server closes.
  for (int i = 0; i < 60; ++i) client->Send({{"op", "ping"}});
  auto closed = client->WaitClosed();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->code, 1008);
  EXPECT_EQ(closed->reason, "too many messages");
  EXPECT_GE(client->Count("error"), 20u);  // each refused message was answered first
  EXPECT_LE(client->Count("ping"), 3u);
}

// A client with several requests in flight learns which of them the rate dropped: the refusal
// names the dropped message's rid, whichever of the two limits (messages or bytes) dropped it.
TEST_F(ConnectTest, ARefusalOverTheRateNamesTheRidOfTheMessageItDropped) {
  server_->Stop();
  StartServer([](server::ServerConfig& c) {
    c.messagesPerSecond = 0.01;  // no refill within the test
    c.messageBurst = 3;
    c.fanoutBytesPerMessage = 1000;
  });
  auto client = Connected("counted");  // uses one token of three
  constexpr int64_t kSent = 6;
  for (int64_t rid = 1; rid <= kSent; ++rid) client->Send({{"op", "ping"}, {"rid", rid}});
  client->Send({{"op", "ping"}});  // dropped too, and nothing to name
  for (int64_t rid = 1; rid <= kSent; ++rid) {
    const Json answer = client->ExpectMatch([rid](const Json& m) { return m.value("rid", int64_t{-1}) == rid; },
                                            "the answer to rid " + std::to_string(rid));
    if (rid <= 2) {
      EXPECT_EQ(answer["op"], "ping") << "within the burst";
      continue;
    }
    EXPECT_EQ(answer["op"], "error") << answer.dump();
    EXPECT_EQ(answer["code"], 32745);
    EXPECT_EQ(answer["message"], "too many messages per second; message dropped");
  }
  const Json unnamed = client->Expect("error");
  EXPECT_FALSE(unnamed.contains("rid")) << unnamed.dump();

  // A message larger than the rate leaves room for: dropped for its bytes, named the same way.
  auto big = Connected("bulky");
  big->Send({{"op", "ping"}, {"rid", 77}, {"padding", std::string(5000, 'x')}});
  const Json refused = big->Expect("error");
  EXPECT_EQ(refused.value("rid", int64_t{-1}), 77) << refused.dump();
  EXPECT_EQ(refused["code"], 32745);
  EXPECT_EQ(refused["message"], "too many bytes per second; message dropped");
}

TEST_F(ConnectTest, HealthAndMetricsOverHttp) {
  auto a = Connected("m1");
  Enter(*a, "metered");
  // Without a target the event comes back to its sender too, which is why a alone in the room
  // receives it and the delivered count is 1.
  a->Send({{"op", "raiseEvent"}, {"code", 1}});
  a->Expect("event");
  HttpReply health = HttpRequest(Port(), "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  HttpReply metrics = HttpRequest(Port(), "GET", "/metrics");
  EXPECT_EQ(metrics.status, 200);
  // Lines with a fixed outcome are compared with their value. The rate and the error counter are
  // only looked for by name.
  for (const char* line : {"ludo_connections 1", "ludo_rooms 1", "ludo_room_events_delivered_total 1",
                           "ludo_room_events_per_second", "ludo_errors_total{kind=\"invalid\"}"})
    EXPECT_NE(metrics.body.find(line), std::string::npos) << line << "\n" << metrics.body;
  EXPECT_EQ(HttpRequest(Port(), "GET", "/nothing").status, 404);
  EXPECT_EQ(HttpRequest(Port(), "POST", "/admin/push", "{}").status, 404);  // no admin token configured
  // Upgrades are taken at /ws and not at another path, and the client's constructor throws when
  // the handshake fails.
  EXPECT_THROW(WsTestClient(Port(), "/other"), std::exception);
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// The short idle timeout is set for this fixture alone, so the tests above are not disturbed by
// pings.
class IdleTest : public ServerFixture {
 protected:
  // A pong gets half of it: long enough for a loaded machine to answer in.
  void SetUp() override { StartServer([](server::ServerConfig& c) { c.idleTimeoutMs = 400; }); }
};

TEST_F(IdleTest, ASilentPeerIsPingedThenDroppedWhileALiveOneStays) {
  auto live = Connected("live");
  Enter(*live, "idle-room");
  // A bare TCP peer that upgrades and then never answers anything.
  boost::asio::io_context context;
  // A plain socket is used because a WebSocket library answers pings by itself while it reads,
  // which would keep this peer alive.
  boost::asio::ip::tcp::socket raw(context);
  raw.connect({boost::asio::ip::make_address("127.0.0.1"), Port()});
  std::string upgrade =
      "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  boost::asio::write(raw, boost::asio::buffer(upgrade));
  std::string received;
  boost::system::error_code ec;
  char buffer[512];
  // At the end of the stream read_some returns 0 with the error set, so the last append adds
  // nothing. The end must be eof: the server closes in an orderly way and does not reset the
  // connection.
  while (!ec) {  // the upgrade answer, a ping, then the end of the connection
    size_t n = raw.read_some(boost::asio::buffer(buffer), ec);
    received.append(buffer, n);
  }
  EXPECT_EQ(ec, boost::asio::error::eof);
  size_t body = received.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(received.rfind("HTTP/1.1 101", 0), 0u);
  ASSERT_GT(received.size(), body + 4);
  // body + 4 is the first byte after the blank line of the upgrade answer, so the first frame from
  // the server. 0x89 is the final-fragment bit 0x80 with opcode 9, a ping.
  EXPECT_EQ(static_cast<unsigned char>(received[body + 4]), 0x89);  // a ping frame
  // The live client was silent as long, but it answers pings.
  EXPECT_TRUE(live->Request({{"op", "ping"}})["ok"].get<bool>());
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// The 256 KB send queue is small against the 18 MB sent to the stuck reader, so the cut-off comes
// from the queue limit.
class SlowReaderTest : public ServerFixture {
 protected:
  void SetUp() override {
    StartServer([](server::ServerConfig& c) {
      c.sendQueueLimitBytes = 256 * 1024;
      // The sender's events fan out 18 MB, which its message rate would not pay for.
      c.messagesPerSecond = 1e6;
      c.messageBurst = 1e6;
    });
  }
};

TEST_F(SlowReaderTest, AClientThatStopsReadingIsCutOffAndTheRoomGoesOn) {
  namespace beast = boost::beast;
  boost::asio::io_context context;
  // A blocking stream reads only when told to, so once the test stops calling read, the data piles
  // up in the socket buffers and then in the server's queue for this client.
  beast::websocket::stream<beast::tcp_stream> stuck(context);
  beast::get_lowest_layer(stuck).connect({boost::asio::ip::make_address("127.0.0.1"), Port()});
  stuck.handshake("127.0.0.1", "/ws");
  auto say = [&](const Json& m) { stuck.write(boost::asio::buffer(m.dump())); };
  // Reads one whole message per call. The calls below must follow the server's order: the connect
  // reply, the state message, then the reply to the join.
  auto hear = [&] {
    beast::flat_buffer b;
    stuck.read(b);
    return Json::parse(beast::buffers_to_string(b.data()));
  };
  say({{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}});
  EXPECT_TRUE(hear()["ok"].get<bool>());
  hear();  // state
  say({{"op", "joinOrCreateRoom"}, {"room", "firehose"}});
  EXPECT_TRUE(hear()["ok"].get<bool>());
  // From here on it reads nothing.

  auto sender = Connected("sender");
  Enter(*sender, "firehose");
  std::string big(60000, 'x');
  // 300 events of 60000 characters make the 18 MB. The target "others" keeps them from coming back
  // to the sender, whose own queue would otherwise fill as well.
  for (int i = 0; i < 300; ++i) sender->Send({{"op", "raiseEvent"}, {"code", 1}, {"content", big}, {"target", "others"}});
  Json gone = sender->Expect("playerLeft", std::nullopt, std::chrono::seconds(20));
  // The stuck client entered the room first, so it is actor 1.
  EXPECT_EQ(gone["actor"], 1);
  sender->Send({{"op", "raiseEvent"}, {"code", 2}, {"content", "alone now"}});
  // Behind what is left of the 18 MB the sender queued: as long a wait as for the cut-off.
  sender->ExpectMatch([](const Json& m) { return m.value("content", "") == "alone now"; }, "own event",
                      std::chrono::seconds(20));
  // Exactly one connection was closed by the server, so the sender was not cut off for the load it
  // caused.
  EXPECT_NE(HttpRequest(Port(), "GET", "/metrics").body.find("ludo_connections_closed_by_server_total 1"),
            std::string::npos);
}

}  // namespace
}  // namespace servertest

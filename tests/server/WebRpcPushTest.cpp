// Web RPC forwarded to the backend over HTTP, and push messages.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "server/rooms/RoomService.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/TestBackend.h"

namespace servertest {
namespace {

class WebRpcTest : public ServerFixture {};

// Compared as text, so the test also notices a body that was parsed and written out again with
// another spacing or key order.
const std::string kAnswer = R"({"Status":true,"Message":"","Method":"getuserdata","ActionCode":0,"Data":{"Gold":"500"}})";

TEST_F(WebRpcTest, ACallIsPostedToTheBackendAndItsAnswerComesBackAsParameterZero) {
  TestBackend backend([](const BackendRequest& r) {
    return BackendAnswer{200, r.target == "/rpc/getuserdata" ? kAnswer : "{}"};
  });
  StartServer([&](server::ServerConfig& c) {
    c.webRpcUrl = "http://127.0.0.1:" + std::to_string(backend.Port()) + "/rpc/";
    c.webRpcSecret = "shared-secret";
  });
  auto client = Connected("u9");
  std::string parameter = R"({"Method":"getuserdata","ActionCode":0,"Data":{"UserId":"u9","DeviceId":"d"}})";
  Json reply = client->Request({{"op", "webRpc"}, {"name", "getuserdata"}, {"parameter", parameter}});
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  EXPECT_EQ(reply["name"], "getuserdata");
  EXPECT_EQ(reply["resultCode"], 0);
  EXPECT_EQ(reply["parameters"]["0"], kAnswer);

  // Also from inside a room, with an object parameter sent as its JSON text.
  Enter(*client, "rpc-room");
  Json second = client->Request({{"op", "webRpc"}, {"name", "betlist"}, {"parameter", {{"a", 1}}}});
  EXPECT_EQ(second["parameters"]["0"], "{}");

  // Besides the two web RPCs, the node asked the backend at start to refund the matches it may
  // have left unsettled, and at the connect whether the token's session still stands.
  // The recovery goes out from the node's own threads: it may come after the calls.
  auto recovered = [&] {
    for (const auto& r : backend.Requests())
      if (r.target.find("/bank/") != std::string::npos) return true;
    return false;
  };
  for (int i = 0; i < 500 && !recovered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<BackendRequest> requests;
  size_t recoveries = 0, sessionChecks = 0;
  for (const auto& r : backend.Requests()) {
    if (r.target == "/rpc/.session") {
      EXPECT_EQ(r.userId, "u9");
      EXPECT_EQ(r.secret, "shared-secret");
      ++sessionChecks;
    } else if (r.target.find("/bank/") == std::string::npos) {
      requests.push_back(r);
    } else {
      EXPECT_EQ(r.target, "/bank/recover");  // beside the /rpc/ address
      EXPECT_EQ(r.secret, "shared-secret");
      ++recoveries;
    }
  }
  EXPECT_EQ(recoveries, 1u);
  EXPECT_EQ(sessionChecks, 1u);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/rpc/getuserdata");
  EXPECT_EQ(requests[0].body, parameter);
  EXPECT_EQ(requests[0].userId, "u9");  // the bound user, never the client's word
  EXPECT_EQ(requests[0].appVersion, "v2.1");
  EXPECT_EQ(requests[0].secret, "shared-secret");
  EXPECT_EQ(requests[1].body, R"({"a":1})");
}

// A loopback port bound and never listened on, for as long as it lives: connecting to it is
// refused, and no other program can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort() : socket_(context_) {
    socket_.open(boost::asio::ip::tcp::v4());
    // Port 0 lets the system pick a free port, which Port() reads back from the bound socket.
    socket_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
  }
  uint16_t Port() const { return socket_.local_endpoint().port(); }

 private:
  // Declared before the socket, which is built on it and must be destroyed first.
  boost::asio::io_context context_;
  boost::asio::ip::tcp::socket socket_;
};

TEST_F(WebRpcTest, FailuresAreCode32744WithTheReason) {
  TestBackend backend([](const BackendRequest& r) {
    return r.target == "/.session" ? BackendAnswer{200, R"({"live":true})"} : BackendAnswer{500, "boom"};
  });
  StartServer([&](server::ServerConfig& c) { c.webRpcUrl = "http://127.0.0.1:" + std::to_string(backend.Port()); });
  auto client = Connected("u1");
  Json failed = client->Request({{"op", "webRpc"}, {"name", "getuserdata"}, {"parameter", "{}"}});
  EXPECT_FALSE(failed["ok"].get<bool>());
  EXPECT_EQ(failed["code"], 32744);
  EXPECT_EQ(failed["httpStatus"], 500);
  EXPECT_EQ(client->Request({{"op", "webRpc"}, {"name", "../admin"}})["code"], -2);
  EXPECT_EQ(client->Request({{"op", "webRpc"}, {"name", 5}})["code"], -2);

  server_->Stop();
  RefusingPort nobody;
  StartServer([&](server::ServerConfig& c) { c.webRpcUrl = "http://127.0.0.1:" + std::to_string(nobody.Port()); });
  // A token's session cannot be checked with the backend away: only a guest gets in.
  {
    auto refused = NewClient();
    Json reply = refused->Request({{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"},
                                   {"token", TokenFor("u1")}});
    EXPECT_EQ(reply["code"], 32753) << reply.dump();
    EXPECT_NE(reply.value("message", "").find("could not be checked"), std::string::npos) << reply.dump();
  }
  auto again = ConnectedAsGuest();
  Json unreachable = again->Request({{"op", "webRpc"}, {"name", "getuserdata"}});
  EXPECT_EQ(unreachable["code"], 32744);
  EXPECT_NE(unreachable["message"].get<std::string>().find("cannot reach"), std::string::npos) << unreachable.dump();

  server_->Stop();
  StartServer([](server::ServerConfig& c) { c.role = "rooms"; });
  auto third = Connected("u1");
  Json none = third->Request({{"op", "webRpc"}, {"name", "getuserdata"}});
  EXPECT_EQ(none["code"], 32744);
  EXPECT_NE(none["message"].get<std::string>().find("no web RPC backend"), std::string::npos);
}

// The account backend confirms a sign-in with X-Ludo-Bind-User (a sign-out with it empty).
BackendAnswer SignInBackend(const BackendRequest& r) {
  // The third member of the answer is its header list, here a single pair naming the account to
  // bind.
  if (r.target == "/rpc/createuserprofile") return {200, R"({"Status":true})", {{"X-Ludo-Bind-User", "acct-42"}}};
  if (r.target == "/rpc/signout") return {200, "{}", {{"X-Ludo-Bind-User", ""}}};
  return {200, "{}"};
}

// Follows one connection from guest to account and back to a guest, checking after each change
// whom pushes reach and whom the backend is told about.
TEST_F(WebRpcTest, ASignInAnswerRebindsTheConnectionAndPushesFollowTheNewUser) {
  TestBackend backend(SignInBackend);
  StartServer([&](server::ServerConfig& c) { c.webRpcUrl = "http://127.0.0.1:" + std::to_string(backend.Port()) + "/rpc"; });
  auto client = NewClient();
  const std::string guest = client->Connect()["userId"];

  // Uses Send and Next because Request would pick the answer out of the queue and hide which
  // message came first. The rid is therefore set by hand.
  client->Send({{"op", "webRpc"}, {"rid", 50}, {"name", "createuserprofile"}, {"parameter", "{}"}});
  std::optional<Json> first = client->Next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)["op"], "identity") << "the new identity comes before the answer";
  EXPECT_EQ((*first)["userId"], "acct-42");
  std::optional<Json> answer = client->Next();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["rid"], 50);
  EXPECT_EQ((*answer)["parameters"]["0"], R"({"Status":true})");

  // Push returns the number of connections reached, so 0 shows that the old id no longer leads to
  // this client.
  EXPECT_EQ(server_->Service().Push(guest, "to the guest", "admin"), 0u) << "the guest binding is gone";
  EXPECT_EQ(server_->Service().Push("acct-42", "to the account", "admin"), 1u);
  EXPECT_EQ(client->Expect("push")["data"], "to the account");
  client->Request({{"op", "webRpc"}, {"name", "getuserdata"}});
  EXPECT_EQ(backend.Requests().back().userId, "acct-42") << "later calls act for the signed-in user";

  // The identity's token brings the account back on a new connection.
  auto again = NewClient();
  // Now two connections belong to acct-42, which the sign-out below relies on.
  EXPECT_EQ(again->Connect((*first)["token"].get<std::string>())["userId"], "acct-42");

  // A sign-out makes the first connection a new guest; the second one is still the account's.
  client->Request({{"op", "webRpc"}, {"name", "signout"}});
  Json out = client->Expect("identity");
  EXPECT_EQ(out["userId"].get<std::string>().rfind("guest-", 0), 0u) << out.dump();
  // The id differs from the first guest id too: signing out does not restore the earlier guest.
  EXPECT_NE(out["userId"], guest);
  // Exactly one delivery: the signed-out connection no longer counts, and the second is unaffected
  // by its sign-out.
  EXPECT_EQ(server_->Service().Push("acct-42", "one left", "admin"), 1u);
  EXPECT_EQ(again->Expect("push")["data"], "one left");
}

// Each target yields an answer that must not rebind for one reason of its own; the last step shows
// that the plain "bind" answer does work once the client has left the room.
TEST_F(WebRpcTest, ABindIsIgnoredInARoomForGuestIdsBadIdsRepeatsAndFailures) {
  // The return type is spelled out because it cannot be deduced from the braced lists returned
  // below.
  TestBackend backend([](const BackendRequest& r) -> BackendAnswer {
    if (r.target == "/rpc/bind") return {200, "{}", {{"X-Ludo-Bind-User", "acct-7"}}};
    if (r.target == "/rpc/bind-guest") return {200, "{}", {{"X-Ludo-Bind-User", "guest-0123456789abcdef0123456789abcdef"}}};
    if (r.target == "/rpc/bind-bad") return {200, "{}", {{"X-Ludo-Bind-User", "has space"}}};
    // Two bind headers cancel each other, even though either id alone would be acceptable.
    if (r.target == "/rpc/bind-twice") return {200, "{}", {{"X-Ludo-Bind-User", "acct-7"}, {"X-Ludo-Bind-User", "acct-8"}}};
    // The id is a good one, so here it is the status 500 that makes the header count for nothing.
    if (r.target == "/rpc/bind-failed") return {500, "{}", {{"X-Ludo-Bind-User", "acct-7"}}};
    return {200, "{}"};
  });
  StartServer([&](server::ServerConfig& c) { c.webRpcUrl = "http://127.0.0.1:" + std::to_string(backend.Port()) + "/rpc"; });
  auto client = Connected("u1");
  // An identity message would come before the answer: once the answer is here, none came.
  auto stillU1After = [&](const std::string& name) {
    SCOPED_TRACE(name);
    client->Request({{"op", "webRpc"}, {"name", name}});
    // Count looks at the whole queue without removing anything, so an identity message left by an
    // earlier step would show up here as well.
    EXPECT_EQ(client->Count("identity"), 0u);
    // A second call shows the binding itself: the backend records the user id it was sent for
    // whoami.
    client->Request({{"op", "webRpc"}, {"name", "whoami"}});
    EXPECT_EQ(backend.Requests().back().userId, "u1");
  };
  Enter(*client, "seated");
  stillU1After("bind");  // a participant keeps the identity its seat was taken with
  // Gives up the seat entirely, so the four cases that follow are refused for their own answers
  // and not for being in a room.
  client->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  for (const char* name : {"bind-guest", "bind-bad", "bind-twice", "bind-failed"}) stillU1After(name);

  client->Request({{"op", "webRpc"}, {"name", "bind"}});
  EXPECT_EQ(client->Expect("identity")["userId"], "acct-7") << "out of the room the same answer rebinds";
  client->Request({{"op", "webRpc"}, {"name", "whoami"}});
  EXPECT_EQ(backend.Requests().back().userId, "acct-7");
}

class PushTest : public ServerFixture {
 protected:
  void SetUp() override { StartServer([](server::ServerConfig& c) { c.adminToken = "t0ken"; }); }

  // The default token matches the one in SetUp; a test passes another to be turned away.
  HttpReply PushOver(const std::string& body, const std::string& token = "t0ken") {
    return HttpRequest(Port(), "POST", "/admin/push", body, {{"Authorization", "Bearer " + token}});
  }
};

TEST_F(PushTest, APushReachesEveryConnectionOfTheUserOnly) {
  auto phone = Connected("u1");
  auto tablet = Connected("u1");
  auto other = Connected("u2");
  Enter(*tablet, "in-a-room");  // in a room or not makes no difference
  Json data = {{"jsondata", R"({"Status":true,"Data":{"Msg":"signed in elsewhere"}})"}};
  HttpReply reply = PushOver(Json{{"userId", "u1"}, {"data", data}}.dump());
  EXPECT_EQ(reply.status, 200);
  // Phone and tablet make two; the connection of u2 is not counted.
  EXPECT_EQ(Json::parse(reply.body)["delivered"], 2);
  for (auto* c : {phone.get(), tablet.get()}) {
    Json push = c->Expect("push");
    EXPECT_EQ(push["from"], "admin");
    EXPECT_EQ(push["data"], data);
  }
  // Works as a marker: Expect returns the oldest queued push, so one wrongly sent to u2 earlier
  // would be found first and its data would differ.
  EXPECT_EQ(Json::parse(PushOver(R"({"userId":"u2","data":"marker"})").body)["delivered"], 1);
  EXPECT_EQ(other->Expect("push")["data"], "marker");  // the first push u2 gets is its own
  // A user without connections is no error; the reply simply reports 0.
  EXPECT_EQ(Json::parse(PushOver(R"({"userId":"nobody","data":1})").body)["delivered"], 0);
}

TEST_F(PushTest, TheAdminEndpointNeedsTheTokenAndAValidBody) {
  EXPECT_EQ(PushOver(R"({"userId":"u1"})", "wrong").status, 401);
  // No Authorization header at all gets the same 401 as a wrong token.
  EXPECT_EQ(HttpRequest(Port(), "POST", "/admin/push", R"({"userId":"u1"})").status, 401);
  EXPECT_EQ(PushOver("not json").status, 400);
  // The brackets balance, so this is well-formed JSON nested 5000 arrays deep, and it must still
  // end in a 400 reply.
  EXPECT_EQ(PushOver(R"({"userId":"u1","data":)" + std::string(5000, '[') + std::string(5000, ']') + "}").status, 400);
  EXPECT_EQ(PushOver(R"({"userId":"bad id"})").status, 400);
  // Sent without a token, yet the answer is 405 and not 401: the method is judged before the
  // token.
  EXPECT_EQ(HttpRequest(Port(), "GET", "/admin/push").status, 405);
}

}  // namespace
}  // namespace servertest

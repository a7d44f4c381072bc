// The account backend inside a real ludo-server on loopback, on both stores: sign-in through
// the room service's web RPC and its identity binding, the sign-out push to the other device,
// and stakes over the HTTP API with the session token the room service issued.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "server/Server.h"
#include "server/match/MatchBank.h"
#include "tests/server/backend/ServerOnStore.h"

namespace {

using server::Json;
using backendtest::Rpc;
using servertest::WsTestClient;

class BackendServerTest : public backendtest::ServerOnStore {
 protected:
  BackendServerTest() : ServerOnStore("backend") {}
  void SetUp() override {
    ServerOnStore::SetUp();
    if (!store_) return;
    server::ServerConfig config = Config();
    config.backendSettings = R"({"starting_gold": 500})";
    server_ = std::make_unique<server::Server>(config);
    server_->Start();
  }

  // Signs in; answers the session token the room service hands the connection for the account.
  static std::string SignIn(WsTestClient& client, const std::string& email, const std::string& password,
                            const std::string& device) {
    Json answer = Rpc(client, "createuserprofile",
                      {{"registerType", "Login"}, {"deviceId", device}, {"deviceType", "Linux"}, {"latitude", ""},
                       {"longitude", ""}, {"emailid", email}, {"password", password}, {"devicetoken", ""}});
    EXPECT_TRUE(answer["Status"]) << answer.dump();
    // The identity is a message of its own beside the RPC reply, sent when the connection is bound
    // to the account. Expect picks it out of the queue and leaves other messages, such as a push,
    // for later.
    Json identity = client.Expect("identity");
    EXPECT_EQ(identity["userId"], answer["Data"]["userId"]);
    return identity["token"];
  }

  servertest::HttpReply Api(const std::string& method, const std::string& path, const std::string& body,
                            const std::string& token) {
    return backendtest::Api(server_->Port(), path, body, token, method);
  }
};

// Ann stays connected on both devices. The account remembers the device that signed in last, so
// the first connection keeps working as a socket but loses the account.
TEST_P(BackendServerTest, SignInBindsTheConnectionAndASecondDevicePushesTheFirstOut) {
  const std::string ann = Account("ann@example.org", "secret1", 900);
  WsTestClient first(server_->Port());
  first.Connect();
  // A wrong password leaves the connection as the guest it was, and the same client can then sign
  // in properly.
  Json refused = Rpc(first, "createuserprofile", {{"emailid", "ann@example.org"}, {"password", "nope"}, {"deviceId", "a"}});
  EXPECT_EQ(refused["Message"], "Invalid Login");
  SignIn(first, "ann@example.org", "secret1", "dev-a");
  Json fresh = Rpc(first, "getuserdata", {{"UserId", ann}, {"DeviceId", "dev-a"}});
  ASSERT_TRUE(fresh["Status"]) << fresh.dump();
  EXPECT_EQ(fresh["Data"]["CurrentGold"], "900");

  WsTestClient second(server_->Port());
  second.Connect();
  SignIn(second, "ann@example.org", "secret1", "dev-b");
  Json push = first.Expect("push");
  // The push carries its envelope as text in jsondata, so it needs a parse of its own.
  Json envelope = Json::parse(push["data"]["jsondata"].get<std::string>());
  EXPECT_EQ(envelope["Data"]["Msg"], "You have logged in from other device");
  // Both connections now belong to Ann, so a push addressed by user id alone would reach the new
  // device as well; only the earlier one may get it.
  EXPECT_EQ(second.Count("push"), 0u);
  // The user id is still right here; it is the outdated DeviceId that earns the "Logout".
  Json stale = Rpc(first, "getuserdata", {{"UserId", ann}, {"DeviceId", "dev-a"}});
  EXPECT_FALSE(stale["Status"]);
  EXPECT_EQ(stale["Message"], "Logout");
  EXPECT_TRUE(Rpc(second, "getuserdata", {{"UserId", ann}, {"DeviceId", "dev-b"}})["Status"]);
}

TEST_P(BackendServerTest, TheApiTakesNoStakeFromAFullRoomHoweverOftenOrRacedItIsAsked) {
  const std::string ann = Account("ann@example.org", "secret1", 1000);
  const std::string bob = Account("bob@example.org", "secret2", 1000);
  WsTestClient a(server_->Port()), b(server_->Port());
  a.Connect();
  b.Connect();
  const std::string annToken = SignIn(a, "ann@example.org", "secret1", "dev-a");
  const std::string bobToken = SignIn(b, "bob@example.org", "secret2", "dev-b");
  const std::string form = "userId=" + ann + "&bet=200&gameVariation=Classic&gameLobby=one_on_one&gameRoom=r1&winningBet=0";
  Json join = {{"op", "joinOrCreateRoom"}, {"room", "r1"}, {"lobby", "one_on_one_Classic200"}, {"lobbyType", "sql"},
               {"options", {{"maxPlayers", 2}}}};
  EXPECT_EQ(a.Request(join).value("ok", false), true);
  EXPECT_EQ(b.Request(join).value("ok", false), true);

  EXPECT_EQ(Api("POST", "game-bet-deduct", form, "").status, 401);
  EXPECT_EQ(Api("POST", "game-bet-deduct", form, "v1.forged.1.x").status, 401);
  // Bob's token cannot stake Ann's gold.
  EXPECT_EQ(Json::parse(Api("POST", "game-bet-deduct", form, bobToken).body)["success"], "false");

  std::vector<servertest::HttpReply> replies(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < replies.size(); ++i)
    threads.emplace_back([&, i] { replies[i] = Api("POST", "game-bet-deduct", form, annToken); });
  for (auto& t : threads) t.join();
  // Only a match takes stakes, at its start; the full room's players hear the gold they hold.
  for (const auto& r : replies) {
    ASSERT_EQ(r.status, 200);
    Json body = Json::parse(r.body);
    EXPECT_EQ(body["success"], "true") << r.body;
    EXPECT_EQ(body["message"], "The match takes the stake when it starts");
    EXPECT_EQ(body["data"]["TotalGold"], "1000");
  }
  EXPECT_EQ(Gold(ann), 1000);
  EXPECT_EQ(Gold(bob), 1000);
  ExpectConsistent();

  // The start-up queries need no token.
  EXPECT_EQ(Json::parse(Api("GET", "appversion", "", "").body)["success"], "true");
  EXPECT_EQ(Api("GET", "countries", "", "").status, 404);
  // A guest's registration opens its account with the starting gold, once.
  WsTestClient g(server_->Port());
  Json hello = g.Connect();
  const std::string guestToken = hello["token"];
  for (int i = 0; i < 2; ++i) {
    Json reg = Json::parse(Api("POST", "manage-user", "userName=Guest&registerType=Login&deviceId=dev-g", guestToken).body);
    ASSERT_EQ(reg["success"], "true") << reg.dump();
    EXPECT_EQ(reg["data"][0]["currentGold"], 500);
  }
}

// Room service and backend as separate servers: the room node forwards web RPCs to the
// backend, the backend asks the node about rooms and pushes through it.
TEST_P(BackendServerTest, ASeparateBackendServesARoomNodeItKnowsOnlyThroughItsAdminEndpoints) {
  server_.reset();
  const std::string ann = Account("ann@example.org", "secret1", 1000);
  const std::string bob = Account("bob@example.org", "secret2", 1000);
  server::ServerConfig backendConfig = Config();
  backendConfig.sessionSecret = "separate-backend-session-secret-0123456789";
  backendtest::SeparateBackend cluster(backendConfig, backendConfig.dataDir);
  server::Server& backend = *cluster.backend;
  server::Server& rooms = *cluster.rooms;

  // The backend itself takes no players.
  EXPECT_EQ(servertest::HttpRequest(backend.Port(), "GET", "/ws", "", {{"Upgrade", "websocket"}, {"Connection", "Upgrade"},
                                                                     {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                                                     {"Sec-WebSocket-Version", "13"}}).status,
            404);
  WsTestClient first(rooms.Port()), second(rooms.Port()), other(rooms.Port());
  first.Connect();
  second.Connect();
  other.Connect();
  const std::string annToken = SignIn(first, "ann@example.org", "secret1", "dev-a");
  SignIn(second, "ann@example.org", "secret1", "dev-b");
  EXPECT_EQ(Json::parse(first.Expect("push")["data"]["jsondata"].get<std::string>())["Data"]["Msg"],
            "You have logged in from other device");
  SignIn(other, "bob@example.org", "secret2", "dev-c");
  Json join = {{"op", "joinOrCreateRoom"}, {"room", "r9"}, {"lobby", "one_on_one_Classic200"}, {"lobbyType", "sql"},
               {"options", {{"maxPlayers", 2}}}};
  EXPECT_EQ(second.Request(join).value("ok", false), true);
  EXPECT_EQ(other.Request(join).value("ok", false), true);
  Json bets = Rpc(other, "betlist", {{"GameVariation", "Classic"}, {"LobbyName", "one_on_one"}});
  ASSERT_TRUE(bets["Status"]);
  EXPECT_EQ(Rpc(other, "getroomname", {{"UserId", bob}})["Data"]["RoomName"], "r9");
  // The API takes no stake: it answers what the match took, with the token the room node issued.
  const std::string form = "userId=" + ann + "&bet=200&gameVariation=Classic&gameLobby=one_on_one&gameRoom=r9&winningBet=0";
  auto deduct = [&] {
    auto reply = backendtest::Api(backend.Port(), "game-bet-deduct", form, annToken);
    return Json::parse(reply.body);
  };
  Json body = deduct();
  EXPECT_EQ(body["success"], "true") << body.dump();
  EXPECT_EQ(body["message"], "The match takes the stake when it starts");
  EXPECT_EQ(body["data"]["TotalGold"], "1000");
  EXPECT_EQ(Gold(ann), 1000);
  // The backend's web RPC endpoint believes a user id only from a node that shows the secret.
  auto forged = servertest::HttpRequest(backend.Port(), "POST", "/rpc/getuserdata",
                                        R"({"Method":"getuserdata","ActionCode":0,"Data":{"UserId":")" + ann + R"("}})",
                                        {{"X-Ludo-User-Id", ann}, {"X-Ludo-Rpc-Secret", "wrong"}});
  EXPECT_EQ(forged.status, 401);

  // The room node's match money goes to the backend: stakes once, prizes once, by the table.
  auto bank = rooms.MatchMoney();
  std::promise<server::MatchBank::StartResult> started;
  bank->Start("m1", "r9", "one_on_one_Classic200", server::MatchBank::Kind::TwoPlayer, 200, {{ann, 0}, {bob, 2}},
              [&](server::MatchBank::StartResult r) { started.set_value(std::move(r)); });
  auto start = started.get_future().get();
  ASSERT_TRUE(start.ok) << start.error;
  EXPECT_EQ(start.paid, (std::vector<std::string>{ann, bob}));
  EXPECT_EQ(Gold(ann), 800);
  body = deduct();
  EXPECT_EQ(body["success"], "true") << body.dump();
  EXPECT_EQ(body["data"]["TotalGold"], "800");
  EXPECT_EQ(Gold(ann), 800);
  std::promise<server::MatchBank::Payout> finished;
  bank->Finish("m1", {bob, ann}, [&](server::MatchBank::Payout p) { finished.set_value(std::move(p)); });
  auto payout = finished.get_future().get();
  ASSERT_TRUE(payout.ok) << payout.error;
  EXPECT_EQ(payout.amounts, (std::vector<std::pair<std::string, int64_t>>{{bob, 360}, {ann, 0}}));
  EXPECT_EQ(Gold(bob), 1160);
  EXPECT_EQ(bank->PrizesFor(server::MatchBank::Kind::TwoPlayer, 100, 2), (std::vector<int64_t>{180, 0}));
  // Whether a joiner could pay is the backend's to say, over the same wire.
  auto canPay = [&](const std::string& user, int64_t stake) {
    std::promise<std::string> answer;
    bank->CanPay(user, stake, [&](std::string refusal) { answer.set_value(std::move(refusal)); });
    return answer.get_future().get();
  };
  EXPECT_EQ(canPay(bob, 1000), "");
  EXPECT_EQ(canPay(ann, 1000), "not enough gold for the stake of this match (1000)");
  EXPECT_EQ(canPay("guest-nobody", 100), "a match for gold needs an account: sign in first");
  EXPECT_EQ(bank->StakeRefusal("one_on_one_Classic7", "Classic", 7), "lobby one_on_one_Classic7 offers no stake of 7");
  EXPECT_TRUE(bank->StakedLobby("one_on_one_Classic100"));
  // A node of another cluster cannot move gold.
  auto foreign = servertest::HttpRequest(backend.Port(), "POST", "/bank/refund", R"({"match":"m1"})", {});
  EXPECT_EQ(foreign.status, 401);
  rooms.Stop();
  backend.Stop();
}

// Without a shared secret a separate backend believes only nodes on its own host, and a reverse
// proxy there, which forwards anyone, is none of them.
TEST_P(BackendServerTest, WithoutASecretALocalProxyIsNoRoomNode) {
  server_.reset();
  const std::string ann = Account("ann@example.org", "secret1", 1000);
  for (const bool behindLocalProxy : {false, true}) {
    SCOPED_TRACE(behindLocalProxy ? "a trusted proxy on this host" : "no proxy");
    server::ServerConfig config = Config();
    config.threads = 1;
    config.role = "backend";
    config.sessionSecret = "separate-backend-session-secret-0123456789";
    config.adminToken = "cluster-admin-token";
    if (behindLocalProxy) config.trustedProxies = {"127.0.0.1"};
    server::Server backend(config);
    backend.Start();
    auto asNode = servertest::HttpRequest(
        backend.Port(), "POST", "/rpc/getuserdata",
        R"({"Method":"getuserdata","ActionCode":0,"Data":{"UserId":")" + ann + R"("}})",
        {{"X-Ludo-User-Id", ann}, {"X-Forwarded-For", "198.51.100.7"}});
    EXPECT_EQ(asNode.status, behindLocalProxy ? 401 : 200) << asNode.body;
    auto bank = servertest::HttpRequest(backend.Port(), "POST", "/bank/refund", R"({"room":"none"})",
                                        {{"X-Forwarded-For", "198.51.100.7"}});
    if (behindLocalProxy) EXPECT_EQ(bank.status, 401) << bank.body;
    else EXPECT_NE(bank.status, 401) << bank.body;
    backend.Stop();
  }
  EXPECT_EQ(Gold(ann), 1000);
}

LUDO_STORE_SUITE(BackendServerTest);

}  // namespace

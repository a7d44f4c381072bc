// Sessions end: a logout ends its one session, a new password, a disable and the operator's
// sign-out everywhere end every session of the account, on two ludo-server nodes sharing one
// store (both stores). An ended session's token connects as nobody, its API requests answer 401
// "Sign in again", and its live connections lose their rights (the node that ended it closes
// them at once, the other one refuses their next web RPC).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "server/Server.h"
#include "server/auth/Passwords.h"
#include "server/auth/SessionTokens.h"
#include "server/backend/AdminCommand.h"
#include "tests/server/backend/ServerOnStore.h"

namespace {

using server::Json;
using backendtest::Rpc;
using servertest::WsTestClient;
using namespace std::chrono_literals;

constexpr const char* kSecret = "session-end-test-secret-0123456789abcdef";

class SessionEndTest : public backendtest::ServerOnStore {
 protected:
  SessionEndTest() : ServerOnStore("session-end") {}
  void SetUp() override {
    ServerOnStore::SetUp();
    if (!store_) return;
    for (const char* node : {"node-a", "node-b"}) {
      server::ServerConfig config = Config(node);
      config.nodeName = node;
      config.sessionSecret = kSecret;
      nodes_.push_back(std::make_unique<server::Server>(config));
      nodes_.back()->Start();
    }
  }
  void TearDown() override {
    nodes_.clear();
    ServerOnStore::TearDown();
  }

  uint16_t Port(size_t node) const { return nodes_[node]->Port(); }

  // A connection on `node` signed in to the account; answers it and its session token.
  std::pair<std::unique_ptr<WsTestClient>, std::string> SignedIn(size_t node, const std::string& email,
                                                                 const std::string& password,
                                                                 const std::string& device) {
    auto client = std::make_unique<WsTestClient>(Port(node));
    client->Connect();
    Json answer = Rpc(*client, "createuserprofile",
                      {{"registerType", "Login"}, {"deviceId", device}, {"deviceType", "Linux"}, {"emailid", email},
                       {"password", password}, {"devicetoken", ""}});
    EXPECT_TRUE(answer["Status"]) << answer.dump();
    std::string token = client->Expect("identity")["token"];
    return {std::move(client), token};
  }

  // A connection on `node` with `token`, which must connect as `userId`.
  std::unique_ptr<WsTestClient> WithToken(size_t node, const std::string& token, const std::string& userId) {
    auto client = std::make_unique<WsTestClient>(Port(node));
    Json reply = client->Connect(token);
    EXPECT_EQ(reply.value("userId", ""), userId);
    return client;
  }

  // What a connect with `token` answers on `node`.
  Json ConnectReply(size_t node, const std::string& token) {
    WsTestClient client(Port(node));
    return client.Request(
        {{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}, {"token", token}});
  }

  servertest::HttpReply Api(size_t node, const std::string& path, const std::string& body, const std::string& token) {
    return backendtest::Api(Port(node), path, body, token);
  }

  // The token's session is ended everywhere: no node connects it, neither API path passes it.
  void ExpectEnded(const std::string& token, const std::string& userId, const std::string& what) {
    SCOPED_TRACE(what);
    for (size_t node : {0u, 1u}) {
      Json reply = ConnectReply(node, token);
      EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
      EXPECT_EQ(reply["code"], 32753) << reply.dump();
      EXPECT_NE(reply.value("message", "").find("session has ended"), std::string::npos) << reply.dump();
      for (const std::string path : {"manage-user", "game-bet-deduct"}) {
        auto answer = Api(node, path, "userId=" + userId + "&userName=Thief&bet=100", token);
        EXPECT_EQ(answer.status, 401) << path << " " << answer.body;
        EXPECT_EQ(Json::parse(answer.body).value("message", ""), "Sign in again") << path;
      }
    }
  }

  // The session is live: it connects as the user on both nodes and the API takes it.
  void ExpectLive(const std::string& token, const std::string& userId, const std::string& what) {
    SCOPED_TRACE(what);
    for (size_t node : {0u, 1u}) WithToken(node, token, userId);
    auto answer = Api(1, "manage-user", "userName=Owner", token);
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(Json::parse(answer.body).value("success", ""), "true") << answer.body;
  }

  // A live connection of an ended session on the node that did not end it: its next web RPC
  // (the profile refresh, which checks in its own statement, or any other) answers "Logout"
  // and does nothing, and the connection acts for a fresh guest from then on.
  void ExpectLostRights(WsTestClient& client, const std::string& userId, const std::string& method = "getuserdata") {
    const int64_t gold = Gold(userId);
    Json refused = Rpc(client, method, {{"UserId", userId}, {"DeviceId", "dev-thief"}, {"Gold", "100"}});
    EXPECT_EQ(Gold(userId), gold) << method;
    EXPECT_FALSE(refused["Status"]) << refused.dump();
    EXPECT_EQ(refused["Message"], "Logout");
    Json identity = client.Expect("identity");
    EXPECT_EQ(identity.value("userId", "").rfind("guest-", 0), 0u) << identity.dump();
  }

  // A live connection of an ended session on the node that ended it: told, then closed.
  static void ExpectClosed(WsTestClient& client) {
    Json push = client.Expect("push");
    Json envelope = Json::parse(push["data"]["jsondata"].get<std::string>());
    EXPECT_EQ(envelope["Message"], "Logout");
    EXPECT_EQ(envelope["Data"]["Msg"], "Your session has ended; sign in again");
    auto closed = client.WaitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 1008);
    EXPECT_EQ(closed->reason, "session ended");
  }

  std::vector<std::unique_ptr<server::Server>> nodes_;
};

TEST_P(SessionEndTest, ALogoutEndsItsSessionEverywhereAndOnlyThatOne) {
  const std::string ann = Account("ann@example.org", "secret1");
  auto [owner, stolen] = SignedIn(0, "ann@example.org", "secret1", "dev-a");
  // A second session of the same account (a second sign-in) is not the one logged out.
  auto [other, otherToken] = SignedIn(1, "ann@example.org", "secret1", "dev-a");
  ExpectLive(stolen, ann, "before the logout");
  // The thief holds the stolen token live on both nodes.
  auto thiefHere = WithToken(0, stolen, ann);
  auto thiefThere = WithToken(1, stolen, ann);
  // A renewed token (every connect hands one out) is the same session.
  const std::string renewed = ConnectReply(1, stolen).value("token", "");
  ASSERT_FALSE(renewed.empty());

  Json out = Rpc(*owner, "logout", {{"UserId", ann}});
  EXPECT_TRUE(out["Status"]) << out.dump();
  Json identity = owner->Expect("identity");
  EXPECT_EQ(identity.value("userId", "").rfind("guest-", 0), 0u);

  ExpectEnded(stolen, ann, "the logged-out token");
  ExpectEnded(renewed, ann, "a renewal of it");
  ExpectClosed(*thiefHere);
  ExpectLostRights(*thiefThere, ann, "redeemvideobonus");
  // The owner's connection goes on as the guest it became, in a session of its own.
  EXPECT_TRUE(owner->WaitClosed(100ms) == std::nullopt);
  WithToken(0, identity["token"], identity["userId"]);

  ExpectLive(otherToken, ann, "the account's other session");
  EXPECT_TRUE(Rpc(*other, "getuserdata", {{"UserId", ann}, {"DeviceId", "dev-a"}})["Status"]);
}

// One of the three ways an account's every session ends.
enum class Ending { NewPassword, Disable, SignOutEverywhere };

TEST_P(SessionEndTest, ANewPasswordADisableAndASignOutEverywhereEndEverySessionOnEveryNode) {
  for (Ending ending : {Ending::NewPassword, Ending::Disable, Ending::SignOutEverywhere}) {
    const std::string name = ending == Ending::NewPassword ? "password" : ending == Ending::Disable ? "disable" : "signout";
    SCOPED_TRACE(name);
    const std::string email = name + "@example.org";
    const std::string user = Account(email, "secret1");
    auto [first, firstToken] = SignedIn(0, email, "secret1", "dev-1");
    auto [second, secondToken] = SignedIn(1, email, "secret1", "dev-1");
    auto thiefHere = WithToken(0, secondToken, user);
    auto thiefThere = WithToken(1, firstToken, user);

    std::string changedToken;
    if (ending == Ending::NewPassword) {
      Json changed = Rpc(*first, "changepassword", {{"UserId", user}, {"CurrentPassword", "secret1"}, {"NewPassword", "secret2"}});
      EXPECT_TRUE(changed["Status"]) << changed.dump();
      // The connection that changed it goes on with a token of the new generation.
      Json identity = first->Expect("identity");
      EXPECT_EQ(identity["userId"], user);
      changedToken = identity["token"];
    } else {
      std::ostringstream out, err;
      std::vector<std::string> args = ending == Ending::Disable ? std::vector<std::string>{"account", "disable", user}
                                                                : std::vector<std::string>{"account", "signout", email};
      EXPECT_EQ(server::backend::RunAdminCommand(args, *store_, out, err), 0) << err.str();
    }

    ExpectEnded(firstToken, user, "the first session");
    ExpectEnded(secondToken, user, "the second session");
    ExpectLostRights(*second, user);
    ExpectLostRights(*thiefThere, user, "redeemvideobonus");
    if (ending == Ending::NewPassword) {
      // Ended on node 0, so its other connection there was closed at once.
      ExpectClosed(*thiefHere);
      ExpectLive(changedToken, user, "the session that changed the password");
      EXPECT_TRUE(Rpc(*first, "getuserdata", {{"UserId", user}, {"DeviceId", "dev-1"}})["Status"]);
    } else {
      // The operator's command reaches the store only: the node finds out at the next request.
      ExpectLostRights(*thiefHere, user);
      if (ending == Ending::Disable) ExpectLostRights(*first, user);
    }
    if (ending == Ending::SignOutEverywhere) {
      // The owner signs in again at once, on the connection whose session ended, into a new
      // session of the new generation.
      Json again = Rpc(*first, "createuserprofile",
                       {{"registerType", "Login"}, {"deviceId", "dev-1"}, {"emailid", email}, {"password", "secret1"}});
      EXPECT_TRUE(again["Status"]) << again.dump();
      Json identity = first->Expect("identity");
      EXPECT_EQ(identity["userId"], user);
      ExpectLive(identity["token"], user, "a sign-in after the sign-out");
      ExpectEnded(firstToken, user, "the first session, still");
    }
  }
}

TEST_P(SessionEndTest, TheStoreForgetsEndedSessionsOnlyOnceTheirTokensExpired) {
  const std::string ann = Account("ann@example.org", "secret1");
  const std::string live(32, 'a'), ended(32, 'b'), expired(32, 'c');
  const int64_t now = server::SessionTokens::NowSeconds();
  ASSERT_TRUE(store_->EndSession(ann, expired, now - 10));
  ASSERT_TRUE(store_->EndSession(ann, ended, now + 3600));
  ASSERT_TRUE(store_->EndSession("guest-0123456789abcdef0123456789abcdef", std::string(32, 'd'), now + 3600));
  auto standing = [&](const std::string& user, const std::string& session) {
    auto s = store_->SessionStandingOf(user, session);
    EXPECT_TRUE(s) << s.error().message;
    return s ? *s : server::store::SessionStanding{};
  };
  EXPECT_FALSE(standing(ann, live).ended);
  EXPECT_TRUE(standing(ann, ended).ended);
  EXPECT_TRUE(standing("guest-0123456789abcdef0123456789abcdef", std::string(32, 'd')).ended);
  EXPECT_EQ(standing("guest-0123456789abcdef0123456789abcdef", "").generation, 0);
  // A session whose every token has expired needs no record.
  EXPECT_FALSE(standing(ann, expired).ended);

  EXPECT_EQ(standing(ann, "").generation, 0);
  EXPECT_EQ(store_->EndAllSessions(ann).value(), 1);
  EXPECT_EQ(standing(ann, "").generation, 1);
  EXPECT_FALSE(standing(ann, "").Live(0));
  EXPECT_TRUE(standing(ann, "").Live(1));
  // A rehash on sign-in is no new password: only an update that says so ends sessions.
  server::store::AccountUpdate rehash;
  rehash.passwordHash = server::passwords::Hash("secret1", server::passwords::Least());
  ASSERT_TRUE(store_->UpdateAccount(ann, rehash));
  EXPECT_EQ(standing(ann, "").generation, 1);
  rehash.endSessions = true;
  ASSERT_TRUE(store_->UpdateAccount(ann, rehash));
  EXPECT_EQ(standing(ann, "").generation, 2);
  EXPECT_EQ(store_->EndAllSessions("u-nobody").error().code, server::store::StoreError::Code::NotFound);
  // The operator's command: by user id or e-mail; an unknown account is refused (exit 1).
  std::ostringstream out, err;
  EXPECT_EQ(server::backend::RunAdminCommand({"account", "signout", ann}, *store_, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), ann + " signed out everywhere (session generation 3)\n");
  EXPECT_EQ(server::backend::RunAdminCommand({"account", "signout", "nobody@example.org"}, *store_, out, err), 1);
  EXPECT_EQ(server::backend::RunAdminCommand({"account", "signout"}, *store_, out, err), 2);
  EXPECT_EQ(standing(ann, "").generation, 3);
}

// Room service and backend as separate servers: the room node asks the backend about each
// connecting token's session (/rpc/.session), sends the connection's session with each web
// RPC, and the backend ends the live connections of a session on the node (/admin/push).
TEST_P(SessionEndTest, ARoomNodeOfASeparateBackendChecksAndEndsSessionsThroughIt) {
  nodes_.clear();
  const std::string ann = Account("ann@example.org", "secret1");
  server::ServerConfig backendConfig = Config("backend");
  backendConfig.sessionSecret = kSecret;
  backendtest::SeparateBackend cluster(backendConfig, Config("rooms").dataDir);
  server::Server& backend = *cluster.backend;
  server::Server& rooms = *cluster.rooms;

  auto connectReply = [&](const std::string& token) {
    WsTestClient client(rooms.Port());
    return client.Request(
        {{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}, {"token", token}});
  };
  WsTestClient owner(rooms.Port());
  owner.Connect();
  Json signedIn = Rpc(owner, "createuserprofile",
                      {{"registerType", "Login"}, {"deviceId", "dev-a"}, {"emailid", "ann@example.org"}, {"password", "secret1"}});
  ASSERT_TRUE(signedIn["Status"]) << signedIn.dump();
  const std::string stolen = owner.Expect("identity")["token"];
  WsTestClient thief(rooms.Port());
  EXPECT_EQ(thief.Connect(stolen).value("userId", ""), ann);

  EXPECT_TRUE(Rpc(owner, "logout", {{"UserId", ann}})["Status"]);
  EXPECT_EQ(owner.Expect("identity").value("userId", "").rfind("guest-", 0), 0u);
  ExpectClosed(thief);
  Json refused = connectReply(stolen);
  EXPECT_EQ(refused["code"], 32753) << refused.dump();
  EXPECT_NE(refused.value("message", "").find("session has ended"), std::string::npos) << refused.dump();
  auto api = backendtest::Api(backend.Port(), "manage-user", "userName=Thief", stolen);
  EXPECT_EQ(api.status, 401) << api.body;
  // The backend's session question is for room nodes only, like its web RPCs.
  auto asked = servertest::HttpRequest(backend.Port(), "POST", "/rpc/.session", "",
                                       {{"X-Ludo-User-Id", ann}, {"X-Ludo-Session-Id", std::string(32, 'a')},
                                        {"X-Ludo-Session-Generation", "0"}});
  EXPECT_EQ(asked.status, 401);

  // A new password through the node: the other session ends, the asking one goes on.
  WsTestClient phone(rooms.Port());
  phone.Connect();
  ASSERT_TRUE(Rpc(phone, "createuserprofile",
                  {{"registerType", "Login"}, {"deviceId", "dev-a"}, {"emailid", "ann@example.org"}, {"password", "secret1"}})["Status"]);
  const std::string phoneToken = phone.Expect("identity")["token"];
  WsTestClient tablet(rooms.Port());
  tablet.Connect();
  ASSERT_TRUE(Rpc(tablet, "createuserprofile",
                  {{"registerType", "Login"}, {"deviceId", "dev-a"}, {"emailid", "ann@example.org"}, {"password", "secret1"}})["Status"]);
  const std::string tabletToken = tablet.Expect("identity")["token"];
  EXPECT_TRUE(Rpc(phone, "changepassword", {{"UserId", ann}, {"CurrentPassword", "secret1"}, {"NewPassword", "secret2"}})["Status"]);
  const std::string renewed = phone.Expect("identity")["token"];
  ExpectClosed(tablet);
  EXPECT_EQ(connectReply(tabletToken)["code"], 32753);
  EXPECT_EQ(connectReply(phoneToken)["code"], 32753);
  EXPECT_EQ(connectReply(renewed).value("userId", ""), ann);
  EXPECT_TRUE(Rpc(phone, "getuserdata", {{"UserId", ann}, {"DeviceId", "dev-a"}})["Status"]);
  rooms.Stop();
  backend.Stop();
}

INSTANTIATE_TEST_SUITE_P(Stores, SessionEndTest,
                         ::testing::Values(storetest::TestDatabase::Kind::Sqlite, storetest::TestDatabase::Kind::Postgres),
                         storetest::StoreName);

}  // namespace

// The HTTP API client against a small HTTP server on loopback, driven by the engine's frames:
// the addresses, methods and form fields each request sends, and exactly one callback per
// request, also when the server cannot be reached or answers with an error status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/Constants.h"
#include "common/Preferences.h"
#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/net/NetLoop.h"
#include "services/RestClient.h"
#include "tests/board/TempPrefs.h"
#include "tests/engine/HttpTestServer.h"

using eng::testing::Always;
using eng::testing::Answer;
using eng::testing::Seen;
using eng::testing::TestHttpServer;

namespace {

// Collects what a request reports, successes and failures in separate lists, so a test can tell
// one callback too many from one of the wrong kind. Both callbacks capture this object's address:
// an Outcome must stay in place and outlive the requests it was handed to.
struct Outcome {
  std::vector<std::string> successes;
  std::vector<std::string> failures;
  RestClient::Callback Success() {
    return [this](std::string body) { successes.push_back(std::move(body)); };
  }
  RestClient::Callback Failure() {
    return [this](std::string text) { failures.push_back(std::move(text)); };
  }
  size_t Calls() const { return successes.size() + failures.size(); }
};

// Gives each test its own engine with one client on it. The settings the tests change are static
// and would carry over into the next test, so SetUp saves them and TearDown puts them back.
class RestClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedBase_ = Constants::BASE_URL;
    savedType_ = Constants::User_Type;
    savedBet_ = Constants::UserBetAmount;
    savedMode_ = Constants::GameMode;
    client = &engine.CreateObject("RestClient").AddComponent<RestClient>();
    engine.Step(1.0f / 60);
  }
  // SessionToken goes back to null rather than to a saved value. The stake test depends on this:
  // it expects an empty Authorization header and sets no token source itself.
  void TearDown() override {
    Constants::SetBaseUrl(savedBase_);
    Constants::User_Type = savedType_;
    Constants::UserBetAmount = savedBet_;
    Constants::GameMode = savedMode_;
    RestClient::SessionToken = nullptr;
  }
  // Frames until every callback expected has come, then a few more, so a second one would show.
  void Run(const Outcome& outcome, size_t expected = 1) {
    // The limit turns a callback that never comes into a failed count in the test instead of a
    // hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (outcome.Calls() < expected && std::chrono::steady_clock::now() < deadline) Frame();
    for (int i = 0; i < 10; ++i) Frame();
  }
  // The test servers are built on this engine's NetLoop context, so stepping the engine moves both
  // ends of a connection. The sleep gives the sockets real time between frames, which the step's
  // 1/60 s does not.
  void Frame() {
    engine.Step(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The client already exists when this runs, so the tests rely on it taking the base address per
  // request. The trailing slash matters: "manage-user" has to arrive as "/api/manage-user".
  void ServeAt(TestHttpServer& server) { Constants::SetBaseUrl(server.Url("/api/")); }

  // Declared before the engine, so it is set up first and destroyed last, after the engine and its
  // objects.
  TempPrefs prefs{"ludo-rest"};
  eng::Engine engine;
  // Not owned here: the component belongs to its engine object, and the pointer dangles once that
  // object is destroyed.
  RestClient* client = nullptr;

 private:
  std::string savedBase_, savedType_, savedMode_;
  int savedBet_ = 0;
};

}  // namespace

TEST_F(RestClientTest, TheFirstClientIsTheInstanceAndALaterOneDoesNotReplaceIt) {
  EXPECT_EQ(RestClient::Instance, client);
  engine.CreateObject("Another").AddComponent<RestClient>();
  engine.Step(1.0f / 60);
  EXPECT_EQ(RestClient::Instance, client);
}

TEST_F(RestClientTest, GuestRegistrationPostsTheProfileWithTheCurrentUserType) {
  TestHttpServer server(eng::net::NetLoop::Of(engine).context(),
                        Always({200, {}, "{\"success\":\"true\",\"message\":\"ok\",\"data\":[]}", "", false}));
  ServeAt(server);
  RestClient::SessionToken = [] { return std::string("tok-123"); };
  Constants::User_Type = "Login";
  ModelSocialProfile::UserProfile p;
  p.registerType = "Guest";  // the profile's own value is not what is sent
  // Holds the characters that would break a form body if sent raw. A space becomes "+", so a real
  // "+" has to become "%2B"; "&" and "=" become "%26" and "%3D".
  p.userName = "Asha & Ravi = 2+2";
  // Four code points of three UTF-8 bytes each, so twelve percent escapes are expected in the
  // body.
  p.countryName = "भारत";
  p.deviceId = "dev-1";
  p.deviceType = "Android";
  Outcome outcome;
  client->RegisterOrUpdateUser(p, outcome.Success(), outcome.Failure());
  Run(outcome);
  // An ASSERT, since the test must stop here rather than index an empty list below.
  ASSERT_EQ(outcome.successes.size(), 1u);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.successes[0], "{\"success\":\"true\",\"message\":\"ok\",\"data\":[]}");
  ASSERT_EQ(server.seen.size(), 1u);
  const Seen& seen = server.seen[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/manage-user");
  EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.Header("Authorization"), "Bearer tok-123");
  // Compares the whole body, which fixes the field order too. Unset fields are still sent with
  // empty values, and countryId as 0.
  EXPECT_EQ(seen.body,
            "facebookid=&countryName=%E0%A4%AD%E0%A4%BE%E0%A4%B0%E0%A4%A4&countryFlag=&emailId=&photo="
            "&countryId=0&userName=Asha+%26+Ravi+%3D+2%2B2&registerType=Login&deviceId=dev-1&deviceType=Android"
            "&devicetoken=&latitude=&longitude=&fbFriends=");
}

TEST_F(RestClientTest, TheStakeDeductionSendsTheStoredUserTheStakeAsDecimalTextAndTheRoom) {
  TestHttpServer server(eng::net::NetLoop::Of(engine).context(), Always({200, {}, "{\"success\":\"true\"}", "", false}));
  ServeAt(server);
  ModelSocialProfile::UserProfile p;
  p.userId = "u-42";
  Preferences::SetUserProfile(p);
  Constants::UserBetAmount = 200;
  Constants::GameMode = "Quick";
  Outcome outcome;
  client->SendUserBetData(outcome.Success(), outcome.Failure(), "public_one_on_one", "room 7");
  Run(outcome);
  ASSERT_EQ(outcome.successes.size(), 1u);
  ASSERT_EQ(server.seen.size(), 1u);
  EXPECT_EQ(server.seen[0].target, "/api/game-bet-deduct");
  // winningBet is expected as 0 although the call passes no such value; userId comes from the
  // stored profile and gameVariation from GameMode.
  EXPECT_EQ(server.seen[0].body,
            "userId=u-42&bet=200&gameVariation=Quick&gameLobby=public_one_on_one&gameRoom=room+7&winningBet=0");
  EXPECT_EQ(server.seen[0].Header("Authorization"), "");  // no connection, no token
}

TEST_F(RestClientTest, TheStartUpQueriesAreGetsWithoutAQuery) {
  TestHttpServer server(eng::net::NetLoop::Of(engine).context(), [](const Seen& s) {
    return Answer{200, {}, "answer for " + s.target, "", false};
  });
  ServeAt(server);
  Outcome outcome;
  client->GetMessageNotificationData(outcome.Success(), outcome.Failure());
  client->GetMaintenanceStatus(outcome.Success(), outcome.Failure());
  client->CheckAppVersion(outcome.Success(), outcome.Failure());
  Run(outcome, 3);
  ASSERT_EQ(outcome.successes.size(), 3u);
  EXPECT_TRUE(outcome.failures.empty());
  std::vector<std::string> targets;
  for (const Seen& s : server.seen) {
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.body, "");
    EXPECT_EQ(s.Header("Authorization"), "");  // nothing changes: no token needed
    targets.push_back(s.target);
  }
  // The three requests are under way together, so their order of arrival is not something to rely
  // on. Sorting is by byte, which puts the capital in "Activemaintenance" ahead of "appversion".
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"/api/Activemaintenance", "/api/appversion", "/api/maintenance"}));
}

TEST_F(RestClientTest, AnErrorStatusOrAnUnreachableServerIsOneFailureAndNoSuccess) {
  {
    TestHttpServer server(eng::net::NetLoop::Of(engine).context(), Always({503, {}, "down for a while", "", false}));
    ServeAt(server);
    Outcome outcome;
    client->CheckAppVersion(outcome.Success(), outcome.Failure());
    Run(outcome);
    EXPECT_TRUE(outcome.successes.empty());
    ASSERT_EQ(outcome.failures.size(), 1u);
    // Looks only for the status number, leaving the rest of the message free to change.
    EXPECT_NE(outcome.failures[0].find("503"), std::string::npos) << outcome.failures[0];
  }
  // The server above is gone: nobody listens on its port now.
  Outcome outcome;
  // BASE_URL still holds the closed server's address, so this request goes to a port without a
  // listener.
  client->GetMaintenanceStatus(outcome.Success(), outcome.Failure());
  Run(outcome);
  EXPECT_TRUE(outcome.successes.empty());
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_FALSE(outcome.failures[0].empty());
}

TEST_F(RestClientTest, ADestroyedClientCallsNothingForItsRequestsInFlight) {
  // The raw answer stops after the status line, without the blank line that ends HTTP headers. The
  // client can't complete the response, so the request stays pending.
  TestHttpServer server(eng::net::NetLoop::Of(engine).context(), Always({200, {}, "", "HTTP/1.1 200 OK\r\n", true}));
  ServeAt(server);
  Outcome outcome;
  client->CheckAppVersion(outcome.Success(), outcome.Failure());
  for (int i = 0; i < 10; ++i) Frame();
  // Shows the request is really pending before the client goes; without this, zero callbacks at
  // the end would prove nothing.
  EXPECT_EQ(client->InFlight(), 1u);
  client->object().Destroy();
  // Leaves time for the destruction to take effect and for a late callback, a failure included, to
  // show up.
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(outcome.Calls(), 0u);
  // The instance must be cleared with its client: as a later client doesn't replace an existing
  // one, a stale pointer would keep the next from taking its place.
  EXPECT_EQ(RestClient::Instance, nullptr);
}

// RPCController: the answer dispatch (lowered method names, the special sign-in, logout,
// rejoin and agent-link answers, what is ignored), the password mask of the answer log line,
// one callback slot per operation, and, against the real server on loopback, a request that
// leaves only while connected and a push message that sends the device back to the login scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "tests/engine/HttpTestServer.h"
#include "tests/online/RoomServiceTestSupport.h"
#include "common/Preferences.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "online/ILoginScript.h"
#include "online/RPCController.h"
#include "online/RoomServiceManager.h"

namespace {

using nlohmann::json;

struct LoginScene : ILoginScript {
  std::vector<std::string> messages;
  void ShowMessagePopup(const std::string& message) override { messages.push_back(message); }
};

// Each outcome an answer can have lands in one of four records: callbacks and the rejoin in seen_,
// links in opened_, scene loads in loads_, and login messages in login_. A test can therefore
// compare all of them and notice an answer that also did something it should not.
class RPCControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<eng::Engine>();
    engine_->scenes().Register(Constants::Scene_LoginScene, [this](eng::Engine&) { loads_.push_back("Login"); });
    controller_ = &RPCController::Create(*engine_);
    // Nothing in this fixture creates the manager itself. Instance is read after
    // RPCController::Create because that call must have brought it up, and Answer() feeds its
    // texts through this pointer.
    manager_ = RoomServiceManager::Instance;
    engine_->Step(1.0f / 60);  // Start: the controller takes the wrapper's answers
    controller_->LoginScript = &login_;
    controller_->GameControllerRejoin = [this](const ModelSocialProfile::PresentRoomName& p) {
      seen_.push_back("rejoin " + p.RoomName);
    };
    // The opener is process-wide and replaces the real one, so no browser starts during the test.
    // It returns true to report the link as opened, and it captures the fixture, which is why
    // TearDown has to take it back.
    eng::SetUrlOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
    // Every callback slot of the table, filled while nothing is connected: the requests are
    // dropped, the callbacks stay.
    controller_->Login({}, [this](const ModelSocialProfile::UserProfile& p) { seen_.push_back("profile " + p.userId); });
    // Each callback writes fields out of the parsed model, not just its name. A line such as
    // "refresh Asha 500" shows both that the right slot ran and that the Data object was read into
    // the right fields.
    controller_->UpdateUserDataOnLobbyLoad({}, [this](const ModelSocialProfile::UpdatePlayerProfile& p) {
      seen_.push_back("refresh " + p.UserName + " " + p.CurrentGold);
    });
    controller_->GetBuddyList({}, [this](const std::vector<ModelJson::BuddyListResponseData>& list) {
      seen_.push_back("buddies " + std::to_string(list.size()));
    });
    controller_->GetFacebookFriendList({}, [this](const std::vector<ModelJson::FreindListResponseData>& list) {
      seen_.push_back("friends " + std::to_string(list.size()));
    });
    controller_->GetCountryUpdate({}, [this](const ModelJson::CountryData& c) { seen_.push_back("country " + c.CountryName); });
  }

  // The URL opener and the LoginScript pointer both lead into this fixture, so they are cleared
  // before the engine goes. Left in place, the opener would still hold a dead `this` when the next
  // test runs.
  void TearDown() override {
    eng::SetUrlOpener({});
    controller_->LoginScript = nullptr;
    engine_.reset();
  }

  // One answer through the wrapper, as the room service hands it over, and a frame for any
  // background load it starts.
  void Answer(const std::string& text) {
    eng::net::WebRpcResponse r;
    r.name = "any";
    // The text sits under the key "0", the parameter the manager hands on to its RPC handler. An
    // answer without it, or with something other than text there, never reaches the controller.
    r.parameters = {{"0", text}};
    manager_->OnWebRpcResponse(&r);
    engine_->Step(1.0f / 60);
  }

  // Called before each case, because the callbacks and the preferences outlive a case. The logout
  // text is stored under a key: without the delete, the sixth case ("Logout") would leave its text
  // behind and the sign-in case after it, which expects an empty string, would fail.
  void Forget() {
    seen_.clear();
    opened_.clear();
    loads_.clear();
    login_.messages.clear();
    eng::Prefs().DeleteKey(RPCController::LogoutMessageKey);
  }

  // Declared first, so it is constructed before the engine and destroyed after every other member.
  // The preferences used here are the ones in force while it lives.
  roomtest::IsolatedState state_;
  std::unique_ptr<eng::Engine> engine_;
  RPCController* controller_ = nullptr;
  RoomServiceManager* manager_ = nullptr;
  LoginScene login_;
  std::vector<std::string> seen_, opened_, loads_;
};

TEST_F(RPCControllerTest, AnswersReachTheirOperationOrAreIgnored) {
  // `loggedOut` stands for two effects that must come together: the stored logout text and the
  // load of the login scene. The other fields list exactly what each record should hold, so an
  // empty list means nothing may happen there.
  struct Case {
    const char* answer;
    std::vector<std::string> seen, opened, loginMessages;
    bool loggedOut;
  };
  // In the first row "GETUSERDATA" is lowered to "getuserdata", finds the refresh slot filled in
  // SetUp and gives "refresh Asha 500". Lowering applies to the method name only: the message
  // "logout" in the fifth row does nothing, while "Logout" in the sixth signs the user out.
  const std::vector<Case> cases = {
      // Method names are compared lowered.
      {R"({"Status":true,"Method":"GETUSERDATA","Data":{"UserName":"Asha","CurrentGold":"500"}})",
       {"refresh Asha 500"}, {}, {}, false},
      {R"({"Status":true,"Method":"countryUpdate","Data":{"CountryId":"7","CountryName":"India"}})",
       {"country India"}, {}, {}, false},
      // A refusal of a plain operation is ignored; of a refresh, only "Logout" counts.
      {R"({"Status":false,"Method":"countryupdate","Data":{"CountryName":"India"}})", {}, {}, {}, false},
      {R"({"Status":false,"Method":"getuserdata","Message":"Failed"})", {}, {}, {}, false},
      {R"({"Status":false,"Method":"getuserdata","Message":"logout"})", {}, {}, {}, false},
      {R"({"Status":false,"Method":"getuserdata","Message":"Logout"})", {}, {}, {}, true},
      // The sign-in: the profile, or the backend's words for the login scene.
      {R"({"Status":true,"Method":"createuserprofile","Data":{"userId":"u9"}})", {"profile u9"}, {}, {}, false},
      {R"({"Status":false,"Method":"createuserprofile","Message":"No Account Found"})", {}, {}, {"No Account Found"}, false},
      // The agent's link opens whatever Status says.
      {R"({"Status":false,"Method":"getagentnumber","Data":{"UserId":"u1","WhatsappLink":"https://wa.me/15550100"}})",
       {}, {"https://wa.me/15550100"}, {}, false},
      {R"({"Status":true,"Method":"getroomname","Data":{"UserId":"u1","RoomName":"Room7"}})", {"rejoin Room7"}, {}, {}, false},
      // Lists without Data are ignored; with Data they arrive whole.
      {R"({"Status":true,"Method":"buddylist"})", {}, {}, {}, false},
      {R"({"Status":true,"Method":"facebookfriendlist","Data":null})", {}, {}, {}, false},
      {R"({"Status":true,"Method":"buddylist","Data":[{"userId":"b1"},{"userId":"b2"}]})", {"buddies 2"}, {}, {}, false},
      // No operation, no envelope, no text.
      {R"({"Status":true,"Method":"allplayerlist","Data":[]})", {}, {}, {}, false},
      {R"({"Status":true,"Method":"getuserdata","Data":)", {}, {}, {}, false},
      {R"(["getuserdata"])", {}, {}, {}, false},
      {"", {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Forget();
    Answer(c.answer);
    EXPECT_EQ(seen_, c.seen);
    EXPECT_EQ(opened_, c.opened);
    EXPECT_EQ(login_.messages, c.loginMessages);
    // The stored text is the controller's own OtherDeviceLogoutText, not the word "Logout" from
    // the answer. In the other cases the key was deleted by Forget(), so reading it gives the
    // empty string.
    EXPECT_EQ(eng::Prefs().GetString(RPCController::LogoutMessageKey),
              c.loggedOut ? RPCController::OtherDeviceLogoutText : "");
    // A load started by an answer shows up here because Answer() runs one frame after handing the
    // answer over. Comparing whole lists also catches a scene that is loaded twice.
    EXPECT_EQ(loads_, c.loggedOut ? std::vector<std::string>{"Login"} : std::vector<std::string>{});
  }
}

TEST_F(RPCControllerTest, TheLogLineNeverShowsPasswordValues) {
  std::string current;
  // This takes the place of the refresh callback from SetUp, and hands out the password field so
  // the test can show that masking does not touch the data the caller receives.
  controller_->UpdateUserDataOnLobbyLoad({}, [&](const ModelSocialProfile::UpdatePlayerProfile& p) {
    current = p.CurrentPassword;
  });
  roomtest::LogCapture capture;
  // Passwords sit in five places: JSON text inside Message, a field of Data, a nested object, an
  // object in a list, and JSON text inside a Data field. Every value starts with "pw-", so one
  // search finds whichever of them slips through the mask.
  Answer(R"({"Status":true,"Method":"getuserdata","Message":"{\"password\":\"pw-in-message\"}",)"
         R"("Data":{"UserName":"Asha","CurrentPassword":"pw-top","Nested":{"Password":"pw-deep"},)"
         R"("List":[{"NewPassword":"pw-in-list"}],"Inner":"{\"password\":\"pw-in-text\"}"}})");
  EXPECT_EQ(current, "pw-top");  // masked for the log only
  const auto line = std::find_if(capture.lines.begin(), capture.lines.end(),
                                 [](const std::string& l) { return l.find("Got_Response: getuserdata data: ") != std::string::npos; });
  ASSERT_NE(line, capture.lines.end());
  // The user's name must still be readable in the line. Otherwise a log that dropped the whole
  // answer would pass the password check as well.
  EXPECT_NE(line->find("Asha"), std::string::npos);
  // All captured lines are searched, not just the answer line, since a password could also be
  // written by another log call on the way, such as one in the room service manager.
  for (const std::string& l : capture.lines) EXPECT_EQ(l.find("pw-"), std::string::npos) << l;
}

TEST_F(RPCControllerTest, ANewRequestReplacesTheStoredCallbackWhichStaysAfterUse) {
  std::vector<std::string> calls;
  controller_->GetBetList([&](const std::vector<ModelJson::GameBetList>&) { calls.push_back("first"); });
  controller_->GetBetList([&](const std::vector<ModelJson::GameBetList>& list) {
    // The bet of 5000000000 is larger than 4294967295, the highest unsigned 32-bit value. If it
    // were narrowed anywhere between the JSON and the model, the printed number would change.
    calls.push_back("second " + std::to_string(list.at(0).BetAmt) + "/" + std::to_string(list.at(0).PlayerCount));
  });
  const std::string answer = R"({"Status":true,"Method":"betlist","Data":[{"BetAmt":5000000000,"PlayerCount":3}]})";
  // The same answer is given twice: the first shows that the newer callback replaced the older
  // one, the second that running a callback does not empty its slot.
  Answer(answer);
  Answer(answer);
  EXPECT_EQ(calls, (std::vector<std::string>{"second 5000000000/3", "second 5000000000/3"}));
}

TEST_F(RPCControllerTest, PushMessagesNeedTheirEnvelopeAndArriveOnlyWhileEnabled) {
  const json push = {{"jsondata", R"({"Status":true,"Data":{"Msg":"Signed out by support"}})"}};
  // Four envelopes that must be dropped without an exception: a text instead of an object, an
  // object without "jsondata", a "jsondata" that is not JSON, and one that is a number. The
  // records are not cleared in between, so the single check after the loop covers all four.
  for (const json& bad : {json("text"), json::object(), json{{"jsondata", "not json"}}, json{{"jsondata", 5}}}) {
    manager_->OnPushMessage("admin", bad);
    engine_->Step(1.0f / 60);
  }
  EXPECT_TRUE(loads_.empty());
  EXPECT_FALSE(eng::Prefs().HasKey(RPCController::LogoutMessageKey));

  // The same push is sent once while the controller is disabled and once after it is enabled
  // again, so the enabled state is the only difference between no load and one load of the login
  // scene.
  controller_->SetEnabled(false);
  manager_->OnPushMessage("admin", push);
  engine_->Step(1.0f / 60);
  EXPECT_TRUE(loads_.empty());

  controller_->SetEnabled(true);
  manager_->OnPushMessage("admin", push);
  engine_->Step(1.0f / 60);
  EXPECT_EQ(loads_, std::vector<std::string>{"Login"});
  EXPECT_EQ(eng::Prefs().GetString(RPCController::LogoutMessageKey), "Signed out by support");
}

// This test does without the fixture because SetUp there registers the login scene. Here no scene
// exists, so the load has to fail in the log and nowhere else.
TEST(RPCControllerScenes, ALoadOfASceneThatIsNotRegisteredIsOnlyLogged) {
  roomtest::IsolatedState state;
  eng::Engine engine;
  RPCController& controller = RPCController::Create(engine);
  engine.Step(1.0f / 60);
  roomtest::LogCapture capture;
  controller.OnMessageReceived({{"jsondata", R"({"Data":{"Msg":"bye"}})"}});
  engine.Step(1.0f / 60);
  // The text is stored even though the scene cannot be loaded. The envelope has no Status either,
  // so the message alone is enough for it to be kept.
  EXPECT_EQ(eng::Prefs().GetString(RPCController::LogoutMessageKey), "bye");
  EXPECT_TRUE(std::any_of(capture.lines.begin(), capture.lines.end(),
                          [](const std::string& l) { return l.find("Login is not registered") != std::string::npos; }));
}

// --- against the real server ---------------------------------------------------------------

namespace asio = boost::asio;
namespace http = boost::beast::http;

// The admin's push to one user, a blocking request to the server's own port.
int AdminPush(uint16_t port, const std::string& token, const json& body) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::string_body> request{http::verb::post, "/admin/push", 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::authorization, "Bearer " + token);
  request.set(http::field::content_type, "application/json");
  request.body() = body.dump();
  // Sets Content-Length from the body, so it has to come after the body is filled in. The write
  // and read that follow block this thread, which works because the server answers on its own
  // threads.
  request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return static_cast<int>(response.result_int());
}

TEST_F(RPCControllerTest, RequestsLeaveOnlyWhileConnectedAndPushesComeThroughTheRoomService) {
  eng::net::NetLoop& loop = eng::net::NetLoop::Of(*engine_);
  // The account backend: echoes each operation's name with a profile refresh.
  eng::testing::TestHttpServer backend(loop.context(), [](const eng::testing::Seen& s) {
    eng::testing::Answer a;
    a.headers = {{"Content-Type", "application/json"}};
    // The operation's name is the last part of the path: "/rpc/getuserdata" gives "getuserdata".
    // The controller therefore finds the slot of whichever operation was asked.
    a.body = R"({"Status":true,"Method":")" + s.target.substr(s.target.rfind('/') + 1) +
             R"(","Data":{"UserName":"Asha","CurrentGold":"900"}})";
    return a;
  });
  server::ServerConfig config;
  config.listenAddress = "127.0.0.1";
  // Port 0 lets the system choose a free port. The real one is known only after Start(), which is
  // why the manager's settings are filled in below it.
  config.port = 0;
  config.threads = 2;
  config.logLevel = "warn";
  config.webRpcUrl = backend.Url("/rpc");
  config.adminToken = "admin-test-token";
  auto server = std::make_unique<server::Server>(config, nullptr);
  server->Start();
  manager_->Settings = roomtest::SettingsFor(server->Url());

  const auto request = RPCController::GetUserDataRequest("u1", "device-1");
  // Not connected yet, so the request is refused with false and not queued. The count of one call
  // further down confirms it, since a queued request would have gone out on connecting and made it
  // two.
  EXPECT_FALSE(controller_->WebRPC(Constants::GET_USER_DATA, ToJson(request), 0));

  manager_->ConnectToRoomService();
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return manager_->Client().IsConnectedAndReady(); }));
  Forget();
  controller_->UpdateUserDataOnLobbyLoad(request, [&](const ModelSocialProfile::UpdatePlayerProfile& p) {
    seen_.push_back("refresh " + p.UserName + " " + p.CurrentGold);
  });
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !seen_.empty(); }));
  EXPECT_EQ(seen_, std::vector<std::string>{"refresh Asha 900"});
  // The web RPCs the backend saw, without the node's start-up call about its unsettled matches.
  auto calls = [&] {
    std::vector<eng::testing::Seen> rpc;
    for (const auto& s : backend.seen)
      if (s.target.rfind("/rpc/", 0) == 0) rpc.push_back(s);
    return rpc;
  };
  ASSERT_EQ(calls().size(), 1u);  // the dropped request never left
  EXPECT_EQ(calls()[0].target, "/rpc/getuserdata");
  // The whole body is compared as text, so the order of its fields counts too. The GetProfileData
  // call below sends an empty string as Data instead of an object, and travels under the method
  // name "getavatarimage".
  EXPECT_EQ(calls()[0].body, R"({"Method":"getuserdata","ActionCode":0,"Data":{"UserId":"u1","DeviceId":"device-1"}})");
  controller_->GetProfileData({});
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return calls().size() == 2; }));
  EXPECT_EQ(calls()[1].body, R"({"Method":"getavatarimage","ActionCode":0,"Data":""})");

  // Addressed to the identity this connection has on the server, read from the client, because
  // that is the name under which the server looks for the device.
  const json push = {{"userId", manager_->Client().UserId()},
                     {"data", {{"jsondata", R"({"Status":true,"Data":{"Msg":"Signed out by support"}})"}}}};
  EXPECT_EQ(AdminPush(server->Port(), "admin-test-token", push), 200);
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !loads_.empty(); }));
  EXPECT_EQ(loads_, std::vector<std::string>{"Login"});
  EXPECT_EQ(eng::Prefs().GetString(RPCController::LogoutMessageKey), "Signed out by support");

  // The client and the backend live on the engine's loop, so the loop is polled while the server
  // shuts down. Their side of the closing connections then keeps moving.
  roomtest::StopServerWhilePolling(server, [&] { loop.Poll(); });
}

}  // namespace

// The game's own client code against a real ludo-server with the account backend inside, on
// SQLite and PostgreSQL: sign-in and its refusals through the web RPC controller, the second
// device's push and the stale refresh that follows, guest registration and the start-up
// queries over the HTTP API client (and the start-up monitor driven by their answers), the
// stake of a full room taken once however often it is sent, and an avatar of the backend's
// list through the picture cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/online/RoomServiceTestSupport.h"
#include "tests/server/WsTestClient.h"
#include "tests/server/store/TestDatabase.h"
#include "common/ApiAnswerModels.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/ui/Image.h"
#include "online/AppStatusMonitor.h"
#include "online/IApplicationDialogManager.h"
#include "online/ILoginScript.h"
#include "online/RPCController.h"
#include "online/RoomServiceManager.h"
#include "server/Server.h"
#include "server/auth/Passwords.h"
#include "server/store/Ledger.h"
#include "services/ApplicationManager.h"
#include "services/RestClient.h"

namespace {

namespace fs = std::filesystem;
using ModelSocialProfile::UpdatePlayerProfile;
using ModelSocialProfile::UserProfile;
using server::Json;
using storetest::TestDatabase;

// Stands in for the login scene. SignIn() clears the list before each attempt and takes its first
// entry as the refusal, so an empty list afterwards means that attempt showed no popup.
struct LoginScene : ILoginScript {
  std::vector<std::string> messages;
  void ShowMessagePopup(const std::string& message) override { messages.push_back(message); }
};

// The front end's dialogs, recorded in the order they were asked for.
struct Dialogs : IApplicationDialogManager {
  // One string for each call, the kind first and then title and message joined by a bar, for
  // example "maintenance Upgrade|text|forced". Tests compare these strings whole or by their
  // leading word, so the format must stay in step with them.
  std::vector<std::string> calls;
  void ShowMaintenanceMessage(const std::string& title, const std::string& message, bool forced) override {
    calls.push_back("maintenance " + title + "|" + message + (forced ? "|forced" : ""));
  }
  // Both "is it shown" queries answer false whatever was recorded, so code that asks before
  // opening a dialog is never held back by an earlier one.
  bool IsMaintenanceMessageShown() const override { return false; }
  void HideMaintenanceMessage() override { calls.push_back("hide maintenance"); }
  void ShowNotificationPopup(const std::string& title, const std::string& message) override {
    calls.push_back("notice " + title + "|" + message);
  }
  bool IsNotificationPopupShown() const override { return false; }
  void HideNotificationPopup() override { calls.push_back("hide notice"); }
  void ShowAppUpdatePopup(const std::string& title, const std::string& message) override {
    calls.push_back("update " + title + "|" + message);
  }
};

// The answers of HTTP API requests in flight together.
struct Outcome {
  std::vector<std::string> successes, failures;
  // The callbacks keep a plain pointer to this object, so an Outcome must stay where it is and
  // outlive every request it was handed to.
  RestClient::Callback Success() {
    return [this](std::string body) { successes.push_back(std::move(body)); };
  }
  RestClient::Callback Failure() {
    return [this](std::string text) { failures.push_back(std::move(text)); };
  }
  // Counts failures too, so a wait on it also ends when a request is refused and the test can then
  // print the failure text.
  size_t Calls() const { return successes.size() + failures.size(); }
};

// The result of one sign-in attempt. Both members stay empty when no answer came in time; SignIn()
// has then already recorded a failure.
struct SignInResult {
  std::optional<UserProfile> profile;
  std::string refusal;  // the login scene's popup text
};

// Each test gets its own database, data folder, in-process server and engine, and the parameter
// picks the kind of store. The game side moves only while the test runs frames, whereas store_
// reaches the same database directly, to plant accounts and to check what the server really wrote.
class BackendClientTest : public ::testing::TestWithParam<TestDatabase::Kind> {
 protected:
  // Goes to the server as the "starting_gold" setting in SetUp, so the guest test can tell this
  // value from one built into the backend.
  static constexpr int64_t kStartingGold = 750;

  void SetUp() override {
    // Without a PostgreSQL address the run either fails or skips, depending on whether one is
    // demanded. Both leave SetUp early with the pointers still null, and googletest calls TearDown
    // all the same, hence the null checks there.
    if (GetParam() == TestDatabase::Kind::Postgres && TestDatabase::PostgresUrl().empty()) {
      if (TestDatabase::PostgresRequired()) {
        FAIL() << "LUDO_TEST_PG_URL is not set, but CI or LUDO_REQUIRE_PG=1 asks for the PostgreSQL "
                  "tests: run scripts/test, which starts a throwaway PostgreSQL server for them";
      }
      GTEST_SKIP() << "LUDO_TEST_PG_URL is not set: PostgreSQL tests skipped (scripts/test starts a "
                      "throwaway server and runs them)";
    }
    db_ = std::make_unique<TestDatabase>(GetParam());
    // The test's own handle on the database, opened beside the one the server gets through
    // db_->Location().
    store_ = db_->Open();
    std::random_device entropy;
    // The random numbers keep test processes running at the same time out of each other's folder.
    dataDir_ = fs::temp_directory_path() / ("ludo-e2e-" + std::to_string(entropy()) + std::to_string(entropy()));

    server::ServerConfig config = roomtest::WholeServerConfig(db_->Location(), dataDir_.string());
    config.backendSettings = R"({"agent_link": "https://wa.me/911234567890", "starting_gold": )" +
                             std::to_string(kStartingGold) + "}";
    server_ = std::make_unique<server::Server>(config);
    server_->Start();
    // The base URL is shared by the whole process and is taken from the running server. TearDown
    // puts back the value kept in savedBase_.
    Constants::SetBaseUrl(server_->HttpBase() + "/api/");

    engine_ = std::make_unique<eng::Engine>();
    // Loading the login scene only adds a word to loads_, which is how the tests see that the
    // player was sent back to login or, with an empty list, was left where he is.
    engine_->scenes().Register(Constants::Scene_LoginScene, [this](eng::Engine&) { loads_.push_back("Login"); });
    controller_ = &RPCController::Create(*engine_);
    manager_ = RoomServiceManager::Instance;
    // Kept across scene loads, as the game keeps its HTTP API client.
    eng::Object& restObject = engine_->CreateObject("RestClient");
    engine_->DontDestroyOnLoad(restObject);
    rest_ = &restObject.AddComponent<RestClient>();
    // One frame lets the new components run their Start before the login script and the server
    // settings are put in.
    engine_->Step(1.0f / 60);
    controller_->LoginScript = &login_;
    manager_->Settings = roomtest::SettingsFor(server_->Url());
  }

  // The order matters: first the pointers into this fixture are withdrawn, then the server stops
  // while the engine still lives, then the engine goes, and last the process-wide settings are
  // restored.
  void TearDown() override {
    if (controller_) controller_->LoginScript = nullptr;
    // The current dialog manager is a static pointer, and dialogs_ dies with the fixture, so a
    // later test would otherwise find a pointer to a destroyed object.
    IApplicationDialogManager::SetCurrent(nullptr);
    // This thread keeps polling the client's network loop while the server stops. That needs a
    // living engine, so the engine is destroyed only on the next line.
    if (engine_) roomtest::StopServerWhilePolling(server_, [&] { eng::net::NetLoop::Of(*engine_).Poll(); });
    engine_.reset();
    server_.reset();
    Constants::SetBaseUrl(savedBase_);
    // Tests write statics such as User_Type, UserBetAmount and GameMode, which would otherwise be
    // carried into the next test of the process.
    Constants::ResetSharedState();
    ::unsetenv("LUDO_CACHE_DIR");
    std::error_code ignored;
    // The path is still empty when SetUp left early. The error_code form reports a failed removal
    // without throwing, so a leftover file does not fail the test.
    if (!dataDir_.empty()) fs::remove_all(dataDir_, ignored);
  }

  // An e-mail account holding `gold`, opened in the store as the operator would.
  std::string Account(const std::string& email, const std::string& password, int64_t gold) {
    server::store::NewAccount a;
    a.email = email;
    a.passwordHash = server::passwords::Hash(password, server::passwords::Least());
    a.name = email.substr(0, email.find('@'));
    a.registerType = "Login";
    a.referralCode = "REF" + a.name;
    auto made = store_->CreateAccount(a);
    EXPECT_TRUE(made) << made.error().message;
    // A helper that returns a value cannot use the ASSERT macros, so a failure is recorded and an
    // empty id returned.
    if (!made) return "";
    // The account has to exist first, because the ledger credits by user id. The gold is booked as
    // Withdrawable, the kind named here for the whole opening sum.
    auto credit = server::store::Ledger(*store_).Credit(made->userId, gold, "opening", "opening", server::store::GoldKind::Withdrawable);
    EXPECT_TRUE(credit) << credit.error().message;
    return made->userId;
  }

  // Reads the balance from the store and not from an answer of the server. A missing account gives
  // -1, which no expected balance in these tests equals.
  int64_t Gold(const std::string& userId) {
    auto account = store_->FindAccount(userId);
    EXPECT_TRUE(account) << userId;
    return account ? account->gold : -1;
  }

  // A failed ASSERT here only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well.
  void Connect() {
    manager_->ConnectToRoomService();
    ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return manager_->Client().IsConnectedAndReady(); }));
  }

  // Signs in through the controller, as the login scene does.
  SignInResult SignIn(const std::string& email, const std::string& password, const std::string& device) {
    // Answers of an earlier attempt must go first, or the wait below would end at once and hand
    // back the old result.
    profiles_.clear();
    login_.messages.clear();
    controller_->Login(RPCController::LoginRequest("Login", device, "Linux", AppStatusMonitor::FixedLatitude,
                                                   AppStatusMonitor::FixedLongitude, email, password, ""),
                       [this](const UserProfile& p) { profiles_.push_back(p); });
    SignInResult result;
    // Success arrives in the callback and refusal as a popup, so the wait ends on whichever comes
    // first.
    if (!roomtest::RunFramesUntil(*engine_, [&] { return !profiles_.empty() || !login_.messages.empty(); })) {
      ADD_FAILURE() << "no answer to the sign-in of " << email;
      return result;
    }
    if (!profiles_.empty()) result.profile = profiles_.front();
    if (!login_.messages.empty()) result.refusal = login_.messages.front();
    return result;
  }

  // The menu's profile refresh; its answers collect in refreshes_.
  void Refresh(const std::string& userId, const std::string& device) {
    // Only a successful refresh adds to refreshes_. A refusal shows up in loads_ and in the stored
    // logout message instead.
    controller_->UpdateUserDataOnLobbyLoad(RPCController::GetUserDataRequest(userId, device),
                                           [this](const UpdatePlayerProfile& p) { refreshes_.push_back(p); });
  }

  // Another device of the player, speaking the room service's protocol itself: a web RPC and
  // its answer envelope.
  static Json RawRpc(servertest::WsTestClient& client, const std::string& method, const Json& data) {
    // The envelope is JSON text inside JSON: it is dumped to a string for "parameter", and the
    // answer comes back as a string under parameters "0" that has to be parsed a second time.
    const Json envelope = {{"Method", method}, {"ActionCode", 0}, {"Data", data}};
    Json reply = client.Request({{"op", "webRpc"}, {"name", method}, {"parameter", envelope.dump()}});
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    // An empty object lets the caller's value() lookups fall back to their defaults, so a missing
    // answer reads as Status false.
    if (!reply.contains("parameters")) return Json::object();
    return Json::parse(reply["parameters"]["0"].get<std::string>(), nullptr, false);
  }
  static void RawSignIn(servertest::WsTestClient& client, const std::string& email, const std::string& password,
                        const std::string& device) {
    // Opens the connection itself, so it is called once for a client. The connection stays signed
    // in afterwards, and the stake test goes on to join a room with it.
    client.Connect();
    const Json answer = RawRpc(client, "createuserprofile",
                               {{"registerType", "Login"}, {"deviceId", device}, {"deviceType", "Linux"},
                                {"latitude", ""}, {"longitude", ""}, {"emailid", email}, {"password", password},
                                {"devicetoken", ""}});
    EXPECT_EQ(answer.value("Status", false), true) << answer.dump();
  }

  // Frames until `expected` answers of `outcome` came, then a few more so an extra one shows.
  void Await(const Outcome& outcome, size_t expected) {
    EXPECT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return outcome.Calls() >= expected; }));
    // Without these extra frames a second callback for the same request would arrive after the
    // test had counted, and go unnoticed.
    roomtest::RunFramesFor(*engine_, 20);
  }

  // Declared first, so it is built before savedBase_ reads the base URL and destroyed after all
  // the other members.
  roomtest::IsolatedState state_;
  std::string savedBase_ = Constants::BASE_URL;
  // Declared before store_, so the handle is closed before the database object it came from is
  // destroyed.
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<server::store::SqlStore> store_;
  fs::path dataDir_;
  std::unique_ptr<server::Server> server_;
  std::unique_ptr<eng::Engine> engine_;
  // Plain pointers to objects living in the engine; they must not be used once TearDown has reset
  // engine_.
  RPCController* controller_ = nullptr;
  RoomServiceManager* manager_ = nullptr;
  RestClient* rest_ = nullptr;
  LoginScene login_;
  Dialogs dialogs_;
  std::vector<std::string> loads_;
  std::vector<UserProfile> profiles_;
  std::vector<UpdatePlayerProfile> refreshes_;
  std::vector<ModelJson::ProfilePicData> avatars_;
};

// All three attempts use one connection, so the test also shows that a refusal leaves it usable
// and that only a success changes the user it acts for.
TEST_P(BackendClientTest, SignInAnswersTheAccountAndTheLoginSceneShowsEachRefusal) {
  const std::string ann = Account("ann@example.org", "secret1", 900);
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_EQ(SignIn("ann@example.org", "not-her-password", "dev-a").refusal, "Invalid Login");
  EXPECT_EQ(SignIn("nobody@example.org", "secret1", "dev-a").refusal, "No Account Found");
  EXPECT_NE(manager_->Client().UserId(), ann);  // refused: still the guest it connected as

  // The account was stored in lower case. The mixed spelling still finds it, and the profile
  // carries the stored one.
  const SignInResult in = SignIn("Ann@Example.org", "secret1", "dev-a");
  ASSERT_TRUE(in.profile) << in.refusal;
  EXPECT_EQ(in.profile->userId, ann);
  EXPECT_EQ(in.profile->currentGold, 900);
  EXPECT_EQ(in.profile->emailId, "ann@example.org");
  // The profile has a password field, and the server must not send anything back in it.
  EXPECT_EQ(in.profile->Password, "");
  EXPECT_EQ(manager_->Client().UserId(), ann);  // the connection now acts for the account
  EXPECT_TRUE(login_.messages.empty());
}

// Covers two separate ways back to login: the push to a connected device, and the refusal of a
// refresh sent later with the old device id.
TEST_P(BackendClientTest, ASecondDeviceSendsTheFirstBackToLoginAndItsNextRefreshAnswersLogout) {
  const std::string ann = Account("ann@example.org", "secret1", 900);
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(SignIn("ann@example.org", "secret1", "dev-a").profile);
  // A refresh while dev-a is still the current device gives the baseline: it succeeds and loads no
  // scene, so what follows is caused by the second sign-in.
  Refresh(ann, "dev-a");
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !refreshes_.empty(); }));
  EXPECT_EQ(refreshes_[0].CurrentGold, "900");
  EXPECT_TRUE(refreshes_[0].IsLoggedIn);
  EXPECT_TRUE(loads_.empty());

  servertest::WsTestClient phone(server_->Port());
  // This runs no frames of the game, so the push to the first device is handled only in the wait
  // on the next line.
  RawSignIn(phone, "ann@example.org", "secret1", "dev-b");
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !loads_.empty(); }));  // the push
  EXPECT_EQ(loads_, std::vector<std::string>{"Login"});
  EXPECT_EQ(eng::Prefs().GetString(RPCController::LogoutMessageKey), "You have logged in from other device");

  loads_.clear();
  // The push left a text under the same key. It is deleted so that the check after the refresh can
  // pass only on a newly written message.
  eng::Prefs().DeleteKey(RPCController::LogoutMessageKey);
  Refresh(ann, "dev-a");
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !loads_.empty(); }));
  EXPECT_EQ(loads_, std::vector<std::string>{"Login"});
  EXPECT_EQ(eng::Prefs().GetString(RPCController::LogoutMessageKey), RPCController::OtherDeviceLogoutText);
  EXPECT_EQ(refreshes_.size(), 1u);  // a refusal is no refresh
}

TEST_P(BackendClientTest, AGuestRegisteredOverTheApiGetsAnAccountWithTheStartingGold) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const std::string guest = manager_->Client().UserId();
  ASSERT_FALSE(guest.empty());
  ASSERT_TRUE(RestClient::SessionToken);  // the room service's token goes with the request
  // Connecting hands out a user id but opens no account, so the account found at the end must come
  // from the registration.
  EXPECT_FALSE(store_->FindAccount(guest));

  // A static of the client, set before the registration request because it is not part of the
  // profile passed in.
  Constants::User_Type = "Guest";
  UserProfile p;
  p.userName = "Asha";
  p.deviceId = "dev-g";
  p.deviceType = "Linux";
  Outcome outcome;
  rest_->RegisterOrUpdateUser(p, outcome.Success(), outcome.Failure());
  Await(outcome, 1);
  ASSERT_EQ(outcome.successes.size(), 1u) << (outcome.failures.empty() ? "" : outcome.failures[0]);
  auto answer = ModelSocialProfile::ModelSuccesFailure::FromJsonText(outcome.successes[0]);
  ASSERT_TRUE(answer) << outcome.successes[0];
  EXPECT_EQ(answer->success, "true") << answer->message;
  ASSERT_EQ(answer->data.size(), 1u);
  // The account is opened under the id the connection already had, so the guest keeps his identity
  // in the room service.
  EXPECT_EQ(answer->data[0].userId, guest);
  EXPECT_EQ(answer->data[0].userName, "Asha");
  EXPECT_EQ(answer->data[0].currentGold, kStartingGold);
  // The answer and the store are checked separately: the gold must have been written and not
  // merely reported.
  EXPECT_EQ(Gold(guest), kStartingGold);
}

// Runs the start-up twice against one server, first with no live notice and then under a forced
// maintenance, with the raw answers read in between.
TEST_P(BackendClientTest, TheStartUpQueriesAnswerWhatTheStoreHoldsAndTheMonitorActsOnIt) {
  ASSERT_TRUE(store_->SetSetting("app_version_android", "2.2"));
  ASSERT_TRUE(store_->SetSetting("app_version_ios", "2.2"));
  ASSERT_TRUE(store_->SetSetting("android_link", "https://play.example/ludo"));
  ASSERT_TRUE(store_->SetSetting("ios_link", "https://apps.example/ludo"));
  // Set before the step below, since the monitor's queries start there and their answers open
  // dialogs.
  IApplicationDialogManager::SetCurrent(&dialogs_);
  AppStatusMonitor& monitor = AppStatusMonitor::Create(*engine_);
  // Older than the stored 2.2, so the version check has something to announce. With equal versions
  // no update popup would be due and the wait below would time out.
  monitor.OwnVersion = "2.1";
  monitor.Platform = "Linux";
  monitor.RClient = rest_;
  engine_->Step(1.0f / 60);  // Start: the maintenance and notice queries go out

  // Nothing live: the version check finds a newer version, and the splash scene stays.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !dialogs_.calls.empty(); }));
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  // rfind with position 0 tests for a prefix only, so the wording of the popup is left open.
  EXPECT_EQ(dialogs_.calls[0].rfind("update ", 0), 0u) << dialogs_.calls[0];
  EXPECT_EQ(eng::Prefs().GetString("LinkForAndroidAppUpdate"), "https://play.example/ludo");
  // Moves past the delay after which login would load, to show that the update popup keeps the
  // splash scene for good and does not just come before it.
  engine_->Advance(AppStatusMonitor::LoginDelaySeconds + 1);
  EXPECT_TRUE(loads_.empty());

  const int64_t now = std::time(nullptr);
  server::store::Notice notice;
  notice.title = "Festival";
  notice.message = "Double gold today";
  notice.type = "Notice";
  // Started a minute ago and ending in an hour, so the entry is live throughout the test even if
  // clocks differ by some seconds.
  notice.startsAt = now - 60;
  notice.stopsAt = now + 3600;
  ASSERT_TRUE(store_->AddNotice(notice));
  // A copy, so the window keeps the live times of the notice and differs in title, message, type
  // and the forced flag.
  server::store::Notice window = notice;
  window.title = "Upgrade";
  window.message = "The tables are closed";
  window.type = "Maintenance";
  window.forced = true;
  ASSERT_TRUE(store_->AddNotice(window));

  Outcome notices, maintenance, version;
  rest_->GetMessageNotificationData(notices.Success(), notices.Failure());
  rest_->GetMaintenanceStatus(maintenance.Success(), maintenance.Failure());
  rest_->CheckAppVersion(version.Success(), version.Failure());
  // The three requests are in flight together and may finish in any order. Awaiting one that has
  // already answered just runs the few extra frames.
  Await(version, 1);
  Await(notices, 1);
  Await(maintenance, 1);
  // Each request must have succeeded once; only then may the first element of each list be read.
  ASSERT_EQ(notices.successes.size() + maintenance.successes.size() + version.successes.size(), 3u);
  auto live = ModelJson::MessageNotification::FromJsonText(notices.successes[0]);
  ASSERT_TRUE(live && live->data);
  ASSERT_EQ(live->data->size(), 2u);  // both kinds
  auto active = ModelJson::MessageNotification::FromJsonText(maintenance.successes[0]);
  ASSERT_TRUE(active && active->data);
  ASSERT_EQ(active->data->size(), 1u);  // the maintenance window only
  const ModelJson::MessageData& w = active->data->front();
  EXPECT_EQ(w.title, "Upgrade");
  EXPECT_EQ(w.msg, "The tables are closed");
  EXPECT_EQ(w.type, "Maintenance");
  EXPECT_TRUE(w.isForcefully);
  auto latest = ModelSocialProfile::VersionUpdate::FromJsonText(version.successes[0]);
  ASSERT_TRUE(latest && latest->data);
  EXPECT_EQ(latest->data->appVersion, 2.2);
  EXPECT_EQ(latest->data->appVersionIOS, 2.2);
  EXPECT_EQ(latest->data->iosLink, "https://apps.example/ludo");

  // The start-up again, now under a forced maintenance: its dialog, a notice for each live
  // entry, and no version check, so no login either.
  dialogs_.calls.clear();
  // Sends by hand the two queries that went out at Start, since the monitor's Start is already
  // behind it.
  monitor.MaintanaceMessage();
  monitor.WebApiForNotificationCall();
  // Waiting for no request in flight as well gives a wrongly sent version check the time to answer
  // and show itself as a fourth dialog.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return dialogs_.calls.size() >= 3 && rest_->InFlight() == 0; }));
  roomtest::RunFramesFor(*engine_, 20);
  // The dates are taken from the server's own answer, so the comparison does not depend on how it
  // formats them.
  const std::string windowText = "The tables are closed\n\n from " + w.startDate + "\n\n to " + w.stopDate;
  // Looked up by content and not by position, because the maintenance and notice answers come from
  // independent requests.
  EXPECT_NE(std::find(dialogs_.calls.begin(), dialogs_.calls.end(), "maintenance Upgrade|" + windowText + "|forced"),
            dialogs_.calls.end());
  EXPECT_NE(std::find(dialogs_.calls.begin(), dialogs_.calls.end(), "notice Festival|Double gold today"),
            dialogs_.calls.end());
  EXPECT_NE(std::find(dialogs_.calls.begin(), dialogs_.calls.end(), "notice Upgrade|" + windowText),
            dialogs_.calls.end());
  // One maintenance dialog and two notices, as the window is also listed among the notices. An
  // update popup would make it four.
  EXPECT_EQ(dialogs_.calls.size(), 3u);
  EXPECT_TRUE(monitor.IsMaintenanceEnable);
  engine_->Advance(AppStatusMonitor::LoginDelaySeconds + 1);
  EXPECT_TRUE(loads_.empty());
}

// Only the match takes a stake, at its start: the menu's request for a full room takes nothing,
// however often it is sent, and answers the gold the player holds.
TEST_P(BackendClientTest, TheStakeRequestOfAFullRoomTakesNothingWhenSentTwice) {
  const std::string ann = Account("ann@example.org", "secret1", 1000);
  const std::string bob = Account("bob@example.org", "secret2", 1000);
  ASSERT_NO_FATAL_FAILURE(Connect());
  const SignInResult in = SignIn("ann@example.org", "secret1", "dev-a");
  ASSERT_TRUE(in.profile) << in.refusal;
  // SendUserBetData gets no player as an argument, so the signed-in profile is stored as the
  // client's current one beforehand.
  Preferences::SetUserProfile(*in.profile);
  manager_->JoinOrCreateRoom(Constants::GAMETYPE_1_ON_1, "e2e-table", 2, "Classic", "200");
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return manager_->Client().InRoom(); }));

  servertest::WsTestClient other(server_->Port());
  RawSignIn(other, "bob@example.org", "secret2", "dev-b");
  // The second player must name the same room and the same lobby, built from the same game type,
  // mode and stake, to land at the first player's table.
  const Json join = {{"op", "joinOrCreateRoom"},
                     {"room", "e2e-table"},
                     {"lobby", RoomServiceManager::PublicLobbyName(Constants::GAMETYPE_1_ON_1, "Classic", "200")},
                     {"lobbyType", "sql"},
                     {"options", {{"maxPlayers", 2}}}};
  ASSERT_EQ(other.Request(join).value("ok", false), true);
  // Waits until the game's own client has seen the second player, so that the room is full before
  // a stake request goes out.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return manager_->Client().PlayerCount() == 2; }));

  Constants::UserBetAmount = 200;
  Constants::GameMode = "Classic";
  Outcome outcome;
  rest_->SendUserBetData(outcome.Success(), outcome.Failure(), Constants::GAMETYPE_1_ON_1, "e2e-table");
  // Sent before the first is answered, so the server has both in hand and not a tidy repeat after
  // the first is done.
  rest_->SendUserBetData(outcome.Success(), outcome.Failure(), Constants::GAMETYPE_1_ON_1, "e2e-table");
  Await(outcome, 2);
  ASSERT_EQ(outcome.successes.size(), 2u) << (outcome.failures.empty() ? "" : outcome.failures[0]);
  for (const std::string& body : outcome.successes) {
    auto answer = ModelJson::GetUserTotalGold::FromJsonText(body);
    ASSERT_TRUE(answer && answer->data) << body;
    EXPECT_EQ(answer->success, "true") << answer->message;
    EXPECT_EQ(answer->data->UserId, ann);
    // The balance comes as text. A stake of 200 taken once would show 800 here, and taken twice
    // 600.
    EXPECT_EQ(answer->data->TotalGold, "1000");
  }
  EXPECT_EQ(Gold(ann), 1000);
  EXPECT_EQ(Gold(bob), 1000);
}

TEST_P(BackendClientTest, AnAvatarOfTheBackendsListIsDownloadedOnceThenReadFromTheCache) {
  ::setenv("LUDO_CACHE_DIR", (dataDir_ / "cache").c_str(), 1);
  Account("ann@example.org", "secret1", 100);
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(SignIn("ann@example.org", "secret1", "dev-a").profile);
  controller_->GetProfileData([this](const std::vector<ModelJson::ProfilePicData>& list) { avatars_ = list; });
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !avatars_.empty(); }));
  const std::string url = avatars_[0].imageUrl;
  EXPECT_EQ(url.rfind(server_->HttpBase() + "/api/pictures/avatars/", 0), 0u) << url;

  // The counter covers the whole process, so only its growth from here on says anything about this
  // test.
  const size_t before = ApplicationManager::DownloadsStarted();
  eng::Image& first = engine_->CreateObject("first").AddComponent<eng::Image>();
  ApplicationManager::GetImageFromURL(url, &first);
  // The first picture has to be fetched from the server, so its sprite appears only after some
  // frames.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return first.sprite != nullptr; }));
  EXPECT_EQ(first.sprite->width(), 128);
  eng::Image& second = engine_->CreateObject("second").AddComponent<eng::Image>();
  ApplicationManager::GetImageFromURL(url, &second);
  // No frame runs between the request and this check, so the sprite can only have been set inside
  // the call itself.
  ASSERT_TRUE(second.sprite);  // from the cache folder, at once
  EXPECT_EQ(second.sprite->width(), 128);
  EXPECT_EQ(ApplicationManager::DownloadsStarted() - before, 1u);
}

// Every operation the controller sends, answered by the real backend and read into its model.
TEST_P(BackendClientTest, EveryOperationOfTheControllerAnswersItsModelFromTheRealBackend) {
  const std::string ann = Account("ann@example.org", "secret1", 5000);
  const std::string bob = Account("bob@example.org", "secret2", 5000);
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(SignIn("ann@example.org", "secret1", "dev-a").profile);
  std::vector<std::string> opened;
  // The opener is global and captures a local list by reference, so it has to be taken out again
  // before the test ends.
  eng::SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  std::vector<std::string> seen;
  auto note = [&](std::string what) { seen.push_back(std::move(what)); };
  auto& c = *controller_;
  // Step by step: each operation's answer is awaited before the next, since some build on others.
  auto run = [&](const std::function<void()>& send) {
    // Remembers the length of the log, so the wait ends when this step's callback adds a line. On
    // a timeout the message names the last step that did answer.
    const size_t before = seen.size();
    send();
    EXPECT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return seen.size() > before; })) << "after " << (seen.empty() ? "" : seen.back());
  };
  // The size test becomes "1" or "0", so the expected list does not depend on the exact number of
  // countries.
  run([&] { c.GetCountryList({}, [&](const std::vector<ModelJson::CountryData>& l) { note("countries " + std::to_string(l.size() > 200)); }); });
  run([&] { c.GetCountryUpdate(RPCController::CountryUpdateRequest("356", ann), [&](const ModelJson::CountryData& d) { note("country " + d.CountryName); }); });
  std::string avatar;
  run([&] {
    c.GetProfileData([&](const std::vector<ModelJson::ProfilePicData>& l) {
      // The first picture's address is kept for the profile update below, which sends it back as
      // the chosen avatar.
      if (!l.empty()) avatar = l.front().imageUrl;
      note("avatars " + std::to_string(l.size()));
    });
  });
  run([&] { c.GetUpdateData(RPCController::UpdateUserDataRequest(avatar, "Ann", ann), [&](const ModelJson::UpdateProfilePicNameData& d) { note("named " + d.UserName); }); });
  run([&] { c.GetVideoBonusGold([&](const ModelJson::VideoBonusGoldData& d) { note("bonus " + d.BonusGold); }); });
  // Adds the 50 announced by the step before to the opening 5000, giving the 5050 in the expected
  // list.
  run([&] { c.GetRedeemVideoBonus({{"UserId", ann}}, [&](const ModelJson::ReedemVideoBonusData& d) { note("redeemed " + d.totalGold); }); });
  // The buddy steps build on each other: the list and details that follow see this entry, and the
  // removal comes only after the challenge to the same friend.
  run([&] { c.AddBuddy({{"UserId", ann}, {"BuddyID", bob}}, [&](const ModelJson::BuddyRemoveResult& r) { note("added " + r.success); }); });
  run([&] { c.GetBuddyList(RPCController::BuddyListRequest(ann), [&](const std::vector<ModelJson::BuddyListResponseData>& l) { note("buddies " + std::to_string(l.size())); }); });
  run([&] { c.GetBuddyPlayerDetails(RPCController::BuddyPlayerDetailsRequest(ann, bob), [&](const ModelJson::PlayerDetailsGamePlay& d) { note("details " + d.userName + " " + d.isDirectBuddy); }); });
  run([&] { c.GetChallenegeFriend(RPCController::ChallengeFriendRequest("4711", "200", bob, ann), [&](const ModelJson::ChallengeFreind& r) { note(std::string("challenge ") + (r.success ? "sent" : "refused")); }); });
  run([&] { c.RemoveBuddy({{"UserId", ann}, {"BuddyID", bob}}, [&](const ModelJson::BuddyRemoveResult& r) { note("removed " + r.success); }); });
  run([&] { c.GetFacebookFriendList(RPCController::FacebookFriendListRequest(ann), [&](const std::vector<ModelJson::FreindListResponseData>& l) { note("friends " + std::to_string(l.size())); }); });
  // GetBetList takes only a callback, so the table's mode and type are set in these statics before
  // it is sent.
  Constants::GameMode = "Classic";
  Constants::GameType = "one_on_one";
  run([&] { c.GetBetList([&](const std::vector<ModelJson::GameBetList>& l) { note("stakes " + std::to_string(l.size())); }); });
  // Read from the store, so the step uses the code the backend really holds for the friend.
  const std::string bobCode = *store_->FindAccount(bob)->referralCode;
  // A refusal puts the server's text into the log, so a mismatch in the final comparison shows the
  // reason.
  run([&] { c.GetRedeemRefferCode({{"UserId", ann}, {"ReferCode", bobCode}}, [&](const ModelJson::ReferalStatus& r) { note(std::string("referral ") + (r.Status ? "paid" : r.Msg)); }); });
  run([&] { c.GetLeaguePlayers([&](const std::vector<ModelJson::LeaguePlayersListData>& l) { note("league " + (l.empty() ? "" : l.front().roomName)); }); });
  std::string code;
  run([&] { c.TeamUpRoom(RPCController::TeamUpCreateRequest("Classic", "200", ann), [&](const ModelJson::TeamUpData& t) { code = t.ShareCode; note("table " + t.IsUsed); }); });
  // The code of the table just created must come back. The codes themselves differ from run to
  // run, so only "same" or "other" is logged.
  run([&] { c.TeamUpPresence({{"UserId", ann}}, [&](const ModelJson::TeamUpData& t) { note(std::string("presence ") + (t.ShareCode == code ? "same" : "other")); }); });
  // The balance is 5050 plus 100 for the referral, less 1000, which leaves 4150. The 200 table
  // opened before takes nothing from it.
  run([&] { c.GoldWithdrawRequest({{"UserId", ann}, {"Gold", "1000"}}, [&](const ModelJson::WithdrawalResponseModelData& w) { note("withdrawn, left " + w.gold); }); });
  // This operation has no callback; its answer is an address handed to the URL opener. The step
  // waits for that itself and then logs a line, with an empty address if none came.
  run([&] {
    c.RPC_GetAgentNumber();
    (void)roomtest::RunFramesUntil(*engine_, [&] { return !opened.empty(); });
    note("agent " + (opened.empty() ? "" : opened.front()));
  });
  // 5000 + 50 bonus + 100 referral - 1000 withdrawn.
  const std::vector<std::string> expected = {
      "countries 1", "country India", "avatars 16", "named Ann", "bonus 50", "redeemed 5050", "added true",
      "buddies 1", "details bob true", "challenge sent", "removed true", "friends 0", "stakes 6",
      "referral paid", "league league_daily", "table false", "presence same", "withdrawn, left 4150",
      "agent https://wa.me/911234567890"};
  // Comparing the whole log at once also catches a callback that ran twice or out of order.
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Gold(ann), 4150);

  // The two operations without an answer: a password change, then a sign-out.
  c.ChangePassword(RPCController::ChangePasswordRequest("secret1", "secret9", ann));
  // With no answer to wait for, the store is read between frames until the new password matches
  // the stored hash.
  EXPECT_TRUE(roomtest::RunFramesUntil(*engine_, [&] {
    auto a = store_->FindAccount(ann);
    return a && a->passwordHash && server::passwords::Verify("secret9", *a->passwordHash);
  }));
  c.LogoutUser(RPCController::LogoutRequest(ann));
  // Signing out shows in the connection, which stops acting for the account.
  EXPECT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return manager_->Client().UserId() != ann; }));
  eng::SetUrlOpener({});
}

// Runs every test of the fixture once for each store. A PostgreSQL run without a server address is
// settled in SetUp.
INSTANTIATE_TEST_SUITE_P(Stores, BackendClientTest,
                         ::testing::Values(TestDatabase::Kind::Sqlite, TestDatabase::Kind::Postgres),
                         [](const ::testing::TestParamInfo<TestDatabase::Kind>& store) {
                           // The store's name becomes the end of the test name, which googletest
                           // requires to be unique and free of spaces and punctuation.
                           return std::string(storetest::ToString(store.param));
                         });

}  // namespace

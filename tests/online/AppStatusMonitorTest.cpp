// AppStatusMonitor: the start-up through the HTTP API (maintenance, notices, version, then the
// login scene 2.8 s later), the answers of each query, the version rule (a desktop build takes
// the Android one; a version that is not a plain number counts as up to date), and the
// lost-connection popup with its network watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/HttpTestServer.h"
#include "tests/online/RoomServiceTestSupport.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Text.h"
#include "online/AppStatusMonitor.h"
#include "online/IApplicationDialogManager.h"
#include "online/RoomServiceManager.h"
#include "services/RestClient.h"

namespace {

// Records each show or hide call as one line of text, in call order, so a test can compare the
// whole dialog traffic with a list. The two shown flags are plain inputs: showing or hiding a
// dialog leaves them as they are, and a test sets them to choose what the monitor is told.
struct Dialogs : IApplicationDialogManager {
  std::vector<std::string> calls;
  bool maintenanceShown = false, notificationShown = false;
  void ShowMaintenanceMessage(const std::string& title, const std::string& message, bool forced) override {
    calls.push_back("maintenance " + title + "|" + message + (forced ? "|forced" : ""));
  }
  bool IsMaintenanceMessageShown() const override { return maintenanceShown; }
  void HideMaintenanceMessage() override { calls.push_back("hide maintenance"); }
  void ShowNotificationPopup(const std::string& title, const std::string& message) override {
    calls.push_back("notice " + title + "|" + message);
  }
  bool IsNotificationPopupShown() const override { return notificationShown; }
  void HideNotificationPopup() override { calls.push_back("hide notice"); }
  void ShowAppUpdatePopup(const std::string& title, const std::string& message) override {
    calls.push_back("update " + title + "|" + message);
  }
};

class AppStatusMonitorTest : public ::testing::Test {
 protected:
  // The order matters: the server runs on the engine's network loop, so the engine comes first,
  // and the base URL is taken from the server once it exists. All of this is in place before a
  // test creates the monitor.
  void SetUp() override {
    savedBase_ = Constants::BASE_URL;
    engine_ = std::make_unique<eng::Engine>();
    // The login scene is replaced by a loader that only notes its name, so the size of `loads_` is
    // the number of times the scene was loaded.
    engine_->scenes().Register(Constants::Scene_LoginScene, [this](eng::Engine&) { loads_.push_back("Login"); });
    loop_ = &eng::net::NetLoop::Of(*engine_);
    api_ = std::make_unique<eng::testing::TestHttpServer>(loop_->context(), [this](const eng::testing::Seen& s) {
      eng::testing::Answer a;
      // Keeps what follows the last slash: "/api/appversion" becomes "appversion", the key looked
      // up in `answers_`. The lookup happens per request, so a test may fill the map after SetUp.
      const std::string path = s.target.substr(s.target.rfind('/') + 1);
      auto it = answers_.find(path);
      if (it == answers_.end()) a.status = 503;  // the query fails: nothing happens
      else a.body = it->second;
      return a;
    });
    Constants::SetBaseUrl(api_->Url("/api/"));
    // Kept across the login scene's load, as the game keeps its HTTP API client.
    eng::Object& restObject = engine_->CreateObject("RestClient");
    engine_->DontDestroyOnLoad(restObject);
    rest_ = &restObject.AddComponent<RestClient>();
    IApplicationDialogManager::SetCurrent(&dialogs_);
  }

  // The dialog pointer is cleared first because `dialogs_` is a member of this fixture and dies
  // with it. The base URL is shared by the whole process, so the saved value is put back for the
  // tests that follow.
  void TearDown() override {
    IApplicationDialogManager::SetCurrent(nullptr);
    api_.reset();  // it runs on the engine's network loop
    engine_.reset();
    Constants::SetBaseUrl(savedBase_);
  }

  // The monitor, started: its two start-up queries are answered from `answers_`.
  AppStatusMonitor& StartMonitor(const std::string& ownVersion = "2.1", const std::string& platform = "Linux") {
    // The version, platform and client are filled in between Create and the first frame, so that
    // frame already runs with the test's values.
    monitor_ = &AppStatusMonitor::Create(*engine_);
    monitor_->OwnVersion = ownVersion;
    monitor_->Platform = platform;
    monitor_->RClient = rest_;
    engine_->Step(1.0f / 60);
    return *monitor_;
  }

  // Frames until the HTTP API client has no request left.
  void Settle() {
    // A fatal assertion in a helper leaves only the helper: when the wait runs out the test is
    // marked failed, but the caller carries on with its next line.
    ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return rest_->InFlight() == 0; }));
  }

  // Counts over everything the server has seen since SetUp. The whole target must match, so a
  // request with a query string after the path would not be counted.
  size_t Asked(const std::string& path) const {
    return size_t(std::count_if(api_->seen.begin(), api_->seen.end(),
                                [&](const eng::testing::Seen& s) { return s.target == "/api/" + path; }));
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  roomtest::IsolatedState state_;
  std::string savedBase_;
  std::unique_ptr<eng::Engine> engine_;
  eng::net::NetLoop* loop_ = nullptr;
  std::unique_ptr<eng::testing::TestHttpServer> api_;
  std::map<std::string, std::string> answers_;
  // This pointer and `monitor_` do not own what they point to: the engine does, and both dangle
  // once TearDown has reset it.
  RestClient* rest_ = nullptr;
  AppStatusMonitor* monitor_ = nullptr;
  Dialogs dialogs_;
  std::vector<std::string> loads_;
};

TEST_F(AppStatusMonitorTest, WithNothingActiveTheStartUpGoesToLoginAfterTheVersionCheck) {
  answers_ = {{"Activemaintenance", R"({"success":"true","message":"","data":[]})"},
              {"maintenance", R"({"success":"true","message":"","data":[]})"},
              {"appversion", R"({"success":"true","data":{"appVersion":2.1,"appVersionIOS":2.1,)"
                             R"("androidLink":"https://play.example/ludo","iosLink":"https://apps.example/ludo"}})"}};
  StartMonitor();
  // The stored link is the sign that the version answer has been handled, and the login delay is
  // measured from there. The two advances below bracket it: nothing at 2.7 s, loaded by 2.9 s.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !eng::Prefs().GetString("LinkForAndroidAppUpdate").empty(); }));
  EXPECT_EQ(eng::Prefs().GetString("LinkForAndroidAppUpdate"), "https://play.example/ludo");
  EXPECT_EQ(eng::Prefs().GetString("LinkFoIosAppUpdate"), "https://apps.example/ludo");
  // The empty maintenance list did nothing: only the notice answer asked for the version.
  EXPECT_EQ(Asked("appversion"), 1u);
  EXPECT_TRUE(dialogs_.calls.empty());
  engine_->Advance(2.7);
  EXPECT_TRUE(loads_.empty());
  engine_->Advance(0.2);
  EXPECT_EQ(loads_, std::vector<std::string>{"Login"});
}

TEST_F(AppStatusMonitorTest, AFailedStartUpQueryLeavesTheSplashScene) {
  StartMonitor();  // every query answers 503
  Settle();
  // Five seconds is well past the login delay, so a scene load that had been scheduled by mistake
  // would show up here.
  engine_->Advance(5);
  EXPECT_TRUE(loads_.empty());
  EXPECT_TRUE(dialogs_.calls.empty());
  EXPECT_EQ(Asked("appversion"), 0u);
}

TEST_F(AppStatusMonitorTest, TheVersionRuleByPlatform) {
  struct Case {
    const char* platform;
    const char* own;
    const char* data;
    // Each row expects exactly one of the two outcomes: the login scene with no dialog, or the
    // update popup with no scene load.
    bool login, update;
  };
  const std::vector<Case> cases = {
      {"Android", "2.1", R"({"appVersion":2.1})", true, false},
      {"Android", "2.1", R"({"appVersion":2.2})", false, true},
      // A desktop build compares as Android does.
      {"Linux", "2.1", R"({"appVersion":2.2})", false, true},
      {"Linux", "2.1", R"({"appVersion":2.0})", true, false},
      {"Linux", "2.1", R"({"appVersion":"2.2"})", false, true},
      // Versions that are not plain decimal numbers cannot be compared: up to date.
      {"Linux", "0.1.0", R"({"appVersion":9.9})", true, false},
      {"Linux", "2.1", R"({"appVersion":"v2.2"})", true, false},
      {"Linux", "2.1", R"({"androidLink":""})", true, false},
      // An iPhone goes on only when its version is the server's.
      {"iPhone", "2.1", R"({"appVersion":2.1,"appVersionIOS":2.0})", false, true},
      {"iPhone", "2.1", R"({"appVersion":1.0,"appVersionIOS":2.1})", true, false},
  };
  AppStatusMonitor& monitor = StartMonitor();
  // With `answers_` empty the start-up queries fail and schedule nothing, so the rows begin with
  // no request or scene load left over.
  Settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + " " + c.own + " " + c.data);
    loads_.clear();
    dialogs_.calls.clear();
    monitor.Platform = c.platform;
    monitor.OwnVersion = c.own;
    // Calls the handler directly with the row's record wrapped as an answer, for example
    // {"success":"true","data":{"appVersion":2.2}}; no HTTP request is needed.
    monitor.OnVersionAnswer(std::string(R"({"success":"true","data":)") + c.data + "}");
    // Longer than the login delay, so a load caused by this row happens within it and cannot be
    // counted for the next one.
    engine_->Advance(3);
    EXPECT_EQ(loads_.size(), c.login ? 1u : 0u);
    // The expected text comes from the same localization table the game uses, so the check does
    // not depend on the wording.
    const std::vector<std::string> update = {"update " + eng::Loc().Get("notice") + "|" + eng::Loc().Get("app_update")};
    EXPECT_EQ(dialogs_.calls, c.update ? update : std::vector<std::string>{});
  }
  loads_.clear();
  monitor.OnVersionAnswer(R"({"success":"true"})");  // no version record: as a failed query
  engine_->Advance(3);
  EXPECT_TRUE(loads_.empty());
}

TEST_F(AppStatusMonitorTest, MaintenanceAndNoticeAnswers) {
  AppStatusMonitor& monitor = StartMonitor();
  Settle();
  // The unfinished start of a JSON object: it ends in a comma, and each row that uses it adds the
  // type and the closing brace.
  const std::string window = R"({"title":"Upgrade","msg":"Down","startDate":"10:00","stopDate":"11:00",)";
  struct Case {
    bool notice;  // else maintenance
    bool dialogShown;
    std::string answer;
    std::vector<std::string> calls;
    // `asksVersion` is checked straight after the handler returns, `loadsLogin` after one further
    // frame. Closing the notice therefore has to load the login at once, without the delay that
    // follows a version check.
    bool asksVersion, loadsLogin;
  };
  const std::vector<Case> cases = {
      // An empty maintenance list with no dialog up does nothing; with its dialog up it goes on.
      {false, false, R"({"data":[]})", {}, false, false},
      {false, true, R"({"data":[]})", {"hide maintenance"}, true, false},
      {false, false, R"({"success":"true"})", {}, true, false},
      {false, false, "{\"data\":[" + window + R"("type":"Maintenance","isForcefully":true}]})",
       {"maintenance Upgrade|Down\n\n from 10:00\n\n to 11:00|forced"}, false, false},
      {false, false, "not json", {}, false, false},
      // An empty notice list asks for the version, or closes the notice and goes to the login.
      {true, false, R"({"data":[]})", {}, true, false},
      {true, true, R"({"data":[]})", {"hide notice"}, false, true},
      {true, false, R"({"success":"true"})", {}, false, false},
      {true, false,
       "{\"data\":[" + window + R"("type":"Maintenance"},{"title":"Hello","msg":"New boards","type":"Info"}]})",
       {"notice Upgrade|Down\n\n from 10:00\n\n to 11:00", "notice Hello|New boards"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    dialogs_.calls.clear();
    loads_.clear();
    // Both dialogs report the same state, so a row needs only one flag whichever handler it calls.
    dialogs_.maintenanceShown = dialogs_.notificationShown = c.dialogShown;
    // Taken just before the call and compared before any frame runs, so the difference counts only
    // requests the handler itself started.
    const size_t inFlight = rest_->InFlight();
    if (c.notice) monitor.OnNotificationAnswer(c.answer);
    else monitor.OnMaintenanceAnswer(c.answer);
    EXPECT_EQ(dialogs_.calls, c.calls);
    EXPECT_EQ(rest_->InFlight() - inFlight, c.asksVersion ? 1u : 0u);
    engine_->Step(1.0f / 60);
    EXPECT_EQ(loads_.size(), c.loadsLogin ? 1u : 0u);
    // Lets a version request from this row finish before the next one. It is answered with 503, so
    // it brings no login load or popup into later rows.
    Settle();
  }
  // These values build up over the rows, which share one monitor, so the order of the table
  // matters: an empty maintenance list placed last would leave the first flag false.
  EXPECT_TRUE(monitor.IsMaintenanceEnable);
  EXPECT_TRUE(monitor.IsNotificationEnable);
  EXPECT_EQ(monitor.PopupCount, 2);
  // The last row left both dialogs reported as not shown, so this is the case that makes no dialog
  // call, yet it still clears the flag.
  monitor.OnMaintenanceAnswer(R"({"data":[]})");
  EXPECT_FALSE(monitor.IsMaintenanceEnable);
}

// Starts each test with a running monitor, a canvas to hold the popup, an online match selected
// and the network reported as gone. Tests then choose the scene and switch the network back on.
class LostConnectionTest : public AppStatusMonitorTest {
 protected:
  void SetUp() override {
    AppStatusMonitorTest::SetUp();
    StartMonitor();
    canvas_ = &engine_->CreateObject("Canvas");
    canvas_->AddComponent<eng::Canvas>();
    Constants::GamePlay = Constants::GamePlay_MultiPlayer;
    Network(false);
  }
  // Replaces the process-wide probe. The lambda holds its own copy of `reachable`, since it is
  // called long after this method has returned.
  void Network(bool reachable) {
    eng::net::SetReachabilityProbe([reachable] {
      return reachable ? eng::net::Reachability::ViaLocalAreaNetwork : eng::net::Reachability::NotReachable;
    });
  }
  // Looks only at direct children of the canvas. A popup already marked for destruction can still
  // be in the child list, so it is left out.
  size_t Popups() const {
    size_t n = 0;
    for (size_t i = 0; i < canvas_->ChildCount(); ++i)
      if (canvas_->Child(i)->name == "InternetConnectionLosePopup" && !canvas_->Child(i)->IsDestroyPending()) ++n;
    return n;
  }
  eng::Object* canvas_ = nullptr;
};

TEST_F(LostConnectionTest, OnePopupUntilTheNetworkIsBackThenOnlyTheNewestActionRuns) {
  // Changes only the reported scene name; no scene is loaded, so the canvas and the monitor stay
  // in place.
  eng::SetActiveSceneNameForTesting(Constants::Scene_MenuScene);
  std::vector<std::string> ran;
  monitor_->OnDisconnectFromRoomService([&] { ran.push_back("first"); });
  monitor_->OnDisconnectFromRoomService([&] { ran.push_back("second"); });
  EXPECT_EQ(Popups(), 1u);
  ASSERT_TRUE(monitor_->popup);
  eng::Text* text = monitor_->popup->GetComponentInChildren<eng::Text>(true);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), eng::Loc().Get("disconnect"));
  // A stand-alone object that the monitor can know only by its tag. It has to be gone, together
  // with the popup, once the network is back.
  eng::Object& notice = engine_->CreateObject("NoInternetBanner");
  notice.tag = AppStatusMonitor::InternetTag;

  engine_->Advance(4);  // polled every second, the network still gone
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(Popups(), 1u);
  Network(true);
  // Just over one polling interval, so at least one poll sees the network. The second action
  // replaced the first, which is dropped without running.
  engine_->Advance(1.1);
  EXPECT_EQ(ran, std::vector<std::string>{"second"});
  EXPECT_EQ(Popups(), 0u);
  EXPECT_EQ(engine_->FindObject("NoInternetBanner"), nullptr);
  // Several more intervals pass to show that the action runs once and not again on each later
  // poll.
  engine_->Advance(3);
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(LostConnectionTest, OnlyTheMenuAndAnOnlineMatchShowItElseTheActionWaits) {
  struct Case {
    // References to the named constants, which outlive the table; `play` is later copied into
    // `Constants::GamePlay`.
    const std::string& scene;
    const std::string& play;
    bool shown;
  };
  const std::vector<Case> cases = {
      {Constants::Scene_GamePlayScene, Constants::GamePlay_MultiPlayer, true},
      {Constants::Scene_GamePlayScene, Constants::GamePlay_Local, false},
      {Constants::Scene_LoginScene, Constants::GamePlay_MultiPlayer, false},
      {Constants::Scene_SplashScene, Constants::GamePlay_MultiPlayer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene + " " + c.play);
    eng::SetActiveSceneNameForTesting(c.scene);
    Constants::GamePlay = c.play;
    bool ran = false;
    monitor_->OnDisconnectFromRoomService([&] { ran = true; });
    EXPECT_EQ(Popups(), c.shown ? 1u : 0u);
    Network(true);
    engine_->Advance(1);
    EXPECT_EQ(ran, c.shown);  // without the watch the action waits for a later hand-over
    EXPECT_EQ(Popups(), 0u);
    Network(false);
    // The stored action refers to this round's local `ran`, so it has to be dropped before the
    // round ends. Otherwise a later hand-over could write to a variable that no longer exists.
    monitor_->OnConnectedToInternet = nullptr;
  }
}

TEST_F(LostConnectionTest, TheRoomServiceWrapperHandsALostNetworkToTheMonitor) {
  eng::SetActiveSceneNameForTesting(Constants::Scene_MenuScene);
  RoomServiceManager& manager = RoomServiceManager::Create(*engine_);
  bool continued = false;
  // With the probe reporting no network, the continuation is not run but ends up stored in the
  // monitor: one popup is up, `OnConnectedToInternet` is set and `continued` is still false.
  manager.ReconnectToServer([&] { continued = true; }, true);
  EXPECT_EQ(Popups(), 1u);
  EXPECT_TRUE(monitor_->OnConnectedToInternet);
  EXPECT_FALSE(continued);
}

}  // namespace

// The splash scene against a real ludo-server (account backend inside, SQLite) behind a
// loopback relay that can refuse every connection: what the server lists decides whether the
// splash goes on to the login scene, shows a start-up notice, a maintenance notice (forced or
// not) or the update dialog; the busy overlay ends on every outcome; and with no server
// reached the splash says so after its time limit and offers Retry and Play offline.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/online/RoomServiceTestSupport.h"
#include "tests/server/store/TestDatabase.h"
#include "common/Constants.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "online/AppStatusMonitor.h"
#include "online/IApplicationDialogManager.h"
#include "scenes/ApplicationDialogManager.h"
#include "scenes/MaintanaceMessage.h"
#include "scenes/NotoificationForSplash.h"
#include "scenes/Splash.h"
#include "scenes/SplashScene.h"
#include "scenes/UpdateApp.h"
#include "server/Server.h"
#include "services/RestClient.h"

namespace {

namespace fs = std::filesystem;
using storetest::TestDatabase;

class SplashFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedBase_ = Constants::BASE_URL;
    db_ = std::make_unique<TestDatabase>(TestDatabase::Kind::Sqlite);
    store_ = db_->Open();
    std::random_device entropy;
    dataDir_ = fs::temp_directory_path() / ("ludo-splash-" + std::to_string(entropy()) + std::to_string(entropy()));
    server::ServerConfig config = roomtest::WholeServerConfig(db_->Location(), dataDir_.string());
    server_ = std::make_unique<server::Server>(config);
    server_->Start();
  }

  void TearDown() override {
    relay_.reset();
    engine_.reset();
    roomtest::StopServerWhilePolling(server_, [] {});
    Constants::SetBaseUrl(savedBase_);
    std::error_code ignored;
    fs::remove_all(dataDir_, ignored);
  }

  // A fresh run of the game at its splash scene: the HTTP API client and the scenes the splash
  // goes to (stand-ins that record their loads), with the app's version 2.1 on a desktop.
  void StartSplash() {
    relay_.reset();
    engine_.reset();
    loads_.clear();
    engine_ = std::make_unique<eng::Engine>();
    relay_ = std::make_unique<roomtest::LoopbackRelay>(eng::net::NetLoop::Of(*engine_).context(), server_->Port());
    relay_->SetRefusing(refusing_);
    std::string api = relay_->Url();  // ws://127.0.0.1:PORT/ws
    api = "http://" + api.substr(5, api.size() - 5 - 3) + "/api/";
    Constants::SetBaseUrl(api);
    engine_->scenes().Register(Constants::Scene_SplashScene, scenes::BuildSplashScene);
    for (const std::string& scene : {Constants::Scene_LoginScene, Constants::Scene_MenuScene})
      engine_->scenes().Register(scene, [this, scene](eng::Engine&) { loads_.push_back(scene); });
    eng::Object& rest = engine_->CreateObject("RestClient");
    engine_->DontDestroyOnLoad(rest);
    rest.AddComponent<RestClient>();
    engine_->scenes().LoadScene(Constants::Scene_SplashScene);
    ASSERT_NE(AppStatusMonitor::Instance, nullptr);
    ASSERT_NE(ApplicationDialogManager::Instance, nullptr);
    ASSERT_NE(Splash::Instance, nullptr);
    Monitor().OwnVersion = "2.1";
    Monitor().Platform = "Linux";
    engine_->Step(1.0f / 60);  // the monitor starts: its two queries go out
  }

  AppStatusMonitor& Monitor() { return *AppStatusMonitor::Instance; }
  ApplicationDialogManager& Dialogs() { return *ApplicationDialogManager::Instance; }
  Splash& SplashScene() { return *Splash::Instance; }

  bool Frames(const std::function<bool()>& done) { return roomtest::RunFramesUntil(*engine_, done, 8000); }
  // Until every start-up query has its answer or failure, then a few frames for what follows.
  void Settle() {
    ASSERT_TRUE(Frames([&] { return Monitor().QueriesInFlight() == 0; }));
    roomtest::RunFramesFor(*engine_, 20);
    ASSERT_TRUE(Frames([&] { return Monitor().QueriesInFlight() == 0; }));
  }

  int64_t AddNotice(const std::string& title, const std::string& message, const std::string& type, bool forced) {
    server::store::Notice n;
    n.title = title;
    n.message = message;
    n.type = type;
    n.startsAt = std::time(nullptr) - 60;
    n.stopsAt = std::time(nullptr) + 3600;
    n.forced = forced;
    auto added = store_->AddNotice(n);
    EXPECT_TRUE(added.ok());
    return added.ok() ? added->id : 0;
  }

  static void Press(const eng::Ref<eng::Button>& b) {
    ASSERT_TRUE(b);
    b->OnClick();
  }

  roomtest::IsolatedState state_;
  std::string savedBase_;
  fs::path dataDir_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<server::store::SqlStore> store_;
  std::unique_ptr<server::Server> server_;
  std::unique_ptr<eng::Engine> engine_;
  std::unique_ptr<roomtest::LoopbackRelay> relay_;
  bool refusing_ = false;
  std::vector<std::string> loads_;
};

const std::vector<std::string> kLogin = {Constants::Scene_LoginScene};
const std::vector<std::string> kNone = {};

TEST_F(SplashFlowTest, TheManagerIsTheDialogsForTheWholeRun) {
  StartSplash();
  EXPECT_EQ(IApplicationDialogManager::Current(), &Dialogs());
  EXPECT_EQ(Dialogs().object().Parent(), &engine_->PersistentRoot());
  EXPECT_EQ(Monitor().object().Parent(), &engine_->PersistentRoot());
}

TEST_F(SplashFlowTest, WhatTheServerListsDecidesWhereTheSplashGoes) {
  struct Case {
    const char* what;
    const char* androidVersion;  // "" leaves the server's version unset (0)
    int notices;
    bool noticeShown, updateShown;
    std::vector<std::string> loadsBeforeOk;
  };
  const std::vector<Case> cases = {
      {"nothing listed", "", 0, false, false, kLogin},
      {"the server's version is the app's", "2.1", 0, false, false, kLogin},
      {"a newer version", "2.2", 0, false, true, kNone},
      {"a start-up notice", "", 1, true, false, kNone},
      // One dialog shows them in turn; closing the last goes on as closing a single one does.
      {"two start-up notices", "", 2, true, false, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(store_->SetSetting("app_version_android", *c.androidVersion ? c.androidVersion : "0"));
    ASSERT_TRUE(store_->SetSetting("android_link", "https://play.example/ludo"));
    std::vector<int64_t> ids;
    for (int n = 0; n < c.notices; ++n) ids.push_back(AddNotice("Festival", "Double gold today", "Notice", false));
    StartSplash();
    Settle();
    engine_->Advance(AppStatusMonitor::LoginDelaySeconds + 0.5);
    EXPECT_EQ(loads_, c.loadsBeforeOk);
    EXPECT_EQ(Dialogs().IsNotificationPopupShown(), c.noticeShown);
    EXPECT_EQ(Dialogs().IsAppUpdatePopupShown(), c.updateShown);
    EXPECT_FALSE(Dialogs().IsMaintenanceMessageShown());
    if (c.updateShown) {
      UpdateApp& update = *Dialogs().UpdateApp;
      EXPECT_EQ(update.Title->text(), eng::Loc().Get("notice"));
      EXPECT_EQ(update.TextMsg->text(), eng::Loc().Get("app_update"));
      EXPECT_EQ(update.ok->object().GetComponentInChildren<eng::Text>(true)->text(), eng::Loc().Get("button_update"));
      EXPECT_TRUE(update.loader->ActiveSelf()) << "the scene under the dialog is shaded";
      EXPECT_EQ(UpdateApp::StoreLinkFor("Android"), "https://play.example/ludo");
      EXPECT_EQ(UpdateApp::StoreLinkFor("Linux"), "");
      // A version the server no longer accepts cannot go on, and is not "unreachable" either.
      Press(update.ok);
      engine_->Advance(Splash::ReachTimeLimitSeconds + 1);
      EXPECT_TRUE(Dialogs().IsAppUpdatePopupShown());
      EXPECT_FALSE(SplashScene().IsUnreachableShown());
      EXPECT_EQ(loads_, kNone);
    }
    if (c.noticeShown) {
      NotoificationForSplash& notice = *Dialogs().NotoificationForSplash;
      EXPECT_EQ(notice.Title->text(), "Festival");
      EXPECT_EQ(notice.TextMsg->text(), "Double gold today");
      engine_->Advance(Splash::ReachTimeLimitSeconds + 1);
      EXPECT_FALSE(SplashScene().IsUnreachableShown()) << "a dialog waiting for the player is not a time-out";
      EXPECT_EQ(Monitor().PopupCount, c.notices);
      Press(notice.ok);
      engine_->Step(1.0f / 60);
      engine_->Step(1.0f / 60);
      EXPECT_FALSE(Dialogs().IsNotificationPopupShown());
      EXPECT_FALSE(notice.loader->ActiveSelf());
      EXPECT_EQ(loads_, kLogin);
    }
    for (int64_t id : ids) ASSERT_TRUE(store_->RemoveNotice(id));
  }
}

TEST_F(SplashFlowTest, AnUnforcedMaintenanceGoesOnAtOkAForcedOneStaysUntilTheServerListsNone) {
  // A maintenance window is listed with the notices too, so the notice dialog shows it as well;
  // its OK only closes it while a maintenance is listed.
  const int64_t unforced = AddNotice("Upgrade", "Tables close briefly", "Maintenance", false);
  StartSplash();
  Settle();
  ASSERT_TRUE(Dialogs().IsMaintenanceMessageShown());
  ASSERT_TRUE(Dialogs().IsNotificationPopupShown());
  MaintanaceMessage& maintenance = *Dialogs().MaintanaceMessage;
  EXPECT_EQ(maintenance.Title->text(), "Upgrade");
  EXPECT_EQ(maintenance.TextMsg->text().rfind("Tables close briefly\n\n from ", 0), 0u) << maintenance.TextMsg->text();
  EXPECT_NE(maintenance.TextMsg->text().find("\n\n to "), std::string::npos);
  Press(Dialogs().NotoificationForSplash->ok);
  engine_->Step(1.0f / 60);
  EXPECT_EQ(loads_, kNone);
  Press(maintenance.ok);
  engine_->Step(1.0f / 60);
  EXPECT_FALSE(Dialogs().IsMaintenanceMessageShown());
  EXPECT_EQ(loads_, kLogin);
  ASSERT_TRUE(store_->RemoveNotice(unforced));

  const int64_t forced = AddNotice("Upgrade", "Tables closed", "Maintenance", true);
  StartSplash();
  Settle();
  ASSERT_TRUE(Dialogs().IsMaintenanceMessageShown());
  MaintanaceMessage& closed = *Dialogs().MaintanaceMessage;
  EXPECT_TRUE(closed.IsForced());
  // Asked again while the window lasts: the dialog stays, the overlay goes with the answer.
  Press(closed.ok);
  EXPECT_TRUE(Dialogs().IsLoaderShown());
  EXPECT_EQ(Monitor().QueriesInFlight(), 1);
  Settle();
  EXPECT_FALSE(Dialogs().IsLoaderShown());
  EXPECT_TRUE(Dialogs().IsMaintenanceMessageShown());
  engine_->Advance(AppStatusMonitor::LoginDelaySeconds + 1);
  EXPECT_EQ(loads_, kNone);
  // The window is over: the next OK finds none, the dialog goes and the start-up goes on.
  ASSERT_TRUE(store_->RemoveNotice(forced));
  Press(closed.ok);
  Settle();
  EXPECT_FALSE(Dialogs().IsMaintenanceMessageShown());
  EXPECT_FALSE(Dialogs().IsLoaderShown());
  EXPECT_TRUE(Monitor().IsLoginLoadPending());
  engine_->Advance(AppStatusMonitor::LoginDelaySeconds + 0.1);
  EXPECT_EQ(loads_, kLogin);
}

TEST_F(SplashFlowTest, TheBusyOverlayEndsOnEveryOutcome) {
  AddNotice("Upgrade", "Tables closed", "Maintenance", true);
  StartSplash();
  Settle();
  ASSERT_TRUE(Dialogs().IsMaintenanceMessageShown());
  // The forced maintenance's question again, answered or failing.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the server cannot be reached" : "the server answers");
    relay_->SetRefusing(refused);
    Press(Dialogs().MaintanaceMessage->ok);
    EXPECT_TRUE(Dialogs().IsLoaderShown());
    Settle();
    EXPECT_FALSE(Dialogs().IsLoaderShown());
    EXPECT_TRUE(Dialogs().IsMaintenanceMessageShown());
  }
  // Shown by someone whose answer never comes (a connect that hangs): it goes by itself.
  Dialogs().ShowLoader();
  engine_->Advance(ApplicationDialogManager::LoaderLimitSeconds - 1);
  EXPECT_TRUE(Dialogs().IsLoaderShown());
  engine_->Advance(1.5);
  EXPECT_FALSE(Dialogs().IsLoaderShown());
}

TEST_F(SplashFlowTest, WithNoServerReachedTheSplashSaysSoAndRetryGoesOnOnceItAnswers) {
  refusing_ = true;
  eng::net::SetReachabilityProbe([] { return eng::net::Reachability::NotReachable; });
  StartSplash();
  EXPECT_TRUE(SplashScene().ResponsePopup->ActiveSelf());
  EXPECT_EQ(SplashScene().TextMessage->text(), eng::Loc().Get("no_internet"));
  eng::net::SetReachabilityProbe([] { return eng::net::Reachability::ViaLocalAreaNetwork; });
  Settle();
  EXPECT_FALSE(SplashScene().IsUnreachableShown());
  engine_->Advance(Splash::ReachTimeLimitSeconds - SplashScene().Waited() - 0.5f);
  EXPECT_FALSE(SplashScene().IsUnreachableShown());
  engine_->Advance(1);
  ASSERT_TRUE(SplashScene().IsUnreachableShown());
  EXPECT_FALSE(SplashScene().LoaderPanel->ActiveSelf());
  EXPECT_FALSE(SplashScene().ResponsePopup->ActiveSelf()) << "the panel says more and offers a way on";

  // Retry while the server still cannot be reached: asked again, and said again.
  const int accepted = relay_->Accepted();
  Press(SplashScene().ButtonRetry);
  EXPECT_FALSE(SplashScene().IsUnreachableShown());
  EXPECT_TRUE(SplashScene().LoaderPanel->ActiveSelf());
  EXPECT_EQ(Monitor().QueriesInFlight(), 2);
  Settle();
  EXPECT_GT(relay_->Accepted(), accepted);
  engine_->Advance(Splash::ReachTimeLimitSeconds + 0.5);
  ASSERT_TRUE(SplashScene().IsUnreachableShown());

  // The server is back: the retry goes on to the login scene as the checks decide.
  relay_->SetRefusing(false);
  Press(SplashScene().ButtonRetry);
  Settle();
  EXPECT_TRUE(Monitor().IsLoginLoadPending());
  engine_->Advance(AppStatusMonitor::LoginDelaySeconds + 0.1);
  EXPECT_EQ(loads_, kLogin);
}

TEST_F(SplashFlowTest, ALateAnswerTakesThePanelAwayPlayOfflineEntersAsAGuestAndIgnoresLaterAnswers) {
  refusing_ = true;
  AddNotice("Festival", "Double gold today", "Notice", false);
  StartSplash();
  Settle();
  engine_->Advance(Splash::ReachTimeLimitSeconds + 0.5);
  ASSERT_TRUE(SplashScene().IsUnreachableShown());
  // An answer that gets through after the time limit: its dialog replaces the panel.
  relay_->SetRefusing(false);
  Monitor().WebApiForNotificationCall();
  Settle();
  EXPECT_TRUE(Dialogs().IsNotificationPopupShown());
  EXPECT_FALSE(SplashScene().IsUnreachableShown());
  Dialogs().HideNotificationPopup();

  // The player gives up on the servers: a guest on this device, at the offline set-up.
  relay_->SetRefusing(true);
  engine_->Advance(Splash::ReachTimeLimitSeconds + 0.5);
  ASSERT_TRUE(SplashScene().IsUnreachableShown());
  Press(SplashScene().ButtonPlayOffline);
  engine_->Step(1.0f / 60);
  EXPECT_EQ(loads_, std::vector<std::string>{Constants::Scene_MenuScene});
  EXPECT_EQ(eng::Prefs().GetString("LoginType"), "Guest");
  EXPECT_TRUE(Monitor().IsStartUpOver());
  // What the start-up asked before the player left pulls nobody back to the login scene.
  relay_->SetRefusing(false);
  Monitor().Checkappversion();
  Settle();
  engine_->Advance(AppStatusMonitor::LoginDelaySeconds + 1);
  EXPECT_EQ(loads_, std::vector<std::string>{Constants::Scene_MenuScene});
  EXPECT_FALSE(Dialogs().IsNotificationPopupShown());
}

}  // namespace

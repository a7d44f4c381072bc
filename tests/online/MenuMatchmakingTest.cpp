// The menu's matchmaking against a real ludo-server (role "all", accounts in a temporary SQLite
// store): the gold checks of the online entries, the stake popup filled from the server's
// stakes, a random join that finds no room and makes one, a second player filling the room and
// the stake taken from the menu's user, and the profile refresh that finds the account signed
// in on another device.
//
// The play scene is not registered here, so the menu stays and keeps listening after it asked
// for the play scene; each ask shows as a log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/ApiAnswerModels.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "online/ILoginScript.h"
#include "online/RPCController.h"
#include "online/RoomServiceManager.h"
#include "board/GameController.h"
#include "scenes/GamePlayScene.h"
#include "scenes/GameSetup.h"
#include "scenes/Menu.h"
#include "scenes/MenuScene.h"
#include "scenes/StakePopup.h"
#include "server/Server.h"
#include "server/backend/BackendConfig.h"
#include "server/auth/Passwords.h"
#include "server/store/Ledger.h"
#include "services/RestClient.h"
#include "tests/engine/PlatformTestSupport.h"
#include "tests/online/RoomServiceTestSupport.h"
#include "tests/server/WsTestClient.h"
#include "tests/server/store/TestDatabase.h"

namespace {

namespace fs = std::filesystem;
using ModelSocialProfile::UserProfile;
using server::Json;
using storetest::TestDatabase;

struct LoginScene : ILoginScript {
  std::vector<std::string> messages;
  void ShowMessagePopup(const std::string& message) override { messages.push_back(message); }
};

class MenuMatchmakingTest : public ::testing::Test {
 protected:
  // The order matters: the store is opened before the server is given its location, the server is
  // started before its addresses are read, and the base URL is set before the engine and its
  // controllers exist.
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(TestDatabase::Kind::Sqlite);
    store_ = db_->Open();
    std::random_device entropy;
    // Two random numbers in the name keep test processes running side by side out of each other's
    // directory.
    dataDir_ = fs::temp_directory_path() / ("ludo-menu-" + std::to_string(entropy()) + std::to_string(entropy()));
    server::ServerConfig config = roomtest::WholeServerConfig(db_->Location(), dataDir_.string());
    config.lobbyListIntervalMs = 10;
    server_ = std::make_unique<server::Server>(config);
    server_->Start();
    Constants::SetBaseUrl(server_->HttpBase() + "/api/");

    engine_ = std::make_unique<eng::Engine>();
    engine_->AddSystem<eng::EventSystem>();
    eng::Tweens::Of(*engine_);
    // The engine systems the scenes need, but only the menu and a stand-in for the login scene: the play scene is left out on purpose.
    scenes_.Register(*engine_);
    engine_->scenes().Register(Constants::Scene_MenuScene, scenes::BuildMenuScene);
    // Create comes before the read of RoomServiceManager::Instance on the next line. Both pointers
    // are borrowed: the fixture never deletes them, and they must not be used once the engine is
    // reset.
    controller_ = &RPCController::Create(*engine_);
    manager_ = RoomServiceManager::Instance;
    eng::Object& restObject = engine_->CreateObject("RestClient");
    // Without this the object would go when SignInAndOpenMenu loads the menu scene, and the REST
    // client with it.
    engine_->DontDestroyOnLoad(restObject);
    restObject.AddComponent<RestClient>();
    engine_->Step(1.0f / 60);
    // The login script and the settings are put in after the first frame, so nothing the
    // components do while starting can overwrite them.
    controller_->LoginScript = &login_;
    manager_->Settings = roomtest::SettingsFor(server_->Url());
  }

  // Undoes SetUp from the client inwards. The null checks matter because TearDown also runs after
  // a SetUp that failed halfway. The script pointer is cleared first, so the controller cannot
  // reach login_ while things shut down.
  void TearDown() override {
    if (controller_) controller_->LoginScript = nullptr;
    // The client's network loop is polled while the server stops, because both ends of the
    // connection live in this process and the client's end does not move unless it is polled here.
    if (engine_) roomtest::StopServerWhilePolling(server_, [&] { eng::net::NetLoop::Of(*engine_).Poll(); });
    engine_.reset();
    server_.reset();
    Constants::SetBaseUrl(savedBase_);
    scenes::ResetSharedState();
    // The error_code overload keeps a file that cannot be deleted from throwing out of TearDown.
    std::error_code ignored;
    if (!dataDir_.empty()) fs::remove_all(dataDir_, ignored);
  }

  std::string Account(const std::string& email, const std::string& password, int64_t gold) {
    server::store::NewAccount a;
    a.email = email;
    a.passwordHash = server::passwords::Hash(password, server::passwords::Least());
    a.name = email.substr(0, email.find('@'));
    a.registerType = "Login";
    a.referralCode = "REF" + a.name;
    auto made = store_->CreateAccount(a);
    EXPECT_TRUE(made) << made.error().message;
    if (!made) return "";
    EXPECT_TRUE(server::store::Ledger(*store_).Credit(made->userId, gold, "opening", "opening", server::store::GoldKind::Withdrawable));
    return made->userId;
  }

  // Reads the balance from the store, so it shows what the server side has booked and not what the
  // client believes. A missing account gives -1, which cannot be mistaken for an empty balance.
  int64_t Gold(const std::string& userId) {
    auto account = store_->FindAccount(userId);
    return account ? account->gold : -1;
  }

  // Connects and signs in as the login scene does, then opens the menu.
  void SignInAndOpenMenu(const std::string& email, const std::string& password) {
    // A failed ASSERT leaves just this helper, not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a null menu_.
    manager_->ConnectToRoomService();
    ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return manager_->Client().IsConnectedAndReady(); }));
    std::vector<UserProfile> profiles;
    controller_->Login(RPCController::LoginRequest("Login", eng::DeviceUniqueIdentifier(), "Linux", "", "", email, password, ""),
                       [&](const UserProfile& p) { profiles.push_back(p); });
    ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !profiles.empty(); })) << "no sign-in answer";
    // The profile is stored before the menu loads, so the menu finds the signed-in user and the
    // gold on its first frame.
    Preferences::SetUserProfile(profiles.front());
    engine_->scenes().LoadScene(Constants::Scene_MenuScene);
    engine_->Step(1.0f / 60);
    // Read after a frame has run, when the loaded scene's menu exists. menu_ is a plain pointer:
    // once another scene replaces the menu, it must not be used.
    menu_ = Menu::Instance;
    ASSERT_NE(menu_, nullptr);
  }

  // Another player's device speaking the room service's protocol itself.
  static void RawSignIn(servertest::WsTestClient& client, const std::string& email, const std::string& password) {
    // The device id "dev-b" differs from the one the menu signs in with, which is what makes this
    // a second device even for the same account.
    client.Connect();
    const Json envelope = {{"Method", "createuserprofile"},
                           {"ActionCode", 0},
                           {"Data",
                            {{"registerType", "Login"}, {"deviceId", "dev-b"}, {"deviceType", "Linux"}, {"latitude", ""},
                             {"longitude", ""}, {"emailid", email}, {"password", password}, {"devicetoken", ""}}}};
    // The envelope travels as a string inside the request, so it is JSON encoded twice: once by
    // dump here and again with the request around it.
    Json reply = client.Request({{"op", "webRpc"}, {"name", "createuserprofile"}, {"parameter", envelope.dump()}});
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
  }

  // Takes the parents into account: an active object under a hidden popup does not count as shown.
  // An empty reference gives false.
  bool Shown(const eng::Ref<eng::Object>& o) const { return o && o->ActiveInHierarchy(); }
  static std::string TextOf(eng::Object& entry, const char* name) {
    return entry.FindDeep(name)->GetComponent<eng::Text>()->text();
  }
  // Changes the client's stored profile and leaves the account on the server alone, so a test can
  // try any balance without booking gold.
  void SetGold(int64_t gold) {
    UserProfile p = Preferences::GetProfile();
    p.currentGold = gold;
    Preferences::SetUserProfile(p);
  }
  // Opens a stake popup through its menu entry and waits for the first list.
  StakePopup* OpenStakes(void (Menu::*entry)(), StakePopup::Kind kind, size_t stakes) {
    (menu_->*entry)();
    // Looked up after the entry has run. A wrong entry count is recorded as a failure but still
    // returns the popup, so callers that check for null alone go on after it.
    StakePopup* popup = StakePopup::Of(kind);
    EXPECT_NE(popup, nullptr);
    if (!popup) return nullptr;
    EXPECT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return popup->EntryCount() == stakes; }));
    return popup;
  }
  std::string Message() const { return menu_->TextMessage ? menu_->TextMessage->text() : ""; }
  // Matches the wording of the log line for a scene that is not registered; if that wording
  // changes, this search has to change with it.
  bool AskedFor(const roomtest::LogCapture& log, const std::string& scene) const {
    return std::any_of(log.lines.begin(), log.lines.end(),
                       [&](const std::string& l) { return l.find("scene '" + scene + "' is not available") != std::string::npos; });
  }

  // The scenes a test expects to be asked for, as their loads.
  struct Recorder {
    // The registered callback keeps a pointer to this recorder, so the recorder must outlive the
    // engine. TearDown resets the engine while the fixture's members still exist.
    std::vector<std::string> loads;
    void Register(eng::Engine& e) {
      e.scenes().Register(Constants::Scene_LoginScene, [this](eng::Engine&) { loads.push_back("Login"); });
    }
  } scenes_;

  roomtest::IsolatedState state_;
  // Copied when the fixture is built, before SetUp points the base URL at the test server.
  std::string savedBase_ = Constants::BASE_URL;
  std::unique_ptr<TestDatabase> db_;
  // The test's own handle on the database the server is given. It is declared after db_, so it is
  // destroyed first.
  std::unique_ptr<server::store::SqlStore> store_;
  fs::path dataDir_;
  std::unique_ptr<server::Server> server_;
  std::unique_ptr<eng::Engine> engine_;
  RPCController* controller_ = nullptr;
  RoomServiceManager* manager_ = nullptr;
  LoginScene login_;
  Menu* menu_ = nullptr;
};

TEST_F(MenuMatchmakingTest, TheOnlineEntriesCheckTheGoldBeforeAnythingElse) {
  Account("ann@example.org", "secret1", 1000);
  ASSERT_NO_FATAL_FAILURE(SignInAndOpenMenu("ann@example.org", "secret1"));
  const std::string refusal = eng::Loc().Get("pls_buy_gold") + " 200 " + eng::Loc().Get("gold_required");
  struct Case {
    int64_t gold;
    bool refused;
  };
  // 199 and 200 sit on either side of the minimum; 0 and -5 take the earlier exit for no gold at
  // all.
  for (const Case c : {Case{0, true}, Case{-5, true}, Case{199, true}, Case{200, false}}) {
    UserProfile p = Preferences::GetProfile();
    p.currentGold = c.gold;
    Preferences::SetUserProfile(p);
    // A marker this entry does not set. Still "Master" afterwards means the click returned before
    // choosing; "Quick" with 199 means it chose the variant and was then refused.
    Constants::GameMode = "Master";
    // Both popups are hidden again, so a pass cannot succeed on what the previous one left open.
    menu_->ResponsePopup->SetActive(false);
    menu_->ImagePopupVariationOneGoty->SetActive(false);
    menu_->ButtonOneGotyClick();
    EXPECT_EQ(Shown(menu_->ResponsePopup), c.refused) << c.gold;
    if (c.refused) {
      EXPECT_EQ(Message(), refusal) << c.gold;
    }
    // With no gold at all the variant is not even chosen.
    EXPECT_EQ(Constants::GameMode, c.gold <= 0 ? "Master" : "Quick") << c.gold;
    EXPECT_EQ(Shown(menu_->ImagePopupVariationOneGoty), !c.refused) << c.gold;  // connected: it opens at once
  }
  UserProfile p = Preferences::GetProfile();
  p.currentGold = 199;
  Preferences::SetUserProfile(p);
  menu_->OnPrivateTableBtnClicked();
  EXPECT_EQ(Message(), "Please Buy Gold Minimum 200 Gold Is Required");

  // Offline after a slow sign-in check: the go-online popup instead.
  Constants::Offline = true;
  // The profile still holds 199 here, so the go-online popup appears although the gold is one
  // below the minimum of the other entries.
  menu_->Button4PlayersClick();
  EXPECT_TRUE(Shown(menu_->GoOnlinePopup));
}

// The menu asks for the stake when the room fills; only the match takes it, at its start (which
// needs the play scenes, left out here), so the answer is the gold she holds and nothing moves.
TEST_F(MenuMatchmakingTest, TwoPlayersFillAOneOnOneRoomAndTheMenuGoesOnWithoutTakingTheStake) {
  const std::string ann = Account("ann@example.org", "secret1", 1000);
  Account("bob@example.org", "secret2", 1000);
  ASSERT_NO_FATAL_FAILURE(SignInAndOpenMenu("ann@example.org", "secret1"));
  roomtest::LogCapture log;

  menu_->Button1on1Click();
  EXPECT_EQ(Constants::GameType, Constants::GAMETYPE_1_ON_1);
  EXPECT_EQ(Constants::GamePlay, Constants::GamePlay_MultiPlayer);
  ASSERT_TRUE(Shown(menu_->ImagePopupVariation1On1));
  StakePopup* popup = StakePopup::Of(StakePopup::Kind::OneOnOneClassic);
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return popup->EntryCount() == 6; }));
  eng::ScrollList& list = *popup->BetAmountScroller;
  auto stakeText = [&](size_t i) { return list.Item(i)->FindDeep("BetAmount")->GetComponent<eng::Text>()->text(); };
  EXPECT_EQ(stakeText(0), "100");
  EXPECT_EQ(stakeText(1), "200");
  EXPECT_EQ(list.Item(1)->FindDeep("OnlinePlayerCount")->GetComponent<eng::Text>()->text(), "0P");
  EXPECT_TRUE(list.Item(3)->GetComponent<eng::Button>()->interactable);   // 1000: all her gold
  EXPECT_FALSE(list.Item(4)->GetComponent<eng::Button>()->interactable);  // 2500: more than she has

  // No room at 200 yet: the menu makes one named by the mode, the time and her id.
  list.Item(1)->GetComponent<eng::Button>()->OnClick();
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return manager_->Client().InRoom(); }));
  const std::string room = manager_->Client().RoomName();
  EXPECT_EQ(room.rfind("Classic_", 0), 0u) << room;
  EXPECT_EQ(room.size(), std::string("Classic_").size() + 16 + ann.size()) << room;
  EXPECT_EQ(room.substr(room.size() - ann.size()), ann);
  EXPECT_EQ(Constants::UserBetAmount, 200);
  EXPECT_TRUE(AskedFor(log, Constants::Scene_GamePlayScene));
  EXPECT_EQ(Gold(ann), 1000);

  // Bob finds her room through the same lobby; the full room's answer lets her menu go on.
  servertest::WsTestClient bob(server_->Port());
  RawSignIn(bob, "bob@example.org", "secret2");
  const Json join = {{"op", "joinRandomRoom"},
                     {"lobby", RoomServiceManager::PublicLobbyName(Constants::GAMETYPE_1_ON_1, "Classic", "200")},
                     {"lobbyType", "sql"},
                     {"expectedProperties", Json::object()},
                     {"expectedMaxPlayers", 2},
                     {"matchmaking", "fillRoom"},
                     {"sqlFilter", ""}};
  const Json joined = bob.Request(join);
  ASSERT_EQ(joined.value("ok", false), true) << joined.dump();
  // Closed to further joins once full, which the menu does on the answer.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] {
    const auto* r = manager_->Client().CurrentRoom();
    return r && !r->open;
  }));
  EXPECT_EQ(eng::Prefs().GetString(Constants::CURRENT_GOLD), "1000");
  EXPECT_EQ(menu_->TextGold->text(), "1000");
  roomtest::RunFramesFor(*engine_, 100);
  EXPECT_EQ(Gold(ann), 1000);
}

TEST_F(MenuMatchmakingTest, TheProfileRefreshSendsAUserSignedInElsewhereBackToLogin) {
  Account("ann@example.org", "secret1", 1000);
  ASSERT_NO_FATAL_FAILURE(SignInAndOpenMenu("ann@example.org", "secret1"));
  servertest::WsTestClient phone(server_->Port());
  RawSignIn(phone, "ann@example.org", "secret1");
  // The other device's sign-in pushes a logout at once; the menu's own refresh finds it too.
  EXPECT_TRUE(scenes_.loads.empty());  // signed in here until then
  // The phone is already signed in, but the client learns of the logout when its network is
  // polled, so frames must run before the login scene is asked for.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !scenes_.loads.empty(); }));
  // Clearing the recorded load and the saved message wipes the traces of the pushed logout, so
  // what appears next comes from the menu's own refresh.
  scenes_.loads.clear();
  eng::Prefs().DeleteKey(RPCController::LogoutMessageKey);
  engine_->scenes().LoadScene(Constants::Scene_MenuScene);
  engine_->Step(1.0f / 60);  // the menu asks at once
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !scenes_.loads.empty(); }));
  EXPECT_EQ(scenes_.loads, std::vector<std::string>{"Login"});
  EXPECT_EQ(eng::Prefs().GetString(RPCController::LogoutMessageKey), Menu::LogoutMessageText);
}

TEST_F(MenuMatchmakingTest, EachStakePopupListsTheServersStakesAndFollowsThePlayersWaiting) {
  Account("ann@example.org", "secret1", 1000);
  Account("bob@example.org", "secret2", 1000);
  ASSERT_NO_FATAL_FAILURE(SignInAndOpenMenu("ann@example.org", "secret1"));
  // A default configuration supplies the expected stakes, so the test follows the server's
  // defaults and does not repeat the numbers.
  const server::backend::BackendConfig served;
  struct Case {
    void (Menu::*entry)();
    StakePopup::Kind kind;
    const char* lobby;
    const char* variant;
  };
  for (const Case c : {Case{&Menu::Button1on1Click, StakePopup::Kind::OneOnOneClassic, "one_on_one", "Classic"},
                       Case{&Menu::ButtonOneGotyClick, StakePopup::Kind::OneOnOneQuick, "one_on_one", "Quick"},
                       Case{&Menu::Button4PlayersClick, StakePopup::Kind::FourPlayers, "four_player", "Classic"}}) {
    const auto& stakes = served.StakesOf(c.lobby, c.variant);
    StakePopup* popup = OpenStakes(c.entry, c.kind, stakes.size());
    ASSERT_NE(popup, nullptr) << c.lobby << " " << c.variant;
    for (size_t i = 0; i < stakes.size(); ++i) {
      eng::Object& entry = *popup->BetAmountScroller->Item(i);
      EXPECT_EQ(TextOf(entry, "BetAmount"), std::to_string(stakes[i])) << c.variant << " " << i;
      EXPECT_EQ(TextOf(entry, "OnlinePlayerCount"), "0P");
      EXPECT_FALSE(entry.FindDeep("OnlinePlayerBlink")->ActiveSelf());
    }
    EXPECT_FALSE(Shown(menu_->LoaderPanel)) << "the first list ends the busy overlay";
    // Closing empties the list and ends the repeated fetches. A fetch left running would go on
    // filling a popup nobody sees.
    popup->ButtonClosePopup->OnClick();
    EXPECT_EQ(popup->EntryCount(), 0u);
    EXPECT_FALSE(menu_->IsInvoking("GetBetDataFor1On1") || menu_->IsInvoking("GetBetDataForGoty") ||
                 menu_->IsInvoking("GetBetDataFor4player"));
  }

  // Bob waits in a room at 200: the next refresh counts him at that stake only, on the same
  // entries (a refresh of the counts, not a rebuild).
  StakePopup* popup = OpenStakes(&Menu::Button1on1Click, StakePopup::Kind::OneOnOneClassic, 6);
  ASSERT_NE(popup, nullptr);
  // The address is kept to compare at the end: a rebuilt list would hold new objects, even with
  // the same texts.
  eng::Object* first = popup->BetAmountScroller->Item(0);
  servertest::WsTestClient bob(server_->Port());
  RawSignIn(bob, "bob@example.org", "secret2");
  const Json made = bob.Request({{"op", "joinOrCreateRoom"},
                                 {"room", "bob-waits"},
                                 {"lobby", RoomServiceManager::PublicLobbyName("one_on_one", "Classic", "200")},
                                 {"lobbyType", "sql"},
                                 {"options", {{"maxPlayers", 2}}}});
  ASSERT_EQ(made.value("ok", false), true) << made.dump();
  eng::ScrollList& list = *popup->BetAmountScroller;
  // The count changes with the popup's next periodic refresh, so this wait gets a longer limit.
  // Bob's stake of 200 is entry 1.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return TextOf(*list.Item(1), "OnlinePlayerCount") == "1P"; },
                                       15000));
  EXPECT_TRUE(list.Item(1)->FindDeep("OnlinePlayerBlink")->ActiveSelf());
  EXPECT_EQ(TextOf(*list.Item(0), "OnlinePlayerCount"), "0P");
  EXPECT_FALSE(list.Item(0)->FindDeep("OnlinePlayerBlink")->ActiveSelf());
  EXPECT_EQ(list.Item(0), first);
}

TEST_F(MenuMatchmakingTest, AStakeIsPressableUpToTheGoldHeldComparedInSixtyFourBits) {
  Account("ann@example.org", "secret1", 1000);
  ASSERT_NO_FATAL_FAILURE(SignInAndOpenMenu("ann@example.org", "secret1"));
  const std::string noGold = eng::Loc().Get("pls_buy_gold");
  // The gold below is the stored profile's only; the menu's profile refresh would put the
  // account's 1000 back in the middle of a case on a slow machine, so it stays off here.
  menu_->CancelInvoke("RequestPlayerProfileData");
  roomtest::RunFramesUntil(*engine_, [] { return false; }, 300);  // an answer already on its way lands first
  struct Case {
    int64_t gold;
    size_t entry;  // of 100, 200, 500, 1000, 2500, 5000
    bool pressable;
  };
  for (const Case c : {Case{1000, 3, true}, Case{999, 3, false}, Case{2500, 4, true}, Case{2499, 4, false},
                       // Gold past 32 bits: cut to 32 bits it would read as 100.
                       Case{(int64_t{1} << 32) + 100, 1, true}, Case{(int64_t{1} << 32) + 100, 5, true}}) {
    SetGold(c.gold);
    StakePopup* popup = OpenStakes(&Menu::Button1on1Click, StakePopup::Kind::OneOnOneClassic, 6);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->BetAmountScroller->Item(c.entry)->GetComponent<eng::Button>()->interactable, c.pressable)
        << c.gold << " at entry " << c.entry;
    popup->ButtonClosePopup->OnClick();
  }
  // The join checks again: a stake one above the gold is refused even when pressed.
  SetGold(999);
  StakePopup* popup = OpenStakes(&Menu::Button1on1Click, StakePopup::Kind::OneOnOneClassic, 6);
  ASSERT_NE(popup, nullptr);
  popup->BetAmount = 1000;
  popup->GameJoin();
  EXPECT_TRUE(Shown(menu_->ResponsePopup));
  EXPECT_EQ(Message(), noGold);
  EXPECT_FALSE(Shown(menu_->LoaderPanel));
  EXPECT_FALSE(manager_->Client().InRoom());
}

TEST_F(MenuMatchmakingTest, AFailedPublicJoinWhileConnectedEndsTheBusyOverlayWithItsReason) {
  Account("ann@example.org", "secret1", 1000);
  ASSERT_NO_FATAL_FAILURE(SignInAndOpenMenu("ann@example.org", "secret1"));
  struct Case {
    std::vector<std::string> codeAndMsg;
    std::string shown;
  };
  // The second case has a code but no message, so the menu must fall back to its general text and
  // not read past the end of the vector.
  for (const Case& c : {Case{{"32762", "at most 4 rooms per user"}, "at most 4 rooms per user"},
                        Case{{"32762"}, eng::Loc().Get("menu_request_failed")}}) {
    Constants::GameType = Constants::GAMETYPE_1_ON_1;
    // Puts up the overlay and the indicator as a real search does; without it the checks that they
    // are gone would prove nothing.
    menu_->ShowSearching();
    menu_->JoinRoomFailed(c.codeAndMsg);
    EXPECT_FALSE(Shown(menu_->LoaderPanel));
    EXPECT_FALSE(Shown(menu_->SearchingIndicator));
    EXPECT_EQ(Message(), c.shown);
  }
}

TEST_F(MenuMatchmakingTest, APressedStakeSearchesAndLeadsIntoTheSearchingPlayScene) {
  Account("ann@example.org", "secret1", 1000);
  // Adds the play scene the fixture leaves out, so the menu is really replaced. After that menu_
  // no longer points to a live menu, which is why the end of the test reads Menu::Instance.
  scenes::RegisterAll(*engine_);
  ASSERT_NO_FATAL_FAILURE(SignInAndOpenMenu("ann@example.org", "secret1"));
  StakePopup* popup = OpenStakes(&Menu::ButtonOneGotyClick, StakePopup::Kind::OneOnOneQuick, 4);  // 200, 500, 1000, 2500
  ASSERT_NE(popup, nullptr);
  popup->BetAmountScroller->Item(1)->GetComponent<eng::Button>()->OnClick();
  // At once: the busy overlay with the searching indicator, the list no longer refreshed.
  EXPECT_TRUE(Shown(menu_->SearchingIndicator));
  EXPECT_FALSE(menu_->IsInvoking("GetBetDataForGoty"));
  EXPECT_EQ(Constants::UserBetAmount, 500);
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] {
    // The instance is checked before its members because the play scene does not exist during the
    // first frames of the wait.
    return GameController::instance && GameController::instance->SearchingPlayer &&
           GameController::instance->SearchingPlayer->ActiveInHierarchy();
  })) << "no searching play scene";
  EXPECT_EQ(Menu::Instance, nullptr);
  EXPECT_TRUE(manager_->Client().InRoom());
  EXPECT_EQ(manager_->Client().RoomName().rfind("Quick_", 0), 0u) << manager_->Client().RoomName();
}

TEST_F(MenuMatchmakingTest, AQuickStakePressedAfterTheConnectionDroppedReconnectsAndJoins) {
  Account("ann@example.org", "secret1", 1000);
  ASSERT_NO_FATAL_FAILURE(SignInAndOpenMenu("ann@example.org", "secret1"));
  StakePopup* popup = OpenStakes(&Menu::ButtonOneGotyClick, StakePopup::Kind::OneOnOneQuick, 4);
  ASSERT_NE(popup, nullptr);
  manager_->Client().Disconnect();
  // The press must come after the client has noticed the drop; earlier it would take the path for
  // a working connection.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !manager_->Client().IsConnectedAndReady(); }));
  popup->BetAmountScroller->Item(0)->GetComponent<eng::Button>()->OnClick();
  // Not left under the busy overlay: it connects again and looks for a room at 200.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return manager_->Client().InRoom(); }));
  EXPECT_EQ(Constants::UserBetAmount, 200);
}

TEST_F(MenuMatchmakingTest, TheProfileAreaShowsTheUsersPictureFromThePictureCache) {
  // Set before the menu opens, so pictures are cached under this test's own directory, which
  // TearDown removes with the rest.
  const eng::testing::ScopedEnv cache("LUDO_CACHE_DIR", (dataDir_ / "cache").string());
  Account("ann@example.org", "secret1", 1000);
  ASSERT_NO_FATAL_FAILURE(SignInAndOpenMenu("ann@example.org", "secret1"));
  EXPECT_FALSE(Shown(&menu_->ImageUserPicture->object())) << "no picture yet: the initial shows";
  // The account's name is "ann", taken from the email, so the initial is "a".
  EXPECT_EQ(menu_->TextUserInitial->text(), "a");
  std::vector<ModelJson::ProfilePicData> avatars;
  controller_->GetProfileData([&](const std::vector<ModelJson::ProfilePicData>& list) { avatars = list; });
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return !avatars.empty(); }));
  UserProfile p = Preferences::GetProfile();
  // The address comes from the server's own avatar list, so the test needs no picture from
  // elsewhere.
  p.photo = avatars[0].imageUrl;
  Preferences::SetUserProfile(p);
  menu_->ShowProfile();
  // The sprite stays null until the picture has been fetched and decoded, which takes some frames
  // after ShowProfile.
  ASSERT_TRUE(roomtest::RunFramesUntil(*engine_, [&] { return menu_->ImageUserPicture->sprite != nullptr; }));
  EXPECT_TRUE(Shown(&menu_->ImageUserPicture->object()));
  EXPECT_EQ(menu_->ImageUserPicture->sprite->width(), 128);
}

}  // namespace

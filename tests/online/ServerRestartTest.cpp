// The game's client in a match when its server goes away: stopped gracefully and started again
// on the same port (the room is gone with the old process), killed and started again, or
// stopping but keeping its rooms. The real server runs in the test process behind a loopback
// relay; the real menu scene shows what the player is told.
//
// A graceful stop tells each participant `leftRoom` "shutdown" before its 1001 close; the relay
// can deliver those two messages itself, so the player sees the whole sequence every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/Constants.h"
#include "common/Preferences.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/Tween.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "online/IRoomServiceCallbacks.h"
#include "online/RoomServiceManager.h"
#include "scenes/GameSetup.h"
#include "scenes/Menu.h"
#include "scenes/MenuScene.h"
#include "tests/online/RoomServiceTestSupport.h"

namespace {

using eng::net::RoomClient;

// Signs every session token of these servers, so a server started again knows their users.
const std::string kSessionSecret = "restart-test-session-secret-0123456789abcdef";

struct Listener : IRoomServiceCallbacks {
  int joined = 0;
  void JoinedRoom() override { ++joined; }
};

class ServerRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = StartServer(0);
    port_ = server_->Port();
    engine_ = std::make_unique<eng::Engine>();
    engine_->AddSystem<eng::EventSystem>();
    eng::Tweens::Of(*engine_);
    engine_->scenes().Register(Constants::Scene_MenuScene, [this](eng::Engine& e) {
      ++menuLoads_;
      scenes::BuildMenuScene(e);
    });
    manager_ = &RoomServiceManager::Create(*engine_);
    loop_ = &eng::net::NetLoop::Of(*engine_);
    relay_ = std::make_unique<roomtest::LoopbackRelay>(loop_->context(), port_);
    manager_->Settings = roomtest::SettingsFor(relay_->Url());
    ModelSocialProfile::UserProfile profile;
    profile.userId = "alice";
    profile.userName = "Asha";
    Preferences::SetUserProfile(profile);
    manager_->Attach(&listener_);
  }

  void TearDown() override {
    opponent_.reset();
    roomtest::StopServerWhilePolling(server_, [this] { loop_->Poll(); });
    relay_.reset();
    engine_.reset();
    scenes::ResetSharedState();
  }

  static std::unique_ptr<server::Server> StartServer(uint16_t port) {
    return roomtest::StartServer(/*withCustomPlugin=*/true, "", port, kSessionSecret);
  }

  bool Frames(const std::function<bool()>& done, int ms = 8000) { return roomtest::RunFramesUntil(*engine_, done, ms); }

  // The manager's user and an opponent in one public one-on-one match room.
  void StartMatch(const std::string& room) {
    manager_->ConnectToRoomService();
    ASSERT_TRUE(Frames([&] { return manager_->Client().IsConnectedAndReady(); }));
    user_ = manager_->Client().UserId();
    manager_->JoinOrCreateRoom("one_on_one", room, 2, "Classic", "200");
    ASSERT_TRUE(Frames([&] { return listener_.joined == 1; }));
    opponent_ = std::make_unique<RoomClient>(loop_->context());
    ASSERT_TRUE(opponent_->Connect(roomtest::SettingsFor(server_->Url()), "v2.1"));
    ASSERT_TRUE(Frames([&] { return opponent_->IsConnectedAndReady(); }));
    ASSERT_TRUE(opponent_->JoinRoom(room));
    ASSERT_TRUE(Frames([&] { return manager_->Client().PlayerCount() == 2; }));
    ASSERT_TRUE(manager_->IsCanRejoinToGame);
  }

  // What a stopping server says to a participant before it closes the connection.
  void ServerSaysItIsStopping(const std::string& room) {
    relay_->InjectToClients(R"({"op":"leftRoom","room":")" + room + R"(","reason":"shutdown"})");
    relay_->InjectToClients(R"({"op":"state","state":"master"})");
    ASSERT_TRUE(Frames([&] { return !manager_->Client().InRoom(); }));
  }

  // Stopped (its clients hear of it unless the relay has cut them), then started again on the
  // same port with the same session secret and no rooms.
  void RestartServer() {
    roomtest::StopServerWhilePolling(server_, [this] { loop_->Poll(); });
    server_ = StartServer(port_);
    ASSERT_EQ(server_->Port(), port_);
  }

  // The menu is up with its message popup showing the text of `noticeKey`.
  void ExpectMenuWithNotice(const std::string& noticeKey) {
    ASSERT_TRUE(Frames([&] {
      Menu* menu = Menu::Instance;
      return menu && menu->ResponsePopup && menu->ResponsePopup->ActiveInHierarchy();
    })) << "no notice in the menu";
    const std::string text = Menu::Instance->TextMessage->text();
    EXPECT_EQ(text, eng::Loc().Get(noticeKey));
    EXPECT_NE(text, noticeKey) << "the notice has a text";
    EXPECT_EQ(menuLoads_, 1);
    EXPECT_FALSE(manager_->IsCanRejoinToGame);
    EXPECT_TRUE(manager_->MenuNotice.empty()) << "shown once";
    EXPECT_FALSE(manager_->Client().InRoom());
    EXPECT_TRUE(manager_->Client().IsConnectedAndReady()) << "connected to the server that came back";
    EXPECT_EQ(manager_->Client().UserId(), user_) << "the same user, thanks to the session secret";
  }

  bool Logged(const roomtest::LogCapture& log, const std::string& part) const {
    return std::any_of(log.lines.begin(), log.lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  roomtest::IsolatedState state_;
  std::unique_ptr<server::Server> server_;
  uint16_t port_ = 0;
  std::unique_ptr<eng::Engine> engine_;
  eng::net::NetLoop* loop_ = nullptr;
  std::unique_ptr<roomtest::LoopbackRelay> relay_;
  RoomServiceManager* manager_ = nullptr;
  std::unique_ptr<RoomClient> opponent_;
  Listener listener_;
  std::string user_;
  int menuLoads_ = 0;
};

// The close alone comes first when the server's own leftRoom is not out yet; either way the
// player ends in the same place.
class GracefulRestartTest : public ServerRestartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GracefulRestartTest, ThePlayerLooksForTheMatchAgainAndLandsInTheMenuWithANotice) {
  const bool movedOutFirst = GetParam();
  roomtest::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(StartMatch("Classic_restart"));
  if (movedOutFirst) {
    ASSERT_NO_FATAL_FAILURE(ServerSaysItIsStopping("Classic_restart"));
  }
  ASSERT_NO_FATAL_FAILURE(RestartServer());

  ASSERT_NO_FATAL_FAILURE(ExpectMenuWithNotice(RoomServiceManager::NoticeServerRestarted));
  EXPECT_TRUE(Logged(log, "rejoinRoom failed (32758)")) << "the match was looked for before giving it up";
  EXPECT_EQ(listener_.joined, 1) << "never back in a room";
}

INSTANTIATE_TEST_SUITE_P(LeftRoomThenClose, GracefulRestartTest, ::testing::Values(true));
INSTANTIATE_TEST_SUITE_P(CloseAlone, GracefulRestartTest, ::testing::Values(false));

TEST_F(ServerRestartTest, AStoppingServerThatKeepsTheRoomGetsThePlayerBackIntoTheMatch) {
  ASSERT_NO_FATAL_FAILURE(StartMatch("Classic_kept"));
  const int actor = manager_->Client().LocalActor();
  ASSERT_NO_FATAL_FAILURE(ServerSaysItIsStopping("Classic_kept"));
  EXPECT_TRUE(manager_->IsCanRejoinToGame) << "moved out by the server, not left by the player";

  // The connection goes; this server stays up with the room and the seat kept for its time.
  relay_->CutAll();
  ASSERT_TRUE(Frames([&] { return listener_.joined == 2; }));
  EXPECT_EQ(manager_->Client().RoomName(), "Classic_kept");
  EXPECT_EQ(manager_->Client().LocalActor(), actor) << "the same seat";
  EXPECT_TRUE(manager_->IsCanRejoinToGame);
  EXPECT_EQ(menuLoads_, 0);
  EXPECT_TRUE(manager_->MenuNotice.empty());
}

TEST_F(ServerRestartTest, AKilledServerThatComesBackWithoutTheRoomEndsTheRejoinInTheMenu) {
  ASSERT_NO_FATAL_FAILURE(StartMatch("Classic_killed"));
  roomtest::LogCapture log;
  // Killed: every connection ends without a word, and nothing answers until it is back.
  relay_->SetRefusing(true);
  relay_->CutAll();
  ASSERT_TRUE(Frames([&] { return relay_->Accepted() >= 3; })) << "the client keeps trying";
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  relay_->SetRefusing(false);

  ASSERT_NO_FATAL_FAILURE(ExpectMenuWithNotice(RoomServiceManager::NoticeMatchNotResumed));
  EXPECT_TRUE(Logged(log, "rejoinRoom failed (32758)"));
}

TEST(ServerRestartNotices, ReadInEveryLanguage) {
  for (const char* language : {"English", "Hindi"}) {
    SCOPED_TRACE(language);
    eng::Localization loc;
    ASSERT_TRUE(loc.Load(language));
    for (const std::string& key : {RoomServiceManager::NoticeServerRestarted, RoomServiceManager::NoticeMatchNotResumed}) {
      ASSERT_TRUE(loc.Has(key)) << key;
      EXPECT_FALSE(loc.Get(key).empty()) << key;
    }
  }
}

}  // namespace

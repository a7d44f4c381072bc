// RoomServiceManager against the real server on loopback: connecting with its one-shot action,
// the join operations and their rooms, events and player properties through the shared seams,
// leaving, failures, focus, and above all bringing a lost connection back: the rejoin of the
// same room, and the menu on a second loss during the rejoin.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/online/RoomServiceTestSupport.h"
#include "common/Preferences.h"
#include "common/RoomEventSender.h"
#include "common/RoomPlayer.h"
#include "common/RoomSession.h"
#include "engine/Log.h"
#include "engine/net/NetLoop.h"
#include "online/IRoomServiceCallbacks.h"
#include "online/RoomServiceHooks.h"
#include "online/RoomServiceManager.h"

namespace {

using eng::net::RoomClient;
using nlohmann::json;

// Every callback becomes one line of text, with the actor or code where it matters. Tests can then
// compare the exact order of callbacks, or wait until a line has come a given number of times.
struct Listener : IRoomServiceCallbacks {
  std::vector<std::string> lines;
  // Matches whole lines only. The second "JoinedRoom" is how the tests recognise a rejoin, as the
  // first comes from entering the room.
  int Count(const std::string& line) const { return int(std::count(lines.begin(), lines.end(), line)); }
  void ConnectedToRoomService() override { lines.push_back("ConnectedToRoomService"); }
  void ConnectedToMaster() override { lines.push_back("ConnectedToMaster"); }
  void CreatedRoom() override { lines.push_back("CreatedRoom"); }
  void JoinedRoom() override { lines.push_back("JoinedRoom"); }
  void JoinRoomFailed(const std::vector<std::string>& codeAndMsg) override {
    lines.push_back("JoinRoomFailed " + codeAndMsg.at(0));
  }
  void PlayerConnected(const eng::net::RoomParticipant& p) override { lines.push_back("PlayerConnected " + std::to_string(p.actor)); }
  void ConnectionFailed(const std::string&) override { lines.push_back("ConnectionFailed"); }
  void PlayerDisconnected(const eng::net::RoomParticipant& p) override { lines.push_back("PlayerDisconnected " + std::to_string(p.actor)); }
  void ConnectionFail(int cause) override { lines.push_back("ConnectionFail " + std::to_string(cause)); }
  void OnPlayerActivityChanged(const eng::net::RoomParticipant& p) override {
    lines.push_back("Activity " + std::to_string(p.actor) + (p.active ? " on" : " off"));
  }
  void OnPlayerLeftRoom() override { lines.push_back("OnPlayerLeftRoom"); }
};

// Plays the busy overlay and the network monitor. It counts the overlay calls and stores the
// manager's resume action without running it, so a test decides when the network is back.
struct Hooks : RoomServiceHooks {
  int shown = 0, hidden = 0;
  std::function<void()> networkBack;
  void ShowLoader() override { ++shown; }
  void HideLoader() override { ++hidden; }
  void OnDisconnectFromRoomService(std::function<void()> back) override { networkBack = std::move(back); }
};

// The other participant of a match: a plain client on the same loop, straight to the server.
struct Opponent : eng::net::RoomClientListener {
  // The client is a member of its own listener, so both go away together and no removal is needed.
  // It runs on the manager's loop and therefore only makes progress while the test steps frames.
  explicit Opponent(eng::net::NetLoop& loop) : client(loop.context()) { client.AddListener(this); }
  RoomClient client;
  std::vector<std::string> lines;
  std::vector<std::pair<int, json>> events;
  void OnPlayerActivityChanged(const eng::net::RoomParticipant& p) override {
    lines.push_back("active " + std::to_string(p.actor) + (p.active ? " on" : " off"));
  }
  void OnPlayerPropertiesChanged(const eng::net::RoomParticipant& p, const json& changed) override {
    lines.push_back("properties " + std::to_string(p.actor) + " " + changed.dump());
  }
  void OnEvent(uint8_t code, const json& content, int) override { events.push_back({code, content}); }
};

// Cuts the relay once, right when the manager has just asked to rejoin. Listens to `c` for as
// long as it lives.
struct CutWhenRejoinAsked : eng::net::RoomClientListener {
  // Listeners hear a callback in the order they were added. This one is added after the manager,
  // so when OnConnectedToMaster arrives here the manager has already reacted to it, and
  // JoinPending() tells whether it asked for the rejoin.
  CutWhenRejoinAsked(RoomClient& c, roomtest::LoopbackRelay& r) : client(c), relay(r) { client.AddListener(this); }
  ~CutWhenRejoinAsked() override { client.RemoveListener(this); }
  RoomClient& client;
  roomtest::LoopbackRelay& relay;
  // Allows a single cut. Without it, a later master connection with a pending join would be cut as
  // well and the test would not settle.
  bool armed = true;
  void OnConnectedToMaster() override {
    if (armed && client.JoinPending()) {
      armed = false;
      relay.CutAll();
    }
  }
};

class RoomServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = roomtest::StartServer(/*withCustomPlugin=*/true);
    engine_ = std::make_unique<eng::Engine>();
    // The registered scenes only note their names, so a trip to the menu can be seen without
    // building one. The lambda copies `scene` because the loop variable refers to a list that is
    // gone after the loop.
    for (const std::string& scene : {Constants::Scene_MenuScene, Constants::Scene_GamePlayScene})
      engine_->scenes().Register(scene, [this, scene](eng::Engine&) { loads_.push_back(scene); });
    manager_ = &RoomServiceManager::Create(*engine_);
    loop_ = &eng::net::NetLoop::Of(*engine_);
    // The manager reaches the server through this relay while the opponent connects directly.
    // CutAll() therefore looks like a lost network to the manager alone, and the server and the
    // opponent keep running.
    relay_ = std::make_unique<roomtest::LoopbackRelay>(loop_->context(), server_->Port());
    manager_->Settings = roomtest::SettingsFor(relay_->Url());
    ModelSocialProfile::UserProfile profile;
    profile.userId = "alice";
    profile.userName = "Asha";
    Preferences::SetUserProfile(profile);
    // Both hooks_ and listener_ are handed over as plain pointers to members of this fixture, so
    // they must be in place before the first connection and must not be used after it ends.
    RoomServiceHooks::SetCurrent(&hooks_);
    manager_->Attach(&listener_);
  }

  void TearDown() override {
    // A test's handlers may hold its locals, gone by now; answers and events still on their
    // way while the server stops must find none.
    manager_->DetachRpc();
    manager_->DeAttachEvent(nullptr);
    RoomServiceHooks::SetCurrent(nullptr);
    // The reachability probe is process-wide. A test that switched the network off would otherwise
    // leave every later test offline.
    SimulateNetwork(true);
    // The opponent and the relay both use the context of the engine's loop, so they have to be
    // gone before the engine is. The server stops in between, while the loop is still being
    // polled.
    opponent_.reset();
    roomtest::StopServerWhilePolling(server_, [this] { loop_->Poll(); });
    relay_.reset();
    engine_.reset();
  }

  // The device's network as the manager sees it, from now on.
  void SimulateNetwork(bool reachable) {
    eng::net::SetReachabilityProbe([reachable] {
      return reachable ? eng::net::Reachability::ViaLocalAreaNetwork : eng::net::Reachability::NotReachable;
    });
  }

  // The server again, with web RPCs going to `url`, behind a fresh relay (before any connection).
  void RestartServerWithBackend(const std::string& url) {
    // The relay is bound to the port of the old server, and a restarted server may get another
    // one. That is why relay and settings are both made again, and why this has to happen before
    // anything connects.
    roomtest::StopServerWhilePolling(server_, [this] { loop_->Poll(); });
    relay_.reset();
    server_ = roomtest::StartServer(/*withCustomPlugin=*/true, url);
    relay_ = std::make_unique<roomtest::LoopbackRelay>(loop_->context(), server_->Port());
    manager_->Settings = roomtest::SettingsFor(relay_->Url());
  }

  // Steps frames until the condition holds and returns false if the time runs out first.
  // Everything on the loop moves only during these frames, so a plain sleep in a test would wait
  // for nothing.
  bool Frames(const std::function<bool()>& done, int ms = 5000) {
    return roomtest::RunFramesUntil(*engine_, done, ms);
  }

  void Connect() {
    manager_->ConnectToRoomService();
    ASSERT_TRUE(Frames([&] { return manager_->Client().IsConnectedAndReady(); }));
  }

  Opponent& ConnectOpponent() {
    opponent_ = std::make_unique<Opponent>(*loop_);
    // EXPECT is used here because ASSERT returns without a value and so does not compile in a
    // function that returns a reference. The version text is the one the manager connects with
    // too.
    EXPECT_TRUE(opponent_->client.Connect(roomtest::SettingsFor(server_->Url()), "v2.1"));
    EXPECT_TRUE(Frames([&] { return opponent_->client.IsConnectedAndReady(); }));
    return *opponent_;
  }

  // The manager and the opponent in one public one-on-one room made by the manager.
  void StartMatch(const std::string& room) {
    Connect();
    // The manager makes the room and so becomes actor 1; the opponent joins as actor 2. Later
    // checks on "PlayerConnected 2", "active 1 off" and senders of 1 rely on this order.
    manager_->JoinOrCreateRoom("one_on_one", room, 2, "Classic", "200");
    ASSERT_TRUE(Frames([&] { return listener_.Count("JoinedRoom") == 1; }));
    Opponent& o = ConnectOpponent();
    ASSERT_TRUE(o.client.JoinRoom(room));
    // Waits for both sides: the opponent being in the room does not yet mean the manager has heard
    // of it.
    ASSERT_TRUE(Frames([&] { return o.client.InRoom() && listener_.Count("PlayerConnected 2") == 1; }));
  }

  roomtest::IsolatedState state_;
  std::unique_ptr<server::Server> server_;
  std::unique_ptr<eng::Engine> engine_;
  eng::net::NetLoop* loop_ = nullptr;
  std::unique_ptr<roomtest::LoopbackRelay> relay_;
  RoomServiceManager* manager_ = nullptr;
  std::unique_ptr<Opponent> opponent_;
  Listener listener_;
  Hooks hooks_;
  std::vector<std::string> loads_;
};

TEST_F(RoomServiceManagerTest, IsOnePersistentInstance) {
  EXPECT_EQ(RoomServiceManager::Instance, manager_);
  // Creating it a second time on the same engine returns the existing manager, so callers need not
  // know who came first.
  EXPECT_EQ(&RoomServiceManager::Create(*engine_), manager_);
  engine_->scenes().LoadScene(Constants::Scene_MenuScene);
  engine_->Step(1.0f / 60);
  EXPECT_EQ(RoomServiceManager::Instance, manager_) << "survives scene loads";
}

TEST_F(RoomServiceManagerTest, ConnectKeepsOnlyTheLastActionAndRunsItOnceOnMaster) {
  std::vector<std::string> ran;
  // Both calls are made before any frame runs, so the connection is still on its way at the second
  // one. The pending action is replaced, and the attempt already under way is used for both.
  manager_->ConnectToRoomService([&] { ran.push_back("first"); });
  manager_->ConnectToRoomService([&] { ran.push_back("second"); });
  ASSERT_TRUE(Frames([&] { return !ran.empty(); }));
  EXPECT_EQ(ran, (std::vector<std::string>{"second"}));
  EXPECT_EQ(relay_->Accepted(), 1) << "one connection for both calls";
  EXPECT_EQ(listener_.lines, (std::vector<std::string>{"ConnectedToRoomService", "ConnectedToMaster"}));
  EXPECT_EQ(manager_->Client().UserId().rfind("guest-", 0), 0u)
      << "no sign-in on this connection: a guest, whatever profile is stored";
  EXPECT_EQ(manager_->Client().GameVersion(), "v2.1");
  EXPECT_GE(hooks_.hidden, 1) << "the master connection hides the busy overlay";
  EXPECT_FALSE(manager_->SuccessFullyConnected);

  // Already connected and ready: the action runs inside the call, without a new connection.
  manager_->ConnectToRoomService([&] { ran.push_back("third"); });
  // Checked without a frame in between, which shows that the action ran inside the call. The size
  // of 2 further down shows that neither this action nor "second" runs again later.
  EXPECT_EQ(ran.back(), "third");
  roomtest::RunFramesFor(*engine_, 30);
  EXPECT_EQ(relay_->Accepted(), 1);
  EXPECT_EQ(ran.size(), 2u);

  // While connected the seams of the shared layer reach this connection.
  EXPECT_NE(RoomPlayer::Local(), nullptr);
  EXPECT_NE(RoomEventSender::Current(), nullptr);
  EXPECT_NE(RoomSession::Current(), nullptr);
  EXPECT_FALSE(RoomSession::InAnyRoom());
}

TEST_F(RoomServiceManagerTest, BeforeSignInTheManagerIsAGuestAndTheSignInHoldsAcrossAReconnect) {
  roomtest::SignInBackend backend("acct-alice");
  // The server from SetUp has no backend for web RPCs, and the sign-in is one of those, so it is
  // replaced before the first connection.
  RestartServerWithBackend(backend.Url());
  roomtest::LogCapture log;
  // Removes the profile stored by SetUp, so the guest identity seen next cannot have anything to
  // do with a stored account.
  eng::Prefs().DeleteKey(Constants::USER_PROFILE);
  Connect();
  const std::string guest = manager_->Client().UserId();
  EXPECT_EQ(guest.rfind("guest-", 0), 0u) << guest;
  std::vector<std::string> tokens{manager_->Client().SessionToken()};

  // The sign-in web RPC: the backend binds the connection to the account.
  struct Identities : eng::net::RoomClientListener {
    std::vector<std::string> users;
    void OnIdentityChanged(const std::string& user) override { users.push_back(user); }
  };
  std::vector<std::string> answers, usersAtAnswers;
  // Notes who the client is at the moment each answer arrives. Reading the identity after the wait
  // would not show whether it changed before or after the answer.
  manager_->AttachRpc([&](const std::string& text) {
    answers.push_back(text);
    usersAtAnswers.push_back(manager_->Client().UserId());
  });
  {
    // The listener is a local of this block and is taken off the client when the block ends, so
    // the reconnect below does not report to it.
    roomtest::ScopedListener<Identities> heard(manager_->Client());
    ASSERT_TRUE(manager_->Client().WebRpc("createuserprofile", "{}"));
    ASSERT_TRUE(Frames([&] { return answers.size() == 1; }));
    EXPECT_EQ(usersAtAnswers.at(0), "acct-alice") << "the new identity arrives before the answer";
    EXPECT_EQ(heard.users, std::vector<std::string>{"acct-alice"});
  }
  tokens.push_back(manager_->Client().SessionToken());
  ModelSocialProfile::UserProfile profile;
  profile.userId = "alice";
  Preferences::SetUserProfile(profile);  // the answer becomes the stored profile

  // Cleared so that the next "ConnectedToMaster" can only come from the reconnect. There is no
  // room to go back to here, so the reconnect ends on master.
  listener_.lines.clear();
  relay_->CutAll();
  ASSERT_TRUE(Frames([&] { return listener_.Count("ConnectedToMaster") == 1; }));
  EXPECT_EQ(manager_->Client().UserId(), "acct-alice") << "the reconnect acts for the signed-in user";
  tokens.push_back(manager_->Client().SessionToken());
  ASSERT_TRUE(manager_->Client().WebRpc("getuserdata", "{}"));
  ASSERT_TRUE(Frames([&] { return answers.size() == 2; }));
  // The backend's view of the two calls: the sign-in still came from the guest, and the refresh
  // after the reconnect came from the account, although the client did not sign in again.
  EXPECT_EQ(backend.Callers(), (std::vector<std::string>{guest, "acct-alice"}));
  EXPECT_EQ(manager_->Client().LocalPlayerProperties().value(Constants::USER_PROFILE, ""),
            eng::Prefs().GetString(Constants::USER_PROFILE))
      << "the profile stored while connected is the local player's";

  // A session token is a secret: it lives in memory only, never in the preferences or the log.
  ASSERT_TRUE(eng::Prefs().Flush());
  std::ifstream file(eng::Prefs().File());
  const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(stored.find("alice"), std::string::npos) << "the preferences were written";
  // Three tokens are checked: the guest's, the one after the sign-in and the one after the
  // reconnect. Each must be non-empty first, because searching for an empty string always finds a
  // match.
  for (const std::string& token : tokens) {
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(stored.find(token), std::string::npos);
    for (const std::string& line : log.lines) EXPECT_EQ(line.find(token), std::string::npos) << line;
  }
}

TEST_F(RoomServiceManagerTest, EachJoinOperationMakesItsRoomWithItsOptions) {
  // The expected room for one join operation. `remembersNameAtOnce` separates the operation that
  // sets RoomName in the call itself from those that set it only once the room is joined.
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string room, lobby;
    int maxPlayers, playerTtl, emptyTtl;
    std::vector<std::string> listed;
    bool remembersNameAtOnce;
  };
  // The public lobby's name is put together from lobby, mode and stake: "one_on_one", "Classic"
  // and "200" give "one_on_one_Classic200". The private and team rooms use the bare lobby name and
  // list their "RoomProperties" instead. The three also differ in how long a seat and an empty
  // room are kept.
  const Case cases[] = {
      {"JoinOrCreateRoom", [&] { manager_->JoinOrCreateRoom("one_on_one", "Classic_1", 2, "Classic", "200"); },
       "Classic_1", "one_on_one_Classic200", 2, 150000, 0, {}, true},
      {"CreateRoomPrivateTable",
       [&] { manager_->CreateRoomPrivateTable("private_table", "1234567", 3, "Quick", "500"); },
       "1234567", "private_table", 3, 15000, 10000, {"RoomProperties"}, false},
      {"JoinOrCreateRoomTeamUp", [&] { manager_->JoinOrCreateRoomTeamUp("team_up", "T-77", 4, "Master", "300"); },
       "T-77", "team_up", 4, 150000, 150000, {"RoomProperties"}, false},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker that no operation uses as a room name, so the check after the call can tell "not
    // yet set" from "set to the new name".
    manager_->RoomName = "before";
    listener_.lines.clear();
    c.call();
    EXPECT_EQ(manager_->RoomName, c.remembersNameAtOnce ? c.room : "before");
    ASSERT_TRUE(Frames([&] { return listener_.Count("JoinedRoom") == 1; }));
    EXPECT_EQ(listener_.lines, (std::vector<std::string>{"CreatedRoom", "JoinedRoom"}));
    EXPECT_EQ(manager_->RoomName, c.room);
    EXPECT_TRUE(manager_->IsCanRejoinToGame);
    const eng::net::RoomInfo* room = manager_->Client().CurrentRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->lobby, c.lobby);
    EXPECT_EQ(room->maxPlayers, c.maxPlayers);
    EXPECT_EQ(room->playerTtlMs, c.playerTtl);
    EXPECT_EQ(room->emptyRoomTtlMs, c.emptyTtl);
    EXPECT_EQ(room->lobbyProperties, c.listed);
    EXPECT_EQ(room->plugins, (std::vector<std::string>{"CustomPlugin"}));
    EXPECT_TRUE(room->open);
    EXPECT_TRUE(room->visible);
    // The room carries its details as JSON text in one property, so they are parsed back here.
    // This shows that what the manager wrote can be read by the same model the other players use.
    const auto props = ModelJson::RoomPropertiesFromJsonText(room->properties.value("RoomProperties", ""));
    ASSERT_TRUE(props.has_value());
    EXPECT_EQ(props->GameRoom.value_or(""), c.room);
    EXPECT_EQ(props->MaxPlayer, c.maxPlayers);

    // Back on master, and the listener told so, before the next case listens afresh.
    listener_.lines.clear();
    manager_->OnLeaveRoom();
    ASSERT_TRUE(Frames([&] {
      return !manager_->Client().InRoom() && manager_->Client().IsConnectedAndReady() &&
             listener_.Count("ConnectedToMaster") == 1;
    }));
  }
  // Pins the exact text, including the order of the fields and MaxPlayer being a number while
  // BetAmount is a text.
  EXPECT_EQ(ModelJson::ToJsonText(ModelJson::RoomProperties{"one_on_one", "Classic", "200", 2, "Classic_1"}),
            R"({"LobbyName":"one_on_one","GameMode":"Classic","BetAmount":"200","MaxPlayer":2,"GameRoom":"Classic_1"})");
}

TEST_F(RoomServiceManagerTest, JoinRandomRoomFindsARoomTheMenuMadeForTheSameStake) {
  Connect();
  Opponent& o = ConnectOpponent();
  // The opponent's menu found nothing and made a room, as the menu's fallback does.
  const auto p = ModelJson::RoomProperties{"one_on_one", "Classic", "200", 2, "Classic_2501u7"};
  // The room is made with the manager's own static helpers, so its options and lobby name are the
  // ones the manager uses when it makes a room itself, and the random join has to find it there.
  ASSERT_TRUE(o.client.JoinOrCreateRoom("Classic_2501u7", RoomServiceManager::JoinOrCreateRoomOptions(2, p),
                                        {RoomServiceManager::PublicLobbyName("one_on_one", "Classic", "200")}));
  ASSERT_TRUE(Frames([&] { return o.client.InRoom(); }));

  // A different stake finds nothing; the menu hears of it on the client directly.
  struct RandomFailures : eng::net::RoomClientListener {
    std::vector<int> codes;
    void OnRandomJoinFailed(int code, const std::string&) override { codes.push_back(code); }
  };
  roomtest::ScopedListener<RandomFailures> menu(manager_->Client());
  manager_->JoinRandomRoom("one_on_one", "", 2, "Classic", "300");
  ASSERT_TRUE(Frames([&] { return !menu.codes.empty(); }));
  // The only room is in the lobby for a stake of 200, so the search for 300 ends with this code.
  // The failure goes to listeners on the client, and the manager neither passes it on nor loads
  // the menu.
  EXPECT_EQ(menu.codes, std::vector<int>{32760});
  EXPECT_EQ(listener_.Count("JoinRoomFailed 32760"), 0) << "random-join failures are the menu's";
  EXPECT_TRUE(loads_.empty());

  manager_->JoinRandomRoom("one_on_one", "", 2, "Classic", "200");
  ASSERT_TRUE(Frames([&] { return listener_.Count("JoinedRoom") == 1; }));
  // The random join was asked with an empty name, so the name can only have come from the room
  // that was found. It must be stored, or a lost connection could not return to the room.
  EXPECT_EQ(manager_->RoomName, "Classic_2501u7");
  EXPECT_TRUE(manager_->IsCanRejoinToGame);
}

TEST_F(RoomServiceManagerTest, EventsAndProfileReachTheRoomThroughTheSharedSeams) {
  StartMatch("Classic_events");
  Opponent& o = *opponent_;
  std::vector<std::pair<int, json>> handled;
  std::vector<int> senders;
  manager_->AttachEvent([&](uint8_t code, const json& content, int sender) {
    handled.push_back({code, content});
    senders.push_back(sender);
  });
  roomtest::LogCapture capture;
  const std::vector<std::string>& log = capture.lines;
  EXPECT_TRUE(SendFromDispatcher(Constants::SEND_GAME_INIT, R"({"UserId":"alice"})"));
  EXPECT_TRUE(SendFromPlayScene(Constants::SEND_TEXT_MESSAGE_EVENT, R"({"UserId":"alice","Message":"hi"})", false));
  // With the internet marked as lost the send is refused and returns false. Four sends are made
  // but only three arrive, and the later dice event shows that the refusal did not block the ones
  // after it.
  EXPECT_FALSE(SendFromPlayScene(Constants::SEND_EMOJI_MESSAGE_EVENT, "{}", /*internetLost=*/true));
  EXPECT_TRUE(SendFromDispatcher(Constants::SEND_DICE_NUMBER, R"({"UserId":"alice"})"));
  ASSERT_TRUE(Frames([&] { return handled.size() == 3 && o.events.size() == 3; }));

  // The contents are JSON strings holding JSON text, not objects: json(R"(...)") wraps the text
  // and does not parse it. A handler therefore has to parse what it receives.
  const std::vector<std::pair<int, json>> expected = {
      {Constants::SEND_GAME_INIT, json(R"({"UserId":"alice"})")},
      {Constants::SEND_TEXT_MESSAGE_EVENT, json(R"({"UserId":"alice","Message":"hi"})")},
      {Constants::SEND_DICE_NUMBER, json(R"({"UserId":"alice"})")},
  };
  EXPECT_EQ(handled, expected) << "the sender gets its own events back, as text, in order";
  EXPECT_EQ(o.events, expected);
  EXPECT_EQ(senders, (std::vector<int>{1, 1, 1}));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("unencrypted") != std::string::npos;
  })) << "the dispatcher's events ask for encryption, which plain ws cannot give";

  // Every profile store publishes "user_profile" to the room.
  ModelSocialProfile::UserProfile profile = Preferences::GetProfile();
  // Changing the stored profile is enough. The opponent sees the new name as a property of actor
  // 1, with the same text as in the preferences, and no event is raised for it.
  profile.userName = "Asha K";
  Preferences::SetUserProfile(profile);
  ASSERT_TRUE(Frames([&] {
    const auto* alice = o.client.FindPlayer(1);
    return alice && alice->properties.value("user_profile", "").find("Asha K") != std::string::npos;
  }));
  EXPECT_EQ(o.client.FindPlayer(1)->properties.value("user_profile", ""),
            eng::Prefs().GetString(Constants::USER_PROFILE));

  manager_->DeAttachEvent(nullptr);
  EXPECT_TRUE(SendFromDispatcher(Constants::PIN_SELECTED, "{}"));
  // The opponent's fourth event proves that the server has passed this one on. The extra frames
  // then give the manager's own copy time to arrive, so the unchanged count means it was ignored
  // and not merely late.
  ASSERT_TRUE(Frames([&] { return o.events.size() == 4; }));
  roomtest::RunFramesFor(*engine_, 20);
  EXPECT_EQ(handled.size(), 3u) << "detached: no more events reach the handler";
}

TEST_F(RoomServiceManagerTest, ALostConnectionInAMatchRejoinsTheSameRoom) {
  StartMatch("Classic_rejoin");
  const int actor = manager_->Client().LocalActor();
  // Connecting has already hidden the overlay once, so the counters start again here. The checks
  // below then speak of the lost connection alone.
  hooks_.shown = hooks_.hidden = 0;

  relay_->CutAll();
  // StartMatch left the count at 1, so reaching 2 means the manager has come back without any call
  // from the test.
  ASSERT_TRUE(Frames([&] { return listener_.Count("JoinedRoom") == 2; }));
  EXPECT_EQ(manager_->RoomName, "Classic_rejoin");
  EXPECT_EQ(manager_->Client().RoomName(), "Classic_rejoin");
  EXPECT_EQ(manager_->Client().LocalActor(), actor) << "the same seat";
  EXPECT_TRUE(manager_->IsCanRejoinToGame) << "set again by the join";
  // One connection from StartMatch and one for the reconnect. More would mean that attempts were
  // made side by side or had to be repeated.
  EXPECT_EQ(relay_->Accepted(), 2);
  EXPECT_GE(hooks_.shown, 1);
  EXPECT_GE(hooks_.hidden, 1);
  EXPECT_TRUE(loads_.empty()) << "no trip to the menu";
  EXPECT_EQ(listener_.Count("ConnectionFail 2"), 1) << "ConnectionLost";
  ASSERT_TRUE(Frames([&] {
    const auto& l = opponent_->lines;
    return std::find(l.begin(), l.end(), "active 1 on") != l.end();
  }));
  // The server first marked the seat as inactive and kept it, then as active again. Had the seat
  // been given up, the manager would have come back under a new actor number.
  EXPECT_EQ(opponent_->lines.front(), "active 1 off");

  // The rejoined connection carries events again, both ways.
  EXPECT_TRUE(SendFromDispatcher(Constants::SEND_DICE_NUMBER, R"({"UserId":"alice"})"));
  ASSERT_TRUE(Frames([&] { return opponent_->events.size() == 1; }));
}

TEST_F(RoomServiceManagerTest, ASecondLossDuringTheRejoinGoesToTheMenu) {
  StartMatch("Classic_twice");
  // Listening after the manager: by then the rejoin is already asked.
  CutWhenRejoinAsked cutter(manager_->Client(), *relay_);

  relay_->CutAll();
  ASSERT_TRUE(Frames([&] { return !loads_.empty(); }));
  EXPECT_FALSE(cutter.armed) << "the second loss came while the rejoin was on its way";
  EXPECT_EQ(loads_, (std::vector<std::string>{Constants::Scene_MenuScene}));
  // The one count is the join in StartMatch. The manager gives up the room after the second loss
  // instead of trying the rejoin again.
  EXPECT_EQ(listener_.Count("JoinedRoom"), 1) << "no rejoin after the second loss";
  EXPECT_FALSE(manager_->IsCanRejoinToGame);
  EXPECT_FALSE(manager_->Client().InRoom());
  EXPECT_TRUE(manager_->Client().IsConnectedAndReady()) << "connected again, on master";
  // The first connection served the match, the second was cut while the rejoin was pending, and
  // the third ended on master with the menu loaded.
  EXPECT_EQ(relay_->Accepted(), 3);
}

TEST_F(RoomServiceManagerTest, LeavingRunsItsActionOnceAndALossWhileLeavingGoesToTheMenu) {
  StartMatch("Classic_leave");
  int left = 0;
  bool sessionLeft = false;
  RoomSession::Current()->LeaveRoom([&](bool ok) { sessionLeft = ok; });
  // The flag falls in the call itself, before the server has confirmed anything. A connection lost
  // in between therefore does not bring the user back into a room they chose to leave.
  EXPECT_FALSE(manager_->IsCanRejoinToGame);
  ASSERT_TRUE(Frames([&] { return sessionLeft; }));
  EXPECT_EQ(listener_.Count("OnPlayerLeftRoom"), 1);
  bool refused = true;
  RoomSession::Current()->LeaveRoom([&](bool ok) { refused = !ok; });
  EXPECT_TRUE(refused) << "no room to leave: answered at once";

  // Back on the kept seat, then the user leaves and the connection drops before the room
  // confirms it.
  ASSERT_TRUE(manager_->Client().RejoinRoom("Classic_leave"));
  ASSERT_TRUE(Frames([&] { return listener_.Count("JoinedRoom") == 2; }));
  ASSERT_TRUE(manager_->IsCanRejoinToGame);
  manager_->OnLeaveRoom([&] { ++left; });
  // No frame runs between the leave and the cut, so the confirmation cannot have arrived. The
  // leave action must stay unused, as it may only run once the room has really been left.
  relay_->CutAll();
  ASSERT_TRUE(Frames([&] { return !loads_.empty(); }));
  EXPECT_EQ(loads_, (std::vector<std::string>{Constants::Scene_MenuScene}));
  EXPECT_EQ(left, 0) << "the leave was never confirmed";
  EXPECT_FALSE(manager_->Client().InRoom());
}

TEST_F(RoomServiceManagerTest, JoinFailuresThatEndTheMatchGoToTheMenu) {
  Connect();
  Opponent& o = ConnectOpponent();
  // The opponent takes the only seat, so this room is full for everyone else while it still
  // exists.
  eng::net::RoomOptions onlyOneSeat;
  onlyOneSeat.maxPlayers = 1;
  ASSERT_TRUE(o.client.JoinOrCreateRoom("full-room", onlyOneSeat, {"private_table"}));
  ASSERT_TRUE(Frames([&] { return o.client.InRoom(); }));

  struct Case {
    const char* name;
    std::function<void()> call;
    std::string failure;
    bool menu;
  };
  // A full room leaves the player where they are, so another can be tried. A room that is gone, or
  // one where the player has no seat to return to, sends them to the menu. The last case asks the
  // client directly, since the manager never had a seat there.
  const Case cases[] = {
      {"full", [&] { manager_->JoinRoomPrivateTable("full-room"); }, "JoinRoomFailed 32765", false},
      {"no such room", [&] { manager_->JoinRoomPrivateTable("gone-room"); }, "JoinRoomFailed 32758", true},
      {"no seat to rejoin", [&] { manager_->Client().RejoinRoom("full-room"); }, "JoinRoomFailed 32748", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loads_.clear();
    c.call();
    ASSERT_TRUE(Frames([&] { return listener_.Count(c.failure) == 1; }));
    engine_->Step(1.0f / 60);  // the load happens at the end of a frame
    EXPECT_EQ(loads_.size(), c.menu ? 1u : 0u);
  }
}

TEST_F(RoomServiceManagerTest, WithoutNetworkTheMonitorResumesTheReconnect) {
  StartMatch("Classic_nonet");
  // Switched off before the cut, so that the manager already finds no network when it hears of the
  // loss. The other way round, it could start a reconnect that succeeds.
  SimulateNetwork(false);
  relay_->CutAll();
  ASSERT_TRUE(Frames([&] { return static_cast<bool>(hooks_.networkBack); }));
  roomtest::RunFramesFor(*engine_, 100);
  EXPECT_EQ(relay_->Accepted(), 1) << "no attempt while the device has no network";

  SimulateNetwork(true);
  // The network is reported as back before the action runs, because the action looks for it. It is
  // moved out of the hook first, so the member is free if the manager hands over a new action
  // while this one runs.
  auto back = std::move(hooks_.networkBack);
  back();
  ASSERT_TRUE(Frames([&] { return listener_.Count("JoinedRoom") == 2; }));
  EXPECT_EQ(manager_->Client().RoomName(), "Classic_nonet");
}

TEST_F(RoomServiceManagerTest, WithoutAMonitorTheManagerWatchesTheNetworkItself) {
  // Removed before the match starts, so the manager has nobody to hand its resume action to and
  // must look at the network itself.
  RoomServiceHooks::SetCurrent(nullptr);
  StartMatch("Classic_watch");
  SimulateNetwork(false);
  relay_->CutAll();
  // Advance() moves game time, so the watch's looks fall due without real waiting. With the
  // network still off, none of them may open a second connection.
  engine_->Advance(3.0);  // three seconds of game time without network, a look every second
  EXPECT_EQ(relay_->Accepted(), 1);
  SimulateNetwork(true);
  ASSERT_TRUE(Frames([&] { return listener_.Count("JoinedRoom") == 2; }));
}

TEST_F(RoomServiceManagerTest, LosingFocusSendsTheQueueOnlyInAnOnlineMatch) {
  Connect();
  struct Case {
    std::string scene, play;
    bool sent;
  };
  // Both conditions are needed: the play scene and an online match. The first two rows each lack
  // one of them, so a check that looked at only one would fail here.
  const Case cases[] = {
      {Constants::Scene_MenuScene, Constants::GamePlay_MultiPlayer, false},
      {Constants::Scene_GamePlayScene, Constants::GamePlay_Local, false},
      {Constants::Scene_GamePlayScene, Constants::GamePlay_MultiPlayer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene + " " + c.play);
    eng::SetActiveSceneNameForTesting(c.scene);
    Constants::GamePlay = c.play;
    ASSERT_TRUE(manager_->Client().WebRpc("getuserdata", "{}"));
    // Commands wait in a queue until a frame sends them. No frame has run since the call, so
    // exactly one is waiting when the focus is lost, and what happens to it is due to the focus
    // alone.
    ASSERT_EQ(manager_->Client().QueuedOutgoingCommands(), 1u);
    engine_->SendApplicationFocus(false);
    EXPECT_EQ(manager_->Client().QueuedOutgoingCommands(), c.sent ? 0u : 1u);
    engine_->SendApplicationFocus(true);  // no play scene controller here: nothing to stop
    // Empties the queue in the two cases where losing focus did not, so every case starts from
    // zero and the count of 1 above holds.
    engine_->Step(1.0f / 60);             // the frame's own flush
    EXPECT_EQ(manager_->Client().QueuedOutgoingCommands(), 0u);
  }
}

TEST_F(RoomServiceManagerTest, WebRpcAnswersReachTheHandlerOnlyAsText) {
  std::vector<std::string> answers;
  manager_->AttachRpc([&](const std::string& text) { answers.push_back(text); });
  eng::net::WebRpcResponse r;
  r.name = "getuserdata";
  // Four shapes follow: text under "0", a number under "0", no "0" at all, and no response. Only
  // the first reaches the handler, and the other three must pass without an exception.
  r.parameters = {{"0", R"({"Status":true})"}};
  manager_->OnWebRpcResponse(&r);
  r.parameters = {{"0", 42}};
  manager_->OnWebRpcResponse(&r);
  r.parameters = json::object();
  manager_->OnWebRpcResponse(&r);
  manager_->OnWebRpcResponse(nullptr);
  EXPECT_EQ(answers, std::vector<std::string>{R"({"Status":true})"});

  // A web RPC the server cannot forward (no backend here) runs no handler.
  Connect();
  roomtest::LogCapture capture;
  const std::vector<std::string>& log = capture.lines;
  ASSERT_TRUE(manager_->Client().WebRpc("getuserdata", "{}"));
  // A failed web RPC leaves nothing for the handler, so the log line is the sign that the answer
  // has come and been dropped. Checking the count without waiting for it would prove nothing.
  ASSERT_TRUE(Frames([&] {
    return std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find("no data found") != std::string::npos; });
  }));
  EXPECT_EQ(answers.size(), 1u);
  manager_->DetachRpc();
  r.parameters = {{"0", "x"}};
  // A well-formed text this time, so it is the detached handler and not the content that keeps the
  // count at 1.
  manager_->OnWebRpcResponse(&r);
  EXPECT_EQ(answers.size(), 1u);
}

TEST_F(RoomServiceManagerTest, AListenerThatGoesAwayDetachesItself) {
  {
    // Lives only in this block. Its end runs the destructor, which clears the manager's pointer,
    // so a listener need not call Detach() itself before it goes away.
    Listener shortLived;
    manager_->Attach(&shortLived);
    EXPECT_EQ(manager_->ServiceCallbacks, &shortLived);
  }
  EXPECT_EQ(manager_->ServiceCallbacks, nullptr);
  Connect();  // would reach the dead listener otherwise
  // Detach() is tried with a listener that is still alive, which shows that the pointer is cleared
  // by the call and not by a destructor.
  manager_->Attach(&listener_);
  manager_->Detach();
  EXPECT_EQ(manager_->ServiceCallbacks, nullptr);
}

}  // namespace

// The room service client against the real server: connecting and the identity it is given,
// rooms, participants and their properties, events in order, matchmaking, lobby lists, web RPC
// and pushes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/online/RoomServiceTestSupport.h"
#include "engine/Log.h"
#include "engine/net/NetLoop.h"
#include "engine/net/RoomClient.h"
#include "server/auth/SessionTokens.h"
#include "server/rooms/RoomService.h"

namespace {

using eng::net::DisconnectCause;
using eng::net::RoomClient;
using eng::net::RoomOptions;
using eng::net::TypedLobby;
using nlohmann::json;

// Writes down every notification as one line, and keeps the events.
struct Journal : eng::net::RoomClientListener {
  // Notifications in order of arrival. Some tests compare the whole list, which also shows that
  // nothing else was reported.
  std::vector<std::string> lines;
  struct Event {
    int code;
    json content;
    int sender;
  };
  // Events and pushes are kept apart from lines, since tests look at their content and they would
  // upset comparisons of the full list.
  std::vector<Event> events;
  std::vector<json> pushes;
  // Stays empty until a web RPC succeeds, so a test can tell a failure from an answer.
  std::optional<eng::net::WebRpcResponse> rpc;

  // Tells that a line came at some time since the list was last cleared, not when. To wait for a
  // repeat of the same line, clear the list first.
  bool Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  void OnConnectedToRoomService() override { lines.push_back("room service"); }
  void OnConnectedToMaster() override { lines.push_back("master"); }
  void OnFailedToConnect(DisconnectCause c, const std::string&) override {
    lines.push_back(std::string("failed ") + eng::net::DisconnectCauseName(c));
  }
  // A connection refused for its game version is written as "failed", one cut while in use as
  // "lost". In both cases "disconnected" comes after it.
  void OnConnectionFail(DisconnectCause c, const std::string&) override {
    lines.push_back(std::string("lost ") + eng::net::DisconnectCauseName(c));
  }
  void OnDisconnected(DisconnectCause c) override {
    lines.push_back(std::string("disconnected ") + eng::net::DisconnectCauseName(c));
  }
  void OnJoinedLobby() override { lines.push_back("lobby"); }
  void OnRoomListUpdate() override { lines.push_back("room list"); }
  void OnCreatedRoom() override { lines.push_back("created"); }
  void OnJoinedRoom() override { lines.push_back("joined"); }
  void OnJoinRoomFailed(int code, const std::string&) override { lines.push_back("join failed " + std::to_string(code)); }
  void OnCreateRoomFailed(int code, const std::string&) override { lines.push_back("create failed " + std::to_string(code)); }
  void OnRandomJoinFailed(int code, const std::string&) override { lines.push_back("random failed " + std::to_string(code)); }
  void OnLeftRoom(const std::string&) override { lines.push_back("left"); }
  void OnPlayerConnected(const eng::net::RoomParticipant& p) override { lines.push_back("player " + std::to_string(p.actor)); }
  void OnPlayerDisconnected(const eng::net::RoomParticipant& p) override { lines.push_back("gone " + std::to_string(p.actor)); }
  void OnPlayerActivityChanged(const eng::net::RoomParticipant& p) override {
    lines.push_back("active " + std::to_string(p.actor) + " " + (p.active ? "true" : "false"));
  }
  void OnPlayerPropertiesChanged(const eng::net::RoomParticipant& p, const json& changed) override {
    lines.push_back("properties " + std::to_string(p.actor) + " " + changed.dump());
  }
  void OnEvent(uint8_t code, const json& content, int sender) override { events.push_back({code, content, sender}); }
  void OnEventRefused(uint8_t code, int err, const std::string&) override {
    lines.push_back("refused " + std::to_string(code) + " " + std::to_string(err));
  }
  void OnWebRpcResponse(const eng::net::WebRpcResponse& r) override { rpc = r; }
  void OnWebRpcFailed(const std::string& name, int code, const std::string&) override {
    lines.push_back("rpc failed " + name + " " + std::to_string(code));
  }
  void OnPush(const std::string& from, const json& data) override { pushes.push_back({{"from", from}, {"data", data}}); }
};

// One peer: a client with its journal.
struct Peer {
  // The listener is added in the body because journal is declared after client and does not exist
  // yet while client is being built.
  explicit Peer(eng::net::NetLoop& loop) : client(loop.context()) { client.AddListener(&journal); }
  RoomClient client;
  Journal journal;
};

// Runs the real server next to one loop shared by all peers of a test. A client call returns at
// once, and true means just that the request was accepted; its outcome arrives while the loop is
// polled. Hence the pattern of the tests: assert the call, then wait with Until for what it
// brings.
class RoomClientTest : public ::testing::Test {
 protected:
  void SetUp() override { server_ = roomtest::StartServer(); }
  void TearDown() override {
    // Peers are locals of the test body, so they are already destroyed here. The loop is still
    // polled while the server goes down.
    roomtest::StopServerWhilePolling(server_, [this] { loop_.Poll(); });
  }

  // Turns the loop until done() holds, or gives false after ms milliseconds. The peers'
  // notifications arrive inside this call, so conditions may read journals and client state
  // directly.
  bool Until(const std::function<bool()>& done, int ms = 5000) { return loop_.PollUntil(done, ms); }

  // A session token for `user`, signed by the server under test.
  std::string TokenFor(const std::string& user) { return server_->Service().Tokens().Make(user); }

  // Returns once the peer has reached master, where rooms can be joined. A failed ASSERT_ leaves
  // this helper alone; the test that called it runs on.
  void ConnectReady(Peer& p, const std::string& user) {
    ASSERT_TRUE(p.client.Connect(roomtest::SettingsFor(server_->Url(), TokenFor(user)), "v2.1"));
    ASSERT_TRUE(Until([&] { return p.client.IsConnectedAndReady(); })) << user << " never reached master";
  }

  void JoinOrCreate(Peer& p, const std::string& room, int maxPlayers = 4) {
    RoomOptions o;
    o.maxPlayers = maxPlayers;
    // Keeps a dropped participant's seat for 60 seconds, far longer than the 5 second waits, so a
    // test that cuts a connection can still take the seat back.
    o.playerTtlMs = 60000;
    // The same call serves both sides: the first peer creates the room and the next one finds it
    // there and joins.
    ASSERT_TRUE(p.client.JoinOrCreateRoom(room, o, TypedLobby{"one_on_one_Classic200"}));
    ASSERT_TRUE(Until([&] { return p.client.InRoom(); })) << "never got into " << room;
  }

  roomtest::IsolatedState state_;
  eng::net::NetLoop loop_;
  std::unique_ptr<server::Server> server_;
};

TEST_F(RoomClientTest, ConnectsInTwoStepsAndRefusesWhatTheStateDoesNotAllow) {
  Peer a(loop_);
  EXPECT_FALSE(a.client.JoinRoom("x")) << "nothing but connect before a connection";
  EXPECT_FALSE(a.client.RaiseEvent(1, "{}", {}));
  EXPECT_FALSE(a.client.ReconnectToMaster()) << "no earlier settings to reconnect with";
  EXPECT_FALSE(a.client.Connect(roomtest::SettingsFor("http://127.0.0.1/"), "v2.1"));

  ConnectReady(a, "u1");
  // The exact list also proves that the calls refused above left no notification behind; their
  // false return value is the whole answer.
  EXPECT_EQ(a.journal.lines, (std::vector<std::string>{"room service", "master"}));
  EXPECT_EQ(a.client.Server(), eng::net::ServerKind::Master);
  EXPECT_GT(a.client.ConnectionId(), 0);
  // Connect is refused while a connection is open, even with the same user and address. Disconnect
  // has to come first.
  EXPECT_FALSE(a.client.Connect(roomtest::SettingsFor(server_->Url(), TokenFor("u1")), "v2.1")) << "already open";
  EXPECT_FALSE(a.client.RaiseEvent(1, "{}", {})) << "events need a room";
  EXPECT_FALSE(a.client.LeaveRoom()) << "no room to leave";

  a.client.Disconnect();
  // The state changes as soon as Disconnect returns, while the notification is waited for on the
  // loop.
  EXPECT_FALSE(a.client.IsConnected());
  ASSERT_TRUE(Until([&] { return a.journal.Has("disconnected DisconnectByClient"); }));
  EXPECT_FALSE(a.journal.Has("lost DisconnectByClient")) << "an asked-for close is no failure";
}

TEST_F(RoomClientTest, WithoutATokenTheServerMakesAGuestThatAReconnectBringsBack) {
  Peer a(loop_);
  EXPECT_EQ(a.client.UserId(), "");
  ASSERT_TRUE(a.client.Connect(roomtest::SettingsFor(server_->Url()), "v2.1"));
  ASSERT_TRUE(Until([&] { return a.client.IsConnectedAndReady(); }));
  // Remembered here to compare with the id after the reconnect.
  const std::string guest = a.client.UserId();
  // Checks the prefix: rfind with position 0 finds "guest-" at the very start or not at all.
  EXPECT_EQ(guest.rfind("guest-", 0), 0u) << guest;
  EXPECT_FALSE(a.client.SessionToken().empty());

  a.client.Disconnect();
  ASSERT_TRUE(Until([&] { return a.journal.Has("disconnected DisconnectByClient"); }));
  EXPECT_EQ(a.client.UserId(), guest) << "kept after the connection";
  // Takes no arguments: it uses the settings of the earlier Connect, and the token the server
  // handed out then.
  ASSERT_TRUE(a.client.ReconnectToMaster());
  ASSERT_TRUE(Until([&] { return a.client.IsConnectedAndReady(); }));
  EXPECT_EQ(a.client.UserId(), guest) << "the held token brought the same guest back";

  // A token given with the settings replaces the held one, and is not kept in them.
  a.client.Disconnect();
  // Follows Disconnect without waiting for its notification: a new connection is accepted right
  // away.
  ASSERT_TRUE(a.client.Connect(roomtest::SettingsFor(server_->Url(), TokenFor("alice")), "v2.1"));
  EXPECT_TRUE(a.client.Settings().token.empty());
  ASSERT_TRUE(Until([&] { return a.client.IsConnectedAndReady(); }));
  EXPECT_EQ(a.client.UserId(), "alice");
}

// Both tokens are well formed enough to be sent, and the server is the one to refuse them. The
// client then connects a second time without the token, which makes it a guest.
TEST_F(RoomClientTest, ARefusedTokenIsForgottenAndTheClientComesBackOnceAsAGuest) {
  using namespace std::chrono_literals;
  // The expired token is dated 2 * 604800 = 1209600 seconds, or 14 days, before this moment. The
  // other one is dated now, so its foreign key is its one defect.
  const int64_t now = server::SessionTokens::NowSeconds();
  struct Case {
    const char* name;
    std::string token;
  } cases[] = {
      {"expired", server_->Service().Tokens().Make("alice", now - 2 * 604800)},
      {"signed elsewhere", server::SessionTokens("a-key-this-server-does-not-have!", 3600s).Make("alice", now)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing starts before the peer exists, so lines from the very first attempt are included.
    roomtest::LogCapture log;
    Peer a(loop_);
    ASSERT_TRUE(a.client.Connect(roomtest::SettingsFor(server_->Url(), c.token), "v2.1"));
    ASSERT_TRUE(Until([&] { return a.client.IsConnectedAndReady(); }));
    EXPECT_EQ(a.client.UserId().rfind("guest-", 0), 0u) << a.client.UserId();
    EXPECT_NE(a.client.SessionToken(), c.token);
    // "room service" twice stands for two connections, the refused one and the guest's. "master"
    // comes once, and there is no "failed" or "disconnected" in between.
    EXPECT_EQ(a.journal.lines, (std::vector<std::string>{"room service", "room service", "master"}))
        << "the refused attempt is the client's own business";
    for (const std::string& line : log.lines) {
      EXPECT_EQ(line.find(c.token), std::string::npos) << line;
      // Also fails if the session token is empty, since searching for an empty string succeeds at
      // position 0.
      EXPECT_EQ(line.find(a.client.SessionToken()), std::string::npos) << line;
    }
  }
}

TEST_F(RoomClientTest, AGameVersionTheServerDoesNotAcceptIsARefusedConnection) {
  Peer a(loop_);
  // Connect still returns true, because the version is judged by the server and the refusal
  // arrives later as a notification.
  ASSERT_TRUE(a.client.Connect(roomtest::SettingsFor(server_->Url(), TokenFor("u1")), "v1.0"));
  ASSERT_TRUE(Until([&] { return a.journal.Has("disconnected ConnectRefused"); }));
  EXPECT_TRUE(a.journal.Has("failed ConnectRefused"));
  EXPECT_FALSE(a.journal.Has("master"));
  EXPECT_FALSE(a.client.IsConnected());
}

// Two peers raise events at the same time. The test fixes what the room promises, one common order
// that keeps each sender's own, and leaves open how the two senders are mixed.
TEST_F(RoomClientTest, RoomEventsReachEveryoneIncludingTheSenderInOneOrder) {
  Peer a(loop_), b(loop_);
  ConnectReady(a, "alice");
  ConnectReady(b, "bob");
  JoinOrCreate(a, "room-events");
  JoinOrCreate(b, "room-events");
  EXPECT_TRUE(a.journal.Has("created"));
  EXPECT_FALSE(b.journal.Has("created")) << "the second one joins the room the first made";
  ASSERT_TRUE(Until([&] { return a.journal.Has("player 2"); }));
  // Actor numbers follow the order of joining: alice made the room and is 1, bob came next and is
  // 2. The events below are told apart by these numbers.
  EXPECT_EQ(a.client.LocalActor(), 1);
  EXPECT_EQ(b.client.LocalActor(), 2);
  EXPECT_EQ(b.client.PlayerCount(), 2);

  // Sends from both sides interleaved in one frame; each side's own events keep their order.
  for (int i = 0; i < 5; ++i) {
    // The loop is not polled between the sends, so all ten are handed over before any comes back.
    // Codes 25 and 26 mark the side that sent them.
    ASSERT_TRUE(a.client.RaiseEvent(25, json("a" + std::to_string(i)), {}));
    ASSERT_TRUE(b.client.RaiseEvent(26, json("b" + std::to_string(i)), {}));
  }
  // Five events from each side make ten for both peers, because senders receive their own events
  // too.
  ASSERT_TRUE(Until([&] { return a.journal.events.size() == 10 && b.journal.events.size() == 10; }));
  std::vector<std::string> seenByA, seenByB, fromA;
  for (size_t i = 0; i < 10; ++i) {
    seenByA.push_back(a.journal.events[i].content.get<std::string>());
    seenByB.push_back(b.journal.events[i].content.get<std::string>());
    if (a.journal.events[i].sender == 1) {
      EXPECT_EQ(a.journal.events[i].code, 25);
      fromA.push_back(seenByA.back());
    }
  }
  // a0 b0 a1 b1 and a0 a1 b0 b1 would both be fine, as long as alice and bob see the same one.
  EXPECT_EQ(seenByA, seenByB) << "everyone sees the room's events in the same order";
  EXPECT_EQ(fromA, (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4"}));
}

TEST_F(RoomClientTest, PlayerPropertiesTravelWithTheJoinAndEveryChange) {
  Peer a(loop_), b(loop_);
  a.client.SetLocalPlayerProperties({{"user_profile", "{\"userName\":\"Asha\"}"}});
  ConnectReady(a, "alice");
  ConnectReady(b, "bob");
  JoinOrCreate(a, "room-props");
  JoinOrCreate(b, "room-props");
  // Points into bob's view of the room and is used before the loop turns again. Later checks look
  // the player up afresh instead of keeping the pointer.
  const eng::net::RoomParticipant* alice = b.client.FindPlayer(1);
  ASSERT_NE(alice, nullptr);
  EXPECT_EQ(alice->properties.value("user_profile", ""), "{\"userName\":\"Asha\"}")
      << "set before the connection, handed to the room with the join";
  EXPECT_FALSE(alice->isLocal);
  EXPECT_TRUE(b.client.FindPlayer(2)->isLocal);

  // Changes are merged by key: user_profile is replaced and PHOTO is added.
  a.client.SetLocalPlayerProperties({{"user_profile", "{\"userName\":\"Asha K\"}"}, {"PHOTO", "p.png"}});
  ASSERT_TRUE(Until([&] { return b.client.FindPlayer(1)->properties.value("PHOTO", "") == "p.png"; }));
  // Needs no wait of its own, since both keys travelled in the change that brought PHOTO.
  EXPECT_EQ(b.client.FindPlayer(1)->properties.value("user_profile", ""), "{\"userName\":\"Asha K\"}");
  // A null value removes the key, in the local copy as well as for the others in the room.
  a.client.SetLocalPlayerProperties({{"PHOTO", nullptr}});
  ASSERT_TRUE(Until([&] { return !b.client.FindPlayer(1)->properties.contains("PHOTO"); }));
  EXPECT_FALSE(a.client.LocalPlayerProperties().contains("PHOTO"));
}

TEST_F(RoomClientTest, RandomJoinFindsOnlyRoomsWithTheExpectedPropertiesAndSeats) {
  Peer a(loop_), b(loop_);
  ConnectReady(a, "alice");
  ConnectReady(b, "bob");
  RoomOptions o;
  o.maxPlayers = 2;
  // The property's value is JSON written as text, so the search has to give the same text to
  // match.
  o.customProperties = {{"RoomProperties", "{\"BetAmount\":\"200\"}"}};
  ASSERT_TRUE(a.client.CreateRoom("room-random", o, TypedLobby{"one_on_one_Classic200"}));
  ASSERT_TRUE(Until([&] { return a.client.InRoom(); }));

  struct Case {
    const char* lobby;
    json expected;
    int seats;
    bool found;
  };
  // The first three rows each miss alice's room by one thing: the lobby, the bet (300 for 200) or
  // the seats (4 for 2). The matching row has to be last, because bob is in the room after it and
  // can search no more.
  const Case cases[] = {
      {"one_on_one_Classic300", json::object(), 2, false},
      {"one_on_one_Classic200", {{"RoomProperties", "{\"BetAmount\":\"300\"}"}}, 2, false},
      {"one_on_one_Classic200", {{"RoomProperties", "{\"BetAmount\":\"200\"}"}}, 4, false},
      {"one_on_one_Classic200", {{"RoomProperties", "{\"BetAmount\":\"200\"}"}}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lobby) + " " + c.expected.dump() + " " + std::to_string(c.seats));
    // Without this, the "random failed" line of an earlier row would satisfy the check of a later
    // one.
    b.journal.lines.clear();
    ASSERT_TRUE(b.client.JoinRandomRoom(c.expected, c.seats, eng::net::MatchmakingMode::FillRoom,
                                        TypedLobby{c.lobby}));
    EXPECT_TRUE(b.client.JoinPending());
    EXPECT_FALSE(b.client.JoinRoom("room-random")) << "one join at a time";
    // Waits for the end of the attempt and not for success, so the same wait serves rows that find
    // a room and rows that don't.
    ASSERT_TRUE(Until([&] { return !b.client.JoinPending(); }));
    EXPECT_EQ(b.client.InRoom(), c.found);
    if (!c.found) {
      EXPECT_TRUE(b.journal.Has("random failed 32760"));
    }
  }
  EXPECT_EQ(b.client.RoomName(), "room-random");
  // Server() follows the room: Game while in one, Master outside.
  EXPECT_EQ(b.client.Server(), eng::net::ServerKind::Game);
}

// Each refusal has its own code: 32758 for a room that does not exist, 32765 for a full one, 32766
// for a name already taken and 32748 for a rejoin without a seat.
TEST_F(RoomClientTest, JoinFailuresAreToldApartByOperation) {
  Peer a(loop_), b(loop_), c(loop_);
  ConnectReady(a, "alice");
  ConnectReady(b, "bob");
  ConnectReady(c, "carol");
  // Accepted by the client, since it takes the server to say that the room is missing.
  ASSERT_TRUE(b.client.JoinRoom("no-such-room"));
  ASSERT_TRUE(Until([&] { return b.journal.Has("join failed 32758"); }));
  EXPECT_EQ(b.client.Server(), eng::net::ServerKind::Master) << "back on master after a refused join";

  // With one seat, alice fills the room by creating it.
  JoinOrCreate(a, "room-full", 1);
  ASSERT_TRUE(b.client.JoinRoom("room-full"));
  ASSERT_TRUE(Until([&] { return b.journal.Has("join failed 32765"); }));
  ASSERT_TRUE(c.client.CreateRoom("room-full", {}, TypedLobby{"x"}));
  ASSERT_TRUE(Until([&] { return c.journal.Has("create failed 32766"); }));
  // Bob was turned away from this room and has no seat to return to, so a rejoin fails with
  // another code than the plain join did.
  ASSERT_TRUE(b.client.RejoinRoom("room-full"));
  ASSERT_TRUE(Until([&] { return b.journal.Has("join failed 32748"); }));
}

TEST_F(RoomClientTest, TheLobbyListShowsOpenRoomsWithTheirListedProperties) {
  Peer a(loop_), b(loop_);
  ConnectReady(a, "alice");
  ConnectReady(b, "bob");
  ASSERT_TRUE(b.client.JoinLobby(TypedLobby{"private_table"}));
  // Waits for a list to arrive, so that the emptiness checked next is the server's answer and not
  // just the state before one.
  ASSERT_TRUE(Until([&] { return b.client.InLobby() && b.journal.Has("room list"); }));
  EXPECT_TRUE(b.client.RoomList().empty());

  RoomOptions o;
  o.maxPlayers = 4;
  o.customProperties = {{"RoomProperties", "{\"BetAmount\":\"500\"}"}, {"secret", "x"}};
  // Names the properties the lobby may show; "secret" is left out and stays inside the room.
  o.lobbyProperties = {"RoomProperties"};
  ASSERT_TRUE(a.client.CreateRoom("1234567", o, TypedLobby{"private_table"}));
  // The lobby's list may reach bob before the creator hears its own room is made.
  ASSERT_TRUE(Until([&] { return b.client.RoomList().size() == 1 && a.client.InRoom(); }));
  // A reference into bob's list, which updates can change, so it is read before the loop is polled
  // again.
  const auto& entry = b.client.RoomList()[0];
  EXPECT_EQ(entry.name, "1234567");
  EXPECT_EQ(entry.playerCount, 1);
  EXPECT_EQ(entry.maxPlayers, 4);
  EXPECT_EQ(entry.properties.value("RoomProperties", ""), "{\"BetAmount\":\"500\"}");
  EXPECT_FALSE(entry.properties.contains("secret")) << "only listed properties reach the lobby";

  ASSERT_TRUE(a.client.CloseRoom());
  ASSERT_TRUE(Until([&] { return b.client.RoomList().empty(); })) << "a closed room leaves the list";
  // Alice is still in the room: closing stops newcomers but does not end it.
  ASSERT_TRUE(Until([&] { return !a.client.CurrentRoom()->open; }));
  ASSERT_TRUE(b.client.JoinRoom("1234567"));
  // The code is 32764 for a closed room, not 32758, because the room still exists.
  ASSERT_TRUE(Until([&] { return b.journal.Has("join failed 32764"); }));
}

TEST_F(RoomClientTest, AParticipantWhoDropsKeepsItsSeatAndTakesItBack) {
  // Alice connects through the relay and bob straight to the server, so cutting the relay takes
  // down alice's connection alone.
  roomtest::LoopbackRelay relay(loop_.context(), server_->Port());
  Peer a(loop_), b(loop_);
  // Written out because ConnectReady always uses the server's own address and would bypass the
  // relay.
  ASSERT_TRUE(a.client.Connect(roomtest::SettingsFor(relay.Url(), TokenFor("alice")), "v2.1"));
  ASSERT_TRUE(Until([&] { return a.client.IsConnectedAndReady(); }));
  ConnectReady(b, "bob");
  JoinOrCreate(a, "room-drop");
  JoinOrCreate(b, "room-drop");

  relay.CutAll();
  ASSERT_TRUE(Until([&] { return a.journal.Has("disconnected ConnectionLost"); }));
  EXPECT_TRUE(a.journal.Has("lost ConnectionLost"));
  EXPECT_EQ(a.client.Server(), eng::net::ServerKind::Game) << "the lost connection was in a room";
  EXPECT_FALSE(a.client.InRoom());
  // Bob sees alice turn inactive while her seat is kept.
  ASSERT_TRUE(Until([&] { return b.journal.Has("active 1 false"); }));

  // The earlier settings lead through the relay again, so it has to accept new connections after
  // CutAll. The held token makes her the same user, to whom the seat belongs.
  ASSERT_TRUE(a.client.ReconnectToMaster());
  ASSERT_TRUE(Until([&] { return a.client.IsConnectedAndReady(); }));
  // A rejoin claims the existing seat, which is why the actor number checked below is still 1.
  ASSERT_TRUE(a.client.RejoinRoom("room-drop"));
  ASSERT_TRUE(Until([&] { return a.client.InRoom(); }));
  EXPECT_EQ(a.client.LocalActor(), 1) << "the same seat";
  ASSERT_TRUE(Until([&] { return b.journal.Has("active 1 true"); }));
}

TEST_F(RoomClientTest, LeavingEndsTheRoomAndReturnsToMaster) {
  Peer a(loop_), b(loop_);
  ConnectReady(a, "alice");
  ConnectReady(b, "bob");
  JoinOrCreate(a, "room-leave");
  JoinOrCreate(b, "room-leave");
  a.journal.lines.clear();
  // Leaving on purpose frees the seat at once: alice hears "gone 2" within the 5 second wait,
  // although the room would keep a dropped player's seat for 60.
  ASSERT_TRUE(b.client.LeaveRoom(false));
  EXPECT_FALSE(b.client.LeaveRoom(false)) << "already leaving";
  ASSERT_TRUE(Until([&] { return !b.client.InRoom() && b.journal.Has("master"); }));
  EXPECT_TRUE(b.journal.Has("left"));
  ASSERT_TRUE(Until([&] { return a.journal.Has("gone 2"); }));
  EXPECT_EQ(a.client.PlayerCount(), 1);
}

// The server has no backend address here, so the call is accepted by the client and comes back as
// a failure with code 32744.
TEST_F(RoomClientTest, WebRpcWithoutABackendFailsAndPushesArrive) {
  Peer a(loop_);
  ConnectReady(a, "alice");
  ASSERT_TRUE(a.client.WebRpc("getuserdata", "{\"Method\":\"getuserdata\"}"));
  ASSERT_TRUE(Until([&] { return a.journal.Has("rpc failed getuserdata 32744"); }));
  EXPECT_FALSE(a.journal.rpc);

  // Sent from inside the server, without the admin request over HTTP. The user id picks the
  // receiver, the last argument arrives as the sender's name, and jsondata passes through as
  // unchanged text.
  server_->Service().Push("alice", server::Json{{"jsondata", "{\"Data\":{\"Msg\":\"bye\"}}"}}, "admin");
  ASSERT_TRUE(Until([&] { return a.journal.pushes.size() == 1; }));
  EXPECT_EQ(a.journal.pushes[0]["from"], "admin");
  EXPECT_EQ(a.journal.pushes[0]["data"]["jsondata"], "{\"Data\":{\"Msg\":\"bye\"}}");
}

}  // namespace

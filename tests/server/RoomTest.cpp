// Rooms: join-or-create races, events, properties, leaving, rejoining and time-to-live.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

// SetUp runs before each test, so the tests share no rooms or actor numbers and can run in any
// order.
class RoomTest : public ServerFixture {
 protected:
  void SetUp() override { StartServer(); }

  // The content is captured by value, so the returned matcher may outlive the argument, which
  // callers often pass as a temporary. The op is compared first, so content is looked up in events
  // only.
  static std::function<bool(const Json&)> EventWith(const Json& content) {
    return [content](const Json& m) { return m.value("op", "") == "event" && m["content"] == content; };
  }
};

TEST_F(RoomTest, JoinOrCreateRacedByTwoClientsMakesOneRoomWithTwoParticipants) {
  auto a = Connected("a");
  auto b = Connected("b");
  // Each round uses a fresh room name, so the creation itself is raced again 25 times. Both
  // requests go out before either reply is read; reading a's reply first would end the race.
  for (int round = 0; round < 25; ++round) {
    std::string name = "race-" + std::to_string(round);
    Json request = {{"op", "joinOrCreateRoom"}, {"rid", round}, {"room", name}, {"lobby", "one_on_one_Classic200"},
                    {"options", {{"maxPlayers", 2}, {"playerTtl", 150000}}}};
    a->Send(request);
    b->Send(request);
    Json ra = a->Expect("joinOrCreateRoom", round);
    Json rb = b->Expect("joinOrCreateRoom", round);
    ASSERT_TRUE(ra["ok"].get<bool>() && rb["ok"].get<bool>()) << ra.dump() << rb.dump();
    // Two booleans that differ mean exactly one creator: two rooms would give true twice, and no
    // creation would give false twice.
    EXPECT_NE(ra["created"].get<bool>(), rb["created"].get<bool>()) << "round " << round;
    EXPECT_NE(ra["actor"], rb["actor"]);
    // Whoever came second sees both; the first hears of the second.
    size_t seen = std::max(ra["players"].size(), rb["players"].size());
    EXPECT_EQ(seen, 2u);
    // The reply that lists one player went to the creator, who is then owed a playerJoined. Taking
    // it here also shows that the second entry was announced.
    WsTestClient& first = ra["players"].size() == 1 ? *a : *b;
    if (ra["players"].size() == 1 || rb["players"].size() == 1) first.Expect("playerJoined");
    for (auto* c : {a.get(), b.get()}) {
      // Giving up the seat for good frees both clients for the next round's room; the 150000 ms
      // playerTtl would otherwise hold the seats as inactive.
      c->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
      c->Clear();
    }
  }
}

TEST_F(RoomTest, EventsReachEveryoneIncludingTheSenderInOneOrder) {
  std::vector<std::unique_ptr<WsTestClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(Connected("u" + std::to_string(i)));
    Enter(*clients.back(), "chatter", {{"maxPlayers", 4}});
  }
  // Client 0 entered first and hears of two later joins, client 1 of one, client 2 of none.
  clients[0]->Expect("playerJoined");
  clients[0]->Expect("playerJoined");
  clients[1]->Expect("playerJoined");
  const int kPerSender = 40;
  // The three senders take turns, so their events compete for a place in the room's order. The
  // content is sender index and sequence number, as in "2:17".
  for (int n = 0; n < kPerSender; ++n)
    for (size_t i = 0; i < 3; ++i)
      clients[i]->Send({{"op", "raiseEvent"}, {"code", 25}, {"content", std::to_string(i) + ":" + std::to_string(n)},
                        {"encrypt", true}});
  std::vector<std::vector<std::string>> seen(3);
  for (size_t i = 0; i < 3; ++i) {
    // Each client must get 3 * 40 = 120 events, a third of them its own.
    for (int k = 0; k < 3 * kPerSender; ++k) {
      Json event = clients[i]->Expect("event");
      EXPECT_EQ(event["code"], 25);
      std::string content = event["content"];
      // Actor numbers start at 1 in order of entry, so content "0:5" must come from actor 1.
      // Reading one character for the index works only for fewer than ten senders.
      EXPECT_EQ(event["sender"], std::stoi(content.substr(0, 1)) + 1);
      seen[i].push_back(content);
    }
  }
  // Same order for everyone, and each sender's own events in the order sent.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  std::map<char, int> next;
  for (const std::string& content : seen[0]) {
    // The map gives 0 for a sender not yet seen, so "1:0" has to come before "1:1". A lost,
    // repeated or swapped event breaks the count at that point.
    EXPECT_EQ(std::stoi(content.substr(2)), next[content[0]]) << content;
    ++next[content[0]];
  }
}

TEST_F(RoomTest, EventTargetsAndNoCaching) {
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "targets");
  Enter(*b, "targets");
  a->Send({{"op", "raiseEvent"}, {"code", 1}, {"content", "to others"}, {"target", "others"}});
  // The target list holds actor numbers, not user ids: b entered second and is actor 2.
  a->Send({{"op", "raiseEvent"}, {"code", 2}, {"content", {{"nested", true}}}, {"target", {2}}});
  EXPECT_EQ(b->ExpectMatch(EventWith("to others"), "others event")["sender"], 1);
  EXPECT_EQ(b->ExpectMatch(EventWith(Json{{"nested", true}}), "actor event")["code"], 2);
  // A count of zero means something only once whatever was sent earlier has arrived, so the
  // barrier has to come before it.
  Barrier(*a);
  EXPECT_EQ(a->Count("event"), 0u);  // neither came back to the sender
  // A request to cache the event is refused outright rather than sent without caching.
  EXPECT_EQ(a->Request({{"op", "raiseEvent"}, {"code", 3}, {"cache", true}})["code"], -2);

  // Events are not kept for later: a newcomer gets none of the earlier ones.
  auto late = Connected("late");
  Enter(*late, "targets");
  Barrier(*late);
  EXPECT_EQ(late->Count("event"), 0u);
}

TEST_F(RoomTest, PlayerPropertiesTravelWithJoinsAndChanges) {
  auto a = Connected("a");
  auto b = Connected("b");
  Json profileA = {{"user_profile", R"({"userId":"a","Password":""})"}};
  Enter(*a, "props", Json::object(), "", profileA);
  Json entered = Enter(*b, "props", Json::object(), "", {{"USER_NAME", "Bee"}});
  ASSERT_EQ(entered["players"].size(), 2u);
  EXPECT_EQ(entered["players"][0]["properties"], profileA);
  EXPECT_FALSE(entered["players"][0].contains("userId"));  // user ids are not published by default
  EXPECT_EQ(entered["players"][1]["userId"], "b");            // except one's own
  Json joined = a->Expect("playerJoined");
  EXPECT_EQ(joined["player"]["properties"], (Json{{"USER_NAME", "Bee"}}));

  // A null value deletes the key. The change message still carries the null, so clients that hold
  // the old value know to drop it, and it goes to b as well, who made the change.
  EXPECT_TRUE(b->Request({{"op", "setPlayerProperties"}, {"properties", {{"PHOTO", "p.png"}, {"USER_NAME", nullptr}}}})["ok"]
                  .get<bool>());
  for (auto* c : {a.get(), b.get()}) {
    Json change = c->Expect("playerProperties");
    EXPECT_EQ(change["actor"], 2);
    EXPECT_EQ(change["properties"], (Json{{"PHOTO", "p.png"}, {"USER_NAME", nullptr}}));
  }
  auto c = Connected("c");
  Json third = Enter(*c, "props");
  // A newcomer gets the merged result rather than the change: PHOTO was added and USER_NAME is
  // gone, with no null left in its place.
  EXPECT_EQ(third["players"][1]["properties"], (Json{{"PHOTO", "p.png"}}));
  Json tooBig = {{"blob", std::string(20000, 'x')}};
  EXPECT_EQ(c->Request({{"op", "setPlayerProperties"}, {"properties", tooBig}})["code"], -2);
}

TEST_F(RoomTest, RoomPropertiesChangeForEveryone) {
  auto a = Connected("a");
  auto b = Connected("b");
  Json entered = Enter(*a, "rp", {{"customProperties", {{"RoomProperties", "{}"}, {"stage", "wait"}}}});
  EXPECT_EQ(entered["room"]["properties"]["stage"], "wait");
  Enter(*b, "rp");
  // b did not create the room, yet may change its properties. As with player properties, null
  // removes a key, which the exact comparison for c below confirms.
  EXPECT_TRUE(b->Request({{"op", "setRoomProperties"}, {"properties", {{"stage", "play"}, {"RoomProperties", nullptr}}}})["ok"]
                  .get<bool>());
  for (auto* c : {a.get(), b.get()}) {
    Json change = c->Expect("roomProperties");
    EXPECT_EQ(change["actor"], 2);
    EXPECT_EQ(change["properties"]["stage"], "play");
  }
  auto c = Connected("c");
  EXPECT_EQ(Enter(*c, "rp")["room"]["properties"], (Json{{"stage", "play"}}));
}

TEST_F(RoomTest, RejoinWithinThePlayerTimeToLiveIsTheSameParticipant) {
  auto a = Connected("a");
  auto b = Connected("b");
  // The time-to-live of 60000 ms is far longer than the test needs, so a's seat cannot expire
  // before the rejoin.
  Json options = {{"maxPlayers", 2}, {"playerTtl", 60000}};
  Enter(*a, "match", options, "", {{"user_profile", "A"}});
  Enter(*b, "match", options);
  a->Expect("playerJoined");
  a->Drop();
  // A dropped connection is reported as inactivity and not as playerLeft, because the seat is kept
  // for the time-to-live.
  Json gone = b->Expect("playerActivity");
  EXPECT_EQ(gone["actor"], 1);
  EXPECT_EQ(gone["active"], false);

  // The room is closed and full; the seat is still a's.
  b->Request({{"op", "setRoomProperties"}, {"open", false}});
  auto stranger = Connected("stranger");
  // Rejoining needs a seat held by the same user; for a stranger the room exists but there is
  // none, hence 32748.
  EXPECT_EQ(stranger->Request({{"op", "rejoinRoom"}, {"room", "match"}})["code"], 32748);
  auto a2 = Connected("a");
  // A plain join is refused with a code of its own even for the user who holds the seat; only
  // rejoinRoom takes it back.
  EXPECT_EQ(a2->Request({{"op", "joinRoom"}, {"room", "match"}})["code"], 32749);
  Json back = a2->Request({{"op", "rejoinRoom"}, {"room", "match"}});
  ASSERT_TRUE(back["ok"].get<bool>()) << back.dump();
  EXPECT_TRUE(back["rejoined"].get<bool>());
  EXPECT_EQ(back["actor"], 1);
  // The player's properties stay with the seat, so a2 gets back what the first connection set on
  // entering.
  EXPECT_EQ(back["players"][0]["properties"], (Json{{"user_profile", "A"}}));
  EXPECT_EQ(a2->Expect("state")["state"], "game");
  Json returned = b->Expect("playerActivity");
  EXPECT_EQ(returned["actor"], 1);
  EXPECT_EQ(returned["active"], true);
  a2->Send({{"op", "raiseEvent"}, {"code", 1}, {"content", "back"}});
  EXPECT_EQ(b->ExpectMatch(EventWith("back"), "event after rejoin")["sender"], 1);
}

TEST_F(RoomTest, RejoinAfterThePlayerTimeToLiveIsRefused) {
  auto a = Connected("a");
  auto b = Connected("b");
  Json options = {{"playerTtl", 150}};
  Enter(*a, "short", options);
  // b stays so that the room outlives a's seat. Without b the room would be gone as well, and the
  // rejoin below would get the code for an unknown room.
  Enter(*b, "short", options);
  EXPECT_TRUE(a->Request({{"op", "leaveRoom"}})["ok"].get<bool>());  // inactive by default
  EXPECT_EQ(a->Expect("state")["state"], "master");
  EXPECT_EQ(b->Expect("playerActivity")["active"], false);
  // Waiting for this message makes sure the 150 ms have run out before the rejoin is tried. The
  // reason "ttl" tells an expired seat from one given up.
  Json left = b->Expect("playerLeft");
  EXPECT_EQ(left["actor"], 1);
  EXPECT_EQ(left["reason"], "ttl");
  Json refused = a->Request({{"op", "rejoinRoom"}, {"room", "short"}});
  EXPECT_EQ(refused["code"], 32748);
  EXPECT_FALSE(refused["message"].get<std::string>().empty());
  // A room that does not exist answers 32758, unlike 32748 for a room that exists but has no seat
  // for the user.
  EXPECT_EQ(a->Request({{"op", "rejoinRoom"}, {"room", "never-was"}})["code"], 32758);
}

TEST_F(RoomTest, ARejoinTakesTheSeatFromAnOlderConnectionOfTheSameUser) {
  auto a1 = Connected("a");
  auto b = Connected("b");
  Enter(*a1, "handover", {{"playerTtl", 60000}});
  Enter(*b, "handover");
  auto a2 = Connected("a");
  Json back = a2->Request({{"op", "rejoinRoom"}, {"room", "handover"}});
  EXPECT_TRUE(back["ok"].get<bool>());
  EXPECT_EQ(back["actor"], 1);
  // The older connection is told that it lost the seat, so one seat never serves two connections.
  Json out = a1->Expect("leftRoom");
  EXPECT_EQ(out["reason"], "replaced");
  a2->Send({{"op", "raiseEvent"}, {"code", 1}, {"content", "from a2"}});
  b->ExpectMatch(EventWith("from a2"), "event of the new connection");
  Barrier(*b);
  EXPECT_EQ(b->Count("playerActivity"), 0u);  // to the others it never went away
  EXPECT_EQ(a1->CountMatch(EventWith("from a2")), 0u);
}

TEST_F(RoomTest, LeavingForGoodOrWithoutTimeToLive) {
  auto a = Connected("a");
  auto b = Connected("b");
  auto c = Connected("c");
  Enter(*a, "leave", {{"playerTtl", 60000}});
  Enter(*b, "leave");
  Enter(*c, "leave");
  EXPECT_TRUE(b->Request({{"op", "leaveRoom"}, {"becomeInactive", false}})["ok"].get<bool>());
  Json left = a->Expect("playerLeft");
  EXPECT_EQ(left["actor"], 2);
  EXPECT_EQ(left["reason"], "left");
  // The 60000 ms playerTtl does not help here: becomeInactive false gave the seat up at once.
  EXPECT_EQ(b->Request({{"op", "rejoinRoom"}, {"room", "leave"}})["code"], 32748);
  EXPECT_EQ(b->Request({{"op", "leaveRoom"}})["code"], -3);

  auto d = Connected("d");
  auto e = Connected("e");
  Enter(*d, "no-ttl");
  Enter(*e, "no-ttl");
  e->Request({{"op", "leaveRoom"}});  // inactive asked, but the room keeps no seats
  EXPECT_EQ(d->Expect("playerLeft")["reason"], "left");
}

TEST_F(RoomTest, AnEmptyRoomIsKeptForItsTimeToLiveThenRemoved) {
  auto watcher = Connected("watcher");
  // Only a client in the lobby gets its room lists, so the watcher joins before the room is made
  // and sees each change from the start.
  watcher->Request({{"op", "joinLobby"}, {"lobby", "ttl"}});
  watcher->Expect("roomList");  // the first list, still empty
  auto a = Connected("a");
  auto b = Connected("b");
  auto listed = [&](int players) {
    return [players](const Json& m) {
      return m.value("op", "") == "roomList" && m["rooms"].size() == 1 && m["rooms"][0]["name"] == "kept" &&
             m["rooms"][0]["playerCount"] == players;
    };
  };
  Enter(*a, "kept", {{"emptyRoomTtl", 300}}, "ttl");
  watcher->ExpectMatch(listed(1), "room with one player");
  a->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  watcher->ExpectMatch(listed(0), "empty room still listed");
  // The join has to come within the 300 ms that began when a left.
  EXPECT_TRUE(b->Request({{"op", "joinRoom"}, {"room", "kept"}})["ok"].get<bool>());  // it still exists
  b->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  watcher->ExpectMatch(listed(0), "empty again");
  // This list comes only after b's leave has started the time-to-live again and it has run out;
  // the join below then finds no room.
  watcher->ExpectMatch([](const Json& m) { return m.value("op", "") == "roomList" && m["rooms"].empty(); },
                       "room removed after its time-to-live");
  EXPECT_EQ(b->Request({{"op", "joinRoom"}, {"room", "kept"}})["code"], 32758);

  // Without an empty-room time-to-live the room goes with its last participant.
  a->Clear();
  Enter(*a, "brief", Json::object(), "ttl");
  watcher->ExpectMatch([](const Json& m) { return m.value("op", "") == "roomList" && m["rooms"].size() == 1; },
                       "brief room listed");
  a->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  watcher->ExpectMatch([](const Json& m) { return m.value("op", "") == "roomList" && m["rooms"].empty(); },
                       "brief room gone");
  EXPECT_EQ(b->Request({{"op", "joinRoom"}, {"room", "brief"}})["code"], 32758);
}

TEST_F(RoomTest, InactiveSeatsKeepARoomAliveForARejoin) {
  auto a = Connected("a");
  // With emptyRoomTtl 0, a's inactive seat is the only thing that can keep the room after the
  // drop.
  Enter(*a, "alone", {{"playerTtl", 60000}, {"emptyRoomTtl", 0}});
  a->Drop();
  auto a2 = Connected("a");
  // The drop may still be on its way: either way the seat is a's to take back.
  Json back;
  // Up to 100 tries 10 ms apart allow about a second for the rejoin to succeed. The last reply is
  // kept for the failure message.
  for (int i = 0; i < 100; ++i) {
    back = a2->Request({{"op", "rejoinRoom"}, {"room", "alone"}});
    if (back["ok"].get<bool>()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(back["ok"].get<bool>()) << back.dump();
  EXPECT_EQ(back["actor"], 1);
}

TEST_F(RoomTest, ALeaverGetsNothingMoreFromTheRoom) {
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "quiet");
  Enter(*b, "quiet");
  b->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  // Once a has heard of the departure, the server has taken b out, so the event that follows is
  // certainly sent after it.
  a->Expect("playerLeft");
  a->Send({{"op", "raiseEvent"}, {"code", 1}, {"content", "after"}});
  a->ExpectMatch(EventWith("after"), "own event");
  // Besides checking the refusal, this round trip gives an event wrongly sent to b time to arrive
  // before the count.
  EXPECT_EQ(b->Request({{"op", "raiseEvent"}, {"code", 1}})["code"], -3);
  EXPECT_EQ(b->CountMatch(EventWith("after")), 0u);
  b->Clear();
  Enter(*b, "elsewhere");  // free for another room
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

class RoomLimitTest : public ServerFixture {
 protected:
  // The limit of 2 lets the test reach it with one room kept by its time-to-live and one kept by a
  // player.
  void SetUp() override { StartServer([](server::ServerConfig& c) { c.maxRoomsPerUser = 2; }); }
};

TEST_F(RoomLimitTest, AUserMayHaveCreatedOnlySoManyRoomsThatStillExist) {
  auto a = Connected("a");
  auto a2 = Connected("a");  // a second connection of the same user shares the count
  auto b = Connected("b");
  auto create = [](WsTestClient& c, const std::string& room, const Json& options = Json::object()) {
    return c.Request({{"op", "createRoom"}, {"room", room}, {"options", options}});
  };
  auto leave = [](WsTestClient& c) { c.Request({{"op", "leaveRoom"}, {"becomeInactive", false}}); };
  // A room goes on its own strand after the leave is answered: ask until the count has dropped.
  auto createOnceFreed = [&](WsTestClient& c, const std::string& room, const Json& options = Json::object()) {
    Json reply;
    for (int i = 0; i < 500; ++i) {
      reply = create(c, room, options);
      // Only 32762, the limit's own code, is worth another try. Success or another error ends the
      // loop at once, and 500 tries 10 ms apart bound the wait at about five seconds.
      if (reply.value("ok", false) || reply.value("code", 0) != 32762) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reply;
  };

  // The long time-to-live keeps this room after a leaves, so it counts for the rest of the test.
  // With a2 sitting in "brief", the user is at 2.
  ASSERT_TRUE(create(*a, "kept", {{"emptyRoomTtl", 60000}})["ok"].get<bool>());
  leave(*a);
  ASSERT_TRUE(create(*a2, "brief")["ok"].get<bool>());
  Json refused = create(*a, "third");
  EXPECT_EQ(refused["code"], 32762);
  EXPECT_NE(refused["message"].get<std::string>().find("at most 2 rooms per user"), std::string::npos) << refused.dump();
  // Joining or creating is held to the same limit when the room does not exist and would have to
  // be made.
  EXPECT_EQ(a->Request({{"op", "joinOrCreateRoom"}, {"room", "third"}})["code"], 32762);
  Json joined = a->Request({{"op", "joinOrCreateRoom"}, {"room", "kept"}});
  EXPECT_TRUE(joined["ok"].get<bool>()) << "joining is not creating";
  EXPECT_FALSE(joined["created"].get<bool>());
  leave(*a);
  // The name is still free, since a's refused attempts made no room.
  EXPECT_TRUE(create(*b, "third")["ok"].get<bool>()) << "another user has a count of its own";

  // The last one out of a room without an empty-room time-to-live removes it, and its count.
  leave(*a2);
  // With "brief" gone the count falls from 2 to 1, and "short" brings it back to 2.
  Json freed = createOnceFreed(*a, "short", {{"emptyRoomTtl", 500}});
  ASSERT_TRUE(freed.value("ok", false)) << freed.dump();
  leave(*a);
  // At the limit again (kept, short) until short's empty-room time-to-live removes it.
  EXPECT_EQ(create(*a2, "after")["code"], 32762);
  // Only "short" can free a place here: "kept" has 60 seconds, far longer than the retries last.
  Json later = createOnceFreed(*a2, "after");
  EXPECT_TRUE(later.value("ok", false)) << later.dump();
}

}  // namespace
}  // namespace servertest

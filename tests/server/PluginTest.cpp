// Room plug-ins: hooks, event handling and actions, through the test plug-in.
#include <gtest/gtest.h>

#include <thread>

#include "protocol/RoomProtocol.h"
#include "server/rooms/RoomService.h"
#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

// Drives rooms that run TestPlugin from real clients and checks three views of each step: the
// reply to the caller, the notices the other clients get, and the lines the plug-in writes to
// log_. Hooks run apart from the test's thread, so a test first waits for a notice, a reply or a
// log line and only then counts what must not have come. Refusals are followed by a request that
// succeeds, to show that the room or server still works and kept nothing of what was refused.
class PluginTest : public ServerFixture {
 protected:
  void SetUp() override { StartServer(); }

  // The playerTtl keeps a seat for a player who leaves without giving it up, which the leave and
  // rejoin steps depend on.
  const Json kOptions = {{"plugins", {"TestPlugin"}}, {"playerTtl", 60000}};

  // Waits until the plug-in has logged `line` (hooks run on the room's strand).
  bool Logged(const std::string& line) {
    // The whole log is searched on each pass, so a line written before the call counts as well. A
    // line that can occur twice can't be used to wait for its second occurrence.
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& l : log_->Lines())
        if (l == line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  static std::function<bool(const Json&)> Event(int code) {
    // The op is tested first, so the code is read only from events and not from replies or other
    // notices.
    return [code](const Json& m) { return m.value("op", "") == "event" && m["code"] == code; };
  }
};

TEST_F(PluginTest, HooksFollowTheRoomsLifeInOrder) {
  auto a = Connected("a");
  auto b = Connected("b");
  Json entered = Enter(*a, "life", kOptions, "", {{"user_profile", "A"}});
  EXPECT_EQ(entered["room"]["plugins"], Json::array({"TestPlugin"}));
  Enter(*b, "life", kOptions);
  b->Request({{"op", "setPlayerProperties"}, {"properties", {{"k", 1}}}});
  a->Request({{"op", "setRoomProperties"}, {"properties", {{"stage", "x"}}}});
  b->Request({{"op", "leaveRoom"}});
  // The inactive line must be in the log before b asks to come back, so that the order compared
  // below is fixed.
  ASSERT_TRUE(Logged("inactive 2"));
  b->Clear();
  b->Request({{"op", "rejoinRoom"}, {"room", "life"}});
  // With becomeInactive false the seat is given up at once, which logs "left" instead of
  // "inactive". Once a does the same the room is empty and goes without waiting out the 60000 of
  // playerTtl.
  b->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  a->Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
  // This is the last line the room writes, so once it is there the whole log can be compared.
  ASSERT_TRUE(Logged("removed life"));
  std::vector<std::string> expected = {"created life",
                                       "asked join 1 a",
                                       "joined 1 a {\"user_profile\":\"A\"}",
                                       "asked join 2 b",
                                       "joined 2 b {}",
                                       "playerProperties 2 {\"k\":1}",
                                       "roomProperties 1 {\"stage\":\"x\"}",
                                       "inactive 2",
                                       "asked rejoin 2 b",
                                       "rejoined 2",
                                       "left 2 left",
                                       "left 1 left",
                                       "removed life"};
  // Comparing the full list also catches a hook that runs twice or one that isn't expected.
  EXPECT_EQ(log_->Lines(), expected);
}

TEST_F(PluginTest, ThePluginSeesEventsFirstAndMayAnswerInstead) {
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "answers", kOptions);
  Enter(*b, "answers", kOptions);
  a->Send({{"op", "raiseEvent"}, {"code", kAnswer}, {"content", "roll please"}});
  a->Send({{"op", "raiseEvent"}, {"code", kSwallow}, {"content", "gone"}});
  a->Send({{"op", "raiseEvent"}, {"code", kOnlyMe}});
  // Sent last on purpose: when its event arrives, the room has already dealt with the three before
  // it, so the zero counts below mean something.
  a->Send({{"op", "raiseEvent"}, {"code", kThrow}, {"content", "still delivered"}});
  for (auto* c : {a.get(), b.get()}) {
    Json answer = c->ExpectMatch(Event(kAnswered), "the plug-in's answer");
    // Sender 0 marks an event raised by the plug-in itself; one passed on for a client carries
    // that client's actor number, as the 1 below does.
    EXPECT_EQ(answer["sender"], 0);
    EXPECT_EQ(answer["content"], "roll please");
    EXPECT_EQ(c->ExpectMatch(Event(kThrow), "event past a failing hook")["sender"], 1);
  }
  EXPECT_EQ(a->ExpectMatch(Event(kOnlyMeAnswer), "answer to the sender")["content"], "only you");
  // a already has its private answer here; the barrier lets b catch up before the count, which
  // would otherwise be zero just for being early.
  Barrier(*b);
  EXPECT_EQ(b->CountMatch(Event(kOnlyMeAnswer)), 0u);
  // An answered or swallowed event reaches nobody in its first form, not even its sender.
  for (int code : {int(kAnswer), int(kSwallow), int(kOnlyMe)}) {
    EXPECT_EQ(a->CountMatch(Event(code)), 0u) << code;
    EXPECT_EQ(b->CountMatch(Event(code)), 0u) << code;
  }
}

TEST_F(PluginTest, ActionsChangeTheRoomAndItsParticipants) {
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "acts", kOptions, "", Json::object());
  Enter(*b, "acts", kOptions);

  a->Send({{"op", "raiseEvent"}, {"code", kSetProps}, {"content", {{"turn", 1}}}});
  for (auto* c : {a.get(), b.get()}) {
    Json change = c->Expect("roomProperties");
    // Actor 0 again: the change comes from the plug-in, although a's event set it off.
    EXPECT_EQ(change["actor"], 0);
    EXPECT_EQ(change["properties"], (Json{{"turn", 1}}));
  }
  a->Send({{"op", "raiseEvent"}, {"code", kTimer}, {"content", 20}});
  for (auto* c : {a.get(), b.get()}) EXPECT_EQ(c->ExpectMatch(Event(kTimerFired), "timer event")["content"], "timer");

  a->Send({{"op", "raiseEvent"}, {"code", kClose}});
  // Waiting for b's notice makes sure the room is closed before c tries to join.
  EXPECT_EQ(b->Expect("roomProperties")["open"], false);
  auto c = Connected("c");
  EXPECT_EQ(c->Request({{"op", "joinRoom"}, {"room", "acts"}})["code"], 32764);

  // Being removed differs from leaving: b is sent out without a leave request and, despite
  // playerTtl, keeps no seat to rejoin.
  b->Send({{"op", "raiseEvent"}, {"code", kRemoveMe}});
  Json out = b->Expect("leftRoom");
  EXPECT_EQ(out["reason"], "removed");
  EXPECT_EQ(out["room"], "acts");
  EXPECT_EQ(b->Expect("state")["state"], "master");
  Json left = a->Expect("playerLeft");
  EXPECT_EQ(left["actor"], 2);
  EXPECT_EQ(left["reason"], "removed");
  EXPECT_EQ(b->Request({{"op", "rejoinRoom"}, {"room", "acts"}})["code"], 32748);  // removed for good
  EXPECT_TRUE(Logged("left 2 removed"));
}

TEST_F(PluginTest, APluginCanPushToAUserOutsideTheRoom) {
  auto a = Connected("a");
  auto outside = Connected("outsider");
  Enter(*a, "pusher", kOptions);
  // The outsider never enters the room, so the push finds it by user id alone.
  a->Send({{"op", "raiseEvent"}, {"code", kPush}, {"content", {{"userId", "outsider"}, {"data", {{"Msg", "hello"}}}}}});
  Json push = outside->Expect("push");
  EXPECT_EQ(push["from"], "room");
  EXPECT_EQ(push["data"], (Json{{"Msg", "hello"}}));
}

TEST_F(PluginTest, APluginThatRefusesItsRoomFailsTheCreation) {
  auto a = Connected("a");
  Json options = {{"plugins", {"TestPlugin"}}, {"customProperties", {{"failCreate", true}}}};
  Json refused = a->Request({{"op", "createRoom"}, {"room", "doomed"}, {"options", options}});
  EXPECT_FALSE(refused["ok"].get<bool>());
  EXPECT_EQ(refused["code"], 32752);
  Json again;
  // A join sent too soon may still meet the failed room, so the answer is polled up to 100 times,
  // 5 ms apart, until it is 32758.
  for (int i = 0; i < 100; ++i) {  // the failed room is taken out right after the refusal
    again = a->Request({{"op", "joinRoom"}, {"room", "doomed"}});
    if (again["code"] == 32758) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(again["code"], 32758);
  // The same client can create another room at once; the failed creation left it free to do so.
  EXPECT_TRUE(a->Request({{"op", "createRoom"}, {"room", "fine"}, {"options", kOptions}})["ok"].get<bool>());
}

TEST_F(PluginTest, ARefusedJoinChangesNothingAndTheJoinerIsToldWhy) {
  auto watcher = Connected("watcher");
  // The watcher enters the lobby before the room exists, so it also gets any list sent while joins
  // are being refused.
  watcher->Request({{"op", "joinLobby"}, {"lobby", "tables"}});
  auto a = Connected("a");
  Json options = {{"plugins", {"TestPlugin"}}, {"maxPlayers", 2}, {"lobbyProperties", {"stage"}}};
  Enter(*a, "guarded", options, "tables");
  auto listed = [](int count, const char* stage) {
    // The size is checked before rooms[0] is read. An empty stage matches a room whose stage isn't
    // listed yet.
    return [count, stage](const Json& m) {
      return m.value("op", "") == "roomList" && m["rooms"].size() == 1 && m["rooms"][0]["playerCount"] == count &&
             m["rooms"][0]["properties"].value("stage", "") == stage;
    };
  };
  watcher->ExpectMatch(listed(1, ""), "the room with its creator");
  const uint64_t pluginErrors = server_->Service().GetMetrics().errorsPlugin;

  struct Case {
    Json playerProperties;
    const char* message;  // the reply's message holds this
  };
  const Case cases[] = {
      {{{kRefuseMe, "the match has started"}}, "the match has started"},
      {{{kThrowOnJoin, true}}, "failed"},  // a hook that throws refuses
  };
  for (const Case& c : cases) {
    auto b = Connected("b");
    // Each way into a room has to ask the plug-in. The room exists already, so joinOrCreateRoom is
    // a join here and not a creation.
    for (const char* op : {"joinRoom", "joinOrCreateRoom", "joinRandomRoom"}) {
      Json refused = b->Request({{"op", op}, {"room", "guarded"}, {"lobby", "tables"},
                                 {"playerProperties", c.playerProperties}});
      EXPECT_EQ(refused["code"], 32752) << op << " " << c.playerProperties.dump();
      EXPECT_NE(refused.value("message", "").find(c.message), std::string::npos) << refused.dump();
    }
    EXPECT_EQ(b->Count("state"), 0u) << "still outside any room";
  }
  // Only hooks that throw count as errors: three ways in with kThrowOnJoin add 3, while the three
  // plain refusals add nothing.
  EXPECT_EQ(server_->Service().GetMetrics().errorsPlugin, pluginErrors + 3);

  // A listed change makes a fresh list: it, and every list before it, still shows one player.
  a->Request({{"op", "setRoomProperties"}, {"properties", {{"stage", "waiting"}}}});
  watcher->ExpectMatch(listed(1, "waiting"), "the list after the refusals");
  EXPECT_EQ(watcher->CountMatch([](const Json& m) {
              return m.value("op", "") == "roomList" && !m["rooms"].empty() && m["rooms"][0]["playerCount"] != 1;
            }),
            0u);
  EXPECT_EQ(a->Count("playerJoined"), 0u);

  // The refused joins took no seat and no actor number: the one seat left goes to the next.
  auto c = Connected("c");
  Json joined = c->Request({{"op", "joinRoom"}, {"room", "guarded"}});
  EXPECT_TRUE(joined.value("ok", false)) << joined.dump();
  // Six joins were refused before this one, yet c gets 2, the number right after the creator's.
  EXPECT_EQ(joined["actor"], 2);
  EXPECT_EQ(joined["players"].size(), 2u);
  EXPECT_EQ(a->Expect("playerJoined")["player"]["actor"], 2);
  watcher->ExpectMatch(listed(2, "waiting"), "the list with the second player");
  // Now the room is full, and the code differs from the plug-in's 32752.
  EXPECT_EQ(Connected("d")->Request({{"op", "joinRoom"}, {"room", "guarded"}})["code"], 32765);
  EXPECT_TRUE(Logged("joined 2 c {}"));
  // Only the start of each line is compared, since the player's properties follow the user id.
  for (const auto& line : log_->Lines()) EXPECT_EQ(line.rfind("joined 2 b", 0), std::string::npos) << line;
}

TEST_F(PluginTest, ACreatorRefusedByItsRoomLeavesNoRoomBehind) {
  auto a = Connected("a");
  // These options let the room itself be created; it is the creator's own join that the plug-in
  // turns down, and its message reaches the client unchanged.
  Json refused = a->Request({{"op", "createRoom"}, {"room", "unwanted"}, {"options", kOptions},
                             {"playerProperties", {{kRefuseMe, "not you"}}}});
  EXPECT_EQ(refused["code"], 32752);
  EXPECT_EQ(refused["message"], "not you");
  Json again;
  for (int i = 0; i < 100; ++i) {  // the empty room is taken out right after the refusal
    again = a->Request({{"op", "joinRoom"}, {"room", "unwanted"}});
    if (again["code"] == 32758) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(again["code"], 32758);
}

TEST_F(PluginTest, ARefusedRejoinLeavesTheSeatAsItWas) {
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "comeback", kOptions);
  Enter(*b, "comeback", kOptions);
  b->Request({{"op", "leaveRoom"}});
  // Its own way back to the master state comes after the reply: taken here, so that only what
  // the refused rejoin below might send is counted.
  b->Expect("state");
  // Taken off here so that the count after the refused rejoin sees only new notices.
  a->Expect("playerActivity");
  a->Request({{"op", "setRoomProperties"}, {"properties", {{kNoRejoins, true}}}});
  a->Expect("roomProperties");

  b->Clear();
  Json refused = b->Request({{"op", "rejoinRoom"}, {"room", "comeback"}});
  EXPECT_EQ(refused["code"], 32764);  // the plug-in's own choice of code
  EXPECT_EQ(refused["message"], "no rejoins in this room");
  EXPECT_EQ(b->Count("state"), 0u);
  // b's reply says nothing about what is still on its way to a, hence the barrier before counting.
  Barrier(*a);
  EXPECT_EQ(a->Count("playerActivity"), 0u) << "nobody hears of a refused rejoin";

  // The seat is still b's, inactive: once the plug-in allows it, b takes it back.
  a->Request({{"op", "setRoomProperties"}, {"properties", {{kNoRejoins, nullptr}}}});
  // The seat comes back under the same actor number, 2, and as a rejoin, not as a new join.
  Json back = b->Request({{"op", "rejoinRoom"}, {"room", "comeback"}});
  EXPECT_TRUE(back.value("rejoined", false)) << back.dump();
  EXPECT_EQ(back["actor"], 2);
  EXPECT_EQ(a->Expect("playerActivity")["active"], true);
}

TEST_F(PluginTest, AVetoedPropertyChangeIsNeitherAppliedNorAnnounced) {
  auto a = Connected("a");
  auto b = Connected("b");
  Enter(*a, "vetoes", kOptions);
  Enter(*b, "vetoes", kOptions);
  const uint64_t pluginErrors = server_->Service().GetMetrics().errorsPlugin;

  struct Case {
    Json request;
    const char* message;
  };
  // A change is taken whole or not at all: turn 2 would pass alone but falls with kForbidden, and
  // so does open false in the second case.
  const Case cases[] = {
      {{{"properties", {{kForbidden, 1}, {"turn", 2}}}}, "forbidden is the plug-in's to set"},
      {{{"properties", {{kForbidden, 1}}}, {"open", false}}, "forbidden is the plug-in's to set"},
      {{{"properties", {{kThrowOnChange, 1}, {"turn", 3}}}}, "failed"},  // a hook that throws refuses
  };
  for (const Case& c : cases) {
    Json request = c.request;
    request["op"] = "setRoomProperties";
    Json refused = a->Request(request);
    EXPECT_EQ(refused["code"], 32752) << request.dump();
    EXPECT_NE(refused.value("message", "").find(c.message), std::string::npos) << refused.dump();
  }
  // Of the three refusals only the hook that throws adds to the error count.
  EXPECT_EQ(server_->Service().GetMetrics().errorsPlugin, pluginErrors + 1);
  Barrier(*a);
  Barrier(*b);
  EXPECT_EQ(a->Count("roomProperties") + b->Count("roomProperties"), 0u);

  EXPECT_TRUE(a->Request({{"op", "setRoomProperties"}, {"properties", {{"turn", 4}}}})["ok"].get<bool>());
  for (auto* client : {a.get(), b.get()})
    EXPECT_EQ(client->Expect("roomProperties")["properties"], (Json{{"turn", 4}}));
  // A newcomer sees what was applied and nothing of what was refused; the room stayed open.
  Json joined = Connected("c")->Request({{"op", "joinRoom"}, {"room", "vetoes"}});
  // A forbidden key kept from a refused request would show up beside turn.
  EXPECT_EQ(joined["room"]["properties"], (Json{{"turn", 4}}));
  EXPECT_EQ(joined["room"]["open"], true);
  EXPECT_TRUE(Logged("roomProperties 1 {\"turn\":4}"));
  // The hook that logs property changes must not have run for a vetoed one either.
  for (const auto& line : log_->Lines()) EXPECT_EQ(line.find(kForbidden), std::string::npos) << line;
}

TEST_F(PluginTest, MissingPluginsAreSkippedOrRefusedAsConfigured) {
  auto a = Connected("a");
  Json entered = Enter(*a, "no-logic", {{"plugins", {protocol::kMatchPluginName}}});
  // Under the fixture's own settings the room opens without the plug-in and its list says so.
  EXPECT_EQ(entered["room"]["plugins"], Json::array());

  server_->Stop();
  StartServer([](server::ServerConfig& c) { c.missingPlugins = "refuse"; });
  // The first server is stopped, so a new client is needed for the second one.
  auto b = Connected("b");
  Json refused = b->Request({{"op", "createRoom"}, {"room", "strict"}, {"options", {{"plugins", {protocol::kMatchPluginName}}}}});
  // 32751 tells a plug-in the server lacks from one that refuses, which gives 32752; the message
  // names the plug-in.
  EXPECT_EQ(refused["code"], 32751);
  EXPECT_NE(refused["message"].get<std::string>().find(protocol::kMatchPluginName), std::string::npos);
}

}  // namespace
}  // namespace servertest

// Two players play a whole one-on-one match on a real ludo-server on loopback, each asking its
// own OnlineMatchMirror what to send: the pins its roll lets move, the destination of the one it
// takes. The server accepts every request, and every turn, dice, move, capture, pin in the win
// box and result it sends is what both mirrors foresaw. Halfway, one player leaves for a turn of
// the other's and comes back: the server's re-sync brings its mirror level with the other's.
//
// With LUDO_RECORD_MIRROR_MATCH=<file> set, the first player's events (and its requests) are
// written to that file: tests/board/data/recorded_two_player_match.json is such a recording.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/OnlineMatchMirror.h"
#include "common/Constants.h"
#include "rules/MatchState.h"
#include "server/match/MatchPlugins.h"
#include "tests/board/MirrorReplay.h"
#include "tests/server/ServerFixture.h"

namespace {

using mirrortest::RoomEvent;
using servertest::Json;
using servertest::WsTestClient;

// A seed whose match has a pin going round a closed home column, captures on both sides (so both
// home columns open), pins reaching the win box and third sixes.
constexpr uint64_t kSeed = 5;
constexpr int kAwayAfterMoves = 40;

class OnlineMatchMirrorTest : public servertest::ServerFixture {
 protected:
  void SetUp() override {
    server::ServerConfig config = TestConfig();
    config.missingPlugins = "refuse";
    plugins_ = std::make_shared<server::PluginRegistry>();
    // Nothing waits for a clock: no pauses between steps, no hop time, no time-outs.
    server::MatchSettings s;
    s.turnTimeMs = 60000;
    s.extraTimeMs = 0;
    s.pauseMs = 0;
    s.hopTimeMs = 0;
    s.diceSeed = kSeed;
    server::RegisterMatchPlugins(*plugins_, nullptr, s);
    server_ = std::make_unique<server::Server>(config, plugins_);
    server_->Start();
  }
};

struct Player {
  Player(std::string u, std::unique_ptr<WsTestClient> c) : user(std::move(u)), client(std::move(c)) {}
  std::string user;
  std::unique_ptr<WsTestClient> client;
  OnlineMatchMirror mirror;
  int seat = -1;
};

RoomEvent NextEvent(WsTestClient& client) {
  for (;;) {
    std::optional<Json> m = client.Next();
    if (!m) {
      ADD_FAILURE() << "no room event came";
      return {-1, ""};
    }
    if (m->value("op", "") != "event") continue;
    return {m->value("code", -1), m->contains("content") && (*m)["content"].is_string() ? (*m)["content"].get<std::string>() : ""};
  }
}

// What the two players see of the match: the pins, the home columns, the turn and the ranks.
// (Counters the server never sends, such as a seat's rolls without a six, may differ after a
// player was away.)
struct BoardView {
  std::array<std::array<int, 4>, 4> pins{};
  std::array<bool, 4> open{};
  int turn = -1;
  bool awaitingMove = false;
  std::array<int, 4> rank{};
  bool operator==(const BoardView&) const = default;
};
BoardView Board(const OnlineMatchMirror& m) {
  BoardView v;
  for (int s = 0; s < 4; ++s) {
    for (int p = 0; p < 4; ++p) v.pins[size_t(s)][size_t(p)] = m.PinIndex(s, p);
    v.open[size_t(s)] = m.HomeColumnOpen(s);
    v.rank[size_t(s)] = m.Rank(s);
  }
  v.turn = m.SeatOnTurn();
  v.awaitingMove = m.AwaitingMove();
  return v;
}

// The content as JSON in the recording, so that it reads as the models do.
Json EventEntry(const RoomEvent& e) { return {{"code", e.code}, {"content", Json::parse(e.content)}}; }

void Raise(WsTestClient& client, int code, const Json& table, std::vector<Json>* record) {
  const std::string content = table.dump();
  client.Send({{"op", "raiseEvent"}, {"code", code}, {"content", content}});
  if (record) record->push_back({{"sent", code}, {"content", table}});
}

// The player's part after an event: its roll when its turn is announced, its move when its dice
// offers a choice.
void Act(Player& p, const RoomEvent& e, std::vector<Json>* record) {
  const OnlineMatchMirror& m = p.mirror;
  if (m.SeatOnTurn() != p.seat || (e.code != Constants::SET_TURN && e.code != Constants::RESPONSE_DICE_NUMBER)) return;
  if (!m.AwaitingMove()) {
    if (e.code == Constants::SET_TURN) Raise(*p.client, Constants::SEND_DICE_NUMBER, {{"UserId", p.user}}, record);
    return;
  }
  if (m.ServerMoves()) return;
  const int pin = rules::ChooseMove(*m.State(), m.Dice());
  const mirrortest::Request r = mirrortest::RequestFor(m, p.seat, pin);
  Raise(*p.client, Constants::PIN_SELECTED,
        {{"UserId", p.user}, {"PinName", std::to_string(pin)}, {"PosFrom", std::to_string(r.from)},
         {"PosTo", std::to_string(r.to)}, {"Dice_Number", std::to_string(r.dice)}, {"IsRepeatMyTurn", "True"},
         {"IsMove", "True"}},
        record);
}

// Feeds one event to a player's mirror, which must have foreseen it, then lets the player act.
void Take(Player& p, const RoomEvent& e, std::vector<Json>* record, bool mayDiffer = false) {
  if (!mayDiffer) {
    EXPECT_EQ(mirrortest::Surprise(p.mirror, e), "") << p.user << " event " << e.code << " " << e.content;
  }
  EXPECT_NE(e.code, Constants::WARNING_MESSAGE) << p.user << " was refused: " << e.content;
  if (record) record->push_back(EventEntry(e));
  mirrortest::Feed(p.mirror, e);
  Act(p, e, record);
}

TEST_F(OnlineMatchMirrorTest, BothPlayersMirrorsFollowARealMatchAndTheServerAcceptsWhatTheyAsk) {
  Player ann{"ann", Connected("ann")}, bob{"bob", Connected("bob")};
  const Json options = {{"plugins", {"CustomPlugin"}}, {"maxPlayers", 2}, {"playerTtl", 60000}};
  for (Player* p : {&ann, &bob}) {
    const Json profile = {{"userName", "Name of " + p->user}};
    Enter(*p->client, "mirrored", options, "one_on_one_Classic200", {{"user_profile", profile.dump()}});
  }
  std::vector<Json> record;
  for (Player* p : {&ann, &bob}) Raise(*p->client, Constants::SEND_GAME_INIT, {{"UserId", p->user}}, nullptr);

  int moves = 0, wraps = 0, pinsHome = 0, annResynced = 0;
  std::set<std::string> capturers;
  bool awayDone = false, catchingUp = false, over = false;
  for (int step = 0; step < 20000 && !over && !HasFailure(); ++step) {
    const RoomEvent a = NextEvent(*ann.client), b = NextEvent(*bob.client);
    ASSERT_EQ(a.code, b.code) << "both players hear the same match";
    ASSERT_EQ(a.content, b.content);
    if (a.code == Constants::SET_PLAYER_DATA) {
      Take(ann, a, &record);
      Take(bob, b, nullptr);
      ann.seat = ann.mirror.SeatOfUser("ann");
      bob.seat = bob.mirror.SeatOfUser("bob");
      continue;
    }
    if (a.code == Constants::RESPONSE_PIN_SELECTED) {
      ++moves;
      const auto v = ParseModel<PinToMove>(a.content);
      if (v && v->PosTo < v->PosFrom) ++wraps;
    }
    if (a.code == Constants::RESPONSE_PIN_BITE) capturers.insert(ParseModel<Online_PinBite>(a.content)->BiteBy_UserId);
    pinsHome += a.code == Constants::PIN_WIN_HOME;
    over = a.code == Constants::NEW_GAME_WIN;
    // Bob on turn, halfway: Ann is away while Bob plays until her turn comes.
    const bool leave = !awayDone && moves >= kAwayAfterMoves && a.code == Constants::SET_TURN &&
                       ParseModel<TurnModel>(a.content)->UserId == "bob";
    // Back from being away, Ann's mirror may be corrected until the server has told her all it
    // tells: the board (re-sync), her own turn, and Bob's home column with his next turn.
    const int seen = ann.mirror.Contradictions();
    Take(ann, a, &record, catchingUp);
    if (catchingUp) annResynced += ann.mirror.Contradictions() - seen;
    if (catchingUp && a.code == Constants::SET_TURN && ParseModel<TurnModel>(a.content)->UserId == "bob") {
      catchingUp = false;
      EXPECT_EQ(Board(ann.mirror), Board(bob.mirror)) << "level again after the re-sync";
    }
    if (leave) {
      awayDone = true;
      EXPECT_TRUE(ann.client->Request({{"op", "leaveRoom"}, {"becomeInactive", true}})["ok"].get<bool>());
      record.push_back({{"away", true}});
    }
    Take(bob, b, nullptr);
    if (!leave) continue;
    for (int n = 0; n < 1000 && !HasFailure(); ++n) {
      const RoomEvent e = NextEvent(*bob.client);
      Take(bob, e, nullptr);
      if (e.code == Constants::SET_TURN && ParseModel<TurnModel>(e.content)->UserId == "ann") break;
    }
    // Back: the server sends her its board, and her init gets the match as it stands.
    record.push_back({{"back", true}});
    catchingUp = true;
    const int before = ann.mirror.Contradictions();
    EXPECT_TRUE(ann.client->Request({{"op", "rejoinRoom"}, {"room", "mirrored"}})["ok"].get<bool>());
    Raise(*ann.client, Constants::SEND_GAME_INIT, {{"UserId", "ann"}}, nullptr);
    for (int n = 0; n < 20 && !HasFailure(); ++n) {
      const RoomEvent e = NextEvent(*ann.client);
      Take(ann, e, &record, /*mayDiffer=*/true);
      if (e.code == Constants::SET_TURN) break;
    }
    annResynced += ann.mirror.Contradictions() - before;
    EXPECT_EQ(Board(ann.mirror).pins, Board(bob.mirror).pins) << "the re-sync puts every pin where the server has it";
  }
  ASSERT_TRUE(over);
  EXPECT_EQ(bob.mirror.Contradictions(), 0) << bob.mirror.LastContradiction();
  EXPECT_EQ(ann.mirror.Contradictions(), annResynced) << ann.mirror.LastContradiction();
  EXPECT_GT(annResynced, 0) << "Bob's turn moved pins Ann had not seen";
  EXPECT_FALSE(catchingUp);
  EXPECT_TRUE(ann.mirror.IsOver());
  EXPECT_EQ(Board(ann.mirror), Board(bob.mirror));
  // The match shows what a mirror must follow.
  EXPECT_GT(wraps, 0) << "a pin went round a closed home column";
  EXPECT_EQ(capturers.size(), 2u) << "both players captured, so both home columns opened";
  EXPECT_GE(pinsHome, 4);

  if (const char* file = std::getenv("LUDO_RECORD_MIRROR_MATCH")) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[\n";
    for (size_t i = 0; i < record.size(); ++i) out << record[i].dump() << (i + 1 < record.size() ? ",\n" : "\n");
    out << "]\n";
  }
}

}  // namespace

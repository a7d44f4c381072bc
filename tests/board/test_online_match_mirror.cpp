// The client's mirror of an online match: a whole match recorded from a real ludo-server, which
// the mirror must foresee event by event, and small event sequences for home columns, walks,
// captures, re-syncs and events that contradict it.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/OnlineMatchMirror.h"
#include "tests/board/MirrorReplay.h"

namespace {

using mirrortest::RoomEvent;
using Path = std::vector<int>;

Playerdata Player(const std::string& user, int position) {
  Playerdata p;
  p.UserId = user;
  p.position = position;
  return p;
}
// The open argument travels as IsOpponentPinBite: a turn event tells the mirror whether that
// seat's home column is open by saying whether the seat has captured a pin.
TurnModel Turn(const std::string& user, int pos, bool open) {
  TurnModel t;
  t.UserId = user;
  t.Pos = pos;
  t.IsOpponentPinBite = open;
  return t;
}
// Pass autoMove as true where the roll leaves a single pin to move, since the server then moves it
// without a request; the mirror reports that through ServerMoves().
DiceNumberModel Roll(const std::string& user, int pos, int n, bool autoMove = false) {
  DiceNumberModel d;
  d.UserId = user;
  d.Position = pos;
  d.Dice_Number = n;
  d.IsAutoMove = autoMove;
  d.IsDiceRotate = true;
  return d;
}
PinToMove Move(const std::string& user, int pos, int pin, int from, int to, int dice) {
  PinToMove m;
  m.UserId = user;
  m.Pos = pos;
  m.PinIndex = pin;
  m.PosFrom = from;
  m.PosTo = to;
  m.Dice_Number = dice;
  m.ActionTime = "150";
  return m;
}
// Index -1 is a pin at home, 0 to 51 lie on the loop, 52 to 57 are the home column, and 57 is the
// win box.
UpdatedPlayerPosition Pins(const std::string& user, std::array<int, 4> at) {
  UpdatedPlayerPosition u;
  u.UserId = user;
  // Every pin is listed with its number, those at home too, so that a re-sync built here states
  // the seat's whole board.
  for (int p = 0; p < 4; ++p) u.PinIndexes.push_back({p, at[size_t(p)]});
  return u;
}
// The owner is the user whose pin goes home; by is the capturer, whose home column opens.
Online_PinBite Bite(const std::string& owner, int pin, const std::string& by) {
  Online_PinBite b;
  b.UserId = owner;
  b.BitePinIndex = pin;
  b.BiteBy_UserId = by;
  return b;
}

// One-on-one: "me" on position 0, "them" on position 2, pins placed as the server's re-sync
// would place them.
struct OneOnOne {
  // The order matters: the player list creates the match and its seats, and only then can pins be
  // placed on them.
  explicit OneOnOne(std::array<int, 4> mine = {-1, -1, -1, -1}, std::array<int, 4> theirs = {-1, -1, -1, -1}) {
    m.OnPlayers({Player("me", 0), Player("them", 2)});
    m.OnPositions({{0}, {2}});
    m.OnUpdatedPositions({Pins("me", mine), Pins("them", theirs)});
    // A re-sync counts one contradiction for each pin it finds elsewhere, so placing pins on a
    // fresh board, where all are at home, already raises the count. Taking the baseline here keeps
    // that out of New().
    placed = m.Contradictions();
  }
  // Contradictions since the pins were placed.
  int New() const { return m.Contradictions() - placed; }
  OnlineMatchMirror m;
  int placed = 0;
};

// ---------------------------------------------------------------- a real match

TEST(OnlineMatchMirror, ARecordedMatchIsForeseenEventByEventAndARejoinCatchesUp) {
  std::ifstream in(std::string(LUDO_SOURCE_DIR) + "/tests/board/data/recorded_two_player_match.json");
  // With exceptions off, a missing or malformed recording yields a discarded value that is not an
  // array, so the assertion below stops the test with a plain failure instead of a throw.
  const nlohmann::json recording = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(recording.is_array() && !recording.empty());
  OnlineMatchMirror m;
  // Back from being away, the mirror may be corrected until the server has told it what it
  // tells a returning player (the board, her turn) and the other's home column with his turn.
  bool catchingUp = false;
  // Both counters are checked after the loop, so that a recording without move requests or without
  // a catch-up cannot pass by testing nothing.
  int caughtUp = 0, requests = 0;
  for (size_t i = 0; i < recording.size(); ++i) {
    const nlohmann::json& entry = recording[i];
    SCOPED_TRACE("entry " + std::to_string(i) + ": " + entry.dump());
    if (entry.contains("back")) catchingUp = true;
    if (entry.contains("sent") && entry["sent"] == 6) {
      // Ann's own move requests, which the server accepted: the mirror gives the same.
      const nlohmann::json& t = entry["content"];
      // The request is compared at its own place in the recording, before the move event that
      // answers it is fed; afterwards the pin would already stand on its destination. The recorded
      // fields are strings, hence the conversions.
      const auto r = mirrortest::RequestFor(m, m.SeatOfUser("ann"), std::stoi(t["PinName"].get<std::string>()));
      EXPECT_EQ(std::to_string(r.from), t["PosFrom"]);
      EXPECT_EQ(std::to_string(r.to), t["PosTo"]);
      EXPECT_EQ(std::to_string(r.dice), t["Dice_Number"]);
      ++requests;
    }
    // Entries without a code, such as sent requests and the return marker, are not room events and
    // must not reach the mirror.
    if (!entry.contains("code")) continue;
    const RoomEvent e{entry["code"].get<int>(), entry["content"].dump()};
    const int before = m.Contradictions();
    if (!catchingUp) {
      // Surprise has to be asked before Feed, while the mirror still holds the state from which it
      // should foresee the event. An empty string means that nothing differed.
      EXPECT_EQ(mirrortest::Surprise(m, e), "");
    }
    mirrortest::Feed(m, e);
    if (catchingUp) {
      // Corrections during the catch-up are added up rather than failed, because the mirror missed
      // the events that led to them.
      caughtUp += m.Contradictions() - before;
      // The server's board is the mirror's now.
      if (e.code == Constants::UPDATED_PLAYER_DATA) {
        // Asked after Feed this time: once the board has been taken over, the same event must hold
        // nothing new.
        EXPECT_EQ(mirrortest::Surprise(m, e), "");
      }
      // Cleared after the event was fed, so whatever bob's turn itself corrects still counts as
      // catching up; strict checking starts with the next event.
      if (e.code == Constants::SET_TURN && entry["content"]["UserId"] == "bob") catchingUp = false;
    } else {
      EXPECT_EQ(m.Contradictions(), before) << m.LastContradiction();
    }
  }
  EXPECT_GT(requests, 50);
  EXPECT_GT(caughtUp, 0) << "the rejoin had moves to catch up with";
  EXPECT_FALSE(catchingUp);
  EXPECT_TRUE(m.IsOver());
  EXPECT_EQ(m.SeatOnTurn(), -1);
}

// ---------------------------------------------------------------- home columns and walks

TEST(OnlineMatchMirror, AClosedHomeColumnSendsAPinRoundTheLoopAnOpenOneTakesItIn) {
  struct Case {
    int from, dice;
    bool open;
    int to;
    Path walk;
  };
  // A closed column wraps at 52: from 50 by 4 gives 54, less 52 is 2. An open one goes straight
  // on: from 50 by 2 ends on 52, the first cell of the column, and from 51 by 6 on 57, the win
  // box.
  const Case cases[] = {
      {50, 4, false, 2, {51, 0, 1, 2}},
      {51, 1, false, 0, {0}},
      {46, 6, false, 0, {47, 48, 49, 50, 51, 0}},
      {45, 6, false, 51, {46, 47, 48, 49, 50, 51}},
      {50, 2, true, 52, {51, 52}},
      {51, 6, true, 57, {52, 53, 54, 55, 56, 57}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.dice) + (c.open ? " open" : " closed"));
    // The pin on 20 gives the seat a second pin to move, so the roll waits for a choice, in line
    // with autoMove being left false.
    OneOnOne g({c.from, 20, -1, -1});
    g.m.OnTurn(Turn("me", 0, c.open));
    EXPECT_EQ(g.m.HomeColumnOpen(0), c.open);
    // The mirror has seen no capture and so holds the column closed; a turn that calls it open
    // counts as one contradiction. Moving the baseline past it lets the check at the end of the
    // case demand zero.
    if (c.open) g.placed = g.m.Contradictions();  // the seat captured before the pins were placed
    g.m.OnDice(Roll("me", 0, c.dice));
    ASSERT_TRUE(g.m.AwaitingMove());
    // A six also lets the two pins at home out; with any other number just the pins on 50 or
    // thereabouts and on 20 can move.
    EXPECT_EQ(g.m.MovablePins(), c.dice == 6 ? (std::vector<int>{0, 1, 2, 3}) : (std::vector<int>{0, 1}));
    EXPECT_EQ(g.m.DestinationOf(0, 0, c.dice), c.to);
    EXPECT_EQ(g.m.WalkOf(0, 0, c.dice), c.walk);
    // The server moves it there: a destination below the start is the wrap the mirror foresaw.
    const MirroredMove mv = g.m.OnMove(Move("me", 0, 0, c.from, c.to, c.dice));
    EXPECT_TRUE(mv.expected);
    EXPECT_EQ(mv.walk, c.walk);
    EXPECT_EQ(mv.reachedWin, c.to == 57);
    EXPECT_EQ(g.m.PinIndex(0, 0), c.to);
    EXPECT_EQ(g.New(), 0) << g.m.LastContradiction();
  }
}

TEST(OnlineMatchMirror, TheServersWordOnAHomeColumnDecidesWhereAMoveEnds) {
  // An older server says nothing of home columns: its turns read as open ones.
  OneOnOne g({50, -1, -1, -1});
  g.m.OnTurn(Turn("me", 0, true));
  EXPECT_TRUE(g.m.HomeColumnOpen(0));
  g.m.OnDice(Roll("me", 0, 4, /*autoMove=*/true));
  EXPECT_EQ(g.m.DestinationOf(0, 0, 4), 54);
  // The move ends on 54, inside the column; had the mirror kept its own closed column, it would
  // have foreseen 2 and called this move unexpected.
  EXPECT_TRUE(g.m.OnMove(Move("me", 0, 0, 50, 54, 4)).expected);
  EXPECT_EQ(g.New(), 1) << "the column the mirror had closed was logged once";
}

// ---------------------------------------------------------------- captures

TEST(OnlineMatchMirror, ACaptureSendsThePinHomeAndOpensTheCapturersColumn) {
  // My pin on 10 moves 3 to loop cell 12, where their pin stands on its index 39.
  for (const bool computer : {false, true}) {
    SCOPED_TRACE(computer ? "a computer's list follows" : "a person's capture");
    // The two seats are 26 indexes apart on a loop of 52, so their 39 is 39 + 26 = 65, less 52 is
    // 13 in my count, which is where 10 + 3 lands.
    OneOnOne g({10, -1, -1, -1}, {39, -1, -1, -1});
    g.m.OnTurn(Turn("me", 0, false));
    g.m.OnDice(Roll("me", 0, 3, /*autoMove=*/true));  // a single pin to move: the server moves it
    EXPECT_TRUE(g.m.ServerMoves());
    const MirroredMove mv = g.m.OnMove(Move("me", 0, 0, 10, 13, 3));
    ASSERT_EQ(mv.captured.size(), 1u);
    // Seat 2, pin 0, and the index it stood on before it was sent home.
    EXPECT_EQ(mv.captured[0], (rules::PinSentHome{2, 0, 39}));
    // The mirror applies the capture with the move itself, before the server announces it; the
    // capture events that follow merely confirm it and must add no contradiction.
    EXPECT_EQ(g.m.PinIndex(2, 0), -1);
    EXPECT_TRUE(g.m.HomeColumnOpen(0));
    g.m.OnCapture(Bite("them", 0, "me"));
    if (computer) {
      BotPinList listed;
      listed.UserId = "them";
      listed.PinName = 0;
      listed._PinIndex = 39;
      g.m.OnComputerCaptures({listed});
    }
    // The capture earns another roll, announced with the column open.
    g.m.OnTurn(Turn("me", 0, true));
    EXPECT_EQ(g.m.SeatOnTurn(), 0);
    EXPECT_EQ(g.New(), 0) << g.m.LastContradiction();
  }
}

TEST(OnlineMatchMirror, ACaptureTheRulesDidNotMakeIsTakenAndOneTheServerDidNotAnnounceIsUndone) {
  {
    OneOnOne g({10, -1, -1, -1}, {39, -1, -1, -1});
    // No move led here, so the mirror could not foresee the capture. It still sends the pin home
    // and opens the column, and counts the event once.
    g.m.OnCapture(Bite("them", 0, "me"));
    EXPECT_EQ(g.m.PinIndex(2, 0), -1);
    EXPECT_TRUE(g.m.HomeColumnOpen(0));
    EXPECT_EQ(g.New(), 1);
  }
  {
    OneOnOne g({10, -1, -1, -1}, {39, -1, -1, -1});
    g.m.OnTurn(Turn("me", 0, false));
    g.m.OnDice(Roll("me", 0, 3, true));
    // The mirror makes the capture here by its own rules and expects the server to announce it.
    // The turn passing to the other seat instead shows that the server made none, so the pin
    // returns to 39.
    g.m.OnMove(Move("me", 0, 0, 10, 13, 3));
    g.m.OnTurn(Turn("them", 2, false));  // no capture came, and no extra roll
    EXPECT_EQ(g.m.PinIndex(2, 0), 39);
    // A lower bound, since the test does not fix how many lines the missing capture and the
    // missing extra roll make together.
    EXPECT_GE(g.New(), 1);
    EXPECT_EQ(g.m.SeatOnTurn(), 2);
  }
}

// ---------------------------------------------------------------- re-syncs

TEST(OnlineMatchMirror, ReSyncAndARejoinsInitTakeTheServersBoard) {
  OneOnOne g({10, 20, -1, -1}, {5, -1, -1, -1});
  g.m.OnTurn(Turn("me", 0, false));
  // The board as the server has it after moves this client did not see.
  g.m.OnUpdatedPositions({Pins("me", {14, 20, -1, 57}), Pins("them", {30, 1, -1, -1})});
  EXPECT_EQ(g.m.PinIndex(0, 0), 14);
  EXPECT_EQ(g.m.PinIndex(0, 3), 57);
  EXPECT_EQ(g.m.PinIndex(2, 1), 1);
  // The four are my pin 0 (10 to 14), my pin 3 (home to 57), their pin 0 (5 to 30) and their pin 1
  // (home to 1). My pin 1 stays on 20 and counts for nothing.
  EXPECT_EQ(g.New(), 4) << "one line for each pin that was elsewhere";
  // A rejoin's init sends the same lists again, then the turn as it stands.
  g.m.OnPlayers({Player("me", 0), Player("them", 2)});
  g.m.OnPositions({{0}, {2}});
  g.m.OnUpdatedPositions({Pins("me", {14, 20, -1, 57}), Pins("them", {30, 1, -1, -1})});
  g.m.OnTurn(Turn("them", 2, false));
  EXPECT_EQ(g.m.PinIndex(0, 0), 14) << "the same players: the match goes on";
  EXPECT_EQ(g.m.SeatOnTurn(), 2);
  g.m.OnDice(Roll("them", 2, 2));
  // Their pins on 30 and 1 can move by 2; the two at home would need a six. The mirror is thus
  // working from the board it was just given.
  EXPECT_EQ(g.m.MovablePins(), (std::vector<int>{0, 1}));
  // Another list of players is another match.
  g.m.OnPlayers({Player("me", 0), Player("else", 2)});
  // The new list drops the old match whole: pins, turn and the mapping from users to seats.
  EXPECT_EQ(g.m.PinIndex(0, 0), -1);
  EXPECT_EQ(g.m.SeatOnTurn(), -1);
  EXPECT_EQ(g.m.SeatOfUser("them"), -1);
  EXPECT_EQ(g.m.SeatOfUser("else"), 2);
}

TEST(OnlineMatchMirror, SeatsComeFromThePlayerList) {
  struct Case {
    std::vector<int> positions;
    bool teamUp;
    int seats;
    bool playsAsTeams;
  };
  // Two players sit opposite each other on 0 and 2, three on 0 to 2. Team play needs four seats,
  // so the last case asks for teams with two players and gets a match without them.
  const Case cases[] = {{{0, 2}, false, 2, false}, {{0, 1, 2}, false, 3, false}, {{0, 1, 2, 3}, false, 4, false},
                        {{0, 1, 2, 3}, true, 4, true}, {{0, 2}, true, 2, false}};
  for (const Case& c : cases) {
    OnlineMatchMirror m(rules::Variant::Quick, c.teamUp);
    std::vector<Playerdata> players;
    for (int p : c.positions) players.push_back(Player("u" + std::to_string(p), p));
    m.OnPlayers(players);
    // State() is dereferenced below, so a missing match has to end the test here.
    ASSERT_TRUE(m.HasMatch());
    EXPECT_EQ(m.State()->Setup().seats, c.seats);
    EXPECT_EQ(m.State()->Setup().teamUp, c.playsAsTeams);
    EXPECT_EQ(m.State()->Setup().variant, rules::Variant::Quick);
    for (int p : c.positions) {
      EXPECT_EQ(m.SeatOfUser("u" + std::to_string(p)), p);
      EXPECT_EQ(m.UserOfSeat(p), "u" + std::to_string(p));
    }
    if (c.seats == 2) {
      EXPECT_EQ(m.UserOfSeat(1), "") << "a seat out of play holds nobody";
    }
  }
}

// ---------------------------------------------------------------- the end

TEST(OnlineMatchMirror, MissedTurnsAndALeaverThatEndsTheMatch) {
  OneOnOne g({10, -1, -1, -1}, {5, -1, -1, -1});
  g.m.OnTurn(Turn("me", 0, false));
  TurnSkipModel skipped;
  skipped.Pos = 2;
  skipped.UserId = "them";
  skipped.TurnSkip = 2;
  g.m.OnTurnSkips({skipped});
  EXPECT_EQ(g.m.MissedTurns(2), 2);
  BackgroundUserId left;
  left.UserId = "them";
  left.Pos = 2;
  g.m.OnPlayerLeft(left);
  // With two seats, one leaver leaves a single player, so the mirror ends the match and ranks both
  // seats before any results arrive.
  EXPECT_TRUE(g.m.IsOver());
  EXPECT_EQ(g.m.PinIndex(2, 0), -1) << "a leaver's pins leave the board";
  EXPECT_EQ(g.m.Rank(0), 1);
  EXPECT_EQ(g.m.Rank(2), 2);
  WinnerModel first, second;
  first.UserId = "me";
  first.Pos = 0;
  first.Rank = 1;
  second.UserId = "them";
  second.Pos = 2;
  second.Rank = 2;
  second.IsLeftRoom = true;
  // The results repeat the ranks already worked out from the leaver, so they must not count as a
  // contradiction.
  g.m.OnResults({first, second});
  EXPECT_EQ(g.New(), 0) << g.m.LastContradiction();
}

// ---------------------------------------------------------------- the server's word

TEST(OnlineMatchMirror, EventsThatContradictItAreLoggedAndTakenOrLeftOut) {
  struct Case {
    const char* what;
    std::function<void(OnlineMatchMirror&)> event;
    std::function<void(const OnlineMatchMirror&)> after;
  };
  // Two outcomes run through the table. An event that makes no sense on the board (a seat out of
  // play, a dice of 9, cell 99) changes nothing, while a possible but unforeseen one overrides the
  // mirror. Both are counted.
  const Case cases[] = {
      {"a turn for a seat out of play: left out", [](auto& m) { m.OnTurn(Turn("x", 1, false)); },
       [](const auto& m) { EXPECT_EQ(m.SeatOnTurn(), 0); }},
      {"a dice of 9: left out", [](auto& m) { m.OnDice(Roll("me", 0, 9)); },
       [](const auto& m) { EXPECT_FALSE(m.AwaitingMove()); }},
      {"a move of pin 7: left out", [](auto& m) { EXPECT_EQ(m.OnMove(Move("me", 0, 7, 10, 13, 3)).seat, -1); },
       [](const auto& m) { EXPECT_EQ(m.PinIndex(0, 0), 10); }},
      {"a move to cell 99: left out", [](auto& m) { m.OnMove(Move("me", 0, 0, 10, 99, 3)); },
       [](const auto& m) { EXPECT_EQ(m.PinIndex(0, 0), 10); }},
      {"a move before its roll, from elsewhere: taken",
       [](auto& m) {
         // The mirror has this pin on 10, but the walk starts from the server's 12: 13, 14, 15.
         const MirroredMove mv = m.OnMove(Move("me", 0, 0, 12, 15, 3));
         EXPECT_FALSE(mv.expected);
         EXPECT_EQ(mv.walk, (Path{13, 14, 15}));
       },
       [](const auto& m) { EXPECT_EQ(m.PinIndex(0, 0), 15); }},
      {"a move of the other seat out of turn: taken", [](auto& m) { m.OnMove(Move("them", 2, 0, 5, 8, 3)); },
       [](const auto& m) { EXPECT_EQ(m.PinIndex(2, 0), 8); }},
      {"a turn for the other seat: taken", [](auto& m) { m.OnTurn(Turn("them", 2, false)); },
       [](const auto& m) { EXPECT_EQ(m.SeatOnTurn(), 2); }},
      {"a turn whose user is not the seat's: the position decides", [](auto& m) { m.OnTurn(Turn("them", 0, false)); },
       [](const auto& m) { EXPECT_EQ(m.SeatOnTurn(), 0); }},
      {"a roll the five-roll rule would have made a six: taken",
       [](auto& m) {
         // Sending all pins home is itself a correction of the pins on 10 and 5, so the baseline
         // for this case is taken after it.
         m.OnUpdatedPositions({Pins("me", {-1, -1, -1, -1}), Pins("them", {-1, -1, -1, -1})});
         const int placed = m.Contradictions();
         // Four rounds without a six, all pins at home, bring my seat to its fifth roll, where the
         // rule would give a six. The 5 that comes instead is the one contradiction, and the
         // mirror keeps the 5.
         for (int n : {1, 2, 3, 4}) {
           m.OnDice(Roll("me", 0, n));
           m.OnTurn(Turn("them", 2, false));
           m.OnDice(Roll("them", 2, 1));
           m.OnTurn(Turn("me", 0, false));
         }
         EXPECT_EQ(m.Contradictions(), placed) << "four rolls without a six, all at home";
         m.OnDice(Roll("me", 0, 5));
         EXPECT_EQ(m.Contradictions(), placed + 1);
       },
       [](const auto& m) { EXPECT_EQ(m.Dice(), 5); }},
      {"a re-sync with a cell 70: that pin left out",
       [](auto& m) { m.OnUpdatedPositions({Pins("me", {70, 30, -1, -1})}); },
       [](const auto& m) {
         EXPECT_EQ(m.PinIndex(0, 0), 10);
         EXPECT_EQ(m.PinIndex(0, 1), 30);
       }},
      {"a capture of a user with no seat: left out", [](auto& m) { m.OnCapture(Bite("nobody", 0, "me")); },
       [](const auto& m) { EXPECT_EQ(m.PinIndex(2, 0), 5); }},
      {"a pin in the win box the mirror has elsewhere: taken",
       [](auto& m) {
         PinMoveDoneModel done;
         done.UserId = "me";
         done.PinIndexes = {{0, 57}};
         m.OnPinHome(done);
       },
       [](const auto& m) { EXPECT_EQ(m.PinIndex(0, 0), 57); }},
      {"results while the rules play on: taken",
       [](auto& m) {
         // Just the winner is named; the mirror ends the match and gives the remaining seat rank 2
         // itself.
         WinnerModel w;
         w.UserId = "them";
         w.Pos = 2;
         w.Rank = 1;
         m.OnResults({w});
       },
       [](const auto& m) {
         EXPECT_TRUE(m.IsOver());
         EXPECT_EQ(m.Rank(2), 1);
         EXPECT_EQ(m.Rank(0), 2);
       }},
      {"results with a rank of 9: left out",
       [](auto& m) {
         WinnerModel w;
         w.UserId = "me";
         w.Rank = 9;
         m.OnResults({w});
       },
       [](const auto& m) { EXPECT_FALSE(m.IsOver()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh match with my pin on 10, theirs on 5 and my turn, so no correction
    // carries over into the next.
    OneOnOne g({10, -1, -1, -1}, {5, -1, -1, -1});
    g.m.OnTurn(Turn("me", 0, false));
    // Read after the set-up, so that just the event under test can raise it.
    const int before = g.m.Contradictions();
    c.event(g.m);
    EXPECT_GT(g.m.Contradictions(), before) << "it is logged";
    c.after(g.m);
    ASSERT_TRUE(g.m.HasMatch());
    // Restore refuses a snapshot that breaks the rules' own invariants, so a forced correction
    // must leave a consistent state and not merely the one value checked by the case.
    EXPECT_TRUE(rules::MatchState::Restore(g.m.State()->Snapshot())) << "the state is one the rules can be in";
  }
  // Before any player list there is no match to mirror: every event is logged and left out.
  OnlineMatchMirror empty;
  empty.OnTurn(Turn("me", 0, false));
  empty.OnDice(Roll("me", 0, 6));
  empty.OnMove(Move("me", 0, 0, -1, 1, 6));
  empty.OnCapture(Bite("me", 0, "them"));
  empty.OnUpdatedPositions({Pins("me", {1, -1, -1, -1})});
  empty.OnResults({});
  EXPECT_FALSE(empty.HasMatch());
  // One for each of the six calls above, the empty list of results included.
  EXPECT_EQ(empty.Contradictions(), 6);
  EXPECT_EQ(empty.SeatOnTurn(), -1);
  EXPECT_TRUE(empty.MovablePinsFor(0, 6).empty());
}

}  // namespace

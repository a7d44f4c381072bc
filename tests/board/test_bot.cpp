// The computer player of a match against the computer: which pin a computer seat moves after a
// roll, the automatic roll at a person's pace, whole matches, and ludo-sim.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "moves/BotMovement.h"
#include "moves/ComputerSeat.h"
#include "moves/PinMovement.h"
#include "scenes/GameSetup.h"
#include "scenes/ScenarioRunner.h"
#include "tests/board/OfflinePlayScene.h"
#include "tests/board/TempPrefs.h"

namespace {

namespace fs = std::filesystem;

class Computer : public ::testing::Test {
 protected:
  void SetUp() override {
    scenes::ResetSharedState();
  }
  void TearDown() override {
    engine_.reset();
    scenes::ResetSharedState();
  }
  GameController& Start(int players, bool teamUp = false, std::string type = Constants::GAMETYPE_PLAY_WITH_COMPUTER) {
    engine_.reset();
    scenes::ResetSharedState();
    scenes::OfflineMatch m;
    m.players = players;
    m.teamUp = teamUp;
    m.type = type;
    eng::Rng().Seed(5);
    engine_ = StartOfflinePlayScene(m);
    return *GameController::instance;
  }
  eng::Engine& engine() { return *engine_; }
  static eng::Object* PinObject(int seat, int p) { return GameController::instance->Container(seat)->Pins[size_t(p)].get(); }
  static PinHandeller& Pin(int seat, int p) { return *PinObject(seat, p)->GetComponent<PinHandeller>(); }
  static void Place(int seat, const std::vector<int>& indices) {
    std::array<int, 4> all{-1, -1, -1, -1};
    for (size_t p = 0; p < indices.size() && p < 4; ++p) all[p] = indices[p];
    std::string why;
    ASSERT_TRUE(GameController::instance->PlacePins(seat, all, &why)) << why;
  }
  // `seat` is on turn and rolls `dice`: the spin ends, the pins are offered and a computer seat
  // chooses, as after a real roll.
  void Roll(int seat, int dice) {
    MatchSession& s = PlaySession();
    GameController& gc = *GameController::instance;
    rules::MatchSnapshot snap = s.State()->Snapshot();
    snap.seatOnTurn = seat;
    std::string why;
    ASSERT_TRUE(s.Restore(snap, &why)) << why;
    gc.HideDice(s.PlayerTurnIndex);
    s.PlayerTurnIndex = seat;
    gc.AssignPlayerTurn(seat);
    eng::Rng().ForceNext(dice);
    s.Dice()->OnDiceTapped();
    ASSERT_EQ(s.LastRoll().dice, dice);
    engine().Advance(0.5);
  }

  TempPrefs prefs_{"ludo-bot"};  // before the engine: made before it, removed after it
  std::unique_ptr<eng::Engine> engine_;
};

// ------------------------------------------------------------------ the choice, one roll each

struct DecisionCase {
  const char* name;
  int players;
  bool teamUp;
  std::map<int, std::vector<int>> pins;  // seat -> board indices
  int seat, dice;
  int chosen;  // pin of `seat`, or -1 for none
};

// Seat 1's path index i is loop cell 12 + i; seat 0's index j is loop cell j - 1, seat 2's k is
// 25 + k and seat 3's m is 38 + m (all modulo 52). Safe path indices: 1 9 14 22 27 35 40 48.
// Each case is named after the check of the computer player that decides it.
const DecisionCase kDecisions[] = {
    {"OwnPinOnTheLandingCell", 4, false, {{1, {10, 20, 23, -1}}}, 1, 3, 1},
    {"OpponentOnTheLandingCell", 4, false, {{1, {10, 20, -1, -1}}, {0, {36, -1, -1, -1}}}, 1, 3, 1},
    {"ListedPinOnTheSafeStartCellWithASix", 4, false, {{1, {-1, -1, -1, -1}}, {3, {27, -1, -1, -1}}}, 1, 6, 0},
    {"EarlierPinsLandingCellBeforeTheStartCell", 4, false,
     {{1, {10, -1, -1, -1}}, {0, {14, -1, -1, -1}}, {2, {3, -1, -1, -1}}}, 1, 6, 0},
    {"TeamUpPartnerOnTheLandingCellIsLeftOut", 4, true, {{1, {10, 20, -1, -1}}, {3, {49, -1, -1, -1}}}, 1, 3, 0},
    {"WithoutTeamUpTheSamePinCounts", 4, false, {{1, {10, 20, -1, -1}}, {3, {49, -1, -1, -1}}}, 1, 3, 1},
    {"TeamUpOpponentOnTheLandingCellCounts", 4, true, {{1, {10, 20, -1, -1}}, {2, {10, -1, -1, -1}}}, 1, 3, 1},
    {"SixWithAPinAtHomeAndFreeLandings", 4, false, {{1, {10, 20, -1, 30}}}, 1, 6, 2},
    {"ClearWaysToTheWinCellFirstInPinsOrder", 4, false, {{1, {50, 47, -1, -1}}}, 1, 2, 0},
    {"EveryWayBlockedLowestBlockingCell", 4, false, {{1, {46, 48, -1, -1}}, {0, {11, -1, -1, -1}}}, 1, 1, 0},
    {"RearmostOffSafeCellsMoves", 4, false, {{1, {10, 20, -1, -1}}}, 1, 3, 0},
    {"OpponentCloseBehindScoresOnItsOwnPath", 4, false, {{1, {30, 43, -1, -1}}, {0, {2, -1, -1, -1}}}, 1, 2, 1},
    {"AllOnSafeCellsLastMovablePin", 4, false, {{1, {9, 22, 35, -1}}}, 1, 2, 2},
    {"TwoSeatsComputerOnSeatTwo", 2, false, {{2, {10, 20, -1, -1}}}, 2, 3, 0},
    {"NothingMovable", 4, false, {{1, {-1, -1, -1, -1}}}, 1, 5, -1},
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class Decision : public Computer, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, ComputerSeatMovesThePinTheRulesChoose) {
  const DecisionCase& c = GetParam();
  Start(c.players, c.teamUp);
  for (const auto& [seat, indices] : c.pins) Place(seat, indices);
  Roll(c.seat, c.dice);
  MatchSession& s = PlaySession();
  if (c.chosen < 0) {
    EXPECT_FALSE(s.PinMove);
    EXPECT_EQ(s.NumberOfMovablePins, 0);
    return;
  }
  EXPECT_EQ(s.Movement->SelectedPin, PinObject(c.seat, c.chosen));
  engine().Step(1 / 60.f);  // a pin leaving home is handed over at the end of the frame
  EXPECT_TRUE(s.PinMove);
  EXPECT_EQ(s.LastMove().seat, c.seat);
  EXPECT_EQ(s.LastMove().pin, c.chosen);
  // The search still counts the pins that were offered, so the turn goes on as after a tap.
  EXPECT_GT(s.NumberOfMovablePins, 0);
}

INSTANTIATE_TEST_SUITE_P(Checks, Decision, ::testing::ValuesIn(kDecisions),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Computer, SameBoardAndRollGiveTheSameChoice) {
  for (int run = 0; run < 3; ++run) {
    Start(4);
    Place(1, {30, 43, 9, -1});
    Place(0, {2, 20, -1, -1});
    Place(2, {5, -1, -1, -1});
    Roll(1, 4);
    EXPECT_EQ(PlaySession().Movement->SelectedPin, PinObject(1, 1)) << "run " << run;
  }
}

// ------------------------------------------------------------------ who plays which seat

TEST_F(Computer, PassAndPlayAndTheHumanSeatAreNeverChosenFor) {
  Start(4, false, Constants::GAMETYPE_4_PLAYER);
  Place(1, {10, 20, -1, -1});
  Roll(1, 3);
  EXPECT_FALSE(PlaySession().PinMove);  // two pins offered: a person taps one
  EXPECT_TRUE(Pin(1, 0).IsPinValidToClick && Pin(1, 1).IsPinValidToClick);
  EXPECT_FALSE(PlaySession().Computer->IsComputerSeat(1));

  Start(4);
  Place(0, {10, 20, -1, -1});
  Roll(0, 3);
  EXPECT_FALSE(PlaySession().PinMove);
  EXPECT_TRUE(Pin(0, 0).IsPinValidToClick && Pin(0, 1).IsPinValidToClick);
  EXPECT_FALSE(PlaySession().Computer->IsComputerSeat(0));
  EXPECT_TRUE(PlaySession().Computer->IsComputerSeat(1));
}

// ------------------------------------------------------------------ the automatic roll

TEST_F(Computer, ComputerSeatRollsByItselfAfterItsPauseAndNotBefore) {
  GameController& gc = Start(2);
  MatchSession& s = *gc.Session;
  ComputerSeat& bot = *s.Computer;
  eng::Engine& e = engine();
  // Seat 0 (the person) rolls a 5 with every pin at home: the turn passes to seat 2.
  eng::Rng().ForceNext(5);
  s.Dice()->OnDiceTapped();
  eng::Rng().ForceNext(3);  // the computer's draw: no six, so its turn ends after one roll
  ASSERT_TRUE(e.AdvanceUntil([&] { return bot.DiceWaiting(); }, 5.0));
  ASSERT_EQ(s.PlayerTurnIndex, 2);
  const double shown = e.time().time;
  // A person's tap on the computer's dice does not roll it.
  DiceController* dice = s.Dice();
  e.input().Tap([&] {
    const eng::Vec3 sp = e.mainCamera()->WorldToScreen(dice->Dice->WorldPosition(), e.ScreenSize());
    return eng::Vec2{sp.x, sp.y};
  }());
  e.Advance(0.55);
  EXPECT_EQ(bot.RollsMade, 0);
  EXPECT_TRUE(s.ValidToRoll);
  ASSERT_TRUE(e.AdvanceUntil([&] { return bot.RollsMade == 1; }, 1.0));
  EXPECT_NEAR(e.time().time - shown, 0.6, 1.5 / 60);
  // Back on the person's turn nothing rolls by itself.
  ASSERT_TRUE(e.AdvanceUntil([&] { return s.PlayerTurnIndex == 0 && s.ValidToRoll; }, 5.0));
  e.Advance(5.0);
  EXPECT_EQ(bot.RollsMade, 1);
  EXPECT_TRUE(s.ValidToRoll);
  EXPECT_FALSE(gc.WinPopup->ActiveInHierarchy());
}

TEST_F(Computer, WholeMatchAgainstTheComputerFinishesHeadless) {
  GameController& gc = Start(4);
  MatchSession& s = *gc.Session;
  eng::Engine& e = engine();
  ComputerSeat& bot = *s.Computer;
  int personRolls = 0;
  double idle = 0;
  long lastRolls = 0;
  // The person on seat 0 rolls at once and moves the first pin offered; the computer seats play
  // by themselves, at their own pace.
  while (!gc.WinPopup->ActiveInHierarchy() && idle < 120 && personRolls < 3000) {
    if (s.PlayerTurnIndex == 0) {
      DiceController* dice = s.Dice();
      if (dice && s.ValidToRoll && dice->object().ActiveInHierarchy()) {
        ++personRolls;
        dice->OnDiceTapped();
      }
      for (const auto& p : gc.Container(0)->Pins)
        if (auto* h = p->GetComponent<PinHandeller>(); h->IsPinValidToClick) {
          h->IsPinValidToClick = false;
          s.Movement->SelectedPin = p;
          s.Movement->SetSelectedPin();
          break;
        }
    }
    e.Step(1 / 20.f);
    idle = bot.RollsMade == lastRolls ? idle + 1 / 20.0 : 0;
    lastRolls = bot.RollsMade;
  }
  ASSERT_TRUE(gc.WinPopup->ActiveInHierarchy()) << "no winner after " << personRolls << " rolls of the person";
  EXPECT_GT(personRolls, 0);
  EXPECT_GT(bot.RollsMade, personRolls);  // three computer seats against one person
  int won = 0;
  for (const auto& p : gc.Container(gc.WinnerSeat)->Pins) won += p->GetComponent<PinHandeller>()->PinWinStatus;
  EXPECT_EQ(won, 4);
}

// In a scenario a roll on a computer seat's turn only chooses the number; the computer still
// rolls by itself, and the result is the same every time.
TEST_F(Computer, ScenarioWithComputerRollsRepeatsExactly) {
  const std::string text =
      R"({"match": {"players": 4, "type": "play_with_computer"}, "seed": 9,
          "pins": {"1": [10, 20, -1, -1], "2": [5, -1, -1, -1], "3": [40, 44, -1, -1]},
          "steps": [{"roll": 5}, {"roll": 3}, {"roll": 2}, {"roll": 6}, {"roll": 4}, {"roll": 1}]})";
  std::ostringstream a, b, err;
  ASSERT_EQ(scenes::RunScenarioText(text, {}, a, err), 0) << err.str();
  ASSERT_EQ(scenes::RunScenarioText(text, {}, b, err), 0) << err.str();
  EXPECT_EQ(a.str(), b.str());
  EXPECT_NE(a.str().find("\"turn\":0"), std::string::npos);
}

// ------------------------------------------------------------------ ludo-sim

struct SimRun {
  int code = -1;
  std::string out;
};

SimRun Sim(const std::string& args) {
  const fs::path bin = fs::path(LUDO_BINARY_DIR) / "ludo-sim";
  SimRun r;
  if (!fs::exists(bin)) {
    ADD_FAILURE() << bin << " is not built";
    return r;
  }
  FILE* p = ::popen((bin.string() + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  const int rc = ::pclose(p);
  r.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

std::string WithoutThroughput(const std::string& out) {
  std::istringstream in(out);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind("matches per second:", 0) != 0) kept += line + "\n";
  return kept;
}

class LudoSimEngines : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Engines, LudoSimEngines, ::testing::Values("pure", "scene"));

TEST_P(LudoSimEngines, SameSeedGivesTheSameMatches) {
  const std::string engine = std::string(" --engine ") + GetParam();
  const SimRun a = Sim("--games 3 --players 4 --seed 11" + engine);
  const SimRun b = Sim("--games 3 --players 4 --seed 11" + engine);
  ASSERT_EQ(a.code, 0) << a.out;
  ASSERT_EQ(b.code, 0) << b.out;
  EXPECT_EQ(WithoutThroughput(a.out), WithoutThroughput(b.out));
  EXPECT_NE(a.out.find("matches: 3\n"), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("unfinished: 0\n"), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("wins per seat: 0: "), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("mean rolls per match: "), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("matches per second: "), std::string::npos) << a.out;
  int wins = 0;
  const auto at = a.out.find("wins per seat: ");
  std::istringstream seats(a.out.substr(at + 15, a.out.find('\n', at) - at - 15));
  std::string seat;
  int n = 0;
  while (seats >> seat >> n) {
    wins += n;
    if (seats.peek() == ',') seats.ignore();
  }
  EXPECT_EQ(wins, 3);
}

TEST_P(LudoSimEngines, TwoSeatsAndTeamUpPlay) {
  const std::string engine = std::string(" --engine ") + GetParam();
  const SimRun two = Sim("--games 2 --players 2 --mode Quick --seed 3" + engine);
  ASSERT_EQ(two.code, 0) << two.out;
  const auto at = two.out.find("wins per seat: ");
  ASSERT_NE(at, std::string::npos) << two.out;
  const std::string wins = two.out.substr(at, two.out.find('\n', at) - at);
  // Two players sit on seats 0 and 2; seats 1 and 3 do not play.
  EXPECT_NE(wins.find(" 0: "), std::string::npos) << wins;
  EXPECT_NE(wins.find(", 2: "), std::string::npos) << wins;
  EXPECT_EQ(wins.find(" 1: "), std::string::npos) << wins;
  EXPECT_EQ(wins.find(" 3: "), std::string::npos) << wins;
  const SimRun team = Sim("--games 2 --players 4 --team-up --mode Master --seed 4" + engine);
  ASSERT_EQ(team.code, 0) << team.out;
  EXPECT_NE(team.out.find("team-up: yes"), std::string::npos);
}

TEST(LudoSim, BadOptionsPrintUsageAndExitTwo) {
  for (const char* args : {"", "--games 3", "--players 4", "--games 0 --players 4", "--games x --players 4",
                           "--games 3 --players 5", "--games 3 --players 2 --team-up", "--games 3 --players 4 --mode Blitz",
                           "--games 3 --players 4 --seed -1", "--games 3 --players 4 --seed", "--games 3 --players 4 --fast",
                           "--games 3 --players 4 --engine fast", "--games 3 --players 4 --engine"})
    EXPECT_EQ(Sim(args).code, 2) << "ludo-sim " << args;
}

}  // namespace

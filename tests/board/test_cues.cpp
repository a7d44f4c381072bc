// What the play scene tells a player at a glance and how it takes a quick tap: pins tapped
// within one frame, the seat on turn, team-up partners, computer seats, the waiting dice and the
// partner named on a team-up win. A real engine on the virtual clock.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "board/WinHandeler_PlayOffline.h"
#include "common/Constants.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Random.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "scenes/GameSetup.h"
#include "scenes/ScenarioRunner.h"
#include "tests/board/OfflinePlayScene.h"
#include "tests/board/TempPrefs.h"

namespace {

constexpr float kFrame = 1 / 60.f;

class Cues : public ::testing::Test {
 protected:
  void SetUp() override { scenes::ResetSharedState(); }
  void TearDown() override { engine_.reset(); }

  GameController& Start(int players, bool teamUp = false, const std::string& type = "") {
    engine_.reset();  // one engine at a time: the controllers' statics belong to it
    scenes::ResetSharedState();
    scenes::OfflineMatch m;
    m.players = players;
    m.teamUp = teamUp;
    m.type = type;
    m.names = {"Asha", "Ravi", "Meera", "Kiran"};
    engine_ = StartOfflinePlayScene(m);
    return *GameController::instance;
  }
  eng::Engine& engine() { return *engine_; }
  PlayerController& Seat(int s) { return *GameController::instance->gamePlayers[size_t(s)]; }
  PinHandeller& Pin(int seat, int p) {
    return *GameController::instance->Container(seat)->Pins[size_t(p)]->GetComponent<PinHandeller>();
  }
  // Where a player sees the middle of the pin's tap area.
  eng::Vec2 ScreenPointOf(PinHandeller& pin) {
    auto* col = pin.object().GetComponent<eng::BoxCollider>();
    const eng::Vec3 w = pin.object().WorldMatrix().TransformPoint(col->center);
    const eng::Vec3 sp = engine().mainCamera()->WorldToScreen(w, engine().ScreenSize());
    return {sp.x, sp.y};
  }
  // The seat on turn rolls `n` and the roll plays out.
  void Roll(int n) {
    eng::Rng().ForceNext(n);
    PlaySession().Dice()->OnDiceTapped();
    engine().Advance(0.6);
  }

  TempPrefs prefs_{"ludo-cues"};
  std::unique_ptr<eng::Engine> engine_;
};

// ------------------------------------------------------------------ taps

TEST_F(Cues, APinTappedWithinOneFrameMovesLikeOneHeldLonger) {
  struct Case {
    const char* what;
    bool sameFrame;
  };
  for (const Case c : {Case{"press and release in one frame", true}, Case{"held for a frame", false}}) {
    SCOPED_TRACE(c.what);
    Start(2);
    Roll(6);  // every pin may leave home: the choice waits for the player
    PinHandeller& pin = Pin(0, 2);
    ASSERT_TRUE(pin.IsPinValidToClick);
    ASSERT_EQ(pin.CurrentBoardIndex, -1);
    const eng::Vec2 at = ScreenPointOf(pin);
    if (c.sameFrame)
      engine().input().QuickTap(at);
    else
      engine().input().Tap(at);
    engine().Step(kFrame);
    engine().Advance(1.0);
    EXPECT_EQ(pin.CurrentBoardIndex, 1);
    EXPECT_EQ(Pin(0, 0).CurrentBoardIndex, -1) << "only the pin tapped moves";
  }
}

// ------------------------------------------------------------------ whose turn

TEST_F(Cues, TheTurnCueFollowsTheTurnFromSeatToSeat) {
  Start(2);
  auto cueShown = [&](int s) { return Seat(s).TurnCue->ActiveInHierarchy(); };
  engine().Step(kFrame);
  EXPECT_TRUE(cueShown(0));
  EXPECT_FALSE(cueShown(2));
  Roll(3);  // every pin at home and no six: the turn passes
  engine().Advance(0.6);
  ASSERT_EQ(PlaySession().PlayerTurnIndex, 2);
  EXPECT_FALSE(cueShown(0));
  EXPECT_TRUE(cueShown(2));
  for (int s : {1, 3}) EXPECT_FALSE(Seat(s).TurnCue->ActiveInHierarchy()) << "seat out of play " << s;
}

TEST_F(Cues, TheWaitingDiceIsBlankUntilItsFirstRollAndKeepsItsNumber) {
  Start(2);
  DiceController& dice = *PlaySession().Dice();
  auto pipsShown = [&] {
    int shown = 0;
    for (size_t i = 0; i < dice.Dice->ChildCount(); ++i) shown += dice.Dice->Child(i)->ActiveSelf() ? 1 : 0;
    return shown;
  };
  ASSERT_GT(dice.Dice->ChildCount(), 0u);
  EXPECT_FALSE(dice.HasRolled());
  EXPECT_EQ(pipsShown(), 0);
  EXPECT_EQ(dice.DiceNumber, 6) << "the number the rules start from is kept";
  Roll(4);
  EXPECT_TRUE(dice.HasRolled());
  EXPECT_EQ(pipsShown(), int(dice.Dice->ChildCount()));
  EXPECT_EQ(dice.Dice->transform.localScale, eng::Vec3::One());
  // The next seat's dice has not rolled yet: blank too, until its own roll.
  engine().Advance(0.6);
  ASSERT_EQ(PlaySession().PlayerTurnIndex, 2);
  EXPECT_NE(PlaySession().Dice(), &dice);
  EXPECT_FALSE(PlaySession().Dice()->HasRolled());
}

// ------------------------------------------------------------------ team-up and computer seats

TEST_F(Cues, PartnersCarryTheSameColourPairAndComputerSeatsTheirBadge) {
  struct Case {
    const char* what;
    int players;
    bool teamUp;
    std::string type;
    bool teamBadges;
    bool computerBadges;  // on every seat but the person's seat 0
  };
  const Case cases[] = {
      {"team-up", 4, true, "", true, false},
      {"pass and play", 4, false, "", false, false},
      {"against the computer, team-up", 4, true, Constants::GAMETYPE_PLAY_WITH_COMPUTER, true, true},
      {"against the computer", 3, false, Constants::GAMETYPE_PLAY_WITH_COMPUTER, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameController& gc = Start(c.players, c.teamUp, c.type);
    engine().Step(kFrame);
    for (int s = 0; s < 4; ++s) {
      if (!gc.PinContainerObjects[size_t(s)]->ActiveSelf()) continue;
      SCOPED_TRACE("seat " + std::to_string(s));
      PlayerController& seat = Seat(s);
      EXPECT_EQ(seat.TeamBadge->ActiveInHierarchy(), c.teamBadges);
      EXPECT_EQ(seat.ComputerBadge->ActiveInHierarchy(), c.computerBadges && s != 0);
      if (!c.teamBadges) continue;
      const PlayerController& partner = Seat((s + 2) % 4);
      EXPECT_EQ(seat.TeamBadgeColors[0]->color, gc.CellMaterial[size_t(seat.ColorIndex)]->color);
      EXPECT_EQ(seat.TeamBadgeColors[1]->color, gc.CellMaterial[size_t(partner.ColorIndex)]->color);
      EXPECT_EQ(seat.TeamBadgeColors[0]->color, partner.TeamBadgeColors[1]->color) << "the same pair on both";
    }
  }
}

// The win popup of a finished match, as a scenario leaves it.
struct WinLines {
  std::string winner, partner;
  bool partnerShown = false;
};

WinLines PlayToTheWin(const std::string& scenario) {
  WinLines lines;
  scenes::ScenarioOptions options;
  options.after = [&](eng::Engine&) {
    GameController* gc = GameController::instance;
    if (!gc || !gc->WinPopup || !gc->WinPopup->ActiveInHierarchy()) return;
    auto* h = gc->WinPopup->GetComponent<WinHandeler_PlayOffline>();
    lines.winner = h->WinnerPlayersName[0]->text();
    lines.partner = h->WinnerPartnerName->text();
    lines.partnerShown = h->WinnerPartnerName->object().ActiveInHierarchy();
  };
  std::ostringstream out, err;
  EXPECT_EQ(scenes::RunScenarioText(scenario, options, out, err), 0) << err.str();
  return lines;
}

TEST_F(Cues, TheTeamUpWinPopupNamesBothPartners) {
  // Seat 2 has finished; seat 0's one pin reaches the centre and the team has won.
  const WinLines team = PlayToTheWin(
      R"({"match": {"players": 4, "teamUp": true, "mode": "Quick", "names": ["Asha", "Ravi", "Meera", "Kiran"]},
          "pins": {"0": [54, -1, -1, -1], "2": [57, -1, -1, -1]}, "steps": [{"roll": 3}]})");
  EXPECT_EQ(team.winner, "Asha");
  EXPECT_EQ(team.partner, "& Meera");
  EXPECT_TRUE(team.partnerShown);

  const WinLines alone = PlayToTheWin(
      R"({"match": {"players": 2, "names": ["Asha", "", "Meera", ""]},
          "pins": {"0": [54, 57, 57, 57]}, "steps": [{"roll": 3}]})");
  EXPECT_EQ(alone.winner, "Asha");
  EXPECT_FALSE(alone.partnerShown) << "a match without teams names one winner";
}

}  // namespace

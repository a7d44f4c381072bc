// Online turn timers in a real play scene on the virtual clock: the ring of the seat on turn,
// the clean-up of a seat whose time the server ended, and the red markers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "board/ActionTimeController.h"
#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/PinAnimator.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/ui/Image.h"
#include "scenes/GameSetup.h"
#include "tests/board/OfflinePlayScene.h"
#include "tests/board/TempPrefs.h"

namespace {

constexpr float kStep = 0.02f;  // the engine's fixed step

class TurnTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    scenes::ResetSharedState();
    scenes::OfflineMatch m;
    m.players = 4;
    engine_ = StartOfflinePlayScene(m);
    gc_ = GameController::instance;
    ASSERT_NE(gc_, nullptr);
    // Seated as an online room would have it: every seat has a user.
    Constants::GamePlay = Constants::GamePlay_MultiPlayer;
    for (int s = 0; s < 4; ++s) {
      PlayerController& seat = Seat(s);
      seat.UserId = "u" + std::to_string(s);
      eng::Object& ring = seat.PlayerTimerImage->object();
      if (!ring.GetComponent<ActionTimeController>()) ring.AddComponent<ActionTimeController>();
    }
  }
  void TearDown() override {
    eng::log::SetCapture(nullptr);
    engine_.reset();
  }

  PlayerController& Seat(int s) { return *gc_->gamePlayers[size_t(s)]; }
  eng::Image& Ring(int s) { return *Seat(s).PlayerTimerImage; }
  ActionTimeController& Timer(int s) { return *Ring(s).object().GetComponent<ActionTimeController>(); }
  bool RingShown(int s) { return Ring(s).object().ActiveInHierarchy(); }
  eng::BoxCollider& DiceCollider(int s) {
    return *Seat(s).DiceObject->Child(0)->GetComponent<eng::BoxCollider>();
  }
  int RedBallsShown(int s) {
    int n = 0;
    for (const auto& b : Seat(s).RedBall) n += b->ActiveSelf() ? 1 : 0;
    return n;
  }
  // Each frame of one fixed step's length runs exactly one fixed step.
  void FixedSteps(int n) {
    for (int i = 0; i < n; ++i) engine_->Step(kStep);
  }
  static TurnModel Turn(const std::string& user, int pos, int total, int remaining) {
    TurnModel t;
    t.UserId = user;
    t.Pos = pos;
    t.TotalActiontime = total;
    t.Remainingtime = remaining;
    return t;
  }

  TempPrefs prefs_{"ludo-timers"};  // before the engine: made before it, removed after it
  std::unique_ptr<eng::Engine> engine_;
  GameController* gc_ = nullptr;
};

TEST_F(TurnTimer, FullTurnStartsEmptyAndFillsInItsTime) {
  ASSERT_FALSE(RingShown(1));
  gc_->SetPlayerTurnTimer(Turn("u1", 1, 30, 30));
  EXPECT_TRUE(RingShown(1));
  EXPECT_FALSE(RingShown(0));
  EXPECT_FLOAT_EQ(Ring(1).fillAmount, 0);
  EXPECT_FLOAT_EQ(Timer(1).TotalActionTime, 30);
  EXPECT_FLOAT_EQ(Timer(1).AnimationTimeFrame, 0);

  const double t0 = engine_->time().fixedTime;
  FixedSteps(750);
  EXPECT_NEAR(engine_->time().fixedTime - t0, 15.0, 1e-6);
  EXPECT_NEAR(Ring(1).fillAmount, 0.5, 1e-3);
  FixedSteps(749);
  EXPECT_TRUE(Timer(1).IsActiveTimer);
  EXPECT_LT(Ring(1).fillAmount, 1);
  FixedSteps(1);  // 30 s
  EXPECT_FALSE(Timer(1).IsActiveTimer);
  EXPECT_FLOAT_EQ(Ring(1).fillAmount, 1);
}

TEST_F(TurnTimer, TurnArrivingLateContinuesWhereTheServersClockIs) {
  gc_->SetPlayerTurnTimer(Turn("u2", 2, 30, 12));
  EXPECT_FLOAT_EQ(Timer(2).AnimationTimeFrame, 18);
  FixedSteps(1);
  EXPECT_NEAR(Ring(2).fillAmount, 18.0 / 30.0, 1e-3);
  FixedSteps(598);
  EXPECT_TRUE(Timer(2).IsActiveTimer);
  FixedSteps(1);  // 12 s after the arrival
  EXPECT_FALSE(Timer(2).IsActiveTimer);
  EXPECT_FLOAT_EQ(Ring(2).fillAmount, 1);
}

// The time-out action is kept but not run: the server ends the turn, and an EXTRA_TIMER that
// comes just after the ring filled must find the seat's dice and markers intact.
TEST_F(TurnTimer, UsedUpTimeLeavesTheRingFullAndTheSeatAsItWas) {
  ASSERT_TRUE(DiceCollider(0).enabled());
  gc_->MarkPin(*Seat(0).Pins[0]);
  gc_->SetPlayerTurnTimer(Turn("u0", 0, 2, 2));
  ASSERT_TRUE(Timer(0).OnTimeOut);
  FixedSteps(150);
  EXPECT_FALSE(Timer(0).IsActiveTimer);
  EXPECT_TRUE(RingShown(0));
  EXPECT_FLOAT_EQ(Ring(0).fillAmount, 1);
  EXPECT_TRUE(DiceCollider(0).enabled());
  EXPECT_EQ(Seat(0).Pins[0]->ChildCount(), 2u);

  // The extra time restarts the same ring.
  gc_->SetPlayerTurnTimer(Turn("u0", 0, 10, 5));
  FixedSteps(1);
  EXPECT_TRUE(Timer(0).IsActiveTimer);
  EXPECT_NEAR(Ring(0).fillAmount, 0.5, 1e-2);
}

// The warning comes once, at the first step at which the used time rounds to 75 % of the total
// rounded; both roundings send an exact half to the even neighbour.
TEST_F(TurnTimer, WarningComesOnceAtThreeQuartersRoundedHalfToEven) {
  struct Case {
    float total;
    float warnFrom;  // used seconds from which round(used) >= round(0.75 * total)
  } cases[] = {
      {10, 7.5f},   // 7.5 -> 8; 7.4 -> 7 is too early
      {6, 3.5f},    // 4.5 -> 4 (not 5): 3.5 -> 4 already warns
      {30, 21.5f},  // 22.5 -> 22 (not 23)
      {5, 3.5f},    // 3.75 -> 4
  };
  gc_->ManageTimer(true, &Seat(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    int warnings = 0, timeOuts = 0;
    float usedAtWarning = -1;
    ActionTimeController& t = Timer(3);
    t.OnStartActionTime(
        [&] {
          ++warnings;
          usedAtWarning = t.AnimationTimeFrame;
        },
        [&] { ++timeOuts; }, c.total, c.total);
    EXPECT_FALSE(t.IsStartWarnTime);
    FixedSteps(int(std::lround((c.warnFrom - 0.1f) / kStep)));
    EXPECT_EQ(warnings, 0);
    while (t.IsActiveTimer) FixedSteps(1);
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(t.IsStartWarnTime);
    EXPECT_GE(usedAtWarning, c.warnFrom - 1e-3f);
    EXPECT_LE(usedAtWarning, c.warnFrom + kStep + 1e-3f);
    EXPECT_EQ(timeOuts, 0);
  }
}

TEST_F(TurnTimer, RoundingSendsHalvesToTheEvenNeighbour) {
  const std::pair<double, double> cases[] = {{0.5, 0},  {1.5, 2},  {2.5, 2},   {7.5, 8}, {22.5, 22},
                                             {7.4, 7},  {7.6, 8},  {-0.5, 0},  {-1.5, -2}, {3, 3}};
  for (auto [x, want] : cases) EXPECT_EQ(ActionTimeController::RoundHalfToEven(x), want) << x;
}

TEST_F(TurnTimer, TimesWithoutAClockFillTheRingAtOnce) {
  gc_->ManageTimer(true, &Seat(1));
  ActionTimeController& t = Timer(1);
  for (float total : {0.0f, -5.0f, NAN}) {
    SCOPED_TRACE(total);
    t.OnStartActionTime([] {}, [] {}, total, 0);
    FixedSteps(1);
    EXPECT_FALSE(t.IsActiveTimer);
    EXPECT_FLOAT_EQ(Ring(1).fillAmount, 1);
  }
  // More time left than the whole: the ring stays empty rather than going below nothing.
  t.OnStartActionTime([] {}, [] {}, 10, 15);
  FixedSteps(1);
  EXPECT_TRUE(t.IsActiveTimer);
  EXPECT_FLOAT_EQ(Ring(1).fillAmount, 0);
}

TEST_F(TurnTimer, DiceResultRestartsTheRollersRingFromTheDiceModel) {
  gc_->SetPlayerTurnTimer(Turn("u0", 0, 30, 30));
  FixedSteps(100);
  ASSERT_NEAR(Ring(0).fillAmount, 2.0 / 30.0, 1e-3);

  DiceNumberModel dice;
  dice.UserId = "u0";
  dice.Position = 3;  // the dice's position never moves the seat on turn
  dice.Dice_Number = 4;
  dice.TotalActiontime = 25;
  dice.Remainingtime = 20;
  dice.IsDiceRotate = true;
  ASSERT_NE(gc_->DiceOf(Seat(0)), nullptr);
  gc_->DiceOf(Seat(0))->RollOnlineDice(dice);  // the dice response's spin restarts the timer
  EXPECT_FLOAT_EQ(Ring(0).fillAmount, 0);
  EXPECT_FLOAT_EQ(Timer(0).TotalActionTime, 25);
  EXPECT_FLOAT_EQ(Timer(0).AnimationTimeFrame, 5);
  EXPECT_TRUE(Timer(0).IsActiveTimer);
  FixedSteps(1);
  EXPECT_NEAR(Ring(0).fillAmount, 5.02 / 25.0, 1e-3);
}

TEST_F(TurnTimer, ManageTimerShowsOrHidesTheRingAndLogsTheSeat) {
  std::vector<std::string> lines;
  eng::log::SetCapture(&lines);
  gc_->ManageTimer(true, &Seat(1));
  EXPECT_TRUE(RingShown(1));
  EXPECT_TRUE(Timer(1).enabled());
  EXPECT_TRUE(Timer(1).IsActiveTimer);
  gc_->ManageTimer(false, &Seat(1));
  EXPECT_FALSE(RingShown(1));
  EXPECT_FALSE(Timer(1).enabled());
  EXPECT_FALSE(Timer(1).IsActiveTimer);
  eng::log::SetCapture(nullptr);
  const std::string name = Seat(1).object().name;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find(name + " timer Activated"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(name + " timer deactivated"), std::string::npos) << lines[1];

  // A hidden timer stands still.
  gc_->SetPlayerTurnTimer(Turn("u1", 1, 30, 30));
  FixedSteps(10);
  gc_->ManageTimer(false, &Seat(1));
  const float used = Timer(1).AnimationTimeFrame;
  FixedSteps(10);
  EXPECT_FLOAT_EQ(Timer(1).AnimationTimeFrame, used);
}

TEST_F(TurnTimer, UnknownSeatsChangeNothing) {
  Seat(3).UserId.clear();  // an empty seat
  gc_->SetPlayerTurnTimer(Turn("nobody", 1, 30, 30));
  gc_->SetPlayerTurnTimer(Turn("", 3, 30, 30));  // must not land on the empty seat
  DiceNumberModel dice;
  dice.UserId = "nobody";
  dice.Dice_Number = 6;
  dice.TotalActiontime = 30;
  dice.Remainingtime = 30;
  gc_->SetDiceTimer(dice);
  gc_->ManageTimer(true, nullptr);
  gc_->ManageTimerOnEndOfTimer_ThreeSeconds(false, nullptr);
  gc_->TurnSkipResponse({{1, "nobody", 3}, {3, "", 3}});
  BgCountModel bg;
  bg.Pos = 9;
  bg.BgCount = 3;
  gc_->ReturnFromBackgroundData(bg);
  BackgroundUserId gone;
  gone.UserId = "nobody";
  gc_->DestroyRoundCircleOfPins(gone);
  FixedSteps(2);

  for (int s = 0; s < 4; ++s) {
    EXPECT_FALSE(RingShown(s)) << s;
    EXPECT_EQ(RedBallsShown(s), 0) << s;
  }
}

TEST_F(TurnTimer, EndOfTimeCleanUpTakesMarkersPinTapsAndTheDiceTapAway) {
  PlayerController& seat = Seat(1);
  for (const auto& pin : seat.Pins) gc_->MarkPin(*pin);
  DiceCollider(1).SetEnabled(true);
  for (const auto& pin : seat.Pins) {
    ASSERT_EQ(pin->ChildCount(), 2u);
    ASSERT_TRUE(pin->GetComponent<PinAnimator>()->enabled());
  }

  gc_->ManageTimerOnEndOfTimer_ThreeSeconds(true, &seat);  // true: nothing to clean
  EXPECT_EQ(seat.Pins[0]->ChildCount(), 2u);
  EXPECT_TRUE(DiceCollider(1).enabled());

  gc_->ManageTimerOnEndOfTimer_ThreeSeconds(false, &seat);
  // At once, before the frame ends: the pins count as unmarked straight away.
  for (const auto& pin : seat.Pins) {
    EXPECT_EQ(pin->ChildCount(), 1u);
    EXPECT_EQ(pin->Child(0)->name, "Body");
    EXPECT_FALSE(pin->GetComponent<PinAnimator>()->enabled());
    EXPECT_FALSE(pin->GetComponent<PinHandeller>()->IsPinValidToClick);
  }
  EXPECT_FALSE(DiceCollider(1).enabled());
  // Other seats keep theirs.
  EXPECT_TRUE(DiceCollider(0).enabled());
  FixedSteps(2);
  EXPECT_EQ(seat.Pins[0]->ChildCount(), 1u);
}

TEST_F(TurnTimer, TurnSkipsOnlyEverAddRedMarkers) {
  gc_->TurnSkipResponse({{1, "u1", 2}});
  EXPECT_EQ(RedBallsShown(1), 2);
  EXPECT_TRUE(Seat(1).RedBall[0]->ActiveSelf());
  EXPECT_TRUE(Seat(1).RedBall[1]->ActiveSelf());
  gc_->TurnSkipResponse({{1, "u1", 1}});
  EXPECT_EQ(RedBallsShown(1), 2);

  // More skips than markers shows them all; a negative count shows none; one list, many seats.
  gc_->TurnSkipResponse({{2, "u2", 9}, {3, "u3", -1}, {0, "u0", 0}});
  EXPECT_EQ(RedBallsShown(2), int(Seat(2).RedBall.size()));
  EXPECT_EQ(RedBallsShown(3), 0);
  EXPECT_EQ(RedBallsShown(0), 0);
}

TEST_F(TurnTimer, BackgroundCountShowsOneToFiveMarkers) {
  const std::pair<int, int> cases[] = {{0, 0}, {6, 0}, {-2, 0}, {1, 1}, {3, 3}, {5, 5}};
  for (auto [count, shown] : cases) {
    SCOPED_TRACE(count);
    for (const auto& b : Seat(2).RedBall) b->SetActive(false);
    BgCountModel bg;
    bg.Pos = 2;
    bg.BgCount = count;
    gc_->ReturnFromBackgroundData(bg);
    EXPECT_EQ(RedBallsShown(2), shown);
    for (int k = 0; k < shown; ++k) EXPECT_TRUE(Seat(2).RedBall[size_t(k)]->ActiveSelf());
    EXPECT_EQ(RedBallsShown(1), 0);
  }
}

}  // namespace

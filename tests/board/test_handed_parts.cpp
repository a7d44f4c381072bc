// The play scene's set-up hands every part of the match the parts it works with (the session, the
// controller). A part that finds none of them is a bug of the set-up, not a state to play on
// from: the part's check trips, and a test run aborts there. One case per part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "board/StackCountBadges.h"
#include "engine/Engine.h"
#include "engine/Object.h"
#include "moves/PinMovement.h"
#include "online/EventController.h"
#include "scenes/GameSetup.h"
#include "tests/board/OfflinePlayScene.h"
#include "tests/board/TempPrefs.h"

namespace {

struct Case {
  std::string name;
  std::string check;  // the words of the check that trips
  // Takes a part away from the running scene and makes the part that needs it work.
  std::function<void(eng::Engine&, GameController&)> run;
};

// Cases are named by their name in test output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void Frames(eng::Engine& e, int n) {
  for (int i = 0; i < n; ++i) e.Step(1 / 60.f);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"DiceWithoutItsSession", "a dice of the play scene has its match session",
       [](eng::Engine&, GameController& gc) {
         DiceController* dice = gc.Session->Dice();
         dice->Session = nullptr;
         dice->object().SetActive(false);
         dice->object().SetActive(true);
       }},
      {"MoveExecutorWithoutTheController", "the play scene has a controller",
       [](eng::Engine&, GameController& gc) {
         PinMovement* movement = gc.Session->Movement.get();
         gc.Session->Controller = nullptr;
         movement->OffAllPinsCollider();
       }},
      {"TappablePinWithoutItsSession", "a pin that may be tapped belongs to a running match",
       [](eng::Engine& e, GameController& gc) {
         auto* pin = gc.gamePlayers[0]->Pins[0]->GetComponent<PinHandeller>();
         pin->Session = nullptr;
         pin->IsPinValidToClick = true;
         Frames(e, 1);
       }},
      {"ControllerWithoutItsSession", "the play scene hands its controller the match session",
       [](eng::Engine&, GameController& gc) {
         gc.Session = nullptr;
         gc.TurnIndicator();
       }},
      {"SeatWithoutTheController", "the play scene hands its seats the controller",
       [](eng::Engine& e, GameController& gc) {
         gc.gamePlayers[0]->Controller = nullptr;
         Frames(e, 1);
       }},
      {"StackBadgesWithoutTheController", "the play scene hands its stack badges the controller",
       [](eng::Engine& e, GameController& gc) {
         eng::Object* root = gc.Canvas ? gc.Canvas->FindDeep("StackCounts") : nullptr;
         ASSERT_NE(root, nullptr);
         root->GetComponent<StackCountBadges>()->Controller = nullptr;
         Frames(e, 8);
       }},
      {"DispatcherWithoutTheController", "the play scene hands its dispatcher the controller",
       [](eng::Engine&, GameController& gc) {
         auto* events = dynamic_cast<EventController*>(gc.EventController.get());
         ASSERT_NE(events, nullptr);
         events->Controller = nullptr;
         events->ServerResponse(4, nlohmann::json(R"({"UserId":"u0","Pos":0})"), 0);
       }},
  };
  return cases;
}

class HandedParts : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The tests build without debug checks; this switch makes a failed check abort here too.
    setenv("LUDO_ASSERTS_ABORT", "1", 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scenes::ResetSharedState();
  }
  void TearDown() override { scenes::ResetSharedState(); }
  TempPrefs prefs_{"ludo-handed-parts"};
};

TEST_P(HandedParts, APartTheSceneAlwaysHandsIsCheckedFor) {
  const Case& c = GetParam();
  EXPECT_DEATH(
      {
        scenes::OfflineMatch m;
        m.players = 2;
        auto engine = StartOfflinePlayScene(m);
        c.run(*engine, *GameController::instance);
      },
      c.check);
}

INSTANTIATE_TEST_SUITE_P(EachPart, HandedParts, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace

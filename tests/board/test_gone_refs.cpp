// The play scene keeps going when objects its controllers refer to are destroyed from under
// them: their references read as none, a hook that still reaches through one fails alone (it is
// logged and counted), and the match plays on to its end.
#include <gtest/gtest.h>

#include <string>

#include "board/GameController.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Random.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "scenes/GameSetup.h"
#include "scenes/MatchDriver.h"
#include "tests/board/TempPrefs.h"

namespace {

class GoneReferences : public ::testing::Test {
 protected:
  void SetUp() override { scenes::ResetSharedState(); }
  TempPrefs prefs_{"ludo-gone-refs"};
};

TEST_F(GoneReferences, DestroyedPopupsAndLabelsReadAsNoneAndTheMatchPlaysOn) {
  scenes::OfflineMatch m;
  m.players = 2;
  m.names = {"Asha", "Ravi"};
  scenes::ApplyOfflineMatch(m);
  eng::Rng().Seed(11);
  eng::Engine e;
  scenes::RegisterAll(e);
  e.scenes().LoadScene("GamePlay");
  e.Step(1 / 60.f);
  GameController& gc = *GameController::instance;
  ASSERT_TRUE(gc.PopupMenu);
  ASSERT_TRUE(gc.ButtonMenu);
  ASSERT_TRUE(gc.Text_PlayerName[0]);

  // The menu popup, the response popup and a seat's name label go while the scene runs.
  gc.PopupMenu->Destroy();
  if (gc.ResponsePopup) gc.ResponsePopup->Destroy();
  gc.Text_PlayerName[0]->object().Destroy();
  e.Step(1 / 60.f);
  EXPECT_EQ(gc.PopupMenu, nullptr);
  EXPECT_EQ(gc.ResponsePopup, nullptr);
  EXPECT_EQ(gc.Text_PlayerName[0], nullptr);
  EXPECT_EQ(gc.gamePlayers[0]->TxtName, nullptr) << "another holder of the same label sees it gone too";

  // The menu button toggles the popup it no longer has: nothing happens, nothing fails.
  gc.ButtonMenu->OnClick();
  e.Step(1 / 60.f);

  const scenes::MatchResult r = scenes::PlayOfflineMatch(e);
  EXPECT_TRUE(r.finished);
  EXPECT_GE(r.winnerSeat, 0);
}

}  // namespace

// The board model and the play scene's set-up, driven through a real engine on the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "board/DiceController.h"
#include "board/ExitGameHandeller.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/Kill1ToEnterHnadeller.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "common/Utility.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "rules/BoardGeometry.h"
#include "scenes/GameSetup.h"
#include "scenes/PopupRules.h"
#include "tests/board/OfflinePlayScene.h"
#include "tests/board/TempPrefs.h"

namespace {

namespace fs = std::filesystem;

// Fixture for matches played on a real engine: Start sets up an offline match and runs its first
// frame, then a test reads the scene through GameController and moves the clock itself with Step
// or Advance. Nothing happens between those calls, so times can be checked to the hundredth of a
// second.
class PlayScene : public ::testing::Test {
 protected:
  void SetUp() override {
    scenes::ResetSharedState();
  }
  void TearDown() override {
    engine_.reset();
  }
  // The returned reference belongs to the running engine and is dead once engine_ is reset. The
  // assignment builds the new engine before it destroys the old one, so a test that starts a
  // second match resets engine_ first; otherwise two engines would be alive at once.
  GameController& Start(int players, const std::string& mode = "Classic") {
    scenes::OfflineMatch m;
    m.players = players;
    m.mode = mode;
    engine_ = StartOfflinePlayScene(m);
    return *GameController::instance;
  }
  eng::Engine& engine() { return *engine_; }
  // Here p counts from 0, while PinNumber counts from 1.
  PinHandeller& Pin(GameController& gc, int seat, int p) {
    return *gc.Container(seat)->Pins[size_t(p)]->GetComponent<PinHandeller>();
  }

  TempPrefs prefs_{"ludo-board"};  // before the engine: made before it, removed after it
  std::unique_ptr<eng::Engine> engine_;
};

TEST_F(PlayScene, PlayersPreferenceIsReadOnceAndDeleted) {
  GameController& gc = Start(3);
  EXPECT_FALSE(eng::Prefs().HasKey("Players"));
  // Three players fill seats 0 to 2, which leaves container 3 switched off.
  EXPECT_TRUE(gc.PinContainerObjects[1]->ActiveSelf());
  EXPECT_FALSE(gc.PinContainerObjects[3]->ActiveSelf());
}

TEST_F(PlayScene, PathsFollowTheBoardGeometry) {
  GameController& gc = Start(4);
  for (int s = 0; s < 4; ++s) {
    auto* c = gc.Container(s);
    // Loop cell of path index i is 13 * seat + i - 1, modulo 52. For seat 1, index 1 is Cell_13,
    // index 51 is Cell_11 and index 0 is Cell_12, the cell just behind the start that the walk
    // from 1 to 51 leaves out. Indices 52 to 56 are the home column and 57 is the win cell.
    ASSERT_EQ(c->PinPath.size(), 58u);
    EXPECT_EQ(c->PinPath[1]->name, "Cell_" + std::to_string(13 * s));
    EXPECT_EQ(c->PinPath[0]->name, "Cell_" + std::to_string((13 * s + 51) % 52));
    EXPECT_EQ(c->PinPath[51]->name, "Cell_" + std::to_string((13 * s + 50) % 52));
    EXPECT_EQ(c->PinPath[52]->name, "HomeCell_" + std::to_string(s) + "_0");
    EXPECT_EQ(c->PinPath[57]->name, "WinCell_" + std::to_string(s));
    // The container's children are its four pins, named <Word>_<n>.
    ASSERT_EQ(c->object().ChildCount(), 4u);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(Pin(gc, s, p).PinNumber(), p + 1);
  }
  int safe = 0;
  for (int n = 0; n < 52; ++n) {
    eng::Object* cell = engine().FindObject("Cell_" + std::to_string(n));
    ASSERT_NE(cell, nullptr);
    if (cell->tag == "StopPoint") ++safe;
    // Each quarter of 13 cells has two stop points, its start and the cell 8 further on: 0, 8, 13,
    // 21, 26, 34, 39 and 47.
    EXPECT_EQ(cell->tag == "StopPoint", n % 13 == 0 || n % 13 == 8) << n;
  }
  EXPECT_EQ(safe, 8);
}

TEST_F(PlayScene, LookupsAnswerNoneForUnknownSeats) {
  GameController& gc = Start(4);
  EXPECT_EQ(gc.GetPlayer(7), nullptr);
  EXPECT_EQ(gc.GetPlayer(std::string("nobody")), nullptr);
  EXPECT_EQ(gc.GetPlayer(2), gc.gamePlayers[2]);
  for (int c = 0; c < 4; ++c) {
    auto cell = gc.GetMaterialTexture(MaterialType::Cell, ColorIndex(c));
    EXPECT_EQ(gc.GetMaterialTexture(MaterialType::Cell_Home, ColorIndex(c)), cell);
    EXPECT_EQ(gc.GetMaterialTexture(MaterialType::WinBox, ColorIndex(c)), cell);
    EXPECT_EQ(gc.GetMaterialTexture(MaterialType::Pin_Home_Bg, ColorIndex(c)), cell);
    EXPECT_NE(gc.GetMaterialTexture(MaterialType::PinTexture, ColorIndex(c)), cell);
  }
  // An index outside the four colours has to give null, not a read past the material lists.
  EXPECT_EQ(gc.GetMaterialTexture(MaterialType::Cell, ColorIndex(9)), nullptr);
  EXPECT_EQ(gc.GetPlayerInfoPanel(PlayerAlignment::Right, ColorIndex(-1)), nullptr);
}

TEST_F(PlayScene, PinWinsOnlyAtTheWinCellAndBaseShowsOnlyAtHome) {
  GameController& gc = Start(2);
  PinHandeller& p = Pin(gc, 0, 0);
  EXPECT_TRUE(p.BaseBoard->ActiveSelf());
  // The index is written directly, without a move; the pin works out its win status and base from
  // it in the next frame, hence the Step before each check. 56 is the last home-column cell, one
  // short of winning.
  p.CurrentBoardIndex = 56;
  engine().Step(1 / 60.f);
  EXPECT_FALSE(p.PinWinStatus);
  EXPECT_FALSE(p.BaseBoard->ActiveSelf());
  p.CurrentBoardIndex = 57;
  engine().Step(1 / 60.f);
  EXPECT_TRUE(p.PinWinStatus);
}

TEST_F(PlayScene, BlockCellTakesItsNormalLookOnlyFromABlockMaterial) {
  GameController& gc = Start(2);
  auto* cont = gc.Container(0);
  auto* r = cont->BlockCell->GetComponent<eng::MeshRenderer>();
  auto* k = cont->BlockCell->GetComponent<Kill1ToEnterHnadeller>();
  auto before = r->sharedMaterial();
  k->changecolor("Cell_Red");  // already the normal look
  EXPECT_EQ(r->sharedMaterial(), before);
  // The name passed in decides, not the material the renderer holds. Its colour word picks the
  // cell material: the same container gets 3 for blue and 2 for green.
  k->changecolor("Blue_Block");
  EXPECT_EQ(r->sharedMaterial(), gc.CellMaterial[3]);
  r->SetSharedMaterial(eng::Material::Make("Green_Block", eng::Color::Black()));
  // UnblockCell takes no name, so the block material set just above is what it has to go by.
  cont->UnblockCell();
  EXPECT_EQ(r->sharedMaterial(), gc.CellMaterial[2]);
}

TEST_F(PlayScene, FirstTurnGoesToSeatZeroWithItsDice) {
  GameController& gc = Start(4);
  MatchSession& s = *gc.Session;
  EXPECT_EQ(s.PlayerTurnIndex, 0);
  EXPECT_EQ(s.State()->SeatOnTurn(), 0);
  EXPECT_TRUE(gc.gamePlayers[0]->DiceObject->ActiveSelf());
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(gc.gamePlayers[size_t(i)]->DiceObject->ActiveSelf());
  // The session's dice is the one of the seat on turn, so it has to be fetched again after the
  // turn changes.
  EXPECT_EQ(s.Dice(), gc.DiceOf(*gc.gamePlayers[0]));
  EXPECT_TRUE(s.ValidToRoll);
  EXPECT_TRUE(s.IsFirstTurn);
}

// The turn the scene hands over is the one the rules give after each roll: with every pin at
// home a 3 passes it on.
TEST_F(PlayScene, TurnOrderAlternatesForTwoAndCyclesForMore) {
  // Seats are recorded after each roll, so the lists start with the second seat to play. Two
  // players sit on 0 and 2, which gives 2, 0, 2, 0.
  for (const auto& [players, want] : {std::pair{2, std::vector<int>{2, 0, 2, 0}}, std::pair{3, std::vector<int>{1, 2, 0, 1}}}) {
    engine_.reset();
    scenes::ResetSharedState();
    GameController& gc = Start(players);
    MatchSession& s = *gc.Session;
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
      eng::Rng().ForceNext(3);
      s.Dice()->OnDiceTapped();
      engine().Advance(1.2);  // the spin and the pause before the next turn
      seen.push_back(s.PlayerTurnIndex);
      // The scene's turn index and the rules' state are kept separately and must agree after every
      // hand-over.
      EXPECT_EQ(s.State()->SeatOnTurn(), s.PlayerTurnIndex);
    }
    EXPECT_EQ(seen, want) << players << " players";
  }
}

TEST_F(PlayScene, RulesButtonBlinksUntilTheRulesPopupCloses) {
  GameController& gc = Start(4, "Master");
  eng::Graphic* g = gc.ButtonInfo->targetGraphic.get();
  EXPECT_TRUE(gc.RulesButtonBlinking());
  EXPECT_EQ(g->color, eng::Color::Green());
  // The two readings fall at 0.26 and 0.51 seconds, just past a quarter and a half second, so each
  // sees one more colour change.
  engine().Advance(0.26);
  EXPECT_EQ(g->color, eng::Color::White());
  engine().Advance(0.25);
  EXPECT_EQ(g->color, eng::Color::Green());

  gc.ButtonInfo->OnClick();
  EXPECT_EQ(ExitGameHandeller::GameModePanelToOpen, 1);
  std::vector<PopupRules*> popups;
  gc.Canvas->GetComponentsInChildren<PopupRules>(popups);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0]->CurrentTab(), 1);
  popups[0]->ButtonClose->OnClick();
  engine().Step(1 / 60.f);
  EXPECT_FALSE(gc.RulesButtonBlinking());
  EXPECT_EQ(g->color, eng::Color::White());
  // Emptied before the second search, so the result holds no pointer to the closed popup.
  popups.clear();
  gc.Canvas->GetComponentsInChildren<PopupRules>(popups);
  EXPECT_TRUE(popups.empty());
}

TEST_F(PlayScene, RulesTabFollowsTheVariantAndKeepsItForOthers) {
  GameController& gc = Start(2, "Quick");
  gc.OpenRulesPopup();
  EXPECT_EQ(ExitGameHandeller::GameModePanelToOpen, 2);
  // A variant without a rules tab of its own leaves the static tab number as the last opening set
  // it, here 2 from Quick.
  Constants::GameMode = "Other";
  gc.OpenRulesPopup();
  EXPECT_EQ(ExitGameHandeller::GameModePanelToOpen, 2);
}

TEST_F(PlayScene, MenuButtonTogglesTheMenuAndInfoPanelHidesAfterFiveSeconds) {
  GameController& gc = Start(4);
  gc.ButtonMenu->OnClick();
  EXPECT_TRUE(gc.PopupMenu->ActiveSelf());
  gc.ButtonMenu->OnClick();
  EXPECT_FALSE(gc.PopupMenu->ActiveSelf());
  eng::Object* info = gc.Canvas->Find("InfoPopup");
  info->SetActive(true);
  // The five seconds run from the panel's activation: still shown at 4.9, gone at 5.1.
  engine().Advance(4.9);
  EXPECT_TRUE(info->ActiveSelf());
  engine().Advance(0.2);
  EXPECT_FALSE(info->ActiveSelf());
}

// The program itself: bad input is refused with exit code 2 and nothing is overwritten.
int RunLudo(const std::string& args) {
  const std::string cmd = std::string(LUDO_BINARY_DIR) + "/ludo " + args + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code. A program ended by a signal gives -1, so
  // a crash cannot pass for a refusal with 2.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST_F(PlayScene, ProgramRefusesBadScenarioAndBadPreferencesWithoutTouchingThem) {
  const fs::path bad = prefs_.dir() / "bad.json";
  { std::ofstream(bad) << "{ not json"; }
  // The unnamed stream above closes at the end of its statement, so the text is in the file before
  // the program reads it.
  EXPECT_EQ(RunLudo("--headless --scenario " + bad.string()), 2);
  const fs::path good = prefs_.dir() / "ok.json";
  { std::ofstream(good) << R"({"match": {"players": 2}})"; }
  const fs::path prefs = prefs_.dir() / "prefs-bad.json";
  { std::ofstream(prefs) << "garbage"; }
  // The scenario is valid here, so the refusal must come from the preferences; the run below with
  // the same scenario and no such file ends with 0.
  EXPECT_EQ(RunLudo("--headless --scenario " + good.string() + " --prefs " + prefs.string()), 2);
  std::ifstream in(prefs);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "garbage");
  EXPECT_EQ(RunLudo("--headless --scenario " + good.string()), 0);
  EXPECT_EQ(RunLudo("--players 7"), 2);
}

}  // namespace

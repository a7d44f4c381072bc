// Whole offline matches played headless to the win popup.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "board/GameController.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "scenes/GameSetup.h"
#include "scenes/MatchDriver.h"
#include "tests/board/OfflinePlayScene.h"
#include "tests/board/TempPrefs.h"

namespace {

// One row of the test table. The first three fields are copied into the OfflineMatch settings and
// the seed goes to the shared generator, so a failing row can be played again with the same draws.
struct MatchCase {
  int players;
  const char* mode;
  bool teamUp;
  uint64_t seed;
};

class WholeMatch : public ::testing::TestWithParam<MatchCase> {
 protected:
  // The match settings are statics that outlive a scene, so each row starts by clearing what the
  // row before it left.
  void SetUp() override {
    scenes::ResetSharedState();
  }
  TempPrefs prefs_{"ludo-match"};
};

TEST_P(WholeMatch, PlaysToTheWinPopup) {
  const MatchCase c = GetParam();
  scenes::OfflineMatch m;
  m.players = c.players;
  m.mode = c.mode;
  m.teamUp = c.teamUp;
  m.names = {"Asha", "Ravi", "Mira", "Dev"};
  // Seeding comes before the scene is started, so draws made while it is set up repeat as well as
  // the later rolls.
  eng::Rng().Seed(c.seed);
  const auto engine = StartOfflinePlayScene(m);
  eng::Engine& e = *engine;
  const auto t0 = std::chrono::steady_clock::now();
  const scenes::MatchResult r = scenes::PlayOfflineMatch(e);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // Fatal, as is the next check: the winner's seat is used below as an index into the containers
  // and the names.
  ASSERT_TRUE(r.finished) << "no winner after " << r.rolls << " rolls";
  ASSERT_GE(r.winnerSeat, 0);
  // The winner's pins are in the win cell (all four, or in a Quick team one for each partner)
  // and its name is on the popup.
  auto won = [](int seat) {
    // Counts the seat's pins at index 57, the win cell; a full win gives 4.
    int n = 0;
    for (const auto& p : GameController::instance->Container(seat)->Pins)
      n += p->GetComponent<PinHandeller>()->CurrentBoardIndex == 57;
    return n;
  };
  if (c.teamUp && std::string(c.mode) == "Quick") {
    EXPECT_GE(won(r.winnerSeat), 1);
    // Partners sit opposite each other: for winner 3 the partner is (3 + 2) % 4 = 1.
    EXPECT_GE(won((r.winnerSeat + 2) % 4), 1);
  } else {
    EXPECT_EQ(won(r.winnerSeat), 4);
  }
  // Indexed by seat. Two players sit at seats 0 and 2, so the second name entered, Ravi, is
  // expected at seat 2 and not at seat 1.
  const char* names[4] = {"Asha", c.players == 2 ? "Mira" : "Ravi", c.players == 2 ? "Ravi" : "Mira", "Dev"};
  EXPECT_EQ(r.winnerName, names[r.winnerSeat]);
  if (c.players == 2) {
    EXPECT_TRUE(r.winnerSeat == 0 || r.winnerSeat == 2);
  }
  if (c.players == 3) {
    EXPECT_LT(r.winnerSeat, 3);
  }
  // Every pin stands where its index says, won pins in the win box.
  for (const auto& p : GameController::instance->GameBoardPins) {
    auto* h = p->GetComponent<PinHandeller>();
    // Comparing two truth values checks both directions: a pin at 57 must be marked as won, and a
    // pin anywhere else must not be.
    EXPECT_EQ(h->PinWinStatus, h->CurrentBoardIndex == 57);
    // Index -1 is a pin on no cell, the one case in which it has no cell name.
    EXPECT_EQ(h->CurrentBoardName == nullptr, h->CurrentBoardIndex == -1);
  }
  RecordProperty("rolls", r.rolls);
  RecordProperty("ms", int(ms));
}

INSTANTIATE_TEST_SUITE_P(Offline, WholeMatch,
                         ::testing::Values(MatchCase{2, "Classic", false, 1}, MatchCase{3, "Quick", false, 2},
                                           MatchCase{4, "Master", false, 3}, MatchCase{4, "Classic", true, 4},
                                           MatchCase{4, "Quick", true, 5}));

}  // namespace

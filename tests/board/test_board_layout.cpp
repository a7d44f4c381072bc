// How the play scene is drawn and laid out: the win area, the homes of seats out of play, the
// counts on stacks, and the board, panels and dice on phone and desktop window shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/GameController.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "board/StackCountBadges.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"
#include "scenes/GameSetup.h"
#include "tests/board/OfflinePlayScene.h"
#include "tests/board/TempPrefs.h"

namespace {

using eng::Rect;
using eng::Vec2;
using eng::Vec3;

// Each test starts a match through Start and then measures it. Projected, ProjectedBall and
// OnScreen all return boxes in screen units for the same window size, so world objects and UI can
// be compared directly with Overlap and Inside.
class BoardLayout : public ::testing::Test {
 protected:
  void SetUp() override { scenes::ResetSharedState(); }
  void TearDown() override { engine_.reset(); }
  // The new scene is built before the assignment destroys the old engine, so a test that starts a
  // second match resets engine_ and the shared state first.
  GameController& Start(int players, const std::array<std::string, 4>& names = {}) {
    scenes::OfflineMatch m;
    m.players = players;
    m.names = names;
    engine_ = StartOfflinePlayScene(m);
    return *GameController::instance;
  }
  // Throws instead of returning null, so a renamed or absent object fails the test with its name
  // and callers can use the reference unchecked.
  eng::Object& Find(const std::string& name) {
    eng::Object* o = engine_->FindObject(name);
    if (!o) throw std::runtime_error("no object " + name);
    return *o;
  }
  // The screen box of a world-space box (centre and half sizes) seen by the main camera.
  Rect Projected(Vec3 c, Vec3 half, Vec2 screen) {
    const eng::Camera& cam = *engine_->mainCamera();
    Vec2 mn{1e9f, 1e9f}, mx{-1e9f, -1e9f};
    // The three bits of k pick the sign on each axis: k = 5 (binary 101) gives +x, -y, +z. All
    // eight corners are needed because the camera decides which of them ends up outermost on
    // screen.
    for (int k = 0; k < 8; ++k) {
      const Vec3 p{c.x + (k & 1 ? half.x : -half.x), c.y + (k & 2 ? half.y : -half.y),
                   c.z + (k & 4 ? half.z : -half.z)};
      const Vec3 s = cam.WorldToScreen(p, screen);
      mn = {std::min(mn.x, s.x), std::min(mn.y, s.y)};
      mx = {std::max(mx.x, s.x), std::max(mx.y, s.y)};
    }
    return Rect::FromMinMax(mn, mx);
  }
  // Takes the box around the six points where the world axes through the centre leave the ball, so
  // the result does not depend on how the object inside is turned.
  Rect ProjectedBall(Vec3 c, float r, Vec2 screen) {
    const eng::Camera& cam = *engine_->mainCamera();
    Vec2 mn{1e9f, 1e9f}, mx{-1e9f, -1e9f};
    for (const Vec3 d : {Vec3{r, 0, 0}, Vec3{-r, 0, 0}, Vec3{0, r, 0}, Vec3{0, -r, 0}, Vec3{0, 0, r}, Vec3{0, 0, -r}}) {
      const Vec3 s = cam.WorldToScreen(c + d, screen);
      mn = {std::min(mn.x, s.x), std::min(mn.y, s.y)};
      mx = {std::max(mx.x, s.x), std::max(mx.y, s.y)};
    }
    return Rect::FromMinMax(mn, mx);
  }
  Rect OnScreen(eng::Object& ui, Vec2 screen) {
    return eng::Canvas::Of(ui)->ScreenRect(eng::UIRect::CanvasRect(ui), screen);
  }
  // The comparisons are strict, so boxes that only touch do not overlap: one spanning 0 to 10 and
  // one starting at 10 give 10 < 10, which is false.
  static bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  }
  // Allows half a unit of rounding on every side: in a window 450 wide, a box may reach 450.5 and
  // still count as inside.
  static bool Inside(const Rect& in, const Rect& out) {
    return in.x >= out.x - 0.5f && in.y >= out.y - 0.5f && in.x + in.w <= out.x + out.w + 0.5f &&
           in.y + in.h <= out.y + out.h + 0.5f;
  }

  // Declared before engine_ because members are destroyed in reverse order, so the preferences
  // outlast the engine.
  TempPrefs prefs_{"ludo-board-layout"};
  std::unique_ptr<eng::Engine> engine_;
};

TEST_F(BoardLayout, WinAreaFillsTheCentreSquareBetweenTheHomeColumns) {
  Start(4);
  Vec2 mn{1e9f, 1e9f}, mx{-1e9f, -1e9f};
  for (int s = 0; s < 4; ++s) {
    eng::Object& box = Find("WinBox_" + std::to_string(s));
    const auto* r = box.GetComponent<eng::MeshRenderer>();
    ASSERT_TRUE(r && r->mesh);
    // Measures the mesh's real corners in world space, not the object's position. The board lies
    // in the x-z plane, so the y of these Vec2 values holds world z.
    for (const Vec3& v : r->mesh->vertices) {
      const Vec3 w = box.WorldMatrix().TransformPoint(v);
      mn = {std::min(mn.x, w.x), std::min(mn.y, w.z)};
      mx = {std::max(mx.x, w.x), std::max(mx.y, w.z)};
    }
  }
  // The square the last cells of the four home columns leave between them, and the board's
  // base centred on it.
  Vec2 cmn{1e9f, 1e9f}, cmx{-1e9f, -1e9f};
  for (int s = 0; s < 4; ++s) {
    const Vec3 c = Find("HomeCell_" + std::to_string(s) + "_4").WorldPosition();
    const bool alongX = s % 2 == 1;  // seats 1 and 3 come in from the left and the right
    // A cell reaches 0.5 from its centre, and the edge facing the middle is wanted. With cells
    // centred at x = -2 and 2, the minimum of -1.5 and 2.5 is -1.5 and the maximum of -2.5 and 1.5
    // is 1.5, so each bound comes from the cell on its own side.
    if (alongX) {
      cmn.x = std::min(cmn.x, c.x + 0.5f);
      cmx.x = std::max(cmx.x, c.x - 0.5f);
    } else {
      cmn.y = std::min(cmn.y, c.z + 0.5f);
      cmx.y = std::max(cmx.y, c.z - 0.5f);
    }
  }
  EXPECT_NEAR(mn.x, cmn.x, 1e-4f);
  EXPECT_NEAR(mx.x, cmx.x, 1e-4f);
  EXPECT_NEAR(mn.y, cmn.y, 1e-4f);
  EXPECT_NEAR(mx.y, cmx.y, 1e-4f);
  const Vec3 base = Find("BoardBase").WorldPosition();
  EXPECT_NEAR(base.x, (mn.x + mx.x) / 2, 1e-4f);
  EXPECT_NEAR(base.z, (mn.y + mx.y) / 2, 1e-4f);
}

TEST_F(BoardLayout, HomesOfSeatsOutOfPlayHoldNothingButTheirPlainArea) {
  for (int players : {2, 3}) {
    SCOPED_TRACE(players);
    GameController& gc = Start(players);
    for (int s = 0; s < 4; ++s) {
      const bool plays = gc.PinContainerObjects[size_t(s)]->ActiveSelf();
      const Vec3 home = gc.gamePlayers[size_t(s)]->CellHome->WorldPosition();
      std::vector<eng::MeshRenderer*> drawn;
      Find("Board").GetComponentsInChildren(drawn);
      int inHome = 0;
      for (auto* r : drawn) {
        const Vec3 p = r->object().WorldPosition();
        // Counts by position, so anything drawn under the board within 2.9 of the home's centre on
        // both axes is included, whatever its name.
        if (std::abs(p.x - home.x) < 2.9f && std::abs(p.z - home.z) < 2.9f) ++inHome;
      }
      // The area and its white inner square; a seat in play adds a spot and a base per pin.
      EXPECT_EQ(inHome, plays ? 2 + 8 : 2) << "seat " << s;
    }
    engine_.reset();
    scenes::ResetSharedState();
  }
}

TEST_F(BoardLayout, StacksOfOneSeatShowTheirCountAndMixedStacksNone) {
  GameController& gc = Start(4);
  // Sets only the cell the pin is said to stand on; its path index and its position in the world
  // stay as they were.
  auto place = [&](int seat, int pin, int loopCell) {
    auto* h = gc.Container(seat)->Pins[size_t(pin)]->GetComponent<PinHandeller>();
    h->CurrentBoardName = &Find("Cell_" + std::to_string(loopCell));
  };
  auto shown = [&] {
    std::vector<std::string> counts;
    for (int k = 0; k < 8; ++k) {
      eng::Object& b = Find("StackCount_" + std::to_string(k));
      if (b.ActiveSelf()) counts.push_back(b.Find("Count")->GetComponent<eng::Text>()->text());
    }
    return counts;
  };
  EXPECT_TRUE(shown().empty());
  // Steps one full check interval, so the badges have looked at the new cells before the counts
  // are read.
  auto frames = [&] {
    for (unsigned k = 0; k < StackCountBadges::kFramesPerCheck; ++k) engine_->Step(1 / 60.f);
  };
  for (int p = 0; p < 4; ++p) place(0, p, 8);
  frames();
  EXPECT_EQ(shown(), (std::vector<std::string>{"4"}));
  // Two of them move on together; an opponent joins the two left on the safe cell.
  place(0, 2, 20);
  place(0, 3, 20);
  place(2, 0, 8);
  frames();
  // Cell 8 now holds two pins of seat 0 and one of seat 2, so it shows nothing; cell 20 holds two
  // of seat 0 and gives the only count.
  EXPECT_EQ(shown(), (std::vector<std::string>{"2"}));
  // The badge sits over its stack.
  eng::Object* badge = &Find("StackCount_0");
  const Rect r = OnScreen(*badge, engine_->ScreenSize());
  const Rect cell = Projected(Find("Cell_20").WorldPosition(), {0.5f, 1.0f, 0.5f}, engine_->ScreenSize());
  EXPECT_TRUE(Overlap(r, cell));
}

TEST_F(BoardLayout, BoardPanelsAndDiceFitEveryWindowShapeApart) {
  GameController& gc = Start(4);
  // Three portrait shapes and one landscape. The size is only handed to the projections, so one
  // running match serves them all.
  for (const Vec2 screen : {Vec2{450, 975}, Vec2{360, 800}, Vec2{540, 960}, Vec2{1280, 720}}) {
    SCOPED_TRACE(testing::Message() << screen.x << "x" << screen.y);
    const Rect whole{0, 0, screen.x, screen.y};
    EXPECT_TRUE(Inside(Projected(Find("BoardBase").WorldPosition(), {7.8f, 0.15f, 7.8f}, screen), whole))
        << "the whole board is seen";
    std::vector<Rect> panels, homes, header;
    for (int s = 0; s < 4; ++s) {
      PlayerController& seat = *gc.gamePlayers[size_t(s)];
      panels.push_back(OnScreen(seat.ImgProfileContainer->object(), screen));
      homes.push_back(Projected(seat.CellHome->WorldPosition(), {2.97f, 0.05f, 2.97f}, screen));
    }
    for (const char* name : {"Pot", "ButtonMenu", "ButtonInfo"}) header.push_back(OnScreen(Find(name), screen));
    for (const Rect& p : panels)
      for (const Rect& h : homes) EXPECT_FALSE(Overlap(p, h)) << "a panel covers a home";
    for (int s = 0; s < 4; ++s) {
      // The dice as it spins: its holder's cube of 1.5 turned any way stays in a ball of 1.3.
      const Vec3 at = gc.gamePlayers[size_t(s)]->DiceObject->WorldPosition();
      // Half the diagonal of a cube of side 1.5 is 0.75 times the square root of 3, about 1.299,
      // which is where the radius of 1.3 comes from.
      const Rect dice = ProjectedBall(at, 1.3f, screen);
      SCOPED_TRACE(s);
      EXPECT_TRUE(Inside(dice, whole)) << "the dice stays on screen";
      for (const Rect& p : panels) EXPECT_FALSE(Overlap(dice, p));
      for (const Rect& h : header) EXPECT_FALSE(Overlap(dice, h));
    }
  }
}

TEST_F(BoardLayout, LongestNamesStayInsideTheirPanelsClearOfTheAvatar) {
  const std::string longest(15, 'W');
  GameController& gc = Start(4, {longest, longest, longest, longest});
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    PlayerController& seat = *gc.gamePlayers[size_t(s)];
    eng::Text& name = *seat.TxtName;
    // The text itself must stay whole; any fitting happens when it is drawn.
    EXPECT_EQ(name.text(), longest);
    EXPECT_TRUE(name.fitWidth()) << "drawn smaller or cut to its rect";
    // These boxes are compared in canvas units, so no window size is involved.
    const Rect text = eng::UIRect::CanvasRect(name.object());
    const Rect panel = eng::UIRect::CanvasRect(seat.ImgProfileContainer->object());
    const Rect ring = eng::UIRect::CanvasRect(seat.PlayerTimerImage->object());
    EXPECT_TRUE(Inside(text, panel));
    EXPECT_FALSE(Overlap(text, ring));
    EXPECT_TRUE(seat.TxtCountryName->fitWidth());
    EXPECT_TRUE(Inside(eng::UIRect::CanvasRect(seat.TxtCountryName->object()), panel));
  }
}

}  // namespace

// The menu page without a server: its layout in tall and wide windows, the profile area, the
// stake list's build and refresh rules, the busy overlay ending on every outcome, the searching
// indicator's sound and the decorative motion. A real engine on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/UserProfile.h"
#include "engine/AudioPlayer.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"
#include "online/RPCController.h"
#include "scenes/GameSetup.h"
#include "scenes/Menu.h"
#include "scenes/MenuBtnanimation.h"
#include "scenes/MenuScene.h"
#include "scenes/PlayerSearchingScript.h"
#include "scenes/StakePopup.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

using eng::Rect;
using eng::Vec2;
using eng::testing::ScopedEnv;
using eng::testing::TempFolder;
using ModelJson::GameBetList;

// The tests count time in these frames, so Step(60) is one second of the virtual clock and
// Step(90) a second and a half.
constexpr float kFrame = 1 / 60.f;

class MenuPageTest : public ::testing::Test {
 protected:
  // Preferences, the active scene name, the shared state and the played-clip log live outside the
  // engine, so each test resets them before it builds one. The preference file sits in the test's
  // own temporary folder, so nothing a test stores reaches the next.
  void SetUp() override {
    eng::SetPrefsFile(temp_ / "prefs.json");
    eng::ClearActiveSceneNameForTesting();
    scenes::ResetSharedState();
    Menu::ShowPlayOfflineOnStart = false;
    eng::Loc().Load("English");
    eng::ClearPlayedClipNames();
  }
  // The engine goes first, while the test's preference file and language are still the ones it ran
  // with. Only then are those two replaced.
  void TearDown() override {
    engine_.reset();
    eng::Loc().Load("English");
    eng::SetPrefsFile(temp_ / "closed.json");
  }

  // A signed-in user's menu in a window of `screen`.
  Menu& Open(Vec2 screen = {1280, 720}, const std::string& name = "Ananya") {
    // The profile and the login type are stored before the scene loads, so the menu finds them
    // when it is built. An empty name is passed on as it is, which is how the guest case is made.
    ModelSocialProfile::UserProfile p;
    p.userId = "u-1";
    p.userName = name;
    p.currentGold = 1000;
    Preferences::SetUserProfile(p);
    eng::Prefs().SetString("LoginType", "Login");
    // The old engine must be gone before the next is made. Assigning alone would construct the new
    // one first and destroy the old one afterwards, so both would exist at once. A Menu reference
    // from an earlier Open is invalid from here on.
    engine_.reset();
    engine_ = std::make_unique<eng::Engine>(std::make_unique<eng::NullBackend>(screen));
    scenes::RegisterAll(*engine_);
    engine_->scenes().Register(Constants::Scene_MenuScene, scenes::BuildMenuScene);
    engine_->scenes().LoadScene(Constants::Scene_MenuScene);
    Step(2);
    EXPECT_NE(Menu::Instance, nullptr);
    return *Menu::Instance;
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine_->Step(kFrame);
  }
  // Takes the rectangle in its canvas's own units and maps it to the window, so that objects can
  // be compared with the window's size and with each other.
  Rect OnScreen(eng::Object& ui) const {
    return eng::Canvas::Of(ui)->ScreenRect(eng::UIRect::CanvasRect(ui), engine_->ScreenSize());
  }
  // The comparisons are strict, so rectangles that merely touch do not overlap: with one from x =
  // 0 to 10 and the other starting at 10, 10 < 10 fails.
  static bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  }
  // The popup opened as the menu opens it once connected, with the busy overlay up.
  StakePopup& OpenPopup(Menu& menu, const std::string& type, const std::string& mode) {
    // Type and mode are static and are set before the popup is activated, so it opens with the
    // right ones. The overlay is raised by hand so that a test can see whether the popup takes it
    // down.
    Constants::GameType = type;
    Constants::GameMode = mode;
    menu.ShowLoader();
    menu.ImagePopupVariation1On1->SetActive(true);
    StakePopup* popup = StakePopup::Of(StakePopup::Kind::OneOnOneClassic);
    EXPECT_NE(popup, nullptr);
    return *popup;
  }
  static std::string TextOf(eng::Object& entry, const char* name) {
    return entry.FindDeep(name)->GetComponent<eng::Text>()->text();
  }

  // Declared first because cache_ builds its path from it. Members are destroyed in reverse order,
  // so the folder also outlasts the other two.
  TempFolder temp_;
  ScopedEnv cache_{"LUDO_CACHE_DIR", (temp_ / "cache").string()};
  std::unique_ptr<eng::Engine> engine_;
};

TEST_F(MenuPageTest, EveryEntryIsWholeOnScreenLargeAndApartInTallAndWideWindows) {
  const char* entries[] = {"Button1on1", "ButtonOneGoty", "Button4Players", "ButtonPrivateTable",
                           "ButtonPlayOffline", "ButtonCashDeposit", "ButtonCashDraw", "ButtonShare",
                           "ButtonRules", "ButtonInfo", "Profile", "Gold"};
  for (const Vec2 screen : {Vec2{880, 495}, Vec2{1280, 720}, Vec2{450, 975}}) {
    Open(screen);
    Step(90);  // past the opening pulses
    std::vector<Rect> rects;
    for (const char* name : entries) {
      eng::Object* o = engine_->FindObject("MenuCanvas")->FindDeep(name);
      ASSERT_NE(o, nullptr) << name;
      const Rect r = OnScreen(*o);
      // Touching the window's edge still counts as inside.
      EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= screen.x && r.y + r.h <= screen.y)
          << name << " leaves the " << screen.x << "x" << screen.y << " window";
      // A finger's width at least, in the smallest window too.
      EXPECT_GE(std::min(r.w, r.h), 30.0f) << name << " at " << screen.x << "x" << screen.y;
      // Each entry is compared with those before it, which covers each pair once: 66 pairs for the
      // 12 names. rects[k] belongs to entries[k] because every pass adds one rectangle, and a
      // missing object ends the test before the two can drift apart.
      for (size_t k = 0; k < rects.size(); ++k)
        EXPECT_FALSE(Overlap(r, rects[k])) << name << " covers " << entries[k] << " at " << screen.x << "x" << screen.y;
      rects.push_back(r);
    }
    // The page uses the window's shape rather than a letterbox of the other one.
    const Vec2 reference = eng::Canvas::Of(*engine_->FindObject("MenuCanvas")->FindDeep("Button1on1"))->referenceSize;
    // For 450x975 the right side is false, so the reference size must not be wider than tall
    // either. For the two wide windows both sides must be true.
    EXPECT_EQ(reference.x > reference.y, screen.x > screen.y);
  }
}

TEST_F(MenuPageTest, EveryButtonOfThePageAndOfAStakeListDarkensInTheFrameItIsPressed) {
  Menu& menu = Open();
  StakePopup& popup = OpenPopup(menu, Constants::GAMETYPE_1_ON_1, Constants::GameMode_Classic);
  // One stake is enough to give the list an entry whose button can be pressed with the others.
  popup.GenerateBetAmountOptions({{200, 0}});
  std::vector<eng::Button*> buttons = {menu.Button1on1.get(),     menu.ButtonOneGoty.get(),   menu.Button4Players.get(),
                                       menu.ButtonPrivateTable.get(), menu.ButtonPlayOffline.get(), menu.ButtonRules.get(),
                                       menu.ButtonCashDeposit.get(), menu.ButtonCashDraw.get(),  menu.ButtonShare.get(),
                                       menu.ButtonInfo.get(),        popup.ButtonClosePopup.get(),
                                       popup.BetAmountScroller->Item(0)->GetComponent<eng::Button>()};
  for (eng::Button* b : buttons) {
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->targetGraphic.get(), nullptr) << b->object().name << " has nothing to show its press";
    b->OnPointerDown();
    Step();
    EXPECT_EQ(b->targetGraphic->tint, b->pressedColor) << b->object().name;
    // The press is cancelled rather than released as a click, so the page stays as it is for the
    // next button.
    b->OnPointerCancel();
  }
}

TEST_F(MenuPageTest, TheProfileAreaShowsTheNameItsFirstLetterAndTheGold) {
  struct Case {
    std::string name, initial;
  };
  // The Hindi letter takes three bytes in UTF-8, so the initial has to be cut by character and not
  // by byte. It is the first code point alone, without the signs that follow it. The empty name
  // becomes "Guest", hence "G".
  for (const Case& c : {Case{"Ananya", "A"}, Case{"क्षितिज", "क"}, Case{"", "G"}}) {
    Menu& menu = Open({1280, 720}, c.name);
    EXPECT_EQ(menu.TextUserName->text(), c.name.empty() ? "Guest" : c.name);
    EXPECT_EQ(menu.TextUserInitial->text(), c.initial) << c.name;
    EXPECT_EQ(menu.TextGold->text(), "1000");
  }
}

TEST_F(MenuPageTest, AStakeListRebuildsOnlyWhenTheNumberOfStakesChanges) {
  Menu& menu = Open();
  StakePopup& popup = OpenPopup(menu, Constants::GAMETYPE_1_ON_1, Constants::GameMode_Classic);
  eng::ScrollList& list = *popup.BetAmountScroller;
  popup.GenerateBetAmountOptions({{100, 0}, {200, 3}});
  EXPECT_FALSE(menu.LoaderPanel->ActiveSelf()) << "a rebuild ends the busy overlay";
  EXPECT_EQ(TextOf(*list.Item(1), "OnlinePlayerCount"), "3P");
  EXPECT_TRUE(list.Item(1)->FindDeep("OnlinePlayerBlink")->ActiveSelf());
  EXPECT_FALSE(list.Item(0)->FindDeep("OnlinePlayerBlink")->ActiveSelf());
  EXPECT_EQ(TextOf(*list.Item(0), "OnlinePlayerCount"), "0P");

  struct Case {
    std::vector<GameBetList> answer;
    std::vector<std::string> amounts, counts;
    bool rebuilt;
  };
  // The cases run in order on one list, each starting from what the last one left: two entries,
  // still two, then three, then one.
  const Case cases[] = {
      // Same count, other amounts: only the counts change.
      {{{300, 1}, {5000, 0}}, {"100", "200"}, {"1P", "0P"}, false},
      // One more: a rebuild with the new amounts.
      {{{100, 0}, {200, 2}, {5000, 4}}, {"100", "200", "5000"}, {"0P", "2P", "4P"}, true},
      // One fewer: a rebuild again.
      {{{500, 7}}, {"500"}, {"7P"}, true},
  };
  for (const Case& c : cases) {
    // Kept for its address alone and not read through later, since a rebuild replaces the entry it
    // points to.
    eng::Object* before = list.Item(0);
    // Raised again for each case, so that its state afterwards tells a rebuild, which takes it
    // down, from a refresh, which leaves it up.
    menu.ShowLoader();
    popup.GenerateBetAmountOptions(c.answer);
    ASSERT_EQ(list.ItemCount(), c.amounts.size());
    for (size_t i = 0; i < c.amounts.size(); ++i) {
      EXPECT_EQ(TextOf(*list.Item(i), "BetAmount"), c.amounts[i]) << i;
      EXPECT_EQ(TextOf(*list.Item(i), "OnlinePlayerCount"), c.counts[i]) << i;
    }
    EXPECT_EQ(list.Item(0) != before, c.rebuilt);
    EXPECT_EQ(menu.LoaderPanel->ActiveSelf(), !c.rebuilt);
    EXPECT_FALSE(popup.EmptyNote->object().ActiveSelf());
  }
}

TEST_F(MenuPageTest, TheBusyOverlayEndsOnEveryOutcomeOfTheStakeList) {
  Menu& menu = Open();
  // An empty list: the overlay ends and the popup says there is nothing to choose.
  StakePopup& popup = OpenPopup(menu, Constants::GAMETYPE_1_ON_1, Constants::GameMode_Classic);
  popup.GenerateBetAmountOptions({});
  EXPECT_FALSE(menu.LoaderPanel->ActiveSelf());
  ASSERT_TRUE(popup.EmptyNote->object().ActiveSelf());
  EXPECT_EQ(popup.EmptyNote->text(), eng::Loc().Get("stake_list_empty"));
  // A list with a stake in it hides the note again.
  popup.GenerateBetAmountOptions({{200, 0}});
  EXPECT_FALSE(popup.EmptyNote->object().ActiveSelf());

  // No answer at all (the web RPC is refused or never sent): the next ask takes the overlay down.
  popup.Close();
  RPCController::Create(*engine_);  // never connected: every ask is dropped
  Step();
  OpenPopup(menu, Constants::GAMETYPE_1_ON_1, Constants::GameMode_Classic);
  // The first ask is dropped, yet the popup counts itself as waiting and leaves the overlay up.
  // The second ask finds it still waiting, so it ends the overlay and shows the unavailable text.
  popup.GetBetData();
  EXPECT_TRUE(popup.AwaitingBetList());
  EXPECT_TRUE(menu.LoaderPanel->ActiveSelf());
  popup.GetBetData();
  EXPECT_FALSE(menu.LoaderPanel->ActiveSelf());
  EXPECT_EQ(popup.EmptyNote->text(), eng::Loc().Get("stake_list_unavailable"));

  // Whatever else never answers: the overlay is taken down after its limit, with a message.
  menu.ShowSearching();
  // Stops about ten frames short of the limit, and the next 20 frames pass it by about ten. The
  // margin keeps rounding to whole frames from deciding the result.
  Step(int(Menu::BusyLimitSeconds / kFrame) - 10);
  EXPECT_TRUE(menu.LoaderPanel->ActiveSelf());
  Step(20);
  EXPECT_FALSE(menu.LoaderPanel->ActiveSelf());
  EXPECT_FALSE(menu.SearchingIndicator->ActiveSelf());
  EXPECT_TRUE(menu.ResponsePopup->ActiveSelf());
  EXPECT_EQ(menu.TextMessage->text(), eng::Loc().Get("menu_request_failed"));
}

TEST_F(MenuPageTest, AStakeOfAOneOnOneMasterDoesNothingWhenPressed) {
  Menu& menu = Open();
  StakePopup& popup = OpenPopup(menu, Constants::GAMETYPE_1_ON_1, Constants::GameMode_Classic);
  popup.GenerateBetAmountOptions({{200, 0}});
  // The list is built in classic mode and the mode switched afterwards, so there is an entry to
  // press. The build has already ended the overlay, so a press that acted would show by raising
  // it, opening the message or setting an amount.
  Constants::GameMode = Constants::GameMode_Master;
  Constants::UserBetAmount = 0;
  popup.BetAmountScroller->Item(0)->GetComponent<eng::Button>()->OnClick();
  Step();
  EXPECT_FALSE(menu.LoaderPanel->ActiveSelf());
  EXPECT_FALSE(menu.ResponsePopup->ActiveSelf());
  EXPECT_EQ(popup.BetAmount, 0);
  EXPECT_EQ(Constants::UserBetAmount, 0);
}

TEST_F(MenuPageTest, TheSearchingSoundPlaysWithTheIndicatorOnlyWithSoundOn) {
  for (const int soundOn : {0, 1}) {
    Menu& menu = Open();
    // The key is inverted: 0 means sound on, so the clip is expected once for 0 and not at all for
    // 1.
    eng::Prefs().SetInt("SoundOn", soundOn);
    // Drops whatever opening the menu played, leaving just the clips ShowSearching starts.
    eng::ClearPlayedClipNames();
    menu.ShowSearching();
    EXPECT_EQ(PlayerSearchingScript::instance, menu.SearchingIndicator->GetComponent<PlayerSearchingScript>());
    const auto& played = eng::PlayedClipNames();
    EXPECT_EQ(std::count(played.begin(), played.end(), PlayerSearchingScript::kClipName), soundOn == 0 ? 1 : 0)
        << "SoundOn " << soundOn;
    menu.HideLoader();
    EXPECT_EQ(PlayerSearchingScript::instance, nullptr);
  }
}

TEST_F(MenuPageTest, ThePinsSwingWhileThePageIsInViewThenRest) {
  Menu& menu = Open();
  ASSERT_EQ(menu.PageMotion.size(), 2u);
  auto* swing = dynamic_cast<MenuBtnanimation*>(menu.PageMotion[0].get());
  ASSERT_NE(swing, nullptr);
  eng::Object& pin = swing->object();
  // With the two frames from Open this is just past one second, when the pin has reached 115 and
  // holds there.
  Step(60);
  EXPECT_NEAR(pin.transform.localPosition.x, 115, 0.5f);
  // Covered by a popup: held where it is, and started over once the popup closes.
  menu.ImagePopupVariation4Players->SetActive(true);
  Step(60);
  // The pin would hold at 115 until the third second anyway, so enabled() is what shows that the
  // motion has stopped.
  EXPECT_FALSE(swing->enabled());
  EXPECT_NEAR(pin.transform.localPosition.x, 115, 0.5f);
  menu.ImagePopupVariation4Players->SetActive(false);
  Step(2);
  EXPECT_TRUE(swing->enabled());
  // Two frames into a fresh start the pin is still near 0. Had it resumed where it stopped, it
  // would be at 115.
  EXPECT_LT(pin.transform.localPosition.x, 10);
  // Its cycles done, it rests: nothing moves, so nothing needs drawing.
  Step(int(float(swing->cycles) * MenuBtnanimation::kCycle / kFrame) + 2);
  EXPECT_TRUE(swing->Resting());
  const float rest = pin.transform.localPosition.x;
  Step(30);
  // Compared exactly, since a resting pin must not move even by a fraction.
  EXPECT_EQ(pin.transform.localPosition.x, rest);
}

// OffsetAt and TurnAt depend on nothing but their arguments, so this test needs neither the
// fixture nor an engine.
TEST(MenuMotion, TheSwingGoesOutTurnsComesBackAndHoldsStillBetween) {
  struct Case {
    float t, offset, turn;
  };
  // MenuBtnanimation: out to +115 over the first second, turned by the second, held, back to
  // -115 from 3 s, turned back by 5 s; the next cycle starts from -115.
  for (const Case c : {Case{0, 0, 0}, Case{1, 115, 0}, Case{2, 115, 180}, Case{2.9f, 115, 180}, Case{4, -115, 180},
                       Case{5, -115, 0}, Case{5.9f, -115, 0}, Case{7, 115, 0}}) {
    // The second argument is the side: -1 mirrors the offset, so at 1 s one pin is at 115 and the
    // other at -115. The turn takes no side. The case at 7 s lies in the next cycle, which starts
    // from -115 instead of 0 and still reaches 115.
    EXPECT_NEAR(MenuBtnanimation::OffsetAt(c.t, 1), c.offset, 0.01f) << c.t;
    EXPECT_NEAR(MenuBtnanimation::OffsetAt(c.t, -1), -c.offset, 0.01f) << c.t;
    EXPECT_NEAR(MenuBtnanimation::TurnAt(c.t), c.turn, 0.01f) << c.t;
  }
}

}  // namespace

// The menu scene with its offline set-up popup and the rules popup: seat counts, names, colours,
// team-up and the computer opponent as the play scene then sees them; the name rule; leaving
// the popup; the rules tabs in the menu and in a running match. A real engine on the virtual
// clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/ExitGameHandeller.h"
#include "board/GameController.h"
#include "board/PlayerController.h"
#include "board/PopUpHandeler.h"
#include "common/Constants.h"
#include "common/Utility.h"
#include "engine/AudioPlayer.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Localization.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "scenes/GameSetup.h"
#include "scenes/Menu.h"
#include "scenes/MenuColorSetup.h"
#include "scenes/MenuResources.h"
#include "scenes/MenuScene.h"
#include "scenes/PopupRules.h"
#include "scenes/PopupVariationPlayOffline.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

using eng::testing::ScopedEnv;
using eng::testing::TempFolder;
using ColorList = std::vector<std::pair<int, int>>;
using NameList = std::vector<std::pair<int, std::string>>;

constexpr float kFrame = 1 / 60.f;
// Colour indexes in board order. PinImagePath, the button array in ColorButton and the second
// number of each colour pair use this same numbering, so the values can't be reordered alone.
constexpr int kRed = 0, kYellow = 1, kGreen = 2, kBlue = 3;

// Fifteen code points (14 of them Devanagari, with a conjunct and vowel signs), 43 bytes of UTF-8.
const std::string kHindi15 = "क्षितिज अनामिका";

// Runs the menu on a real engine with a null backend, one fixed frame at a time. A test usually
// calls OpenOffline, clicks through the popup's own buttons, then reads the shared statics
// (Constants, Utility, Prefs) or, after PressPlay, the GameController of the play scene. Those
// statics outlive an engine, so SetUp puts them back before every test.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prefs move into the test's own folder first, so a stored "LoginType" or "Players" from
    // the user's real file can't steer the menu.
    eng::SetPrefsFile(temp_ / "prefs.json");
    eng::ClearActiveSceneNameForTesting();
    scenes::ResetSharedState();
    Menu::ShowPlayOfflineOnStart = false;
    eng::Loc().Load("English");
  }
  void TearDown() override {
    // The engine goes while the test's prefs file is still the current one; only then are the
    // prefs pointed at another file. Both files lie in temp_, which is destroyed after TearDown.
    engine_.reset();
    Menu::ShowPlayOfflineOnStart = false;
    eng::Loc().Load("English");
    eng::SetPrefsFile(temp_ / "closed.json");
  }

  // The program's scenes with the menu, and a stand-in login scene.
  eng::Engine& MakeEngine() {
    // The old engine is destroyed before the new one is built. A plain assignment would build the
    // new one first and tear the old one down afterwards, with both alive at once around the same
    // static instances.
    engine_.reset();
    engine_ = std::make_unique<eng::Engine>(std::make_unique<eng::NullBackend>());
    scenes::RegisterAll(*engine_);
    engine_->scenes().Register(Constants::Scene_MenuScene, scenes::BuildMenuScene);
    // Login is only ever a destination here, so one object is enough; the tests look at the active
    // scene's name.
    engine_->scenes().Register(Constants::Scene_LoginScene, [](eng::Engine& e) { e.CreateObject("LoginCanvas"); });
    return *engine_;
  }

  // The menu as the program opens it: on the offline set-up popup.
  PopupVariationPlayOffline& OpenOffline() {
    // The flag has to be set before the load, because the menu reads and clears it as it opens.
    // Each call also makes a new engine, so a popup reference from an earlier call is dead after
    // this one.
    Menu::ShowPlayOfflineOnStart = true;
    MakeEngine().scenes().LoadScene(Constants::Scene_MenuScene);
    Step(2);
    EXPECT_NE(PopupVariationPlayOffline::instance, nullptr);
    return *PopupVariationPlayOffline::instance;
  }

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine_->Step(kFrame);
  }
  const std::string& Scene() const { return engine_->scenes().ActiveName(); }

  // Gives the name of the picture on the row's pin button, or an empty string if it has no image
  // or sprite. It is compared with Pin(color), so a sprite is expected to carry its image path as
  // its name.
  static std::string PinShown(const PopupVariationPlayOffline& p, int row) {
    const auto* img = p.ButtonPinPlayers[size_t(row)]->object().GetComponent<eng::Image>();
    return img && img->sprite ? img->sprite->name() : "";
  }
  static std::string Pin(int color) { return MenuResources::PinImagePath(color); }
  static MenuColorSetup& Picker(const PopupVariationPlayOffline& p, int row) {
    return *p.PanelColorsToSelect[size_t(row)]->GetComponent<MenuColorSetup>();
  }
  static eng::Button* ColorButton(MenuColorSetup& m, int color) {
    // The order must follow kRed to kBlue, since the colour is the index.
    eng::Button* b[4] = {m.ButtonRedColor.get(), m.ButtonYellowColor.get(), m.ButtonGreenColor.get(), m.ButtonBlueColor.get()};
    return b[color];
  }
  // Opens the row's picker and clicks a colour, as the user does.
  void PickColor(PopupVariationPlayOffline& p, int row, int color) {
    // The pin button toggles, so the row's picker must be closed when this helper is called;
    // otherwise the click would shut it and the check below would fail. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    p.ButtonPinPlayers[size_t(row)]->OnClick();
    ASSERT_TRUE(p.PanelColorsToSelect[size_t(row)]->ActiveSelf());
    Step();  // the open picker refreshes
    ColorButton(Picker(p, row), color)->OnClick();
  }
  void PressPlay(PopupVariationPlayOffline& p) {
    // The click only asks for the scene change, and the frames carry it out. When Play is accepted
    // the tests go on with GameController and leave the popup reference alone; when it is refused
    // the popup is still there to read.
    p.ButtonPlay->OnClick();
    Step(2);
  }
  bool MessageShown() const {
    // Menu::Instance is tested first so that this reads as false where there is no menu.
    return Menu::Instance && Menu::Instance->ResponsePopup->ActiveInHierarchy();
  }
  std::vector<PopupRules*> ShownRules() {
    std::vector<PopupRules*> out;
    engine_->FindObject("Canvas")->GetComponentsInChildren<PopupRules>(out);
    // A destroyed popup can still be found among the children until the engine removes it, so
    // those waiting for removal are dropped. The count then means popups that are really open.
    out.erase(std::remove_if(out.begin(), out.end(), [](PopupRules* r) { return r->object().IsDestroyPending(); }),
              out.end());
    return out;
  }

  // Declaration order matters: cache_ builds its path from temp_, so temp_ must come first.
  // Members are destroyed in reverse, so the engine goes first, then the environment variable, and
  // the folder last.
  TempFolder temp_;
  ScopedEnv cache_{"LUDO_CACHE_DIR", (temp_ / "cache").string()};
  std::unique_ptr<eng::Engine> engine_;
};

// ------------------------------------------------------------------ colour rotation

TEST(MenuColorRotation, PickedColourGoesToThePickerAndTheOthersFollowInBoardOrder) {
  // Seat and colour move on together, both modulo 4, starting from the pick. For seat 2 and Red
  // the pairs are 2 to 0, 3 to 1, then round to 0 to 2 and 1 to 3. The list starts at the picking
  // seat and is not sorted. A seat or colour outside 0 to 3 gives an empty list.
  struct Case {
    int seat, color;
    ColorList expected;
  };
  const Case cases[] = {
      {3, kBlue, {{3, 3}, {0, 0}, {1, 1}, {2, 2}}},
      {2, kRed, {{2, 0}, {3, 1}, {0, 2}, {1, 3}}},
      {1, kGreen, {{1, 2}, {2, 3}, {3, 0}, {0, 1}}},
      {0, kRed, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {-1, kRed, {}},
      {4, kRed, {}},
      {0, 4, {}},
      {0, -1, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MenuColorSetup::GetPlayerColorList(c.seat, c.color), c.expected) << c.seat << "/" << c.color;
}

TEST(MenuPictures, EachColourHasItsPinPictureAndUnknownPathsHaveNone) {
  for (int c = 0; c < 4; ++c) {
    auto tex = MenuResources::Load(MenuResources::PinImagePath(c));
    ASSERT_NE(tex, nullptr) << c;
    // Comparing the pointers shows that a second load returns the same texture and not an equal
    // copy.
    EXPECT_EQ(tex, MenuResources::Load(MenuResources::PinImagePath(c)));  // drawn once
    EXPECT_GT(tex->height(), tex->width());
  }
  EXPECT_EQ(MenuResources::PinImagePath(0), "Menu/Pins/PinRed");
  EXPECT_EQ(MenuResources::PinImagePath(3), "Menu/Pins/PinBlue");
  EXPECT_EQ(MenuResources::PinImagePath(4), "");
  // The capture has to exist before the load, or the message naming the unknown path would be
  // missed.
  eng::testing::LogCapture log;
  EXPECT_EQ(MenuResources::Load("Menu/Pins/PinPurple"), nullptr);
  EXPECT_TRUE(log.AnyContains("PinPurple"));
}

// ------------------------------------------------------------------ opening and seat counts

TEST_F(MenuTest, PopupStartsOnTwoPassAndPlaySeatsWithTheSeatColours) {
  // Every shared value is first set to something the popup must not keep, so the checks below can
  // pass only if opening it really resets them.
  Utility::SetPlayerSeletedColorList({{1, 2}, {2, 3}, {3, 0}, {0, 1}});  // left by an earlier match
  Constants::IsTeamUpEnabled = true;
  Constants::GameType = Constants::GAMETYPE_PLAY_WITH_COMPUTER;
  Constants::GamePlay = Constants::GamePlay_MultiPlayer;
  auto& p = OpenOffline();
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
  EXPECT_EQ(Utility::NumberOfPlayersPlaying, 2);
  EXPECT_EQ(eng::Prefs().GetInt("Players"), 2);
  EXPECT_TRUE(Utility::_PlayerSeletedColorList.empty());
  EXPECT_FALSE(Constants::IsTeamUpEnabled);
  EXPECT_FALSE(p.ToggleTeamUp->isOn());
  EXPECT_EQ(Constants::GameType, PopupVariationPlayOffline::PassAndPlayGameType());
  EXPECT_NE(Constants::GameType, Constants::GAMETYPE_PLAY_WITH_COMPUTER);
  EXPECT_FALSE(p.TogglePlayWithComputer->isOn());
  EXPECT_EQ(Constants::GamePlay, Constants::GamePlay_Local);
  EXPECT_EQ(Constants::GameMode, Constants::GameMode_Classic);
  EXPECT_EQ(PinShown(p, 0), Pin(kRed));
  // With two players the second row stands for seat 2, whose own colour is Green, so Yellow is not
  // shown.
  EXPECT_EQ(PinShown(p, 1), Pin(kGreen));
}

TEST_F(MenuTest, SeatCountButtonsStoreTheCountAndShowOnlyTheSeatsInPlay) {
  auto& p = OpenOffline();
  struct Case {
    int players;
    std::vector<std::string> pins;  // rows in play
  };
  // Two seats come last because the popup opens on two: that choice's button is hidden at first,
  // and a click on it would do nothing.
  const Case cases[] = {
      {3, {Pin(kRed), Pin(kYellow), Pin(kGreen)}},
      {4, {Pin(kRed), Pin(kYellow), Pin(kGreen), Pin(kBlue)}},
      {2, {Pin(kRed), Pin(kGreen)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.players);
    eng::ClearPlayedClipNames();
    // The three buttons stand for 2, 3 and 4 players, so the index is the count less two: three
    // players is button 1.
    p.ButtonPlayerUntick[size_t(c.players - 2)]->OnClick();
    EXPECT_EQ(eng::PlayedClipNames(), std::vector<std::string>{"SoundButtonClick"});
    EXPECT_EQ(eng::Prefs().GetInt("Players"), c.players);
    EXPECT_EQ(Utility::NumberOfPlayersPlaying, c.players);
    for (int k = 0; k < 3; ++k) {
      // For each count just one of the pair is visible: the tick on the chosen one, the clickable
      // button on the other two.
      EXPECT_EQ(p.ButtonPlayertick[size_t(k)]->ActiveSelf(), k == c.players - 2) << k;
      EXPECT_EQ(p.ButtonPlayerUntick[size_t(k)]->object().ActiveSelf(), k != c.players - 2) << k;
    }
    for (int row = 0; row < 4; ++row) {
      const bool inPlay = row < c.players;
      EXPECT_EQ(p.InputFieldPlayerNames[size_t(row)]->interactable, inPlay) << row;
      EXPECT_EQ(p.ButtonPinPlayers[size_t(row)]->object().ActiveSelf(), inPlay) << row;
      // Rows out of play are dimmed, not hidden: their texts drop to an alpha of 70/255, about
      // 0.27.
      const float alpha = inPlay ? 1.0f : 70.0f / 255.0f;
      EXPECT_FLOAT_EQ(p.TextPlayerNames[size_t(row)]->color.a, alpha) << row;
      EXPECT_FLOAT_EQ(p.PlaceHolderPlayerNames[size_t(row)]->color.a, alpha) << row;
      // Guards against dimming that replaces the whole colour: the placeholder's red part must
      // stay at full strength while its alpha changes.
      EXPECT_FLOAT_EQ(p.PlaceHolderPlayerNames[size_t(row)]->color.r, 1.0f) << row;
      // A row out of play has its pin button hidden, so which picture it holds is left open.
      if (inPlay) {
        EXPECT_EQ(PinShown(p, row), c.pins[size_t(row)]) << row;
      }
    }
  }
}

TEST_F(MenuTest, TeamUpNeedsFourSeatsAndFewerSeatsSwitchItOff) {
  auto& p = OpenOffline();
  // Two seats are chosen at this point, so the switch itself has to raise the count to four, both
  // in the shared value and in the prefs.
  p.ToggleTeamUp->OnClick();
  EXPECT_TRUE(Constants::IsTeamUpEnabled);
  EXPECT_EQ(Utility::NumberOfPlayersPlaying, 4);
  EXPECT_EQ(eng::Prefs().GetInt("Players"), 4);
  EXPECT_TRUE(p.ButtonPlayertick[2]->ActiveSelf());

  p.ButtonPlayerUntick[2]->OnClick();  // hidden while four are chosen: nothing happens
  p.Player4UntickCall();               // choosing four again keeps the team
  EXPECT_TRUE(Constants::IsTeamUpEnabled);
  EXPECT_TRUE(p.ToggleTeamUp->isOn());

  for (int players : {3, 2}) {
    // The pass before switched the team off, so it is switched on again here. That also brings the
    // count back to four, which makes the buttons for three and two clickable.
    if (!p.ToggleTeamUp->isOn()) p.ToggleTeamUp->OnClick();
    ASSERT_TRUE(Constants::IsTeamUpEnabled);
    ASSERT_EQ(Utility::NumberOfPlayersPlaying, 4);
    p.ButtonPlayerUntick[size_t(players - 2)]->OnClick();
    EXPECT_FALSE(Constants::IsTeamUpEnabled) << players;
    EXPECT_FALSE(p.ToggleTeamUp->isOn()) << players;
  }
  // The loop ends with two seats and no team. The first click makes a team and four seats; the
  // second ends the team, and the count is expected to stay at four.
  p.ToggleTeamUp->OnClick();
  p.ToggleTeamUp->OnClick();
  EXPECT_FALSE(Constants::IsTeamUpEnabled);
  EXPECT_EQ(Utility::NumberOfPlayersPlaying, 4);  // switching off leaves the count
}

TEST_F(MenuTest, ComputerChoiceSetsTheGameTypeAndBackToPassAndPlay) {
  auto& p = OpenOffline();
  p.TogglePlayWithComputer->OnClick();
  EXPECT_EQ(Constants::GameType, Constants::GAMETYPE_PLAY_WITH_COMPUTER);
  p.TogglePlayWithComputer->OnClick();
  EXPECT_EQ(Constants::GameType, PopupVariationPlayOffline::PassAndPlayGameType());

  // The third click leaves the choice on, to show that Play hands it to the match and does not
  // fall back to pass and play.
  p.TogglePlayWithComputer->OnClick();
  PressPlay(p);
  EXPECT_EQ(Scene(), Constants::Scene_GamePlayScene);
  EXPECT_EQ(Constants::GameType, Constants::GAMETYPE_PLAY_WITH_COMPUTER);
  EXPECT_EQ(Constants::GamePlay, Constants::GamePlay_Local);
}

TEST_F(MenuTest, TheChosenVariantIsLitAndIsWhatTheMatchPlays) {
  struct Case {
    size_t button;
    std::string mode;
    // Tabs and buttons are ordered differently: Quick is button 1 but tab 2, and Master is button
    // 2 but tab 1.
    int rulesTab;  // the tab the match's rules button opens: 0 Classic, 1 Master, 2 Quick
  };
  const Case cases[] = {{1, Constants::GameMode_Quick, 2}, {2, Constants::GameMode_Master, 1},
                        {0, Constants::GameMode_Classic, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    scenes::ResetSharedState();
    auto& p = OpenOffline();
    ASSERT_EQ(p.SelectedMode(), Constants::GameMode_Classic);  // every menu opens on Classic
    eng::ClearPlayedClipNames();
    p.ButtonModes[c.button]->OnClick();
    EXPECT_EQ(eng::PlayedClipNames(), std::vector<std::string>{"SoundButtonClick"});
    EXPECT_EQ(Constants::GameMode, c.mode);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ(p.ButtonModes[k]->targetGraphic->color == eng::Color::Rgb(0x43A047), k == c.button) << k;
    p.ModeClick("Turbo");  // no such button: nothing changes
    EXPECT_EQ(p.SelectedMode(), c.mode);
    Constants::GameMode = Constants::GameMode_Classic;  // anything else that sets it meanwhile does not win
    // A value that is no tab, so the later check shows that the click on the info button wrote it.
    ExitGameHandeller::GameModePanelToOpen = -1;
    PressPlay(p);
    ASSERT_EQ(Scene(), Constants::Scene_GamePlayScene);
    EXPECT_EQ(Constants::GameMode, c.mode);
    GameController::instance->ButtonInfo->OnClick();  // the match's rules open on its variant
    EXPECT_EQ(ExitGameHandeller::GameModePanelToOpen, c.rulesTab);
    eng::Object* label = GameController::instance->Canvas->Find("VariantLabel");
    // Fatal, because the label is read through this pointer next.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetComponent<eng::Text>()->text(),
              eng::Loc().Get("offline_variant") + ": " + eng::Loc().Get(PopupVariationPlayOffline::ModeTextKey(c.mode)));
  }
}

TEST_F(MenuTest, ComputerSeatsAreMarkedAndTheirNamesAreNotEditable) {
  auto& p = OpenOffline();
  // Four seats put all the rows in play, so the rows marked later differ from row 0 only by being
  // the computer's.
  p.Player4UntickCall();
  p.InputFieldPlayerNames[0]->SetText("Asha");
  p.InputFieldPlayerNames[2]->SetText("Ravi");
  // Both helpers read the live objects at each call, so they can be used again after every click.
  auto marked = [&](int row) { return p.ComputerSeatMarks[size_t(row)]->ActiveSelf(); };
  auto editable = [&](int row) { return p.InputFieldPlayerNames[size_t(row)]->interactable; };
  for (int row = 0; row < 4; ++row) EXPECT_FALSE(marked(row)) << row;

  p.TogglePlayWithComputer->OnClick();
  EXPECT_FALSE(marked(0));
  // Row 0 stays with the person: it can still be edited and keeps its name while the other rows
  // are cleared.
  EXPECT_TRUE(editable(0));
  EXPECT_EQ(p.InputFieldPlayerNames[0]->text(), "Asha");
  for (int row = 1; row < 4; ++row) {
    EXPECT_TRUE(marked(row)) << row;
    EXPECT_FALSE(editable(row)) << row;
    EXPECT_EQ(p.InputFieldPlayerNames[size_t(row)]->text(), "") << row;  // the computer takes no typed name
  }
  // Two seats: the second row is the computer's, the rows out of play are neither.
  p.ButtonPlayerUntick[0]->OnClick();
  EXPECT_TRUE(marked(1));
  EXPECT_FALSE(marked(2));
  EXPECT_FALSE(marked(3));

  p.TogglePlayWithComputer->OnClick();
  for (int row = 0; row < 4; ++row) EXPECT_FALSE(marked(row)) << row;
  // Once the computer is switched off, the second row can be typed in again.
  EXPECT_TRUE(editable(1));

  p.TogglePlayWithComputer->OnClick();
  PressPlay(p);
  ASSERT_EQ(Scene(), Constants::Scene_GamePlayScene);
  EXPECT_EQ(GameController::instance->gamePlayers[0]->TxtName->text(), "Asha");
  // The second row takes its default from its row number, "Player 2", though its player sits at
  // seat 2. The name typed earlier in the third row plays no part.
  EXPECT_EQ(GameController::instance->gamePlayers[2]->TxtName->text(), "Player 2");
}

TEST_F(MenuTest, TheNameRuleShowsAtItsFieldAsTheNameGrowsPastIt) {
  auto& p = OpenOffline();
  eng::InputField& field = *p.InputFieldPlayerNames[1];
  auto shown = [&](int row) { return p.TextNameTooLong[size_t(row)]->object().ActiveSelf(); };
  field.OnClick();  // focused, as a tap on it does
  ASSERT_TRUE(field.IsFocused());
  // Typed text waits in the engine's input and reaches the focused field during the next frame,
  // hence a Step after each change.
  engine_->input().AddText(kHindi15);  // fifteen characters: within the rule
  Step();
  EXPECT_FALSE(shown(1));
  // The sixteenth code point passes the limit. Counting is by code point: the text before it was
  // already 43 bytes long and still allowed.
  engine_->input().AddText("म");
  Step();
  EXPECT_TRUE(shown(1));
  for (int row : {0, 2, 3}) EXPECT_FALSE(shown(row)) << row;
  EXPECT_EQ(p.TextNameTooLong[1]->text(), eng::Loc().Get("offline_name_too_long"));
  // One press must take off the whole last letter, three bytes in UTF-8, which brings the count
  // from 16 back to 15.
  engine_->input().PressBackspace();
  Step();
  EXPECT_FALSE(shown(1));
  // Set directly and not typed, so the message must appear without a frame in between.
  p.InputFieldPlayerNames[3]->SetText(std::string(16, 'b'));  // a seat out of play counts as well
  EXPECT_TRUE(shown(3));
}

// ------------------------------------------------------------------ colours

TEST_F(MenuTest, PickedColourShowsInEveryRowAndIsWhatThePlaySceneGives) {
  auto& p = OpenOffline();
  p.ButtonPlayerUntick[1]->OnClick();  // three players
  p.InputFieldPlayerNames[0]->SetText("Asha");
  p.InputFieldPlayerNames[1]->SetText("Ravi");
  eng::ClearPlayedClipNames();
  PickColor(p, 1, kGreen);
  // Two buttons were clicked but one sound is expected: picking the colour adds none of its own.
  EXPECT_EQ(eng::PlayedClipNames(), std::vector<std::string>{"SoundButtonClick"});  // the pin button
  // Seat 1 Green, the seats after it the colours after Green; kept in seat order.
  EXPECT_EQ(Utility::_PlayerSeletedColorList, (ColorList{{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
  // With three players rows and seats agree, so row 0 shows seat 0's new colour, Yellow, and row 2
  // shows Blue.
  EXPECT_EQ(PinShown(p, 0), Pin(kYellow));
  EXPECT_EQ(PinShown(p, 1), Pin(kGreen));
  EXPECT_EQ(PinShown(p, 2), Pin(kBlue));
  EXPECT_FALSE(p.PanelColorsToSelect[1]->ActiveSelf());

  PressPlay(p);
  ASSERT_EQ(Scene(), Constants::Scene_GamePlayScene);
  GameController& gc = *GameController::instance;
  // The third player typed no name and gets the default for that row. The colours are those the
  // rows showed before Play.
  const std::pair<std::string, int> seats[3] = {{"Asha", kYellow}, {"Ravi", kGreen}, {"Player 3", kBlue}};
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(gc.gamePlayers[size_t(s)]->TxtName->text(), seats[s].first) << s;
    EXPECT_EQ(int(gc.gamePlayers[size_t(s)]->ColorIndex), seats[s].second) << s;
    EXPECT_TRUE(gc.PinContainerObjects[size_t(s)]->ActiveSelf()) << s;
  }
  // Seat 3 has a colour in the stored list but no player, so its pins stay hidden.
  EXPECT_FALSE(gc.PinContainerObjects[3]->ActiveSelf());
}

TEST_F(MenuTest, WithTwoPlayersTheSecondRowIsTheOppositeSeat) {
  auto& p = OpenOffline();
  p.InputFieldPlayerNames[0]->SetText("Asha");
  p.InputFieldPlayerNames[1]->SetText("Ravi");
  // Row 1 means seat 2 here. From there the rotation gives seat 2 Blue (3), seat 3 Red (0), seat 0
  // Yellow (1) and seat 1 Green (2); the list is then kept by seat.
  PickColor(p, 1, kBlue);
  // The second player sits at seat 2: seat 2 gets Blue and the rotation goes on from there.
  EXPECT_EQ(Utility::_PlayerSeletedColorList, (ColorList{{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
  EXPECT_EQ(PinShown(p, 0), Pin(kYellow));
  EXPECT_EQ(PinShown(p, 1), Pin(kBlue));

  PressPlay(p);
  ASSERT_EQ(Scene(), Constants::Scene_GamePlayScene);
  GameController& gc = *GameController::instance;
  EXPECT_EQ(gc.gamePlayers[0]->TxtName->text(), "Asha");
  EXPECT_EQ(int(gc.gamePlayers[0]->ColorIndex), kYellow);
  EXPECT_EQ(gc.gamePlayers[2]->TxtName->text(), "Ravi");
  EXPECT_EQ(int(gc.gamePlayers[2]->ColorIndex), kBlue);
  // The seat left empty is 1, between the two players, and not the last one.
  EXPECT_FALSE(gc.PinContainerObjects[1]->ActiveSelf());
}

TEST_F(MenuTest, ANewSeatCountPutsPickedColoursBackAndTheSameCountKeepsThem) {
  auto& p = OpenOffline();
  p.Player4UntickCall();
  PickColor(p, 2, kRed);
  // Seat 2 takes Red, so seat 3 gets Yellow, seat 0 Green and seat 1 Blue. This is the same
  // rotation, listed by seat.
  const ColorList picked{{0, 2}, {1, 3}, {2, 0}, {3, 1}};
  ASSERT_EQ(Utility::_PlayerSeletedColorList, picked);
  p.ToggleTeamUp->OnClick();  // team-up asks for four seats again
  EXPECT_EQ(Utility::_PlayerSeletedColorList, picked);
  EXPECT_EQ(PinShown(p, 0), Pin(kGreen));
  EXPECT_EQ(PinShown(p, 2), Pin(kRed));

  // Leaves a picker open on a row that is about to go out of play; the change of count has to
  // close it too.
  p.ButtonPinPlayers[3]->OnClick();  // a picker left open
  p.ButtonPlayerUntick[1]->OnClick();
  EXPECT_TRUE(Utility::_PlayerSeletedColorList.empty());
  // An empty list means the seats' own colours. With three players row, seat and colour number are
  // all the same, so the row can stand for the colour.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(PinShown(p, row), Pin(row)) << row;
  EXPECT_FALSE(p.PanelColorsToSelect[3]->ActiveSelf());
}

TEST_F(MenuTest, PinButtonTogglesItsPickerAndTheClickedPickerCloses) {
  auto& p = OpenOffline();
  p.Player4UntickCall();
  p.ButtonPinPlayers[0]->OnClick();
  p.ButtonPinPlayers[3]->OnClick();
  Step();  // both refresh; one of them is the last
  // The picker clicked is the first one opened, while another is open as well. Only the one that
  // owns the button may close.
  ColorButton(Picker(p, 0), kBlue)->OnClick();
  EXPECT_FALSE(p.PanelColorsToSelect[0]->ActiveSelf());
  EXPECT_TRUE(p.PanelColorsToSelect[3]->ActiveSelf());
  // The handler is called directly and toggles: row 3's picker is still open, so it closes.
  p.ButtonPinPlayer4Click();
  EXPECT_FALSE(p.PanelColorsToSelect[3]->ActiveSelf());
}

// ------------------------------------------------------------------ names and Play

TEST_F(MenuTest, EmptyNamesWithTwoSeatsStoreAllFourDefaultNames) {
  auto& p = OpenOffline();
  // A name of blanks alone has to count as no name and get the default.
  p.InputFieldPlayerNames[1]->SetText("   ");
  PressPlay(p);
  EXPECT_EQ(Scene(), Constants::Scene_GamePlayScene);
  // The list holds names by row and is filled for all four rows even when two play. The play scene
  // then gives entry 1 to seat 2, which is why that seat shows "Player 2" below.
  EXPECT_EQ(Utility::_PlayerNameList,
            (NameList{{0, "Player 1"}, {1, "Player 2"}, {2, "Player 3"}, {3, "Player 4"}}));
  GameController& gc = *GameController::instance;
  EXPECT_EQ(gc.gamePlayers[0]->TxtName->text(), "Player 1");
  EXPECT_EQ(gc.gamePlayers[2]->TxtName->text(), "Player 2");
}

TEST_F(MenuTest, NamesShorterThanSixteenCharactersAreAcceptedLongerOnesRefused) {
  struct Case {
    const char* what;
    int row;
    std::string name;
    bool accepted;
  };
  // The accepted rows have 15 characters and the refused ones 16, right at the edge of the rule.
  // The Devanagari rows would fail at once if bytes were counted.
  const Case cases[] = {
      {"15 letters", 0, std::string(15, 'a'), true},
      {"16 letters", 0, std::string(16, 'a'), false},
      {"16 letters in a seat out of play", 3, std::string(16, 'b'), false},
      {"15 Devanagari code points", 1, kHindi15, true},
      {"16 Devanagari code points", 1, kHindi15 + "म", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Checks the test data itself, so a mistyped row can't pass for the wrong reason.
    ASSERT_EQ(eng::InputField::CodePointCount(c.name), c.accepted ? 15u : 16u);
    // Clears the names an accepted row before this one stored; a refused row expects the list to
    // be empty.
    scenes::ResetSharedState();
    auto& p = OpenOffline();
    p.InputFieldPlayerNames[size_t(c.row)]->SetText(c.name);
    ASSERT_EQ(p.InputFieldPlayerNames[size_t(c.row)]->text(), c.name);  // the field takes it whole
    PressPlay(p);
    if (c.accepted) {
      EXPECT_EQ(Scene(), Constants::Scene_GamePlayScene);
      EXPECT_EQ(Utility::_PlayerNameList[size_t(c.row)].second, c.name);
    } else {
      EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
      // A refusal must store nothing, not even the names of the rows that were fine.
      EXPECT_TRUE(Utility::_PlayerNameList.empty());
      ASSERT_TRUE(MessageShown());
      EXPECT_EQ(Menu::Instance->TextMessage->text(), eng::Loc().Get("invalid_name"));
      // The message stays until OK is clicked, and closes at once without a frame.
      Menu::Instance->ResponsePopupOk->OnClick();
      EXPECT_FALSE(MessageShown());
    }
  }
}

TEST_F(MenuTest, TheRefusalIsShownInTheCurrentLanguage) {
  // SetUp has already loaded English, so this changes the language before the menu is built.
  // TearDown puts English back for the tests that follow.
  ASSERT_TRUE(eng::Loc().Load("Hindi"));
  auto& p = OpenOffline();
  // Row 2 is out of play with two seats, and its name is still checked.
  p.InputFieldPlayerNames[2]->SetText(std::string(20, 'x'));
  PressPlay(p);
  ASSERT_TRUE(MessageShown());
  // The sentence is written out here and not looked up, so the test also fails if the wrong
  // language is current.
  EXPECT_EQ(Menu::Instance->TextMessage->text(), "नाम 16 अक्षरों से छोटा होना चाहिए।");
}

// ------------------------------------------------------------------ leaving the popup

TEST_F(MenuTest, CloseTakesAGuestToLoginAndOthersBackToTheMenu) {
  {
    // The block ends the life of this reference, which the second OpenOffline below would leave
    // dangling. No "LoginType" is stored yet, so this is the case of a user who is not a guest.
    auto& p = OpenOffline();
    p.ButtonClosePopup->OnClick();
    Step(2);
    EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
    // The menu was not loaded again, so the popup is only hidden and its reference can still be
    // used.
    EXPECT_FALSE(p.PopupPlayOffline->ActiveSelf());
    Menu::Instance->ButtonPlayOffline->OnClick();  // the menu opens it again
    EXPECT_TRUE(p.PopupPlayOffline->ActiveInHierarchy());
  }
  // Stored before the popup is opened again. The prefs don't belong to the engine, so the value is
  // still there when OpenOffline builds a new one.
  eng::Prefs().SetString("LoginType", "Guest");
  auto& p = OpenOffline();
  p.ButtonClosePopup->OnClick();
  Step(2);
  EXPECT_EQ(Scene(), Constants::Scene_LoginScene);
}

TEST_F(MenuTest, AGuestsMenuOpensOnThePopupAndTheFlagIsUsedOnce) {
  // Loaded without the flag and without a stored login type, so nothing asks for the popup.
  MakeEngine().scenes().LoadScene(Constants::Scene_MenuScene);
  Step(2);
  EXPECT_EQ(PopupVariationPlayOffline::instance, nullptr);  // a signed-in user's plain menu
  EXPECT_FALSE(Menu::Instance->ImagePopupVariationPlayOffline->ActiveSelf());

  auto& p = OpenOffline();
  EXPECT_TRUE(p.PopupPlayOffline->ActiveInHierarchy());
  EXPECT_FALSE(Menu::ShowPlayOfflineOnStart);
  // The same engine loads the menu a second time. The flag was cleared by the first load, so the
  // popup must stay closed.
  engine_->scenes().LoadScene(Constants::Scene_MenuScene);
  Step(2);
  EXPECT_FALSE(Menu::Instance->ImagePopupVariationPlayOffline->ActiveSelf());

  // For a guest the popup opens without the flag. The mode is set to Master first, to show that
  // opening puts it back to Classic.
  eng::Prefs().SetString("LoginType", "Guest");
  Constants::GameMode = Constants::GameMode_Master;
  engine_->scenes().LoadScene(Constants::Scene_MenuScene);
  Step(2);
  EXPECT_TRUE(Menu::Instance->ImagePopupVariationPlayOffline->ActiveSelf());
  EXPECT_EQ(Constants::GameMode, Constants::GameMode_Classic);
}

TEST_F(MenuTest, BackKeyWithThePopupOpenReloadsTheMenuInsteadOfOfferingToQuit) {
  OpenOffline();
  engine_->input().PressBack();
  Step(2);
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
  // Read through Menu::Instance and not through the popup's own reference, since the back key
  // loads the menu anew and replaces its objects.
  EXPECT_FALSE(Menu::Instance->ImagePopupVariationPlayOffline->ActiveSelf());
  // The first press must close the popup and do no more, so no exit popup may hang under the
  // canvas.
  EXPECT_EQ(engine_->FindObject("Canvas")->Find(ExitGameHandeller::ExitPopupName), nullptr);

  engine_->input().PressBack();  // now the plain menu: the exit popup
  Step();
  eng::Object* exit = engine_->FindObject("Canvas")->Find(ExitGameHandeller::ExitPopupName);
  ASSERT_NE(exit, nullptr);
  exit->GetComponent<PopUpHandeler>()->Button_Yes->OnClick();
  // Yes only sets a request that the program's loop can read, so it can be checked without another
  // frame.
  EXPECT_TRUE(engine_->QuitRequested());
}

TEST_F(MenuTest, LeavingAFinishedOfflineMatchReturnsToTheMenu) {
  auto& p = OpenOffline();
  PressPlay(p);
  ASSERT_EQ(Scene(), Constants::Scene_GamePlayScene);
  // Called directly, so no match has to be played out to test the way back.
  GameController::instance->Lobby();
  Step(2);
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
  ASSERT_NE(Menu::Instance, nullptr);
  EXPECT_TRUE(Menu::Instance->ButtonPlayOffline->object().ActiveInHierarchy());
}

// ------------------------------------------------------------------ rules popup

TEST_F(MenuTest, RulesOpenOnTheCurrentVariantAndTabsSwitch) {
  MakeEngine().scenes().LoadScene(Constants::Scene_MenuScene);
  Step();
  // Set after the menu is up, because the rules popup takes the variant at the moment it is
  // opened.
  Constants::GameMode = Constants::GameMode_Master;
  Menu::Instance->ButtonRules->OnClick();
  auto shown = ShownRules();
  // Fatal, since the first entry is used next. One click must open exactly one popup.
  ASSERT_EQ(shown.size(), 1u);
  PopupRules& r = *shown[0];
  EXPECT_EQ(ExitGameHandeller::GameModePanelToOpen, 1);
  EXPECT_EQ(r.CurrentTab(), 1);

  eng::Button* tabs[4] = {r.ButtonClassic.get(), r.ButtonMaster.get(), r.ButtonQuick.get(), r.ButtonTeamUp.get()};
  eng::Object* panels[4] = {r.PanelClassic.get(), r.PanelMaster.get(), r.PanelQuick.get(), r.PanelTeamUp.get()};
  // Master, tab 1, is already open, so starting at 3 makes every click a real change. Ending on 1
  // leaves a known tab for the unknown variant further down.
  for (int k : {3, 2, 0, 1}) {
    SCOPED_TRACE(k);
    tabs[k]->OnClick();
    EXPECT_EQ(r.CurrentTab(), k);
    for (int j = 0; j < 4; ++j) {
      // All four panels and labels are looked at after each click, so a tab that opens without
      // closing the one before is caught. Only the open tab's label is black.
      EXPECT_EQ(panels[j]->ActiveSelf(), j == k) << j;
      const eng::Color label = tabs[j]->object().Find("Text")->GetComponent<eng::Text>()->color;
      EXPECT_EQ(label == eng::Color::Black(), j == k) << j;
    }
    EXPECT_EQ(r.RuleTexts[size_t(k)]->text(), eng::Loc().Get(PopupRules::kRuleKeys[size_t(k)]));
  }
  EXPECT_EQ(r.ClassicRule_OneText->text(), eng::Loc().Get("quick_1_rule"));

  r.ButtonClose->OnClick();
  Step();
  EXPECT_TRUE(ShownRules().empty());

  Constants::GameMode = "Other";  // not a variant: the tab stays as it was
  Menu::Instance->RulesPopupOpen();
  ASSERT_EQ(ShownRules().size(), 1u);
  EXPECT_EQ(ShownRules()[0]->CurrentTab(), 1);
}

TEST_F(MenuTest, RulesPopupShowsTheLanguageCurrentWhenItOpens) {
  MakeEngine().scenes().LoadScene(Constants::Scene_MenuScene);
  Step();
  // The language changes after the menu was built, so the popup can show Hindi only if it fetches
  // its texts when it opens.
  ASSERT_TRUE(eng::Loc().Load("Hindi"));
  Menu::Instance->RulesPopupOpen();
  ASSERT_EQ(ShownRules().size(), 1u);
  PopupRules& r = *ShownRules()[0];
  EXPECT_EQ(r.RuleTexts[0]->text(), eng::Loc().Get("rules_classic"));
  // These two are written out, so they would catch a popup that shows its keys or the English
  // texts; the rule text above is compared with the lookup.
  EXPECT_EQ(r.Title->text(), "नियम");
  EXPECT_EQ(r.ButtonTeamUp->object().Find("Text")->GetComponent<eng::Text>()->text(), "टीम अप");
}

TEST_F(MenuTest, RulesPopupInAMatchOpensOnItsVariantAndCloseStopsTheBlink) {
  // The settings are applied straight to the shared state and the play scene is loaded directly,
  // without going through the menu.
  scenes::OfflineMatch m;
  m.mode = Constants::GameMode_Quick;
  scenes::ApplyOfflineMatch(m);
  MakeEngine().scenes().LoadScene(Constants::Scene_GamePlayScene);
  Step();
  GameController& gc = *GameController::instance;
  // The popup is built under the "Templates" object, away from the canvas. The searches below look
  // only under gc.Canvas, so they count what the info button opens and not this one.
  gc.Rules_Popup = &scenes::BuildPopupRules(*engine_->FindObject("Templates"));
  // The button must be blinking before the popup opens, or the later check that it has stopped
  // would prove nothing.
  ASSERT_TRUE(gc.RulesButtonBlinking());
  gc.ButtonInfo->OnClick();
  std::vector<PopupRules*> shown;
  gc.Canvas->GetComponentsInChildren<PopupRules>(shown);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->CurrentTab(), 2);
  shown[0]->ButtonClose->OnClick();
  // The search below doesn't skip objects waiting to be destroyed, so the frame is needed to
  // remove the closed popup first.
  Step();
  EXPECT_FALSE(gc.RulesButtonBlinking());
  // The blink can be stopped halfway between colours, so the button has to be put back to white.
  EXPECT_EQ(gc.ButtonInfo->targetGraphic->color, eng::Color::White());
  // The list still holds the pointer to the closed popup and is emptied before it is filled again.
  shown.clear();
  gc.Canvas->GetComponentsInChildren<PopupRules>(shown);
  EXPECT_TRUE(shown.empty());
}

// ------------------------------------------------------------------ texts

TEST(MenuTexts, RulesAndMenuTextsExistInEnglishAndHindi) {
  const char* keys[] = {"rules_classic", "rules_master", "rules_quick", "rules_teamup", "quick_1_rule",
                        "invalid_name", "rules_title", "rules_tab_classic", "rules_tab_master",
                        "rules_tab_quick", "rules_tab_teamup", "button_close", "button_ok",
                        "offline_title", "offline_players_2", "offline_players_3", "offline_players_4",
                        "offline_team_up", "offline_computer", "offline_computer_hint", "offline_play",
                        "offline_variant", "offline_name_too_long", "offline_computer_seat",
                        "menu_play_offline", "menu_rules", "menu_tagline"};
  // Two tables of their own let both languages be compared side by side, without changing the
  // shared one that other tests read.
  eng::Localization en, hi;
  ASSERT_TRUE(en.Load("English"));
  ASSERT_TRUE(hi.Load("Hindi"));
  for (const char* k : keys) {
    EXPECT_TRUE(en.Has(k)) << k;
    EXPECT_TRUE(hi.Has(k)) << k;
    // Equal texts would mean an entry left untranslated or a key given back in place of a text.
    // The byte check after it needs just one letter of the E0 A4 half, which holds the consonants:
    // क is E0 A4 95.
    EXPECT_NE(en.Get(k), hi.Get(k)) << k;
    // Hindi in Devanagari (U+0900..U+097F is E0 A4 xx / E0 A5 xx in UTF-8).
    EXPECT_NE(hi.Get(k).find("\xE0\xA4"), std::string::npos) << k;
  }
}

}  // namespace

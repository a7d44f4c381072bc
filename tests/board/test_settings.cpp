// The player's settings on the real menu: the info panel, the settings popup's switches and
// language list, what they do to the sound manager and the screen, and what is kept for the
// next run; the match-start and winner sounds. A real engine on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/ExitGameHandeller.h"
#include "board/GameController.h"
#include "board/GameSoundManger.h"
#include "common/Constants.h"
#include "engine/AudioPlayer.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "scenes/GameSetup.h"
#include "scenes/LanguageHandler.h"
#include "scenes/MatchDriver.h"
#include "scenes/Menu.h"
#include "scenes/MenuScene.h"
#include "scenes/Menu_PopupHandeller.h"
#include "scenes/SettingPopupHandeller.h"
#include "tests/board/OfflinePlayScene.h"
#include "tests/board/TempPrefs.h"

namespace {

constexpr float kFrame = 1 / 60.f;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    scenes::ResetSharedState();
    Menu::ShowPlayOfflineOnStart = false;
    eng::Loc().Load("English");
  }
  void TearDown() override {
    engine_.reset();
    ExitGameHandeller::ExitPopupEnabled = false;
    eng::Loc().Load("English");
  }

  // A run of the program as far as its menu: the language handler first, as at start-up.
  void StartMenu() {
    engine_.reset();
    engine_ = std::make_unique<eng::Engine>();
    LanguageHandler::Create(*engine_);
    scenes::RegisterAll(*engine_);
    engine_->scenes().Register(Constants::Scene_MenuScene, scenes::BuildMenuScene);
    engine_->scenes().LoadScene(Constants::Scene_MenuScene);
    Step(2);
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine_->Step(kFrame);
  }
  // Under any of the menu's canvases: its page, its portrait popups, its overlays.
  eng::Object& Find(const std::string& name) {
    eng::Object* o = nullptr;
    for (const char* canvas : {"Canvas", "MenuCanvas", "MenuOverlayCanvas"})
      if (eng::Object* root = engine_->FindObject(canvas); root && !o) o = root->Find(name);
    if (!o) throw std::runtime_error("no object " + name + " on the menu's canvases");
    return *o;
  }
  // The button of `root`'s descendant at `path`, or of `root` itself for an empty path.
  static eng::Button& ButtonAt(eng::Object& root, const std::string& path = "") {
    eng::Object* o = path.empty() ? &root : root.Find(path);
    if (!o || !o->GetComponent<eng::Button>()) throw std::runtime_error("no button at " + path);
    return *o->GetComponent<eng::Button>();
  }
  eng::Object& InfoPanel() { return Find("InfoPanel"); }
  eng::Object* SettingsPopup() {
    eng::Object* o = engine_->FindObject("Canvas")->Find(Menu_PopupHandeller::SettingsPopupName);
    return o && !o->IsDestroyPending() ? o : nullptr;
  }
  // The info button, then Settings, as the player taps them.
  SettingPopupHandeller& OpenSettings() {
    ButtonAt(Find("ButtonInfo")).OnClick();
    EXPECT_TRUE(InfoPanel().ActiveSelf());
    ButtonAt(InfoPanel(), "ButtonSetting").OnClick();
    Step();
    EXPECT_FALSE(InfoPanel().ActiveSelf());
    eng::Object* popup = SettingsPopup();
    EXPECT_NE(popup, nullptr);
    EXPECT_TRUE(popup->ActiveInHierarchy());
    return *popup->GetComponent<SettingPopupHandeller>();
  }
  static std::vector<float> Volumes() {
    std::vector<float> v;
    for (auto* s : GameSoundManger::instance->Sources()) v.push_back(s->Volume());
    return v;
  }
  static std::vector<float> Expected(float music, float others) {
    std::vector<float> v(10, others);
    v[1] = music;
    return v;
  }
  const std::string& TextOf(const std::string& path) {
    return Find(path).GetComponent<eng::Text>()->text();
  }

  TempPrefs prefs_{"ludo-settings"};
  std::unique_ptr<eng::Engine> engine_;
};

TEST_F(Settings, AFreshInstallHasSoundAndVibrationOnAndEnglish) {
  ASSERT_FALSE(eng::Prefs().HasKey("languageindex"));
  StartMenu();
  EXPECT_EQ(eng::Loc().Language(), "English");
  SettingPopupHandeller& s = OpenSettings();
  EXPECT_TRUE(s.SoundButton->isOn());
  EXPECT_TRUE(s.VibrationButton->isOn());
  EXPECT_EQ(s.languageDropDown->value(), 0);
  EXPECT_EQ(s.languageDropDown->captionText->text(), "English");
  EXPECT_EQ(Volumes(), Expected(0.5f, 1.0f));
  // The popup writes what it shows: the inverted keys hold 0 for "on".
  EXPECT_EQ(eng::Prefs().GetInt("SoundOn", -1), 0);
  EXPECT_EQ(eng::Prefs().GetInt("VibrationOn", -1), 0);
}

TEST_F(Settings, TheSwitchesWriteTheirKeysAndSoundOffSilencesEverySourceOnTheNextFrame) {
  StartMenu();
  SettingPopupHandeller& s = OpenSettings();
  s.SoundButton->OnClick();
  Step();  // the popup writes the key
  EXPECT_EQ(eng::Prefs().GetInt("SoundOn"), 1);
  Step();  // the manager reads it
  EXPECT_EQ(Volumes(), Expected(0.0f, 0.0f));
  eng::ClearPlayedClipNames();
  GameSoundManger::instance->PlayButtonClick();
  EXPECT_FALSE(GameSoundManger::instance->SoundButtonClick.IsAudible()) << "the click is silent too";

  s.SoundButton->OnClick();
  Step(2);
  EXPECT_EQ(eng::Prefs().GetInt("SoundOn"), 0);
  EXPECT_EQ(Volumes(), Expected(0.5f, 1.0f)) << "the music is back at half outside the play scene";

  std::vector<std::string> lines;
  eng::log::SetCapture(&lines);
  s.VibrationButton->OnClick();
  Step();
  EXPECT_EQ(eng::Prefs().GetInt("VibrationOn"), 1);
  EXPECT_EQ(eng::Prefs().GetInt("SoundOn"), 0) << "one switch never writes the other's key";
  const auto buzzes = [&lines] {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("vibrate") != std::string::npos; });
  };
  EXPECT_EQ(buzzes(), 0) << "switching vibration off does not vibrate";
  s.VibrationButton->OnClick();
  Step();
  eng::log::SetCapture(nullptr);
  EXPECT_EQ(eng::Prefs().GetInt("VibrationOn"), 0);
  EXPECT_EQ(buzzes(), 1) << "switching it on buzzes once (logged where there is no motor)";
}

TEST_F(Settings, PickingHindiRelabelsTheScreenAtOnceAndIsStored) {
  StartMenu();
  eng::InputField& name = *Find("ImagePopupVariationPlayOffline/Panel/InputFieldPlayerName_1")
                               .GetComponent<eng::InputField>();
  name.SetText("Play");  // typed by the player, even where it reads like a label
  SettingPopupHandeller& s = OpenSettings();
  int heard = -1;
  LanguageHandler::instance->onLanguageChanged.AddListener([&heard](int i) { heard = i; });

  s.languageDropDown->SetValue(1);  // as a pick in the list does
  EXPECT_EQ(eng::Loc().Language(), "Hindi");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(eng::Prefs().GetInt("languageindex"), 1);
  // Without a frame in between: what is shown, what is hidden and the popup itself.
  const struct {
    const char* path;
    const char* key;
  } shown[] = {
      {"MenuButtons/Button1on1/Text", "menu_1on1_classic"},
      {"MenuButtons/ButtonPlayOffline/Text", "menu_play_offline"},
      {"Tagline", "menu_tagline"},
      {"InfoPanel/ButtonExit/Text", "info_exit"},
      {"ImagePopupVariation4Players/Panel/Title", "stake_title_four_player"},
      {"SettingsPopup/ImageSettingsPopup/LabelSound", "settings_sound"},
      {"SettingsPopup/ImageSettingsPopup/Title", "settings_title"},
  };
  for (const auto& c : shown) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TextOf(c.path), eng::Loc().Get(c.key));
    EXPECT_NE(TextOf(c.path), "") << c.key;
  }
  EXPECT_EQ(TextOf("MenuButtons/Button1on1/Text"), "1 बनाम 1 क्लासिक");
  EXPECT_EQ(name.text(), "Play") << "typed text is never translated";
  EXPECT_EQ(s.languageDropDown->captionText->text(), "हिन्दी");

  s.languageDropDown->SetValue(0);
  EXPECT_EQ(TextOf("MenuButtons/Button1on1/Text"), "1 on 1 Classic");
  EXPECT_EQ(eng::Prefs().GetInt("languageindex", -1), 0);
}

// Texts made from a language's text are not among its texts: the set-up's name hints carry
// their seat's number, and the guest's initial is cut from the guest's name.
TEST_F(Settings, TextsMadeFromALanguagesTextsFollowASwitch) {
  StartMenu();
  const char* hint = "ImagePopupVariationPlayOffline/Panel/InputFieldPlayerName_3/TextArea/Placeholder";
  ASSERT_EQ(TextOf("Profile/AvatarRing/AvatarBack/TextUserInitial"), "G");
  OpenSettings().languageDropDown->SetValue(1);  // before the set-up was ever opened
  EXPECT_EQ(TextOf("Profile/AvatarRing/AvatarBack/TextUserInitial"), "म");
  ButtonAt(Find("MenuButtons/ButtonPlayOffline")).OnClick();
  Step();
  ASSERT_TRUE(Find("ImagePopupVariationPlayOffline").ActiveInHierarchy());
  EXPECT_EQ(TextOf(hint), "खिलाड़ी 3");

  OpenSettings().languageDropDown->SetValue(0);  // while it shows
  EXPECT_EQ(TextOf(hint), "Player 3");
  EXPECT_EQ(TextOf("Profile/AvatarRing/AvatarBack/TextUserInitial"), "G");

  // The handler outlives every menu: a menu that is gone leaves no listener on it.
  const size_t listeners = LanguageHandler::instance->onLanguageChanged.ListenerCount();
  for (int i = 0; i < 3; ++i) {
    engine_->scenes().LoadScene(Constants::Scene_MenuScene);
    Step(2);
    ButtonAt(Find("MenuButtons/ButtonPlayOffline")).OnClick();
    Step();
  }
  EXPECT_EQ(LanguageHandler::instance->onLanguageChanged.ListenerCount(), listeners);
  EXPECT_EQ(TextOf("ImagePopupVariationPlayOffline/Panel/InputFieldPlayerName_1/TextArea/Placeholder"), "Player 1");
}

TEST_F(Settings, WhatThePlayerChoseIsThereAfterARestart) {
  StartMenu();
  SettingPopupHandeller& s = OpenSettings();
  s.SoundButton->OnClick();
  s.VibrationButton->OnClick();
  s.languageDropDown->SetValue(1);
  Step();
  engine_.reset();  // the program ends

  // The file as the next run reads it.
  const eng::PrefStore next(eng::Prefs().File());
  EXPECT_EQ(next.GetInt("SoundOn"), 1);
  EXPECT_EQ(next.GetInt("VibrationOn"), 1);
  EXPECT_EQ(next.GetInt("languageindex"), 1);

  eng::SetPrefsFile(eng::Prefs().File());  // a fresh load, as at start-up
  eng::Loc().Load("English");
  StartMenu();
  EXPECT_EQ(eng::Loc().Language(), "Hindi");
  EXPECT_EQ(TextOf("MenuButtons/Button1on1/Text"), "1 बनाम 1 क्लासिक");
  EXPECT_EQ(Volumes(), Expected(0.0f, 0.0f));
  SettingPopupHandeller& again = OpenSettings();
  EXPECT_FALSE(again.SoundButton->isOn());
  EXPECT_FALSE(again.VibrationButton->isOn());
  EXPECT_EQ(again.languageDropDown->value(), 1);
}

TEST_F(Settings, ASecondLanguageHandlerRemovesItself) {
  StartMenu();
  LanguageHandler* first = LanguageHandler::instance;
  eng::Object& extra = engine_->CreateObject("AnotherHandler");
  extra.AddComponent<LanguageHandler>();
  EXPECT_TRUE(extra.IsDestroyPending());
  Step();
  EXPECT_EQ(LanguageHandler::instance, first);
  engine_->scenes().LoadScene(Constants::Scene_MenuScene);
  Step();
  EXPECT_EQ(LanguageHandler::instance, first) << "kept across scene loads";
}

// ------------------------------------------------------------------ the info panel

TEST_F(Settings, TheInfoPanelHidesAfterFiveSecondsOrWhenClosed) {
  StartMenu();
  eng::Button& info = ButtonAt(Find("ButtonInfo"));
  info.OnClick();
  engine_->Advance(4.9);
  EXPECT_TRUE(InfoPanel().ActiveSelf());
  engine_->Advance(0.2);
  EXPECT_FALSE(InfoPanel().ActiveSelf());

  // Shown again, the five seconds start again.
  info.OnClick();
  engine_->Advance(4.0);
  ButtonAt(InfoPanel(), "ButtonClose").OnClick();
  EXPECT_FALSE(InfoPanel().ActiveSelf());
  info.OnClick();
  engine_->Advance(4.0);
  EXPECT_TRUE(InfoPanel().ActiveSelf()) << "the earlier showing's timer was cancelled";
}

TEST_F(Settings, SettingsOpensTheTemplateOfTheWayThePlayerSignedIn) {
  struct Case {
    const char* loginType;
    bool links;  // the online popup links to the server's pages
  };
  for (const Case c : {Case{"Guest", false}, Case{"Email", true}, Case{"", true}}) {
    SCOPED_TRACE(c.loginType);
    eng::Prefs().SetString("LoginType", c.loginType);
    StartMenu();
    OpenSettings();
    eng::Object& popup = *SettingsPopup();
    EXPECT_EQ(popup.Find("ImageSettingsPopup/ButtonAbout") != nullptr, c.links);
    EXPECT_EQ(popup.Find("ImageSettingsPopup/ButtonGameRules") != nullptr, c.links);

    // Settings again while it is shown brings the same popup forward, never a second one.
    ButtonAt(Find("ButtonInfo")).OnClick();
    ButtonAt(InfoPanel(), "ButtonSetting").OnClick();
    EXPECT_EQ(SettingsPopup(), &popup);

    // Closed with its X (or the back key), it is gone.
    ButtonAt(popup, "ImageSettingsPopup/ButtonClosePopup").OnClick();
    Step();
    EXPECT_EQ(SettingsPopup(), nullptr);
    OpenSettings();
    engine_->input().PressBack();
    Step(2);
    EXPECT_EQ(SettingsPopup(), nullptr);
    EXPECT_EQ(engine_->scenes().ActiveName(), Constants::Scene_MenuScene);
  }
}

TEST_F(Settings, ExitOffersToLeaveAsTheBackKeyDoes) {
  StartMenu();
  ButtonAt(Find("ButtonInfo")).OnClick();
  ButtonAt(InfoPanel(), "ButtonExit").OnClick();
  EXPECT_FALSE(InfoPanel().ActiveSelf());
  EXPECT_TRUE(ExitGameHandeller::ExitPopupEnabled);
  Step();
  eng::Object* exit = engine_->FindObject("Canvas")->Find(ExitGameHandeller::ExitPopupName);
  ASSERT_NE(exit, nullptr);
  EXPECT_TRUE(exit->ActiveSelf());
  EXPECT_FALSE(ExitGameHandeller::ExitPopupEnabled);
}

// ------------------------------------------------------------------ match sounds

TEST_F(Settings, TheMatchStartSoundPlaysOnceAtTheFirstTurnAndTheWinnerSoundWithTheWinPopup) {
  const auto count = [](const char* name) {
    const auto& played = eng::PlayedClipNames();
    return std::count(played.begin(), played.end(), std::string(name));
  };
  eng::ClearPlayedClipNames();
  scenes::OfflineMatch m;
  m.players = 2;
  m.names = {"Asha", "Ravi", "", ""};
  eng::Rng().Seed(7);
  const auto engine = StartOfflinePlayScene(m);
  EXPECT_EQ(count("SoundGameStart"), 1);
  EXPECT_EQ(count("WinnerScreen"), 0);
  EXPECT_EQ(GameSoundManger::instance->SoundBgMusic.Volume(), 0.0f) << "no music over the match";
  eng::ClearPlayedClipNames();

  const scenes::MatchResult r = scenes::PlayOfflineMatch(*engine);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(count("SoundGameStart"), 0) << "later turns are no match start";
  EXPECT_EQ(count("WinnerScreen"), 1);
  ASSERT_TRUE(GameController::instance->WinPopup->ActiveSelf());
  GameController::instance->ShowOfflineWinPopup(r.winnerSeat);  // already shown: no second fanfare
  EXPECT_EQ(count("WinnerScreen"), 1);
}

}  // namespace

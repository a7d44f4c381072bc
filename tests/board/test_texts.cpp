// The game's texts: both language files carry the same keys, every text a player reads in the
// play scene comes from them, and the texts with a number or a name in them put it where the
// language wants it.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "board/GameController.h"
#include "board/Info_PopupHandeller.h"
#include "common/Constants.h"
#include "common/Utility.h"
#include "engine/Localization.h"
#include "engine/Platform.h"
#include "engine/ui/Text.h"
#include "engine/Engine.h"
#include "scenes/ApplicationDialogManager.h"
#include "scenes/GameSetup.h"
#include "scenes/LoginScene.h"
#include "scenes/Menu.h"
#include "scenes/MenuScene.h"
#include "scenes/SplashScene.h"
#include "tests/board/OfflinePlayScene.h"
#include "tests/board/TempPrefs.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

nlohmann::ordered_json ReadLanguage(const std::string& language) {
  std::ifstream in(eng::AssetsDir() / "i18n" / (language + ".json"), std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return nlohmann::ordered_json::parse(buffer.str());
}

bool HasDevanagari(const std::string& text) { return text.find("\xE0\xA4") != std::string::npos || text.find("\xE0\xA5") != std::string::npos; }

std::set<std::string> Placeholders(const std::string& text) {
  std::set<std::string> out;
  static const std::regex placeholder(R"(\{[0-9]+\})");
  for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) out.insert(it->str());
  return out;
}

// Makes a language the game's current one for a test and English again afterwards, since the
// game's lookup is shared by every test of the run.
struct CurrentLanguage {
  explicit CurrentLanguage(const std::string& language) { ok = eng::Loc().Load(language); }
  ~CurrentLanguage() { eng::Loc().Load("English"); }
  bool ok = false;
};

TEST(LanguageFiles, HindiHasEveryEnglishKeyWithATextOfItsOwn) {
  const auto english = ReadLanguage("English");
  const auto hindi = ReadLanguage("Hindi");
  ASSERT_TRUE(english.is_object());
  ASSERT_TRUE(hindi.is_object());
  std::set<std::string> englishKeys, hindiKeys;
  for (const auto& [key, value] : english.items()) englishKeys.insert(key);
  for (const auto& [key, value] : hindi.items()) hindiKeys.insert(key);
  EXPECT_EQ(englishKeys, hindiKeys);
  for (const auto& [key, value] : english.items()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(value.is_string());
    const std::string en = value.get<std::string>();
    // The language list names each language in its own script, whatever the current one.
    const bool languageName = key.rfind("language_", 0) == 0;
    EXPECT_FALSE(en.empty());
    if (!languageName) {
      EXPECT_FALSE(HasDevanagari(en));
    }
    if (!hindi.contains(key)) continue;
    ASSERT_TRUE(hindi[key].is_string());
    const std::string hi = hindi[key].get<std::string>();
    EXPECT_FALSE(hi.empty());
    if (languageName) {
      EXPECT_EQ(hi, en) << "a language's own name is the same in every language";
    } else {
      EXPECT_TRUE(HasDevanagari(hi)) << hi;
    }
    // A number or name the game fills in must have its place in both languages.
    EXPECT_EQ(Placeholders(en), Placeholders(hi)) << hi;
  }
}

TEST(LanguageFiles, FormatPutsTheArgumentsInTheirPlaces) {
  eng::testing::TempFolder dir;
  const auto file = dir / "Test.json";
  {
    std::ofstream out(file, std::ios::binary);
    out << R"({"two": "{1} before {0}", "twice": "{0}+{0}", "none": "plain",)"
        << R"( "odd": "{x} {5} {} {0", "nested": "[{0}]"})";
  }
  eng::Localization loc;
  ASSERT_TRUE(loc.LoadFile(file, "Test"));
  struct Case {
    const char* key;
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {"two", {"a", "b"}, "b before a"},
      {"twice", {"7"}, "7+7"},
      {"none", {"ignored"}, "plain"},
      // Braces that are no placeholder, or name a missing argument, stay as written.
      {"odd", {"a"}, "{x} {5} {} {0"},
      // An argument is put in as it is, never read for placeholders of its own.
      {"nested", {"{0}"}, "[{0}]"},
      {"missing_key", {"a"}, "missing_key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string got;
    switch (c.args.size()) {
      case 1: got = loc.Format(c.key, {c.args[0]}); break;
      default: got = loc.Format(c.key, {c.args[0], c.args[1]}); break;
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Every text of the play scene, popups and panels included, shown or not.
std::vector<std::string> SceneTexts(eng::Engine& e) {
  std::vector<eng::Text*> texts;
  e.SceneRoot().GetComponentsInChildren<eng::Text>(texts, true);
  std::vector<std::string> out;
  for (const eng::Text* t : texts) out.push_back(t->text());
  return out;
}

bool HasLatinLetters(const std::string& text) {
  for (char c : text)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

class PlaySceneTexts : public ::testing::Test {
 protected:
  void SetUp() override { scenes::ResetSharedState(); }
  void TearDown() override { scenes::ResetSharedState(); }
  TempPrefs prefs_{"ludo-texts"};
};

TEST_F(PlaySceneTexts, InHindiNoEnglishWordIsLeft) {
  CurrentLanguage hindi("Hindi");
  ASSERT_TRUE(hindi.ok);
  scenes::OfflineMatch match;
  match.players = 4;
  auto e = StartOfflinePlayScene(match);
  GameController& gc = *GameController::instance;
  // The texts filled in as the match runs: the info popup and the prize bubble.
  ASSERT_NE(gc.PopupMenu, nullptr);
  std::vector<Info_PopupHandeller*> infos;
  e->SceneRoot().GetComponentsInChildren<Info_PopupHandeller>(infos, true);
  ASSERT_FALSE(infos.empty());
  for (Info_PopupHandeller* info : infos) info->object().SetActive(true);
  e->Step(1 / 60.f);
  size_t checked = 0;
  for (const std::string& text : SceneTexts(*e)) {
    if (text.empty()) continue;
    ++checked;
    // "?" (the rules button) and "X" (close) are signs, not words.
    if (text == "X") continue;
    EXPECT_FALSE(HasLatinLetters(text)) << text;
  }
  EXPECT_GT(checked, 30u);
  EXPECT_EQ(gc.WinningAmount->text(), "800 हज़ार गोल्ड");
  EXPECT_EQ(Utility::DefaultPlayerName(2), "खिलाड़ी 3");
}

// The front end's scenes, each loaded on its own in Hindi: every text they hold, shown or hidden
// (popups, dialogs, templates), is Hindi. The game's name, digits and signs are not words.
TEST_F(PlaySceneTexts, InHindiTheSplashLoginAndMenuScenesHaveNoEnglishWordLeft) {
  CurrentLanguage hindi("Hindi");
  ASSERT_TRUE(hindi.ok);
  for (const std::string& scene : {Constants::Scene_SplashScene, Constants::Scene_LoginScene, Constants::Scene_MenuScene}) {
    SCOPED_TRACE(scene);
    scenes::ResetSharedState();
    Menu::ShowPlayOfflineOnStart = false;
    eng::Engine e;
    scenes::RegisterAll(e);
    e.scenes().Register(Constants::Scene_SplashScene, scenes::BuildSplashScene);
    e.scenes().Register(Constants::Scene_LoginScene, scenes::BuildLoginScene);
    e.scenes().Register(Constants::Scene_MenuScene, scenes::BuildMenuScene);
    ApplicationDialogManager::Create(e);
    e.scenes().LoadScene(scene);
    e.Step(1 / 60.f);
    size_t checked = 0;
    for (const std::string& text : SceneTexts(e)) {
      if (text.empty() || text == "X" || text == "i" || text == "Ludo Quorvel" || text == "English") continue;
      ++checked;
      // "P" after a count of waiting players ("3P") is the stake list's sign, in both languages.
      EXPECT_FALSE(HasLatinLetters(std::regex_replace(text, std::regex("(^|[0-9 ])P([: ]|$)"), "$1$2"))) << text;
    }
    EXPECT_GT(checked, 3u);
  }
}

TEST_F(PlaySceneTexts, InEnglishTheFixedTextsStayAsTheyAre) {
  scenes::OfflineMatch match;
  match.players = 4;
  auto e = StartOfflinePlayScene(match);
  GameController& gc = *GameController::instance;
  EXPECT_EQ(gc.WinningAmount->text(), "800 k Gold");
  EXPECT_EQ(gc.Text_PlayerName[0]->text(), "Player 1");
  EXPECT_EQ(Utility::DefaultPlayerName(3), "Player 4");
}

}  // namespace

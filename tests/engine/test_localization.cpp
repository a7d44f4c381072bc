/*
 * Checks the text lookup against the shipped English and Hindi files and against small files
 * written to a temporary folder. Load selects a language, Get returns the text for a key, and a
 * refused Load must leave the former language and texts in place. The fixture clears the assets
 * override before a test body runs, so a test that wants its own files sets the variable again
 * inside its body.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Localization.h"
#include "engine/Platform.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

using eng::Localization;
using eng::testing::LogCapture;
using eng::testing::ScopedEnv;
using eng::testing::TempFolder;
using eng::testing::WriteBytes;

// Keys the game shows; both languages must carry them.
const std::vector<std::string> kGameKeys = {
    "no_internet",     "slow_internet", "pls_buy_gold", "gold_required",
    "no_player_found", "game_close",    "invalid_name", "other_device_login",
};

bool HasDevanagari(const std::string& text) {
  // U+0900..U+097F encode as E0 A4 xx or E0 A5 xx.
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    // The casts matter where char is signed: the byte E0 would then read as -32 and never equal
    // 0xE0.
    if (uint8_t(text[i]) == 0xE0 && (uint8_t(text[i + 1]) == 0xA4 || uint8_t(text[i + 1]) == 0xA5)) {
      return true;
    }
  }
  return false;
}

class LocalizationTest : public ::testing::Test {
 protected:
  ScopedEnv assets{"LUDO_ASSETS_DIR", std::nullopt};  // the shipped files
};

TEST_F(LocalizationTest, EnglishAndHindiCarryEveryGameText) {
  Localization english;
  Localization hindi;
  ASSERT_TRUE(english.Load("English"));
  ASSERT_TRUE(hindi.Load("Hindi"));
  EXPECT_EQ(english.Language(), "English");
  EXPECT_EQ(hindi.Language(), "Hindi");
  for (const auto& key : kGameKeys) {
    SCOPED_TRACE(key);
    // Has must come first, because Get answers a missing key with the key itself, which is not
    // empty and would pass the English checks.
    ASSERT_TRUE(english.Has(key));
    ASSERT_TRUE(hindi.Has(key));
    EXPECT_FALSE(english.Get(key).empty());
    EXPECT_FALSE(HasDevanagari(english.Get(key)));
    EXPECT_TRUE(HasDevanagari(hindi.Get(key)));
  }
}

TEST_F(LocalizationTest, SwitchingLanguageSwitchesTheTexts) {
  Localization loc;
  ASSERT_TRUE(loc.Load("English"));
  const std::string english = loc.Get("no_internet");
  ASSERT_TRUE(loc.Load("Hindi"));
  EXPECT_NE(loc.Get("no_internet"), english);
  ASSERT_TRUE(loc.Load("English"));
  EXPECT_EQ(loc.Get("no_internet"), english);
}

TEST_F(LocalizationTest, MissingKeyShowsTheKeyAndIsLoggedOnce) {
  Localization loc;
  ASSERT_TRUE(loc.Load("English"));
  // Capturing starts after Load, so only the two lookups below can add to the count.
  LogCapture log;
  EXPECT_EQ(loc.Get("quick_1_rule_missing"), "quick_1_rule_missing");
  EXPECT_EQ(loc.Get("quick_1_rule_missing"), "quick_1_rule_missing");
  EXPECT_EQ(log.Count("quick_1_rule_missing"), 1);
}

TEST_F(LocalizationTest, UnusableFileKeepsTheCurrentTexts) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "i18n");
  WriteBytes(dir / "i18n" / "Broken.json", R"({"no_internet": "half)");
  WriteBytes(dir / "i18n" / "List.json", R"(["no_internet"])");
  WriteBytes(dir / "i18n" / "Numbers.json", R"({"no_internet": 5})");
  // This file also lies where "../i18n/Good" points, so that name has to be refused for its form
  // and not because nothing is there.
  WriteBytes(dir / "i18n" / "Good.json", R"({"no_internet": "offline!"})");

  Localization loc;
  // English is loaded before the folder is switched, since the temporary folder has no
  // English.json.
  ASSERT_TRUE(loc.Load("English"));
  const std::string english = loc.Get("no_internet");
  ScopedEnv elsewhere("LUDO_ASSETS_DIR", dir.path().string());
  // Table of inputs that must all be refused without losing the English texts.
  for (const char* language : {"Broken", "List", "Numbers", "Absent", "../i18n/Good", "", "a/b"}) {
    SCOPED_TRACE(language);
    LogCapture log;
    EXPECT_FALSE(loc.Load(language));
    EXPECT_TRUE(log.AnyContains("[error]"));
    EXPECT_EQ(loc.Language(), "English");
    EXPECT_EQ(loc.Get("no_internet"), english);
  }
  ASSERT_TRUE(loc.Load("Good"));
  EXPECT_EQ(loc.Language(), "Good");
  EXPECT_EQ(loc.Get("no_internet"), "offline!");
  // A successful Load replaces the whole table: the English text for this key is gone, and the key
  // comes back.
  EXPECT_EQ(loc.Get("slow_internet"), "slow_internet");
}

TEST_F(LocalizationTest, GameLookupStartsWithTexts) {
  EXPECT_FALSE(eng::Loc().Language().empty());
  EXPECT_NE(eng::Loc().Get("game_close"), "game_close");
}

}  // namespace

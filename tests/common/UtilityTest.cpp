/*
 * Exercises the state and conversions that Utility shares across the app: colour and name lists
 * per seat, colour parsing, enum numbers and the profile values published to the local room
 * player. The lists are static and fall back to defaults when they are empty, so a test has to
 * know what was set before it reads. Publishing reads stored preferences and writes them to
 * whichever player RoomPlayer holds as local, so the player must be registered first. Tests
 * register players living on the stack and depend on destruction to unregister them.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/CommonFixture.h"
#include "common/MemoryRoomPlayer.h"
#include "common/Utility.h"
#include "engine/Prefs.h"

namespace {

using ColorList = std::vector<std::pair<int, int>>;
using NameList = std::vector<std::pair<int, std::string>>;

// Pairs of seat and colour number, both counted from 0.
const ColorList kDefaultColors = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};

class UtilityTest : public CommonFixture {};

// Looks at the static lists directly. The getters would answer with defaults and hide that nothing
// has been set yet.
TEST_F(UtilityTest, StartOfAppState) {
  EXPECT_EQ(Utility::NumberOfPlayersPlaying, 2);
  EXPECT_TRUE(Utility::_PlayerSeletedColorList.empty());
  EXPECT_TRUE(Utility::_PlayerNameList.empty());
}

TEST_F(UtilityTest, ColorListDefaultsAndReplacement) {
  struct Case {
    const char* what;
    // Kept apart from an empty list: none skips the setter altogether, while an empty list is
    // passed to it.
    std::optional<ColorList> set;  // none: nothing set since the start of the app
    ColorList expected;
  };
  const std::vector<Case> cases = {
      {"fresh start fills seat i with colour i", std::nullopt, kDefaultColors},
      {"a short list is kept as it is", ColorList{{0, 2}, {1, 0}}, ColorList{{0, 2}, {1, 0}}},
      {"a full list is kept as it is", ColorList{{0, 3}, {1, 2}, {2, 1}, {3, 0}},
       ColorList{{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
      {"an empty list is refilled at the next read", ColorList{}, kDefaultColors},
  };
  for (const auto& c : cases) {
    // Clears what the previous row left behind, so the rows do not depend on their order.
    Utility::ResetSharedState();
    if (c.set) Utility::SetPlayerSeletedColorList(*c.set);
    EXPECT_EQ(Utility::GetPlayerSeletedColorList(), c.expected) << c.what;
    // A second read must not add the defaults again, which would turn four pairs into eight.
    EXPECT_EQ(Utility::GetPlayerSeletedColorList(), c.expected) << c.what << " (second read)";
  }
}

TEST_F(UtilityTest, NameListDefaultsAndReplacement) {
  // Seats count from 0 but the names count from 1, so seat 0 is "Player 1".
  const NameList defaults = {{0, "Player 1"}, {1, "Player 2"}, {2, "Player 3"}, {3, "Player 4"}};
  EXPECT_EQ(Utility::GetPlayerNameList(), defaults);

  // Seat 1 is missing on purpose. A list that is not empty comes back as it was set, with no
  // default filled into the gap.
  const NameList chosen = {{0, "Asha"}, {2, "Ravi"}};
  Utility::SetPlayerNameList(chosen);
  EXPECT_EQ(Utility::GetPlayerNameList(), chosen);

  Utility::SetPlayerNameList({});
  EXPECT_EQ(Utility::GetPlayerNameList(), defaults);
}

TEST_F(UtilityTest, ParseColorIndexTakesNamesAndNumbersOnly) {
  // Names must match in case, and numbers are accepted in one spelling each. "01", "+1" and "1 "
  // are therefore refused, although a lenient integer parser would read them as 1.
  const std::vector<std::pair<std::string, std::optional<ColorIndex>>> cases = {
      {"Red", ColorIndex::Red},     {"Yellow", ColorIndex::Yellow},
      {"Green", ColorIndex::Green}, {"Blue", ColorIndex::Blue},
      {"0", ColorIndex::Red},       {"1", ColorIndex::Yellow},
      {"2", ColorIndex::Green},     {"3", ColorIndex::Blue},
      {"4", std::nullopt},          {"-1", std::nullopt},
      {"", std::nullopt},           {"red", std::nullopt},
      {" 1", std::nullopt},         {"1 ", std::nullopt},
      {"01", std::nullopt},         {"+1", std::nullopt},
      {"Purple", std::nullopt},     {"1.0", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Utility::ParseColorIndex(text), expected) << '"' << text << '"';
  }
}

TEST_F(UtilityTest, ColorNumbersAndNames) {
  for (int n = 0; n < 4; ++n) {
    std::optional<ColorIndex> color = Utility::ToColorIndex(n);
    ASSERT_TRUE(color.has_value());
    EXPECT_EQ(static_cast<int>(*color), n);
    // Goes from number to colour to name and back, so ColorIndexName and ParseColorIndex have to
    // agree on the spelling.
    EXPECT_EQ(Utility::ParseColorIndex(Utility::ColorIndexName(*color)), color);
  }
  EXPECT_FALSE(Utility::ToColorIndex(-1));
  EXPECT_FALSE(Utility::ToColorIndex(4));
  // A value outside the enum gives an empty string and not a null pointer; STREQ treats these two
  // as different.
  EXPECT_STREQ(Utility::ColorIndexName(static_cast<ColorIndex>(9)), "");
  EXPECT_EQ(static_cast<int>(Utility::ColorIndex::Blue), 3);  // reachable through Utility too
}

// Fixes the numeric values, so inserting or reordering enumerators shows up here. PlayerList
// values match the digit in their names, while the other enums checked start at 0.
TEST_F(UtilityTest, EnumNumbers) {
  EXPECT_EQ(static_cast<int>(MaterialType::Cell), 0);
  EXPECT_EQ(static_cast<int>(MaterialType::Cell_Home), 1);
  EXPECT_EQ(static_cast<int>(MaterialType::Pin_Box), 2);
  EXPECT_EQ(static_cast<int>(MaterialType::Pin_Home_Bg), 3);
  EXPECT_EQ(static_cast<int>(MaterialType::WinBox), 4);
  EXPECT_EQ(static_cast<int>(MaterialType::PinTexture), 5);
  EXPECT_EQ(static_cast<int>(PlayerList::Player2), 2);
  EXPECT_EQ(static_cast<int>(PlayerList::Player3), 3);
  EXPECT_EQ(static_cast<int>(PlayerList::Player4), 4);
  EXPECT_EQ(static_cast<int>(PlayerAlignment::Left), 0);
  EXPECT_EQ(static_cast<int>(PlayerAlignment::Right), 1);
  EXPECT_EQ(static_cast<int>(DiceAlignment::Bottom), 0);
  EXPECT_EQ(static_cast<int>(DiceAlignment::Top), 1);
}

TEST_F(UtilityTest, RoomPlayerProfileGettersReadTheirKeys) {
  MemoryRoomPlayer player;
  // Nothing published yet: every getter answers "".
  EXPECT_EQ(Utility::GetUserID(player), "");
  EXPECT_EQ(Utility::GetPhoto(player), "");
  EXPECT_EQ(Utility::GetUserName(player), "");
  EXPECT_EQ(Utility::GetCountryID(player), "");
  EXPECT_EQ(Utility::GetCountryName(player), "");
  EXPECT_EQ(Utility::GetCountryFlag(player), "");

  // The country id is read under COUNRTY_ID, spelled just like that. The entry under COUNTRY_ID is
  // a decoy: correcting the spelling in the getter alone would return "wrong key" instead of "91".
  player.SetCustomProperties({{"UserId", "u-7"},
                              {"PHOTO", "p.png"},
                              {"USER_NAME", "Asha"},
                              {"COUNRTY_ID", "91"},
                              {"COUNTRY_ID", "wrong key"},
                              {"COUNTRY_NAME", "India"},
                              {"COUNTRY_FLAG", "in.png"}});
  EXPECT_EQ(Utility::GetUserID(player), "u-7");
  EXPECT_EQ(Utility::GetPhoto(player), "p.png");
  EXPECT_EQ(Utility::GetUserName(player), "Asha");
  EXPECT_EQ(Utility::GetCountryID(player), "91");
  EXPECT_EQ(Utility::GetCountryName(player), "India");
  EXPECT_EQ(Utility::GetCountryFlag(player), "in.png");
}

TEST_F(UtilityTest, SetProfieToRoomPlayerPublishesFiveStoredValuesAtOnce) {
  auto& prefs = eng::Prefs();
  prefs.SetString("UserId", "u-1");
  prefs.SetString("PHOTO", "a.png");
  prefs.SetString("USER_NAME", "Ravi");
  prefs.SetString("COUNTRY_FLAG", "f.png");
  prefs.SetString("COUNTRY_NAME", "Nepal");
  // Stored but absent from the expected map below: the country id is not among the published
  // values.
  prefs.SetString("COUNRTY_ID", "977");

  Utility::SetProfieToRoomPlayer();  // not connected: nothing to publish to, nothing breaks

  MemoryRoomPlayer local;
  RoomPlayer::SetLocal(&local);
  Utility::SetProfieToRoomPlayer();
  // One change means that the five values went out in a single update. Setting them one at a time
  // would count five.
  EXPECT_EQ(local.ChangeCount(), 1);
  const std::map<std::string, std::string> expected = {{"UserId", "u-1"},
                                                       {"PHOTO", "a.png"},
                                                       {"USER_NAME", "Ravi"},
                                                       {"COUNTRY_FLAG", "f.png"},
                                                       {"COUNTRY_NAME", "Nepal"}};
  // Map equality also fails on extra entries, so an additional published key would be noticed.
  EXPECT_EQ(local.Properties(), expected);
}

TEST_F(UtilityTest, SetProfieToRoomPlayerPublishesEmptyTextsForUnwrittenKeys) {
  MemoryRoomPlayer local;
  RoomPlayer::SetLocal(&local);
  Utility::SetProfieToRoomPlayer();
  // The loop below would pass on an empty map, so the count is what proves that unwritten keys are
  // published as empty text and not left out.
  EXPECT_EQ(local.Properties().size(), 5u);
  for (const auto& [key, value] : local.Properties()) EXPECT_EQ(value, "") << key;
}

// The inner block destroys the player while it is still registered. Local() must then give null,
// and publishing must do nothing, as it does before any connection.
TEST_F(UtilityTest, DestroyedLocalPlayerIsNoLongerReachable) {
  {
    MemoryRoomPlayer local;
    RoomPlayer::SetLocal(&local);
    EXPECT_EQ(RoomPlayer::Local(), &local);
  }
  EXPECT_EQ(RoomPlayer::Local(), nullptr);
  Utility::SetProfieToRoomPlayer();  // must not touch the destroyed player
}

}  // namespace

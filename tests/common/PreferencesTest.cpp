/*
 * Checks how the player's profile and a few smaller values travel between memory, the preference
 * store, the credential store and the room player. Saving a profile splits it: the password goes
 * to the credential store, and the rest is stored as JSON with a blank password and published if a
 * local player is set. Reading joins the two again. A refresh from the server passes through the
 * same stores, but only outside a match and with numbers that parse. The tests read the stores
 * directly as well as through Preferences, since GetProfile alone would hide where the password is
 * kept.
 */
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/CommonFixture.h"
#include "common/MemoryRoomPlayer.h"
#include "common/Preferences.h"
#include "engine/Credentials.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"

namespace {

using ModelSocialProfile::UpdatePlayerProfile;
using ModelSocialProfile::UserProfile;
using nlohmann::ordered_json;

// Reads the raw stored text by its literal key, before GetProfile adds the password.
std::string StoredProfileText() {
  return eng::Prefs().GetString("user_profile");
}

// Parsing throws on empty text, so a profile must have been saved first.
ordered_json StoredProfileJson() {
  return ordered_json::parse(StoredProfileText());
}

// Each field set here that the refresh test compares differs from its counterpart in GoodRefresh,
// so copied and kept values can be told apart.
UserProfile SignedInProfile() {
  UserProfile p;
  p.userId = "u-42";
  p.userName = "Asha";
  p.photo = "https://img/a.png";
  p.countryFlag = "https://img/in.png";
  p.level = "7";
  p.league = "Gold";
  p.currentGold = 1000;
  p.totalEarning = 5000;
  p.gamesWon = "3";
  p.gamePlayed = "6";
  p.Password = "first-secret";
  return p;
}

// Gold and earnings come as text and have to be parsed: "-25" shows that a sign is allowed, and
// "9000000000" is beyond the 32-bit limit of 2147483647. GamePlayed goes the other way, from the
// number 20 to the text "20".
UpdatePlayerProfile GoodRefresh() {
  UpdatePlayerProfile u;
  u.photo = "https://img/new-photo.png";
  u.UserName = "Asha K";
  u.countryFlag = "https://img/np.png";
  u.Level = "9";
  u.TotalEarning = "9000000000";
  u.CurrentGold = "-25";
  u.PlayerId = "P-77";
  u.League = "Platinum";
  u.GamesWon = "11";
  u.WinRate = "55";
  u.TwoPlayerWins = "8";
  u.FourPlayerWins = "3";
  u.PrivateTableWin = "2";
  u.OnlinePlayers = 321;
  u.OnlineTables = 45;
  u.GamePlayed = 20;
  u.IsLoggedIn = true;
  u.CurrentPassword = "new-secret";
  u.DrawGame = 4;
  return u;
}

class PreferencesTest : public CommonFixture {};

TEST_F(PreferencesTest, PasswordLivesOnlyInTheCredentialStore) {
  MemoryRoomPlayer local;
  // Having a local player is what makes the save publish the profile too. The player lives on this
  // test's stack, and the fixture's TearDown unsets it.
  RoomPlayer::SetLocal(&local);

  Preferences::SetUserProfile(SignedInProfile());

  // The key has to be present with empty text: a missing one would read as null, which is not
  // equal to "".
  EXPECT_EQ(StoredProfileJson()["Password"], "");
  EXPECT_EQ(StoredProfileJson()["userId"], "u-42");
  const std::optional<std::string> published = local.GetCustomProperty("user_profile");
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(*published, StoredProfileText());
  EXPECT_EQ(ordered_json::parse(*published)["Password"], "");

  // The secret is nowhere in the preference file itself.
  std::ifstream file(PrefsFile());
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string onDisk((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk.find("first-secret"), std::string::npos);

  EXPECT_EQ(eng::Credentials().Get(Preferences::PasswordCredentialKey), "first-secret");
  EXPECT_EQ(Preferences::GetProfile().Password, "first-secret");
  EXPECT_EQ(Preferences::GetUserId(), "u-42");
}

TEST_F(PreferencesTest, StoredPasswordTextIsNeverTrusted) {
  // A stored profile that somehow carries a password (an older build, a hand edit) does not
  // leak it: the credential store is the only source.
  eng::Prefs().SetString("user_profile", R"({"userId":"u-1","Password":"stale"})");
  EXPECT_EQ(Preferences::GetProfile().Password, "");
  // Only the credential store changes between the two reads, so GetProfile must look the password
  // up each time.
  eng::Credentials().Set(Preferences::PasswordCredentialKey, "kept");
  EXPECT_EQ(Preferences::GetProfile().Password, "kept");
}

TEST_F(PreferencesTest, ProfileWithoutPasswordClearsTheKeptOne) {
  Preferences::SetUserProfile(SignedInProfile());
  // The profile read back carries the password, so a plain read, edit and save keeps it. Clearing
  // it before the save removes the credential entirely instead of storing an empty one.
  UserProfile p = Preferences::GetProfile();
  p.Password.clear();
  Preferences::SetUserProfile(p);
  EXPECT_FALSE(eng::Credentials().Get(Preferences::PasswordCredentialKey).has_value());
  EXPECT_EQ(Preferences::GetProfile().Password, "");
}

// SetUp leaves no local player, so the save must skip publishing without failing.
TEST_F(PreferencesTest, SetUserProfileWhileOfflineOnlyStores) {
  Preferences::SetUserProfile(SignedInProfile());
  EXPECT_EQ(Preferences::GetProfile().userName, "Asha");
}

TEST_F(PreferencesTest, MissingOrCorruptStoredProfileYieldsANewProfile) {
  // The first two texts don't parse, and the other three are valid JSON but not objects. All must
  // give the defaults without throwing.
  for (const char* stored : {"", "{not json", "[1,2,3]", "\"text\"", "null"}) {
    eng::Prefs().SetString("user_profile", stored);
    UserProfile p;
    ASSERT_NO_THROW(p = Preferences::GetProfile()) << stored;
    EXPECT_EQ(p.userId, "") << stored;
    EXPECT_EQ(p.userName, "Guest") << stored;
    EXPECT_EQ(p.countryId, "0") << stored;
  }
  eng::Prefs().DeleteKey("user_profile");
  EXPECT_EQ(Preferences::GetProfile().userName, "Guest");
}

TEST_F(PreferencesTest, GoodRefreshCopiesExactlyTheListedFields) {
  Preferences::SetUserProfile(SignedInProfile());
  // An optional tells a callback that never ran from one that passed a default profile.
  std::optional<UserProfile> seen;
  Preferences::OnProfileUpdated = [&](const UserProfile& p) { seen = p; };

  ASSERT_TRUE(Preferences::SetUpdateUserProfile(GoodRefresh()));

  const UserProfile p = Preferences::GetProfile();
  EXPECT_EQ(p.currentGold, -25);
  EXPECT_EQ(p.totalEarning, 9000000000LL);
  EXPECT_EQ(p.OnlinePlayers, 321);
  EXPECT_EQ(p.OnlineTables, 45);
  EXPECT_EQ(p.userName, "Asha K");
  EXPECT_EQ(p.playerId, "P-77");
  EXPECT_EQ(p.player2Win, "8");
  EXPECT_EQ(p.player4Win, "3");
  EXPECT_EQ(p.gamePlayed, "20");
  EXPECT_EQ(p.WinRate, "55");
  EXPECT_EQ(p.Password, "new-secret");
  EXPECT_EQ(p.PrivateTableWin, "2");
  EXPECT_EQ(p.gamesWon, "11");
  EXPECT_EQ(p.DrawGame, 4);
  // Not copied from a refresh.
  EXPECT_EQ(p.photo, "https://img/a.png");
  EXPECT_EQ(p.countryFlag, "https://img/in.png");
  EXPECT_EQ(p.level, "7");
  EXPECT_EQ(p.league, "Gold");
  EXPECT_EQ(p.userId, "u-42");

  EXPECT_EQ(StoredProfileJson()["Password"], "");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->userName, "Asha K");
}

TEST_F(PreferencesTest, RefreshDuringAMatchChangesNothing) {
  Preferences::SetUserProfile(SignedInProfile());
  const std::string before = StoredProfileText();
  bool notified = false;
  Preferences::OnProfileUpdated = [&](const UserProfile&) { notified = true; };

  // The active scene's name decides: the same refresh is refused in "GamePlay" and accepted in
  // "Menu" below.
  eng::SetActiveSceneNameForTesting("GamePlay");
  EXPECT_FALSE(Preferences::SetUpdateUserProfile(GoodRefresh()));
  EXPECT_EQ(StoredProfileText(), before);
  EXPECT_EQ(Preferences::GetProfile().Password, "first-secret");
  EXPECT_FALSE(notified);

  eng::SetActiveSceneNameForTesting("Menu");
  EXPECT_TRUE(Preferences::SetUpdateUserProfile(GoodRefresh()));
  EXPECT_NE(StoredProfileText(), before);
}

TEST_F(PreferencesTest, RefreshWithABadNumberLeavesTheStoredProfileUntouched) {
  struct Case {
    const char* gold;
    const char* earning;
  };
  // Each row pairs one bad text with a good "5", so either field alone must refuse the refresh.
  // The twenty nines exceed the 64-bit limit of 9223372036854775807, and a leading plus or space
  // is refused although a minus before digits is accepted.
  const std::vector<Case> cases = {
      {"12a", "5"}, {"", "5"},   {"99999999999999999999", "5"},
      {"5", "12a"}, {"5", ""},   {"5", "99999999999999999999"},
      {" 5", "5"},  {"5", "+5"}, {"1.5", "5"},
      {"-", "5"},
  };
  MemoryRoomPlayer local;
  RoomPlayer::SetLocal(&local);
  Preferences::SetUserProfile(SignedInProfile());
  const std::string before = StoredProfileText();
  // Counted after the first save, which has already published once, so any later rise would come
  // from a refused refresh.
  const int changesBefore = local.ChangeCount();
  bool notified = false;
  Preferences::OnProfileUpdated = [&](const UserProfile&) { notified = true; };

  for (const auto& c : cases) {
    // Starting again from a good refresh leaves the two number texts as the only possible reason
    // for refusal.
    UpdatePlayerProfile u = GoodRefresh();
    u.CurrentGold = c.gold;
    u.TotalEarning = c.earning;
    EXPECT_FALSE(Preferences::SetUpdateUserProfile(u)) << c.gold << " / " << c.earning;
    EXPECT_EQ(StoredProfileText(), before) << c.gold << " / " << c.earning;
  }
  EXPECT_EQ(Preferences::GetProfile().Password, "first-secret");
  EXPECT_EQ(local.ChangeCount(), changesBefore);
  EXPECT_FALSE(notified);
}

TEST_F(PreferencesTest, TurnIsReplacedWhole) {
  EXPECT_EQ(Preferences::GetPlayerTurn(), "");
  Preferences::SetTurn(R"({"UserId":"a","Pos":1})");
  Preferences::SetTurn(R"({"UserId":"b","Pos":2})");
  EXPECT_EQ(Preferences::GetPlayerTurn(), R"({"UserId":"b","Pos":2})");
  EXPECT_EQ(eng::Prefs().GetString("Turn"), R"({"UserId":"b","Pos":2})");
}

TEST_F(PreferencesTest, DeviceTokenUsesItsOwnKey) {
  EXPECT_EQ(Preferences::GetDeviceToken(), "");
  Preferences::SetDeviceToken("tok-9");
  EXPECT_EQ(Preferences::GetDeviceToken(), "tok-9");
  EXPECT_EQ(eng::Prefs().GetString("divice_token"), "tok-9");
  EXPECT_FALSE(eng::Prefs().HasKey("DeviceToken"));
}

TEST_F(PreferencesTest, PlayerGameDataIsPublishedAndRead) {
  Preferences::SetPlayerGameCustomProperties(R"({"a":"1"})");  // offline: nothing to do

  MemoryRoomPlayer local;
  RoomPlayer::SetLocal(&local);
  Preferences::SetPlayerGameCustomProperties(R"({"Pos":"2","Color":"Red"})");
  EXPECT_EQ(local.GetCustomProperty("player_game_data"), R"({"Pos":"2","Color":"Red"})");

  const auto table = Preferences::GetPlayerGameCustomProperties(local);
  ASSERT_TRUE(table.has_value());
  const std::map<std::string, std::string> expected = {{"Pos", "2"}, {"Color", "Red"}};
  // Comparing as maps ignores order, while the published text above must keep Pos before Color.
  EXPECT_EQ(*table, expected);
}

TEST_F(PreferencesTest, PlayerGameDataThatIsNoTableOfTextsIsNone) {
  MemoryRoomPlayer player;
  EXPECT_FALSE(Preferences::GetPlayerGameCustomProperties(player).has_value());  // absent
  // A value that is a number, an object or null is not converted to text; it makes the result
  // none.
  for (const char* text :
       {"", "{", "[]", "\"x\"", R"({"Pos":2})", R"({"a":{"b":"c"}})", R"({"a":null})"}) {
    player.SetCustomProperties({{"player_game_data", text}});
    EXPECT_FALSE(Preferences::GetPlayerGameCustomProperties(player).has_value()) << text;
  }
  player.SetCustomProperties({{"player_game_data", "{}"}});
  // An empty object is still a table: the optional must hold an empty map, and nullopt would not
  // compare equal to it.
  EXPECT_EQ(Preferences::GetPlayerGameCustomProperties(player),
            (std::map<std::string, std::string>{}));
}

}  // namespace

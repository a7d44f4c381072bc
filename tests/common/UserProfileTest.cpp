/*
 * Checks how UserProfile and UpdatePlayerProfile turn into JSON text and back, and how strictly
 * JsonFieldReader reads decimal integers. A new UserProfile takes several values from its
 * surroundings, such as stored preferences, the user type and the device, so these must be set
 * before it is constructed. Reading starts from the same defaults and replaces a field when the
 * text has an acceptable value for it. Text that is not a JSON object gives no profile at all,
 * while a bad value costs just its own field.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/CommonFixture.h"
#include "common/JsonFieldReader.h"
#include "common/UserProfile.h"
#include "engine/Platform.h"

namespace {

using ModelSocialProfile::UpdatePlayerProfile;
using ModelSocialProfile::UserProfile;
using nlohmann::ordered_json;

// The exact spelling and order that UserProfile writes, mixed capitals included. Adding, renaming
// or moving a field in the record has to be matched here.
const std::vector<std::string> kUserProfileKeys = {
    "facebookid",  "userId",        "countryId",    "countryName", "countryFlag",
    "userName",    "registerType",  "emailId",      "photo",       "deviceId",
    "deviceType",  "isActive",      "status",       "msg",         "createDate",
    "devicetoken", "level",         "totalEarning", "currentGold", "playerId",
    "refferCode",  "league",        "gamesWon",     "WinRate",     "player2Win",
    "player4Win",  "latitude",      "longitude",    "fbFriends",   "isReffered",
    "gamePlayed",  "OnlinePlayers", "OnlineTables", "Password",    "PrivateTableWin",
    "DrawGame"};

// UpdatePlayerProfile spells many of the same facts differently, for example TotalEarning for
// totalEarning and TwoPlayerWins for player2Win, so neither list can stand in for the other.
const std::vector<std::string> kUpdateKeys = {
    "photo",         "UserName",       "countryFlag",     "Level",         "TotalEarning",
    "CurrentGold",   "PlayerId",       "League",          "GamesWon",      "WinRate",
    "TwoPlayerWins", "FourPlayerWins", "PrivateTableWin", "OnlinePlayers", "OnlineTables",
    "GamePlayed",    "IsLoggedIn",     "CurrentPassword", "DrawGame"};

// Relies on ordered_json, because a sorted object type would hide a field that moved.
std::vector<std::string> KeysInOrder(const std::string& jsonText) {
  const ordered_json json = ordered_json::parse(jsonText);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  return keys;
}

// Moves fields away from their defaults, so that one lost in a round trip is noticed. The device
// fields, createDate and devicetoken keep what the constructor gave them.
UserProfile FilledProfile() {
  UserProfile p;
  p.facebookid = "fb";
  p.userId = "u-42";
  p.countryId = "91";
  p.countryName = "India";
  p.countryFlag = "https://img/in.png";
  p.userName = "Asha \xE0\xA4\x85";  // Devanagari letter
  p.registerType = "Login";
  p.emailId = "a@b.c";
  p.photo = "https://img/a.png";
  // Both flags default to true, so false is the value that proves they are really read back.
  p.isActive = false;
  p.status = false;
  p.msg = "ok";
  p.level = "7";
  // The 64-bit limits catch a detour through floating point: a double cannot hold
  // 9223372036854775807 and would round it up to 9223372036854775808.
  p.totalEarning = std::numeric_limits<int64_t>::max();
  p.currentGold = std::numeric_limits<int64_t>::min();
  p.playerId = "P-1";
  p.refferCode = "R1";
  p.league = "Gold";
  p.gamesWon = "3";
  p.WinRate = "50";
  p.player2Win = "2";
  p.player4Win = "1";
  p.latitude = "12.5";
  p.longitude = "77.25";
  p.fbFriends = "[]";
  p.isReffered = "true";
  p.gamePlayed = "6";
  p.OnlinePlayers = 120;
  p.OnlineTables = 30;
  p.Password = "secret";
  p.PrivateTableWin = "4";
  p.DrawGame = 1;
  return p;
}

class UserProfileTest : public CommonFixture {};

TEST_F(UserProfileTest, ConstructionDefaults) {
  // These writes come first because the profile picks up the position, the device token and the
  // user type while it is being constructed.
  eng::Prefs().SetString("Latitude", "12.97");
  eng::Prefs().SetString("Longitude", "77.59");
  Preferences::SetDeviceToken("tok-1");
  Constants::User_Type = "Login";

  UserProfile p;
  EXPECT_EQ(p.countryId, "0");
  EXPECT_EQ(p.userName, "Guest");
  EXPECT_EQ(p.registerType, "Login");
  EXPECT_EQ(p.deviceId, eng::DeviceUniqueIdentifier());
  // Without this, the comparison above would also pass if both sides were empty.
  EXPECT_FALSE(p.deviceId.empty());
  EXPECT_EQ(p.deviceType, eng::PlatformName());
  EXPECT_TRUE(p.isActive);
  EXPECT_TRUE(p.status);
  EXPECT_EQ(p.msg, "RegistrationOrUpdate");
  // The clock decides the value, so just the shape is checked, as in 2024/01/31 09:05:00.
  // regex_match has to cover the whole text, so extra characters fail.
  EXPECT_TRUE(std::regex_match(p.createDate, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")))
      << p.createDate;
  EXPECT_EQ(p.devicetoken, "tok-1");
  EXPECT_EQ(p.latitude, "12.97");
  EXPECT_EQ(p.longitude, "77.59");
  EXPECT_EQ(p.totalEarning, 0);
  EXPECT_EQ(p.currentGold, 0);
  EXPECT_EQ(p.Password, "");
  EXPECT_EQ(p.facebookid, "");
  EXPECT_EQ(p.OnlinePlayers, 0);
  EXPECT_EQ(p.DrawGame, 0);
}

// Default-constructed records are enough, since empty fields are written too and every key
// appears.
TEST_F(UserProfileTest, JsonKeysFollowDeclarationOrder) {
  EXPECT_EQ(KeysInOrder(UserProfile().ToJsonText()), kUserProfileKeys);
  EXPECT_EQ(KeysInOrder(UpdatePlayerProfile().ToJsonText()), kUpdateKeys);
}

TEST_F(UserProfileTest, RoundTripKeepsEveryField) {
  const UserProfile original = FilledProfile();
  const std::string text = original.ToJsonText();
  std::optional<UserProfile> back = UserProfile::FromJsonText(text);
  ASSERT_TRUE(back.has_value());
  // Comparing whole texts covers all fields without naming them. The direct checks below are still
  // needed, because a number that was already written wrongly would give the same text twice.
  EXPECT_EQ(back->ToJsonText(), text);
  EXPECT_EQ(back->totalEarning, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(back->currentGold, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(back->createDate, original.createDate);

  // The types differ between the two records: CurrentGold is text here but a 64-bit integer in
  // UserProfile, while GamePlayed is a number here and text there.
  UpdatePlayerProfile update;
  update.UserName = "Ravi";
  update.CurrentGold = "-5";
  update.IsLoggedIn = true;
  update.GamePlayed = 9;
  std::optional<UpdatePlayerProfile> updateBack =
      UpdatePlayerProfile::FromJsonText(update.ToJsonText());
  ASSERT_TRUE(updateBack.has_value());
  EXPECT_EQ(updateBack->ToJsonText(), update.ToJsonText());
}

TEST_F(UserProfileTest, TextThatIsNoObjectIsAnError) {
  // Covers empty and cut-off text, and valid JSON that is no object. An array holding one good
  // record is refused too; its first element is not picked out.
  for (const char* text : {"", "not json", "{\"userId\":", "[]", "[{\"userId\":\"x\"}]", "42",
                           "\"text\"", "null", "true"}) {
    EXPECT_FALSE(UserProfile::FromJsonText(text).has_value()) << text;
    EXPECT_FALSE(UpdatePlayerProfile::FromJsonText(text).has_value()) << text;
  }
}

TEST_F(UserProfileTest, MissingKeysKeepConstructionDefaults) {
  std::optional<UserProfile> p = UserProfile::FromJsonText(R"({"userId":"u-9"})");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->userId, "u-9");
  EXPECT_EQ(p->userName, "Guest");
  EXPECT_EQ(p->countryId, "0");
  EXPECT_EQ(p->msg, "RegistrationOrUpdate");
  EXPECT_TRUE(p->isActive);
  // A record without a device id ends up with that of the machine reading it, so the value does
  // not prove what the sender wrote.
  EXPECT_EQ(p->deviceId, eng::DeviceUniqueIdentifier());
}

// A record from outside with values of the wrong kind keeps the defaults of those fields and
// still yields the well-formed rest.
TEST_F(UserProfileTest, ValuesOfTheWrongKindKeepDefaults) {
  // The checked fields have different types, so each row brings its own predicate instead of an
  // expected value.
  struct Case {
    const char* json;
    const char* what;
    std::function<bool(const UserProfile&)> holds;
  };
  // The isActive rows rely on the default being true: had "no" or 0 been taken as false, the
  // predicate would fail. 18446744073709551615 is 2^64-1, which a plain cast to a signed 64-bit
  // integer would turn into -1. The rows after the inner comment are conversions that lose
  // nothing.
  const std::vector<Case> cases = {
      {R"({"userName":{"a":1}})", "object for a string",
       [](auto& p) { return p.userName == "Guest"; }},
      {R"({"userName":null})", "null for a string", [](auto& p) { return p.userName == "Guest"; }},
      {R"({"isActive":"no"})", "text for a bool", [](auto& p) { return p.isActive; }},
      {R"({"isActive":0})", "number for a bool", [](auto& p) { return p.isActive; }},
      {R"({"currentGold":"12a"})", "bad text for an int",
       [](auto& p) { return p.currentGold == 0; }},
      {R"({"currentGold":[1]})", "array for an int", [](auto& p) { return p.currentGold == 0; }},
      {R"({"currentGold":1.5})", "fraction for an int", [](auto& p) { return p.currentGold == 0; }},
      {R"({"currentGold":18446744073709551615})", "beyond 64 bits",
       [](auto& p) { return p.currentGold == 0; }},
      {R"({"OnlinePlayers":4294967296})", "beyond 32 bits",
       [](auto& p) { return p.OnlinePlayers == 0; }},
      // Accepted conversions.
      {R"({"currentGold":"1500"})", "decimal text for an int",
       [](auto& p) { return p.currentGold == 1500; }},
      {R"({"currentGold":9000000000})", "64-bit number",
       [](auto& p) { return p.currentGold == 9000000000LL; }},
      {R"({"currentGold":25.0})", "whole float", [](auto& p) { return p.currentGold == 25; }},
      {R"({"countryId":91})", "number for a string", [](auto& p) { return p.countryId == "91"; }},
  };
  for (const auto& c : cases) {
    std::optional<UserProfile> p = UserProfile::FromJsonText(c.json);
    ASSERT_TRUE(p.has_value()) << c.what;
    EXPECT_TRUE(c.holds(*p)) << c.what << ": " << c.json;
  }

  // The bad value sits between two good ones, so this shows that reading goes on after it.
  std::optional<UserProfile> mixed =
      UserProfile::FromJsonText(R"({"userId":"u-3","isActive":"no","currentGold":77})");
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->userId, "u-3");
  EXPECT_EQ(mixed->currentGold, 77);
}

TEST_F(UserProfileTest, InvalidUtf8IsReplacedNotThrown) {
  UserProfile p;
  p.userName = "bad \xFF\xFE name";
  // Declared outside the macro, which runs its statement in a block of its own, so that the text
  // can still be used afterwards.
  std::string text;
  ASSERT_NO_THROW(text = p.ToJsonText());
  EXPECT_TRUE(UserProfile::FromJsonText(text).has_value());
}

TEST_F(UserProfileTest, DecimalInt64IsStrict) {
  // The smallest value needs care: its digits alone are one above the largest positive value, so
  // reading them as a positive int64_t and then negating would overflow. The rejected rows show
  // that a sign other than a minus, blanks, fractions, exponents and hexadecimal are all refused.
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"0", 0},
      {"1500", 1500},
      {"-42", -42},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"12a", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // The quotes in the message make empty text and stray blanks visible.
    EXPECT_EQ(JsonFieldReader::ParseDecimalInt64(text), expected) << '"' << text << '"';
  }
}

}  // namespace

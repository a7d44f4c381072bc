/*
 * Builds the user's profile from device and preference values and converts it to and from JSON.
 * The constructor supplies this device's values and FromJson lays the received fields over them,
 * so the result of reading also depends on the preferences at that moment. The key lists in ToJson
 * and FromJson are written by hand and have to stay in step. Key spelling matters: gold is
 * "currentGold" here but "CurrentGold" in UpdatePlayerProfile, so the two JSON forms are not
 * interchangeable.
 */
#include "common/UserProfile.h"

#include "common/Constants.h"
#include "common/JsonFieldReader.h"
#include "common/Preferences.h"
#include "engine/Log.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"

using nlohmann::ordered_json;

namespace ModelSocialProfile {

// Each construction queries the platform and the preferences and stamps the current local time, so
// two profiles built a second apart differ in createDate. Members not listed here take the
// defaults given in the header.
UserProfile::UserProfile()
    : registerType(Constants::User_Type),
      deviceId(eng::DeviceUniqueIdentifier()),
      deviceType(eng::PlatformName()),
      createDate(eng::NowLocal("%Y/%m/%d %H:%M:%S")),
      devicetoken(Preferences::GetDeviceToken()),
      latitude(eng::Prefs().GetString("Latitude")),
      longitude(eng::Prefs().GetString("Longitude")) {}

ordered_json UserProfile::ToJson() const {
  ordered_json j = ordered_json::object();
  j["facebookid"] = facebookid;
  j["userId"] = userId;
  j["countryId"] = countryId;
  j["countryName"] = countryName;
  j["countryFlag"] = countryFlag;
  j["userName"] = userName;
  j["registerType"] = registerType;
  j["emailId"] = emailId;
  j["photo"] = photo;
  j["deviceId"] = deviceId;
  j["deviceType"] = deviceType;
  j["isActive"] = isActive;
  j["status"] = status;
  j["msg"] = msg;
  j["createDate"] = createDate;
  j["devicetoken"] = devicetoken;
  j["level"] = level;
  // Earnings and gold are 64-bit numbers here, while UpdatePlayerProfile carries them as text.
  j["totalEarning"] = totalEarning;
  j["currentGold"] = currentGold;
  j["playerId"] = playerId;
  j["refferCode"] = refferCode;
  j["league"] = league;
  j["gamesWon"] = gamesWon;
  j["WinRate"] = WinRate;
  j["player2Win"] = player2Win;
  j["player4Win"] = player4Win;
  j["latitude"] = latitude;
  j["longitude"] = longitude;
  j["fbFriends"] = fbFriends;
  j["isReffered"] = isReffered;
  j["gamePlayed"] = gamePlayed;
  j["OnlinePlayers"] = OnlinePlayers;
  j["OnlineTables"] = OnlineTables;
  j["Password"] = Password;
  j["PrivateTableWin"] = PrivateTableWin;
  j["DrawGame"] = DrawGame;
  return j;
}

std::string UserProfile::ToJsonText() const {
  // Replace rather than throw on invalid UTF-8: names typed on the device are not checked.
  return ToJson().dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<UserProfile> UserProfile::FromJson(const ordered_json& json) {
  if (!json.is_object()) return std::nullopt;
  // Not a blank record: JSON without "deviceId" keeps this device's identifier, and JSON without
  // "createDate" gets the time of this read.
  UserProfile p;
  JsonFieldReader r(json);
  r.Read("facebookid", p.facebookid);
  r.Read("userId", p.userId);
  r.Read("countryId", p.countryId);
  r.Read("countryName", p.countryName);
  r.Read("countryFlag", p.countryFlag);
  r.Read("userName", p.userName);
  r.Read("registerType", p.registerType);
  r.Read("emailId", p.emailId);
  r.Read("photo", p.photo);
  r.Read("deviceId", p.deviceId);
  r.Read("deviceType", p.deviceType);
  r.Read("isActive", p.isActive);
  r.Read("status", p.status);
  r.Read("msg", p.msg);
  r.Read("createDate", p.createDate);
  r.Read("devicetoken", p.devicetoken);
  r.Read("level", p.level);
  r.Read("totalEarning", p.totalEarning);
  r.Read("currentGold", p.currentGold);
  r.Read("playerId", p.playerId);
  r.Read("refferCode", p.refferCode);
  r.Read("league", p.league);
  r.Read("gamesWon", p.gamesWon);
  r.Read("WinRate", p.WinRate);
  r.Read("player2Win", p.player2Win);
  r.Read("player4Win", p.player4Win);
  r.Read("latitude", p.latitude);
  r.Read("longitude", p.longitude);
  r.Read("fbFriends", p.fbFriends);
  r.Read("isReffered", p.isReffered);
  r.Read("gamePlayed", p.gamePlayed);
  r.Read("OnlinePlayers", p.OnlinePlayers);
  r.Read("OnlineTables", p.OnlineTables);
  r.Read("Password", p.Password);
  r.Read("PrivateTableWin", p.PrivateTableWin);
  r.Read("DrawGame", p.DrawGame);
  if (!r.WrongFields().empty())
    eng::log::Warn("user profile: ignored fields of the wrong kind: " + r.WrongFieldList());
  return p;
}

std::optional<UserProfile> UserProfile::FromJsonText(const std::string& text) {
  // Malformed text becomes a discarded value instead of an exception; it fails the is_object check
  // in FromJson and gives nullopt.
  ordered_json json = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  return FromJson(json);
}

// Found by argument-dependent lookup, so it must stay in the namespace of UserProfile for the JSON
// library to convert a profile implicitly.
void to_json(ordered_json& json, const UserProfile& profile) {
  json = profile.ToJson();
}

}  // namespace ModelSocialProfile

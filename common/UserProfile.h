#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/UpdatePlayerProfile.h"

// The account models shared by every layer are grouped under ModelSocialProfile. It is a
// namespace rather than a class so that the room and service layers can add their own models
// to it in their own headers.
namespace ModelSocialProfile {

// The signed-in user's profile, stored as JSON under the preference key "user_profile".
struct UserProfile {
  // Takes the device facts, the device token, the last position and the current account kind.
  UserProfile();

  std::string facebookid;
  std::string userId;
  std::string countryId = "0";
  std::string countryName;
  std::string countryFlag;  // flag image address
  std::string userName = "Guest";
  std::string registerType;
  std::string emailId;
  std::string photo;  // avatar image address
  std::string deviceId;
  std::string deviceType;
  bool isActive = true;
  bool status = true;
  std::string msg = "RegistrationOrUpdate";
  std::string createDate;  // local time, yyyy/MM/dd HH:mm:ss
  std::string devicetoken;
  std::string level;
  int64_t totalEarning = 0;
  int64_t currentGold = 0;
  std::string playerId;
  std::string refferCode;
  std::string league;
  std::string gamesWon;
  std::string WinRate;
  std::string player2Win;
  std::string player4Win;
  std::string latitude;
  std::string longitude;
  std::string fbFriends;
  std::string isReffered;
  std::string gamePlayed;
  int OnlinePlayers = 0;
  int OnlineTables = 0;
  // The account's current password. Kept only in the credential storage; every JSON that is
  // stored or published carries it as "" (see Preferences).
  std::string Password;
  std::string PrivateTableWin;
  int DrawGame = 0;

  // Keys are the field names, in declaration order, Password included as it is held here.
  nlohmann::ordered_json ToJson() const;
  std::string ToJsonText() const;

  // Missing keys and values of the wrong kind keep the construction defaults. None when the
  // value is not a JSON object or the text does not parse.
  static std::optional<UserProfile> FromJson(const nlohmann::ordered_json& json);
  static std::optional<UserProfile> FromJsonText(const std::string& text);
};

void to_json(nlohmann::ordered_json& json, const UserProfile& profile);

}  // namespace ModelSocialProfile

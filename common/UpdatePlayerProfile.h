#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ModelSocialProfile {

// A profile refresh as the account backend sends it. Gold and earnings arrive as decimal text
// and are checked when the refresh is applied (Preferences::SetUpdateUserProfile).
struct UpdatePlayerProfile {
  std::string photo;
  std::string UserName;
  std::string countryFlag;
  std::string Level;
  std::string TotalEarning;
  std::string CurrentGold;
  std::string PlayerId;
  std::string League;
  std::string GamesWon;
  std::string WinRate;
  std::string TwoPlayerWins;
  std::string FourPlayerWins;
  std::string PrivateTableWin;
  int OnlinePlayers = 0;
  int OnlineTables = 0;
  int GamePlayed = 0;
  bool IsLoggedIn = false;
  std::string CurrentPassword;
  int DrawGame = 0;

  // Keys are the field names, in declaration order.
  nlohmann::ordered_json ToJson() const;
  std::string ToJsonText() const;

  // Missing keys and values of the wrong kind keep their defaults. None when the value is not a
  // JSON object or the text does not parse.
  static std::optional<UpdatePlayerProfile> FromJson(const nlohmann::ordered_json& json);
  static std::optional<UpdatePlayerProfile> FromJsonText(const std::string& text);
};

void to_json(nlohmann::ordered_json& json, const UpdatePlayerProfile& profile);

}  // namespace ModelSocialProfile

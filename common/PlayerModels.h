// Player records that fill the seats of a match: the online record the server room logic sends
// (one per player, with SET_PLAYER_DATA), the offline record built from the set-up popup's
// choices, and the seat position list (SET_POSITION). Keys are the field names, in order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ModelSocialProfile {

struct Playerdata {
  std::string UserId;
  std::string UserName;
  std::string CountryFlag;  // flag picture address
  std::string ProfilePic;   // avatar picture address
  std::string ColorIndex;   // a colour name or its number 0..3, as text
  int BetAmount = 0;
  int position = 0;
  std::string countryName;
};

struct PlayerdataOffline {
  std::string UserName;
  int ColorIndex = 0;
  int position = 0;
};

struct PositionModel {
  int Pos = 0;
};

}  // namespace ModelSocialProfile

using ModelSocialProfile::Playerdata;
using ModelSocialProfile::PlayerdataOffline;
using ModelSocialProfile::PositionModel;

nlohmann::ordered_json ToJson(const Playerdata& p);
nlohmann::ordered_json ToJson(const PositionModel& p);

// A record from a received JSON object: fields missing or of the wrong type keep their defaults.
Playerdata PlayerdataFromJson(const nlohmann::json& j);
PositionModel PositionModelFromJson(const nlohmann::json& j);

// A whole list from received text; none when the text is not a JSON array. Entries that are
// not objects are skipped.
std::optional<std::vector<Playerdata>> ParsePlayerdataList(const std::string& text);
std::optional<std::vector<PositionModel>> ParsePositionList(const std::string& text);

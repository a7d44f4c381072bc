/*
 * Converts a refreshed player profile between its struct and JSON. ToJsonText and FromJsonText are
 * thin text layers over the object forms, ToJson and FromJson. Both directions spell out the same
 * key list by hand, so a new field has to be added to both or it is lost on one side. No state is
 * kept between calls.
 */
#include "common/UpdatePlayerProfile.h"

#include "common/JsonFieldReader.h"
#include "engine/Log.h"

using nlohmann::ordered_json;

namespace ModelSocialProfile {

ordered_json UpdatePlayerProfile::ToJson() const {
  ordered_json j = ordered_json::object();
  j["photo"] = photo;
  j["UserName"] = UserName;
  j["countryFlag"] = countryFlag;
  j["Level"] = Level;
  j["TotalEarning"] = TotalEarning;
  j["CurrentGold"] = CurrentGold;
  j["PlayerId"] = PlayerId;
  j["League"] = League;
  j["GamesWon"] = GamesWon;
  j["WinRate"] = WinRate;
  j["TwoPlayerWins"] = TwoPlayerWins;
  j["FourPlayerWins"] = FourPlayerWins;
  j["PrivateTableWin"] = PrivateTableWin;
  j["OnlinePlayers"] = OnlinePlayers;
  j["OnlineTables"] = OnlineTables;
  j["GamePlayed"] = GamePlayed;
  j["IsLoggedIn"] = IsLoggedIn;
  j["CurrentPassword"] = CurrentPassword;
  j["DrawGame"] = DrawGame;
  return j;
}

std::string UpdatePlayerProfile::ToJsonText() const {
  // Gives one compact line with non-ASCII text left as UTF-8. Invalid UTF-8 is replaced, since the
  // default handler would make dump throw.
  return ToJson().dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<UpdatePlayerProfile> UpdatePlayerProfile::FromJson(const ordered_json& json) {
  if (!json.is_object()) return std::nullopt;
  UpdatePlayerProfile p;
  JsonFieldReader r(json);
  r.Read("photo", p.photo);
  r.Read("UserName", p.UserName);
  r.Read("countryFlag", p.countryFlag);
  r.Read("Level", p.Level);
  r.Read("TotalEarning", p.TotalEarning);
  r.Read("CurrentGold", p.CurrentGold);
  r.Read("PlayerId", p.PlayerId);
  r.Read("League", p.League);
  r.Read("GamesWon", p.GamesWon);
  r.Read("WinRate", p.WinRate);
  r.Read("TwoPlayerWins", p.TwoPlayerWins);
  r.Read("FourPlayerWins", p.FourPlayerWins);
  r.Read("PrivateTableWin", p.PrivateTableWin);
  r.Read("OnlinePlayers", p.OnlinePlayers);
  r.Read("OnlineTables", p.OnlineTables);
  r.Read("GamePlayed", p.GamePlayed);
  r.Read("IsLoggedIn", p.IsLoggedIn);
  r.Read("CurrentPassword", p.CurrentPassword);
  r.Read("DrawGame", p.DrawGame);
  // Wrong kinds only cause a warning; the rest of the record is still returned.
  if (!r.WrongFields().empty())
    eng::log::Warn("profile refresh: ignored fields of the wrong kind: " + r.WrongFieldList());
  return p;
}

std::optional<UpdatePlayerProfile> UpdatePlayerProfile::FromJsonText(const std::string& text) {
  // With exceptions off, a failed parse yields a discarded value, which is not an object, so
  // FromJson turns it into nullopt.
  ordered_json json = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  return FromJson(json);
}

void to_json(ordered_json& json, const UpdatePlayerProfile& profile) {
  json = profile.ToJson();
}

}  // namespace ModelSocialProfile

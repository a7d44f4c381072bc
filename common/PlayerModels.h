// Player records that fill the seats of a match: the online record the server room logic sends
// (Playerdata, one per player, with SET_PLAYER_DATA) and the seat position list (SET_POSITION),
// both wire models of protocol/MatchModels.h, and the offline record built from the set-up
// popup's choices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/MatchModels.h"

namespace ModelSocialProfile {

struct PlayerdataOffline {
  std::string UserName;
  int ColorIndex = 0;
  int position = 0;
};

}  // namespace ModelSocialProfile

using ModelSocialProfile::Playerdata;
using ModelSocialProfile::PlayerdataOffline;
using ModelSocialProfile::PositionModel;

// A whole list from received text; none when the text is not a JSON array. Entries that are
// not objects are skipped; fields missing or of the wrong type keep their defaults.
std::optional<std::vector<Playerdata>> ParsePlayerdataList(const std::string& text);
std::optional<std::vector<PositionModel>> ParsePositionList(const std::string& text);

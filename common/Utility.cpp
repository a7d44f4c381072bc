/*
 * Keeps the seat colours and names of an offline match, moves profile values into and out of room
 * player properties, and converts colour names and numbers. The seat lists are filled on first
 * read and stay until replaced or reset, so an empty list stands for "not set yet". Publishing
 * writes to the local player only, while the getters read whichever player they are given.
 */
#include "common/Utility.h"

#include "common/Constants.h"
#include "engine/Localization.h"
#include "engine/Prefs.h"

namespace {

constexpr int kSeatCount = 4;

std::string PropertyOrEmpty(const RoomPlayer& player, const std::string& key) {
  return player.GetCustomProperty(key).value_or("");
}

}  // namespace

std::vector<std::pair<int, int>> Utility::GetPlayerSeletedColorList() {
  if (_PlayerSeletedColorList.empty()) {
    for (int seat = 0; seat < kSeatCount; ++seat) _PlayerSeletedColorList.emplace_back(seat, seat);
  }
  // Returns a copy, so a caller's changes reach the shared list only through
  // SetPlayerSeletedColorList.
  return _PlayerSeletedColorList;
}

void Utility::SetPlayerSeletedColorList(std::vector<std::pair<int, int>> list) {
  _PlayerSeletedColorList = std::move(list);
}

std::string Utility::DefaultPlayerName(int seat) {
  return eng::Loc().Format("player_default_name", {std::to_string(seat + 1)});
}

std::vector<std::pair<int, std::string>> Utility::GetPlayerNameList() {
  if (_PlayerNameList.empty()) {
    for (int seat = 0; seat < kSeatCount; ++seat) {
      // The name is stored as text on the first read, so a later language change does not alter it
      // until the list is cleared or replaced.
      _PlayerNameList.emplace_back(seat, DefaultPlayerName(seat));
    }
  }
  return _PlayerNameList;
}

// Passing an empty list brings the default names back on the next read.
void Utility::SetPlayerNameList(std::vector<std::pair<int, std::string>> list) {
  _PlayerNameList = std::move(list);
}

void Utility::SetProfieToRoomPlayer() {
  RoomPlayer* local = RoomPlayer::Local();
  if (local == nullptr) return;
  auto& prefs = eng::Prefs();
  RoomPlayer::PropertyList properties;
  // Each constant is both the preference key and the property name. The list holds pointers, so
  // the key strings are not copied to build it.
  for (const std::string* key : {&Constants::USER_ID, &Constants::PHOTO, &Constants::USER_NAME,
                                 &Constants::COUNTRY_FLAG, &Constants::COUNTRY_NAME}) {
    properties.emplace_back(*key, prefs.GetString(*key));
  }
  local->SetCustomProperties(properties);
}

std::string Utility::GetUserID(const RoomPlayer& player) {
  return PropertyOrEmpty(player, Constants::USER_ID);
}
std::string Utility::GetPhoto(const RoomPlayer& player) {
  return PropertyOrEmpty(player, Constants::PHOTO);
}
std::string Utility::GetUserName(const RoomPlayer& player) {
  return PropertyOrEmpty(player, Constants::USER_NAME);
}
std::string Utility::GetCountryID(const RoomPlayer& player) {
  return PropertyOrEmpty(player, Constants::COUNRTY_ID);
}
std::string Utility::GetCountryName(const RoomPlayer& player) {
  return PropertyOrEmpty(player, Constants::COUNTRY_NAME);
}
std::string Utility::GetCountryFlag(const RoomPlayer& player) {
  return PropertyOrEmpty(player, Constants::COUNTRY_FLAG);
}

std::optional<ColorIndex> Utility::ParseColorIndex(const std::string& text) {
  // The size check keeps "12" from being read by its first digit. "2" gives colour number 2; "4"
  // falls through to the names, matches none and ends as nullopt.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '3') return ToColorIndex(text[0] - '0');
  for (ColorIndex color :
       {ColorIndex::Red, ColorIndex::Yellow, ColorIndex::Green, ColorIndex::Blue}) {
    // Exact, case-sensitive match: "red" names no colour.
    if (text == ColorIndexName(color)) return color;
  }
  return std::nullopt;
}

std::optional<ColorIndex> Utility::ToColorIndex(int number) {
  // Checked before the cast, which would itself accept a number such as 7 and yield a value
  // outside the four colours.
  if (number < 0 || number >= kSeatCount) return std::nullopt;
  return static_cast<ColorIndex>(number);
}

const char* Utility::ColorIndexName(ColorIndex color) {
  switch (color) {
    case ColorIndex::Red:
      return "Red";
    case ColorIndex::Yellow:
      return "Yellow";
    case ColorIndex::Green:
      return "Green";
    case ColorIndex::Blue:
      return "Blue";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers can
  // warn when a new colour is not handled.
  return "";
}

void Utility::ResetSharedState() {
  _PlayerSeletedColorList.clear();
  NumberOfPlayersPlaying = 2;
  _PlayerNameList.clear();
}

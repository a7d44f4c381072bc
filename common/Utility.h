#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Enums.h"
#include "common/RoomPlayer.h"

// Seat colours and names of an offline match, the seat count of the coming match, and the
// profile values a player publishes inside a room. State lives for the whole run of the app.
namespace Utility {

using ColorIndex = ::ColorIndex;
using MaterialType = ::MaterialType;
using PlayerList = ::PlayerList;
using PlayerAlignment = ::PlayerAlignment;
using DiceAlignment = ::DiceAlignment;

// (seat index, colour index) pairs of an offline match; empty until set or first read.
inline std::vector<std::pair<int, int>> _PlayerSeletedColorList;
// Seats in the coming match: 2, 3 or 4.
inline int NumberOfPlayersPlaying = 2;
// (seat index, name) pairs of an offline match; empty until set or first read.
inline std::vector<std::pair<int, std::string>> _PlayerNameList;

// An empty list is first filled with seat i playing colour i, for the four seats.
std::vector<std::pair<int, int>> GetPlayerSeletedColorList();
void SetPlayerSeletedColorList(std::vector<std::pair<int, int>> list);
// An empty list is first filled with "Player 1" .. "Player 4" for seats 0 .. 3.
std::vector<std::pair<int, std::string>> GetPlayerNameList();
// The name of an offline seat nobody named: "Player " and the seat number from 1, in the
// current language.
std::string DefaultPlayerName(int seat);
void SetPlayerNameList(std::vector<std::pair<int, std::string>> list);

// Publishes "UserId", "PHOTO", "USER_NAME", "COUNTRY_FLAG" and "COUNTRY_NAME" from the
// preference store as properties of the local room player, in one change. Does nothing when
// not connected.
void SetProfieToRoomPlayer();

// A room player's published profile values; "" when the property is missing.
std::string GetUserID(const RoomPlayer& player);
std::string GetPhoto(const RoomPlayer& player);
std::string GetUserName(const RoomPlayer& player);
std::string GetCountryID(const RoomPlayer& player);
std::string GetCountryName(const RoomPlayer& player);
std::string GetCountryFlag(const RoomPlayer& player);

// A colour from a server record: its name ("Red", "Yellow", "Green", "Blue") or its number
// "0" .. "3". Anything else names no colour.
std::optional<ColorIndex> ParseColorIndex(const std::string& text);
// The colour of a stored colour number 0 .. 3; none for any other number.
std::optional<ColorIndex> ToColorIndex(int number);
// "Red", "Yellow", "Green" or "Blue"; "" for a value outside the enum.
const char* ColorIndexName(ColorIndex color);

// Puts the seat lists and seat count back to their start-of-app values (tests, scenarios).
void ResetSharedState();

}  // namespace Utility

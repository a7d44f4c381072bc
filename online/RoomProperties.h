#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ModelJson {

// The one custom property of every room the game creates, stored as JSON text under
// "RoomProperties": what the room is for, so lobby members can read a table's stake and mode.
struct RoomProperties {
  std::string LobbyName;  // the game type
  std::string GameMode;
  std::string BetAmount;  // stake in gold as decimal text
  uint8_t MaxPlayer = 0;
  std::optional<std::string> GameRoom;  // the room name; null when none
};

// Keys in declaration order.
nlohmann::ordered_json ToJson(const RoomProperties& properties);
std::string ToJsonText(const RoomProperties& properties);
// Lenient: a field that is missing or of the wrong kind keeps its default; none when the text
// is not a JSON object.
std::optional<RoomProperties> RoomPropertiesFromJsonText(const std::string& text);

}  // namespace ModelJson

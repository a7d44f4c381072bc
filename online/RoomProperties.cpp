/*
 * Turns room properties into JSON text and back through the same five keys, so what one client
 * stores when creating a room another can read.
 */
#include "online/RoomProperties.h"

#include "common/JsonFieldReader.h"
#include "common/RoomModels.h"

namespace ModelJson {

nlohmann::ordered_json ToJson(const RoomProperties& p) {
  nlohmann::ordered_json j;
  j["LobbyName"] = p.LobbyName;
  j["GameMode"] = p.GameMode;
  j["BetAmount"] = p.BetAmount;
  j["MaxPlayer"] = p.MaxPlayer;
  // Written as null when unset, so the key is present either way.
  if (p.GameRoom) j["GameRoom"] = *p.GameRoom;
  else j["GameRoom"] = nullptr;
  return j;
}

std::string ToJsonText(const RoomProperties& p) {
  return JsonText(ToJson(p));
}

std::optional<RoomProperties> RoomPropertiesFromJsonText(const std::string& text) {
  const auto j = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  RoomProperties p;
  JsonFieldReader r(j);
  r.Read("LobbyName", p.LobbyName);
  r.Read("GameMode", p.GameMode);
  r.Read("BetAmount", p.BetAmount);
  // Read into a wider signed type so that -1 or 300 is noticed and skipped, leaving 0 instead of a
  // wrapped byte.
  int16_t maxPlayer = 0;
  r.Read("MaxPlayer", maxPlayer);
  if (maxPlayer >= 0 && maxPlayer <= 255) p.MaxPlayer = static_cast<uint8_t>(maxPlayer);
  if (auto it = j.find("GameRoom"); it != j.end() && it->is_string()) p.GameRoom = it->get<std::string>();
  return p;
}

}  // namespace ModelJson

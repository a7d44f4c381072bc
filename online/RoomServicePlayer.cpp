/*
 * Reads and writes the local participant's properties directly in the room client, so no copy here
 * can go stale.
 */
#include "online/RoomServicePlayer.h"

#include "engine/net/RoomClient.h"

std::optional<std::string> RoomServicePlayer::GetCustomProperty(const std::string& key) const {
  const nlohmann::json& properties = client_.LocalPlayerProperties();
  auto it = properties.find(key);
  // A key whose value is JSON null reads as absent, like a missing one.
  if (it == properties.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

void RoomServicePlayer::SetCustomProperties(const PropertyList& properties) {
  nlohmann::json changed = nlohmann::json::object();
  for (const auto& [key, value] : properties) changed[key] = value;
  client_.SetLocalPlayerProperties(changed);
}

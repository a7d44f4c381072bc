/*
 * Merges each property list into a map, overwriting given keys and keeping the rest; an empty list
 * still counts as a change.
 */
#include "common/MemoryRoomPlayer.h"

std::optional<std::string> MemoryRoomPlayer::GetCustomProperty(const std::string& key) const {
  auto it = properties_.find(key);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

void MemoryRoomPlayer::SetCustomProperties(const PropertyList& properties) {
  for (const auto& [key, value] : properties) properties_.insert_or_assign(key, value);
  ++changeCount_;
}

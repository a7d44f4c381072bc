#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/Json.h"
#include "server/rooms/ErrorCode.h"

namespace server {

struct ServerConfig;

// The options a room is created with (docs/protocol.md, "Room options").
struct RoomOptions {
  int maxPlayers = 0;  // 0: no limit
  int64_t playerTtlMs = 0;
  int64_t emptyRoomTtlMs = 0;
  bool open = true;
  bool visible = true;
  bool publishUserId = false;
  Json customProperties = Json::object();
  std::vector<std::string> lobbyProperties;
  std::vector<std::string> plugins;

  // Reads the "options" object of a create request (null: all defaults). Times are capped at
  // the configured maxima; anything malformed is a failure naming the field.
  static std::optional<Failure> Parse(const Json& options, const ServerConfig& config, RoomOptions& out);
};

// Checks a properties object a client sends: keys, values, and the size of the result after
// merging it into `current` (null values delete). Returns the merged object in `merged`.
std::optional<Failure> MergeProperties(const Json& current, const Json& changes, size_t maxBytes,
                                       Json& merged);

}  // namespace server

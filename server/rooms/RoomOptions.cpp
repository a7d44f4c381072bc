/*
 * Turns a client's JSON options into a checked RoomOptions and applies property changes under a
 * size limit. Parse goes field by field through small readers that share one convention: an absent
 * key leaves the output at its default, a bad value returns a Failure, and nullopt means carry on.
 * The first failure ends the parse, so later fields are not looked at. Custom properties go
 * through MergeProperties, starting from an empty object.
 */
#include "server/rooms/RoomOptions.h"

#include <algorithm>

#include "server/config/ServerConfig.h"
#include "server/rooms/NameRules.h"

namespace server {
namespace {

Failure Invalid(const std::string& why) { return {ErrorCode::InvalidRequest, why}; }

// Too long a time is shortened, not refused: with a cap of 60000, 90000 is stored as 60000, while
// -1 fails. A fraction such as 1.5 fails the integer test.
std::optional<Failure> ReadTime(const Json& options, const char* key, int64_t cap, int64_t& out) {
  if (!options.contains(key)) return std::nullopt;
  const Json& v = options[key];
  if (!v.is_number_integer()) return Invalid(std::string("options.") + key + " must be a whole number of milliseconds");
  int64_t ms = v.get<int64_t>();
  if (ms < 0) return Invalid(std::string("options.") + key + " must not be negative");
  out = std::min(ms, cap);
  return std::nullopt;
}

std::optional<Failure> ReadBool(const Json& options, const char* key, bool& out) {
  if (!options.contains(key)) return std::nullopt;
  if (!options[key].is_boolean()) return Invalid(std::string("options.") + key + " must be true or false");
  out = options[key].get<bool>();
  return std::nullopt;
}

std::optional<Failure> ReadNames(const Json& options, const char* key, std::vector<std::string>& out) {
  if (!options.contains(key)) return std::nullopt;
  const Json& v = options[key];
  if (!v.is_array() || v.size() > 64) return Invalid(std::string("options.") + key + " must be a list of at most 64 names");
  for (const Json& item : v) {
    if (!item.is_string() || !NameRules::IsPropertyKey(item.get<std::string>()))
      return Invalid(std::string("options.") + key + " holds an invalid name");
    std::string name = item.get<std::string>();
    // Repeats are dropped and the first occurrence keeps its place: a, b, a becomes a, b. The
    // limit of 64 above counts the repeats too.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Failure> RoomOptions::Parse(const Json& options, const ServerConfig& config, RoomOptions& out) {
  // Resetting first lets the readers skip absent keys without leaving values from an earlier use
  // of `out`. After a failure `out` may be partly filled.
  out = RoomOptions{};
  if (options.is_null()) return std::nullopt;
  if (!options.is_object()) return Invalid("options must be an object");
  if (options.contains("maxPlayers")) {
    const Json& v = options["maxPlayers"];
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 255)
      return Invalid("options.maxPlayers must be 0 to 255");
    out.maxPlayers = v.get<int>();
  }
  if (auto f = ReadTime(options, "playerTtl", config.maxPlayerTtlMs, out.playerTtlMs)) return f;
  if (auto f = ReadTime(options, "emptyRoomTtl", config.maxEmptyRoomTtlMs, out.emptyRoomTtlMs)) return f;
  if (auto f = ReadBool(options, "isOpen", out.open)) return f;
  if (auto f = ReadBool(options, "isVisible", out.visible)) return f;
  if (auto f = ReadBool(options, "publishUserId", out.publishUserId)) return f;
  // The value is discarded, but a non-boolean here still refuses the request.
  bool ignored = false;
  if (auto f = ReadBool(options, "cleanupCacheOnLeave", ignored)) return f;
  if (options.contains("customProperties")) {
    Json merged;
    if (auto f = MergeProperties(Json::object(), options["customProperties"], config.maxPropertiesBytes, merged))
      return Failure{f->code, "options.customProperties: " + f->message};
    out.customProperties = std::move(merged);
  }
  if (auto f = ReadNames(options, "lobbyProperties", out.lobbyProperties)) return f;
  if (auto f = ReadNames(options, "plugins", out.plugins)) return f;
  return std::nullopt;
}

// `merged` is written before the checks finish, so it is meaningful only when nullopt is returned.
// Merging {"a":null,"c":3} into {"a":1,"b":2} gives {"b":2,"c":3}.
std::optional<Failure> MergeProperties(const Json& current, const Json& changes, size_t maxBytes, Json& merged) {
  if (!changes.is_object()) return Invalid("properties must be an object");
  merged = current.is_object() ? current : Json::object();
  for (const auto& [key, value] : changes.items()) {
    if (!NameRules::IsPropertyKey(key)) return Invalid("invalid property key");
    if (value.is_null())
      merged.erase(key);
    else
      merged[key] = value;
  }
  // Measured on the serialized result after deletions, so one change can free room for what it
  // adds; exactly `maxBytes` still passes.
  if (merged.dump().size() > maxBytes)
    return Invalid("properties are larger than " + std::to_string(maxBytes) + " bytes");
  return std::nullopt;
}

}  // namespace server

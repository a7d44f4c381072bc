/*
 * Turns the text of the match configuration into a MatchSettings, starting from a
 * default-constructed object and overwriting only the keys present. Values are checked as they are
 * read, and the first bad one throws ConfigError, so a caller never receives half-applied
 * settings.
 */
#include "server/match/MatchSettings.h"

#include "server/Json.h"
#include "server/config/ServerConfig.h"

namespace server {
namespace {

[[noreturn]] void Fail(const std::string& key, const std::string& why) {
  throw ConfigError("configuration key \"match." + key + "\": " + why);
}

// Both bounds are inclusive. 5.0 is refused because the parser stores it as a float. An unsigned
// value too big for int64_t, such as 2^64-1, converts to -1 and fails the lower bound, which is 0
// or 1 in every call.
int64_t Whole(const std::string& key, const Json& value, int64_t least, int64_t most) {
  if (!value.is_number_integer()) Fail(key, "must be a whole number");
  const int64_t n = value.get<int64_t>();
  if (n < least || n > most) Fail(key, "must be " + std::to_string(least) + " to " + std::to_string(most));
  return n;
}

constexpr int64_t kHour = 3600 * 1000;

}  // namespace

MatchSettings MatchSettings::FromText(const std::string& text) {
  // With exceptions off, malformed text gives a discarded value, reported below as ConfigError.
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  if (document.is_discarded() || !document.is_object()) throw ConfigError("configuration key \"match\": must be a JSON object");
  MatchSettings s;
  for (const auto& [key, value] : document.items()) {
    if (key == "turn_time_ms") {
      s.turnTimeMs = Whole(key, value, 1, kHour);
    } else if (key == "extra_time_ms") {
      s.extraTimeMs = Whole(key, value, 0, kHour);
    } else if (key == "missed_turn_limit") {
      // The range check comes before the cast, so nothing is truncated.
      s.missedTurnLimit = static_cast<int>(Whole(key, value, 1, 100));
    } else if (key == "away_turn_limit") {
      s.awayTurnLimit = static_cast<int>(Whole(key, value, 1, 100));
    } else if (key == "search_time_ms") {
      s.searchTimeMs = Whole(key, value, 1, kHour);
    } else if (key == "hop_time_ms") {
      s.hopTimeMs = Whole(key, value, 0, 10000);
    } else if (key == "pause_ms") {
      s.pauseMs = Whole(key, value, 0, 60000);
    } else if (key == "computer_seats") {
      if (!value.is_boolean()) Fail(key, "must be true or false");
      s.computerSeats = value.get<bool>();
    } else if (key == "chat_max_chars") {
      s.chatMaxChars = static_cast<int>(Whole(key, value, 1, 4096));
    } else if (key == "chat_burst") {
      s.chatBurst = static_cast<int>(Whole(key, value, 1, 1000));
    } else if (key == "chat_window_ms") {
      s.chatWindowMs = Whole(key, value, 1, kHour);
    } else {
      // Rejecting unknown keys keeps a misspelt name from silently leaving its setting unchanged.
      Fail(key, "is not a setting of the match logic");
    }
  }
  return s;
}

}  // namespace server

// The "match" object of the server configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/config/ServerConfig.h"
#include "server/match/MatchSettings.h"

namespace servertest {
namespace {

using server::ConfigError;
using server::MatchSettings;

// Each test hands JSON text to MatchSettings::FromText and checks the parsed fields or the
// ConfigError it throws. ServerConfig carries the match object as text in matchSettings, so the
// first test follows one value through both parsers. The second looks for the faulty key in each
// error message, then shows that ServerConfig::FromText lets a bad match object through and
// Validate is what rejects it.
TEST(MatchSettingsTest, KeysOverrideTheirDefaultsAndTheServerConfigurationCarriesThem) {
  const MatchSettings defaults = MatchSettings::FromText("{}");
  EXPECT_EQ(defaults.turnTimeMs, 15000);
  EXPECT_EQ(defaults.missedTurnLimit, 3);
  EXPECT_EQ(defaults.awayTurnLimit, 6);
  EXPECT_FALSE(defaults.computerSeats);
  EXPECT_FALSE(defaults.diceSeed) << "the dice are random unless a test seeds them";

  const MatchSettings s = MatchSettings::FromText(R"({
    // comments are allowed, as in the rest of the file
    "turn_time_ms": 20000, "extra_time_ms": 0, "missed_turn_limit": 5, "away_turn_limit": 4, "search_time_ms": 30000,
    "hop_time_ms": 100, "pause_ms": 0, "computer_seats": true, "chat_max_chars": 80,
    "chat_burst": 2, "chat_window_ms": 1000})");
  EXPECT_EQ(s.turnTimeMs, 20000);
  EXPECT_EQ(s.extraTimeMs, 0);
  EXPECT_EQ(s.missedTurnLimit, 5);
  EXPECT_EQ(s.awayTurnLimit, 4);
  EXPECT_EQ(s.searchTimeMs, 30000);
  EXPECT_EQ(s.hopTimeMs, 100);
  EXPECT_EQ(s.pauseMs, 0);
  EXPECT_TRUE(s.computerSeats);
  EXPECT_EQ(s.chatMaxChars, 80);
  EXPECT_EQ(s.chatBurst, 2);
  EXPECT_EQ(s.chatWindowMs, 1000);

  const server::ServerConfig config = server::ServerConfig::FromText(R"({"match": {"turn_time_ms": 9000}})");
  EXPECT_EQ(MatchSettings::FromText(config.matchSettings).turnTimeMs, 9000);
}

TEST(MatchSettingsTest, AMistakeNamesItsKey) {
  // The second string must occur in the error message. Zero is refused for turn_time_ms, while
  // extra_time_ms takes 0 and refuses -1. Values are not converted: a quoted number and a 1 for a
  // boolean both fail. An array has no key to blame, so its message names the match object itself.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"turn_time_ms": 0})", "match.turn_time_ms"},
      {R"({"turn_time_ms": "15000"})", "match.turn_time_ms"},
      {R"({"missed_turn_limit": 0})", "match.missed_turn_limit"},
      {R"({"away_turn_limit": 101})", "match.away_turn_limit"},
      {R"({"extra_time_ms": -1})", "match.extra_time_ms"},
      {R"({"computer_seats": 1})", "match.computer_seats"},
      {R"({"dice_seed": 7})", "match.dice_seed"},
      {R"([1, 2])", "\"match\""},
  };
  for (const auto& [text, key] : cases) {
    try {
      MatchSettings::FromText(text);
      // Without this line a text accepted by mistake would leave the try block quietly and the
      // case would pass.
      ADD_FAILURE() << text << " was taken";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
    }
  }
  // The server does not start with a mistaken match object.
  server::ServerConfig config = server::ServerConfig::FromText(R"({"match": {"pause_ms": -5}})");
  EXPECT_THROW(config.Validate(), ConfigError);
}

}  // namespace
}  // namespace servertest

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace server::backend {

// One league match on the schedule: it runs every day at `time` (UTC, "HH:MM") in the room
// `roomName`, with `goldPrize` for the winner; players may join `waitMinutes` before.
struct LeagueMatch {
  std::string roomName;
  std::string time = "19:00";
  int64_t goldPrize = 0;
  int waitMinutes = 10;
};

// How a match's pot (the stakes of the seats that paid) is shared: the house keeps its fee, the
// rest goes to the places by percent (each list sums to 100). Team-up pays the winning partners.
struct PrizeTable {
  int houseFeePercent = 10;
  std::vector<int> twoPlayer{100};
  std::vector<int> threePlayer{70, 30};
  std::vector<int> fourPlayer{60, 30, 10};
  std::vector<int> teamUp{50, 50};
};

// The account backend's settings: the "backend" object of the server's configuration file.
// Every key is optional; docs/backend.md lists them with their defaults.
struct BackendConfig {
  int64_t startingGold = 1000;  // a new account's (and a new guest's) gold, bonus gold
  // How many new accounts one device id and one client address (an IPv6 address counts by its
  // /64) open with starting gold per UTC day; past either bound an account opens without it.
  // 0: no bound of that kind.
  int64_t startingGoldPerDevice = 1;
  int64_t startingGoldPerAddress = 3;
  // Stakes offered per lobby ("one_on_one", "four_player", ...) and variant ("Classic", ...).
  std::map<std::string, std::map<std::string, std::vector<int64_t>>> stakes{
      {"one_on_one", {{"Classic", {100, 200, 500, 1000, 2500, 5000}}, {"Quick", {200, 500, 1000, 2500}}}},
      {"four_player", {{"Classic", {200, 500, 1000, 2500, 5000}}}},
  };
  std::vector<LeagueMatch> league{{"league_daily", "19:00", 5000, 10}};
  std::string agentLink;  // the sales agent's chat link; empty: no agent
  int64_t videoBonusGold = 50;
  int64_t videoBonusCooldownS = 3600;
  int64_t referralGold = 100;   // to the player who redeems a code
  int64_t referrerGold = 100;   // to the owner of the code
  int64_t minWithdrawalGold = 1000;
  // The stakes of tables whose lobby name carries none (private tables; team-up tables without
  // a `team_up` list): the minimum, then every step above it, up to the maximum (0: none).
  int64_t privateMinStake = 200;
  int64_t privateStakeStep = 100;
  int64_t privateMaxStake = 0;
  size_t maxBuddies = 200;
  PrizeTable prizes;
  unsigned workerThreads = 4;   // threads that run backend requests off the network threads
  std::string isoCodesFile;     // empty: Debian's iso-codes file
  std::string flagsDir;         // empty: Debian's flag pictures
  std::string assetsDir;        // empty: the pictures that come with the server

  // Reads the JSON object text; unknown keys and values of the wrong kind throw ConfigError.
  static BackendConfig FromText(const std::string& text);
  // The stakes of a lobby and variant; empty when none are configured.
  const std::vector<int64_t>& StakesOf(const std::string& lobby, const std::string& variant) const;

  // The lobby "<type>_<Variant><stake>" as its parts; none when its name carries no stake.
  struct LobbyStake {
    std::string type, variant;
    int64_t stake = 0;
  };
  static std::optional<LobbyStake> ReadLobby(const std::string& lobby);
  // A staked lobby: its name carries a stake and its type and variant have configured stakes.
  // Rooms in one must run the match logic.
  bool StakedLobby(const std::string& lobby) const;
  // Empty when a match in `lobby` may play for `stake` (`variant` counts for lobbies whose
  // name carries no stake); otherwise the reason it may not. 0 (no money) is always allowed. A
  // lobby name that carries a stake plays for that one, when it is one of the configured stakes
  // of its type and variant; any other table for a step of the private-table stakes (team-up:
  // one of the `team_up` list when there is one).
  std::string StakeRefusal(const std::string& lobby, const std::string& variant, int64_t stake) const;
};

}  // namespace server::backend

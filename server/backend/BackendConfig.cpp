/*
 * Turns the text of the "backend" settings object into a BackendConfig and answers which stakes a
 * match may play for. FromText starts from the defaults, overwrites what the text names and stops
 * with a ConfigError at the first key or value it cannot accept, so a caller gets either a checked
 * configuration or none. The stake questions then build on each other: ReadLobby splits a lobby
 * name, StakesOf looks up the configured list, and StakedLobby and StakeRefusal combine both. They
 * rely on the stake lists being sorted, which FromText sees to.
 */
#include "server/backend/BackendConfig.h"

#include <algorithm>
#include <iterator>

#include "server/Json.h"
#include "server/config/ServerConfig.h"

namespace server::backend {
namespace {

// Being noreturn lets callers go on without an else: after a failed check no code below it runs.
// Callers pass nested keys with dots, so a bad league time is reported as "backend.league.time".
[[noreturn]] void Fail(const std::string& key, const std::string& why) {
  throw ConfigError("configuration key \"backend." + key + "\": " + why);
}

// Takes whole JSON numbers only: 5 passes, while 5.0 and "5" are refused. Both bounds are
// inclusive, and callers that narrow the result to int or unsigned rely on them to make the cast
// lossless.
int64_t Whole(const std::string& key, const Json& value, int64_t least, int64_t most) {
  if (!value.is_number_integer()) Fail(key, "must be a whole number");
  const int64_t n = value.get<int64_t>();
  if (n < least || n > most) Fail(key, "must be " + std::to_string(least) + " to " + std::to_string(most));
  return n;
}

std::string Text(const std::string& key, const Json& value) {
  if (!value.is_string()) Fail(key, "must be a text");
  return value.get<std::string>();
}

// Wants exactly HH:MM with leading zeros: "09:30" passes, "9:30" and "24:00" do not. The digits
// are checked before std::stoi sees them, so it has no reason to throw.
bool IsClock(const std::string& t) {
  if (t.size() != 5 || t[2] != ':') return false;
  for (size_t i : {0u, 1u, 3u, 4u})
    if (t[i] < '0' || t[i] > '9') return false;
  return std::stoi(t.substr(0, 2)) < 24 && std::stoi(t.substr(3, 2)) < 60;
}

// 2^50, about 1.1 quadrillion. A signed 64-bit sum has room for 8191 amounts of this size, so
// adding up gold stays far from overflow.
constexpr int64_t kMaxGold = int64_t{1} << 50;

// The keys that hold one whole number, with the least and the most each takes.
struct WholeKey {
  const char* key;
  // A pointer to member, so that one loop in FromText can fill whichever field the matching row
  // names.
  int64_t BackendConfig::*field;
  int64_t least, most;
};
// The least values matter beyond this table: private_stake_step must be at least 1 because
// StakeRefusal divides by it. Where 0 is allowed for private_max_stake or the per-day bounds, it
// means no bound.
constexpr WholeKey kWholeKeys[] = {
    {"starting_gold", &BackendConfig::startingGold, 0, kMaxGold},
    {"starting_gold_per_device_per_day", &BackendConfig::startingGoldPerDevice, 0, 1000000},
    {"starting_gold_per_address_per_day", &BackendConfig::startingGoldPerAddress, 0, 1000000},
    {"video_bonus_gold", &BackendConfig::videoBonusGold, 1, kMaxGold},
    {"video_bonus_cooldown_s", &BackendConfig::videoBonusCooldownS, 1, 31536000},
    {"referral_gold", &BackendConfig::referralGold, 1, kMaxGold},
    {"referrer_gold", &BackendConfig::referrerGold, 0, kMaxGold},
    {"min_withdrawal_gold", &BackendConfig::minWithdrawalGold, 1, kMaxGold},
    {"private_min_stake", &BackendConfig::privateMinStake, 1, kMaxGold},
    {"private_stake_step", &BackendConfig::privateStakeStep, 1, kMaxGold},
    {"private_max_stake", &BackendConfig::privateMaxStake, 0, kMaxGold},
};

}  // namespace

BackendConfig BackendConfig::FromText(const std::string& text) {
  // With exceptions off, broken JSON comes back as a discarded value and is reported as a
  // ConfigError like any other mistake. Comments in the text are skipped.
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  if (document.is_discarded() || !document.is_object()) throw ConfigError("configuration key \"backend\": must be a JSON object");
  BackendConfig c;
  for (const auto& [key, value] : document.items()) {
    // The init-capture gives the lambda a real variable to refer to, since C++17 does not allow
    // capturing a structured binding directly.
    const auto whole = std::find_if(std::begin(kWholeKeys), std::end(kWholeKeys),
                                    [&key = key](const WholeKey& w) { return key == w.key; });
    if (whole != std::end(kWholeKeys)) {
      c.*(whole->field) = Whole(key, value, whole->least, whole->most);
    } else if (key == "stakes") {
      if (!value.is_object()) Fail(key, "must be an object of lobbies");
      // Naming "stakes" replaces the whole default table, not single lobbies: a text that lists
      // only "four_player" leaves "one_on_one" without stakes.
      c.stakes.clear();
      for (const auto& [lobby, variants] : value.items()) {
        if (!variants.is_object()) Fail(key + "." + lobby, "must be an object of variants");
        for (const auto& [variant, list] : variants.items()) {
          const std::string where = key + "." + lobby + "." + variant;
          if (!list.is_array()) Fail(where, "must be a list of stakes");
          // Indexing creates the entry even for an empty list, which StakesOf callers then treat
          // like a variant that was never configured.
          auto& stakes = c.stakes[lobby][variant];
          for (const auto& stake : list) stakes.push_back(Whole(where, stake, 1, kMaxGold));
          // Sorted for the binary searches in StakeRefusal, and unique so that each stake is
          // offered once: 500, 100, 500 becomes 100, 500.
          std::sort(stakes.begin(), stakes.end());
          stakes.erase(std::unique(stakes.begin(), stakes.end()), stakes.end());
        }
      }
    } else if (key == "league") {
      if (!value.is_array()) Fail(key, "must be a list of matches");
      // The listed matches replace the default one, so an empty list means no league matches at
      // all.
      c.league.clear();
      for (const auto& item : value) {
        if (!item.is_object()) Fail(key, "each match must be an object");
        LeagueMatch m;
        for (const auto& [field, v] : item.items()) {
          const std::string where = key + "." + field;
          if (field == "room_name") m.roomName = Text(where, v);
          else if (field == "time") m.time = Text(where, v);
          else if (field == "gold_prize") m.goldPrize = Whole(where, v, 0, kMaxGold);
          else if (field == "wait_minutes") m.waitMinutes = static_cast<int>(Whole(where, v, 0, 1440));
          else Fail(where, "unknown key");
        }
        // Checked after all fields are read, because keys may come in any order. A match without a
        // time keeps the default "19:00" and passes.
        if (m.roomName.empty()) Fail(key + ".room_name", "must not be empty");
        if (!IsClock(m.time)) Fail(key + ".time", "must be HH:MM (UTC)");
        c.league.push_back(std::move(m));
      }
    } else if (key == "agent_link") {
      c.agentLink = Text(key, value);
      if (!c.agentLink.empty() && c.agentLink.rfind("https://", 0) != 0) Fail(key, "must start with https://");
    } else if (key == "prizes") {
      if (!value.is_object()) Fail(key, "must be an object");
      // Unlike stakes and league, prizes are merged: a list the text does not name keeps its
      // default.
      for (const auto& [field, v] : value.items()) {
        const std::string where = key + "." + field;
        if (field == "house_fee_percent") {
          c.prizes.houseFeePercent = static_cast<int>(Whole(where, v, 0, 100));
          continue;
        }
        std::vector<int>* list = field == "two_player"     ? &c.prizes.twoPlayer
                                 : field == "three_player" ? &c.prizes.threePlayer
                                 : field == "four_player"  ? &c.prizes.fourPlayer
                                 : field == "team_up"      ? &c.prizes.teamUp
                                                           : nullptr;
        if (!list) Fail(where, "unknown key");
        if (!v.is_array() || v.empty() || v.size() > 4) Fail(where, "must be a list of 1 to 4 percents");
        // The default shares go first, otherwise the new percents would be appended to them.
        list->clear();
        int sum = 0;
        for (const auto& pct : v) {
          list->push_back(static_cast<int>(Whole(where, pct, 0, 100)));
          sum += list->back();
        }
        // The sum must be exact, as these shares divide the whole pot left after the fee: 60, 30,
        // 10 passes and 60, 30 does not.
        if (sum != 100) Fail(where, "the percents must add up to 100");
      }
    } else if (key == "max_buddies") {
      c.maxBuddies = static_cast<size_t>(Whole(key, value, 1, 100000));
    } else if (key == "worker_threads") {
      c.workerThreads = static_cast<unsigned>(Whole(key, value, 1, 256));
    } else if (key == "iso_codes_file") {
      c.isoCodesFile = Text(key, value);
    } else if (key == "flags_dir") {
      c.flagsDir = Text(key, value);
    } else if (key == "assets_dir") {
      c.assetsDir = Text(key, value);
    } else {
      Fail(key, "unknown key");
    }
  }
  return c;
}

// Returns a reference, to a static empty list when nothing matches, so there is no null to check.
// A found list stays valid only while this configuration lives and its stakes are unchanged.
const std::vector<int64_t>& BackendConfig::StakesOf(const std::string& lobby, const std::string& variant) const {
  static const std::vector<int64_t> kNone;
  auto l = stakes.find(lobby);
  if (l == stakes.end()) return kNone;
  auto v = l->second.find(variant);
  return v == l->second.end() ? kNone : v->second;
}

std::optional<BackendConfig::LobbyStake> BackendConfig::ReadLobby(const std::string& lobby) {
  // Ends as the index of the first trailing digit. For "one_on_one_Classic100" that is 18, the
  // last underscore before it is at 10, and the parts are "one_on_one", "Classic" and 100.
  size_t digits = lobby.size();
  while (digits > 0 && lobby[digits - 1] >= '0' && lobby[digits - 1] <= '9') --digits;
  const size_t underscore = lobby.rfind('_', digits == 0 ? 0 : digits - 1);
  // Refuses names without trailing digits, without an underscore or with nothing before it. The
  // limit of 15 digits keeps std::stoll below within range.
  if (digits == lobby.size() || lobby.size() - digits > 15 || underscore == std::string::npos || underscore == 0)
    return std::nullopt;
  return LobbyStake{lobby.substr(0, underscore), lobby.substr(underscore + 1, digits - underscore - 1),
                    std::stoll(lobby.substr(digits))};
}

bool BackendConfig::StakedLobby(const std::string& lobby) const {
  auto read = ReadLobby(lobby);
  return read && !StakesOf(read->type, read->variant).empty();
}

// The order of the checks decides: no money first, then a lobby name that carries a stake, then a
// team-up list, and last the private-table steps. Once a name carries a stake, the private steps
// can no longer allow another one.
std::string BackendConfig::StakeRefusal(const std::string& lobby, const std::string& variant, int64_t stake) const {
  const std::string shown = std::to_string(stake);
  if (stake == 0) return "";  // a match without money moves no gold
  if (auto read = ReadLobby(lobby)) {
    const auto& offered = StakesOf(read->type, read->variant);
    // The name alone is not enough: "one_on_one_Classic300" asked for 300 is still refused under
    // the default stakes, because 300 is not in the list.
    if (read->stake == stake && std::binary_search(offered.begin(), offered.end(), stake)) return "";
    return "lobby " + lobby + " offers no stake of " + shown;
  }
  if (stake < 0) return "a stake is never below 0";
  if (lobby.rfind("team_up", 0) == 0) {
    const auto& offered = StakesOf("team_up", variant);
    if (!offered.empty()) {
      if (std::binary_search(offered.begin(), offered.end(), stake)) return "";
      return "team-up tables offer no stake of " + shown;
    }
  }
  // With the defaults (minimum 200, step 100, no maximum) 300 passes, while 250 is refused because
  // 50 is left over. Steps count from the minimum, not from 0.
  if (stake < privateMinStake || (stake - privateMinStake) % privateStakeStep != 0 ||
      (privateMaxStake > 0 && stake > privateMaxStake))
    return "a table plays for " + std::to_string(privateMinStake) + " gold or more in steps of " +
           std::to_string(privateStakeStep) +
           (privateMaxStake > 0 ? " up to " + std::to_string(privateMaxStake) : std::string()) + ", not " + shown;
  return "";
}

}  // namespace server::backend

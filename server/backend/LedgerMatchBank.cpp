/*
 * Moves the gold of staked matches: takes the stakes at the start, pays prizes and the house's fee
 * at the end, or gives the stakes back. The callback methods copy their arguments and post to the
 * worker pool, where the matching `...Now` method does the blocking store work and its result goes
 * to `done` on that worker thread. A match is recorded first, then staked, then settled once, by
 * prizes or by a refund. That state lives in the store under the match id, which lets a start be
 * repeated and lets RefundUnsettled clear up what a stopped node left behind.
 */
#include "server/backend/LedgerMatchBank.h"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace server::backend {

using store::StoreError;

LedgerMatchBank::LedgerMatchBank(Backend& core, boost::asio::thread_pool& workers, std::string node)
    : core_(core), workers_(workers), node_(std::move(node)) {}

// These names are stored in the match record and read back through KindNamed, so renaming one
// makes older records unreadable to FinishNow, which then falls back to two_player.
std::string LedgerMatchBank::KindName(Kind kind) {
  switch (kind) {
    case Kind::TwoPlayer:
      return "two_player";
    case Kind::ThreePlayer:
      return "three_player";
    case Kind::FourPlayer:
      return "four_player";
    case Kind::TeamUp:
      return "team_up";
  }
  return "two_player";
}

// Searches by KindName, so the spellings exist in one place only. A new kind must also join this
// list, or its name is not recognised.
std::optional<LedgerMatchBank::Kind> LedgerMatchBank::KindNamed(const std::string& name) {
  for (Kind k : {Kind::TwoPlayer, Kind::ThreePlayer, Kind::FourPlayer, Kind::TeamUp})
    if (KindName(k) == name) return k;
  return std::nullopt;
}

// Prizes credit the house like any other account, so it has to exist before the first payout. A
// Conflict on creation counts as success, since the account is then already there; any other
// failure throws.
void LedgerMatchBank::EnsureHouse() {
  auto house = core_.Store().FindAccount(kHouse);
  if (house) return;
  store::NewAccount a;
  a.userId = kHouse;
  a.name = "House";
  a.registerType = "house";
  auto made = core_.Store().CreateAccount(a);
  if (!made && made.error().code != StoreError::Code::Conflict)
    throw std::runtime_error("cannot make the house account: " + made.error().message);
}

std::vector<int64_t> LedgerMatchBank::PrizesFor(Kind kind, int64_t stake, int places) const {
  return PrizesFor(core_.Config().prizes, kind, stake, places);
}

// The result has one entry per place, with zeros for places beyond the share table and for a match
// without a stake. `kind` only matters for telling team-up from the rest.
std::vector<int64_t> LedgerMatchBank::PrizesFor(const PrizeTable& table, Kind kind, int64_t stake, int places) {
  std::vector<int64_t> prizes(static_cast<size_t>(std::max(places, 0)), 0);
  if (places <= 0 || stake <= 0) return prizes;
  const int64_t pot = stake * places;
  // Integer division rounds the fee down: three stakes of 7 make a pot of 21, and 10 percent of it
  // is a fee of 2, leaving 19 to share.
  const int64_t fee = pot * table.houseFeePercent / 100;
  const int64_t net = pot - fee;
  // The table follows the seats that paid: a four-seat room where one could not pay plays for
  // three places. Team-up keeps its own table.
  const std::vector<int>& shares = kind == Kind::TeamUp ? table.teamUp
                                   : places <= 2        ? table.twoPlayer
                                   : places == 3        ? table.threePlayer
                                                        : table.fourPlayer;
  int64_t given = 0;
  for (size_t i = 0; i < prizes.size() && i < shares.size(); ++i) {
    // Each share rounds down too. With a net of 19 and shares of 70 and 30, the places get 13 and
    // 5; the 1 left over lifts the first to 14, and 14 + 5 + 2 is the pot of 21 again.
    prizes[i] = net * shares[i] / 100;
    given += prizes[i];
  }
  // What rounding leaves goes to the first place, so the house takes exactly its fee.
  prizes[0] += net - given;
  return prizes;
}

std::string LedgerMatchBank::StakeRefusal(const std::string& lobby, const std::string& variant, int64_t stake) const {
  return core_.Config().StakeRefusal(lobby, variant, stake);
}

bool LedgerMatchBank::StakedLobby(const std::string& lobby) const { return core_.Config().StakedLobby(lobby); }

// Three outcomes: an empty text means the player can pay, a text is the reason for a refusal, and
// nullopt means the store could not tell. Callers must keep the last apart from a refusal, as it
// says nothing about the player.
std::optional<std::string> LedgerMatchBank::CanPayNow(const std::string& userId, int64_t stake) {
  auto account = core_.Store().FindAccount(userId);
  if (!account) {
    if (account.error().code == StoreError::Code::NotFound || account.error().code == StoreError::Code::Invalid)
      return std::string("a match for gold needs an account: sign in first");
    return std::nullopt;
  }
  if (account->disabled) return std::string("this account is disabled");
  // Gold equal to the stake is enough.
  if (account->gold < stake)
    return "not enough gold for the stake of this match (" + std::to_string(stake) + ")";
  return std::string();
}

LedgerMatchBank::StartResult LedgerMatchBank::StartNow(const std::string& matchId, const std::string& room,
                                                       const std::string& lobby, Kind kind, int64_t stake,
                                                       const std::vector<Entry>& entries, const std::string& node) {
  StartResult result;
  auto& store = core_.Store();
  // Recorded before the stakes: a crash after them leaves a match to refund.
  auto record = store.RecordMatch({matchId, node.empty() ? node_ : node, lobby, KindName(kind), stake, 0, room});
  if (!record) {
    result.error = record.error().message;
    return result;
  }
  // The record that comes back may stem from an earlier start with this id, so it is compared
  // before any gold moves under it.
  if (record->stake != stake || record->roomName != room) {
    result.error = "match " + matchId + " was recorded for another room or stake";
    return result;
  }
  std::vector<std::string> users;
  for (const auto& entry : entries) users.push_back(entry.userId);
  // A repeat of a start that took the stakes answers it, whatever the balances are now.
  auto taken = store.StakesOf(matchId);
  if (!taken) {
    result.error = taken.error().message;
    return result;
  }
  if (!taken->empty()) {
    std::vector<std::string> staked;
    for (const auto& s : *taken) staked.push_back(s.userId);
    // Order does not matter: a repeat with {a, b} matches stakes stored as {b, a}, but an added,
    // absent or different player fails it.
    result.ok = std::is_permutation(users.begin(), users.end(), staked.begin(), staked.end());
    if (result.ok) result.paid = users;
    else result.error = "match " + matchId + " took the stakes of other players";
    return result;
  }
  // Who cannot pay is found first, so that a start takes nobody's stake when one is short...
  auto refusedNow = [&](bool& unreachable) {
    std::vector<std::string> refused;
    for (const auto& user : users) {
      auto refusal = CanPayNow(user, stake);
      if (!refusal) unreachable = true;
      else if (!refusal->empty()) refused.push_back(user);
    }
    return refused;
  };
  bool unreachable = false;
  result.refused = refusedNow(unreachable);
  if (unreachable) {
    result.error = "the accounts cannot be read";
    return result;
  }
  // `ok` says the question was settled, not that the stakes were taken. With anyone in `refused`,
  // `paid` stays empty and nobody has been charged, so the caller must look at both.
  result.ok = true;
  if (!result.refused.empty() || users.empty()) return result;
  // ...and the stakes are one operation, so gold spent meanwhile refuses all of them.
  auto stakes = core_.Ledger().TakeStakes(matchId, users, stake);
  if (stakes) {
    result.paid = users;
    return result;
  }
  // A balance or account can change between the check and the taking. Asking again finds whom to
  // name; if that names nobody or the store cannot be read, the start fails with the store's error
  // below.
  const auto code = stakes.error().code;
  if (code == StoreError::Code::InsufficientGold || code == StoreError::Code::NotFound) {
    result.refused = refusedNow(unreachable);
    if (!result.refused.empty() && !unreachable) return result;
  }
  // Undoes the `ok` set before the stakes were tried, and drops a list that may be incomplete.
  result.ok = false;
  result.refused.clear();
  result.error = stakes.error().message;
  return result;
}

LedgerMatchBank::Payout LedgerMatchBank::FinishNow(const std::string& matchId, const std::vector<std::string>& ranks) {
  Payout payout;
  auto& store = core_.Store();
  auto stakes = store.StakesOf(matchId);
  if (!stakes) {
    payout.error = stakes.error().message;
    return payout;
  }
  // These defaults, with the stake taken from the stake records, serve when the match record is
  // not found; the payout then still goes ahead.
  Kind kind = Kind::TwoPlayer;
  std::string lobby;
  int64_t stake = 0;
  int64_t pot = 0;
  for (const auto& s : *stakes) {
    pot += s.amount;
    stake = s.amount;
  }
  if (auto record = store.FindMatch(matchId)) {
    kind = KindNamed(record->kind).value_or(Kind::TwoPlayer);
    lobby = record->lobby;
    stake = record->stake;
  } else if (record.error().code != StoreError::Code::NotFound) {
    payout.error = record.error().message;
    return payout;
  }
  // Only players who staked take part in the prizes, in the order of the ranks.
  std::vector<std::string> placed;
  // Skipped names leave no gap: for ranks {a, x, b} where x did not stake, b moves up to second
  // place. A name listed twice keeps its first position.
  for (const auto& user : ranks) {
    auto s = std::find_if(stakes->begin(), stakes->end(), [&](const store::StakeRecord& r) { return r.userId == user; });
    if (s == stakes->end() || std::find(placed.begin(), placed.end(), user) != placed.end()) continue;
    placed.push_back(user);
  }
  // Counts the stakes, not the ranked players, so players who left do not change the table or the
  // prizes of those who stayed.
  const auto prizes = PrizesFor(kind, stake, static_cast<int>(stakes->size()));
  std::vector<store::Ledger::Prize> pay;
  int64_t paidOut = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    const int64_t amount = i < prizes.size() ? prizes[i] : 0;
    // Zero amounts are listed as well, which keeps `amounts` index for index with `placed`; the
    // statistics below rely on that.
    payout.amounts.emplace_back(placed[i], amount);
    if (amount > 0) pay.push_back({placed[i], amount});
    paidOut += amount;
  }
  // The fee, and the prizes of places nobody reached (a room whose players left), go to the
  // house: the match pays out exactly what its stakes took.
  if (pot - paidOut > 0) pay.push_back({kHouse, pot - paidOut});
  // Empty only when no gold was staked; the match then finishes without a ledger entry.
  if (!pay.empty()) {
    auto paid = core_.Ledger().PayPrizes(matchId, pay);
    // A store that is briefly away gets a few more tries: the payment happens once however
    // often it is asked, and a match left unpaid would be refunded at the next start instead.
    for (int attempt = 1; !paid && paid.error().code == StoreError::Code::Unavailable && attempt <= 3; ++attempt) {
      // Waits 250, 500 and 750 ms, at most 1.5 seconds in total, and holds a worker thread
      // meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt));
      paid = core_.Ledger().PayPrizes(matchId, pay);
    }
    if (!paid) {
      payout.error = paid.error().code == StoreError::Code::Conflict ? "the match was already settled"
                                                                       : paid.error().message;
      // No prize may be reported that was not paid.
      payout.amounts.clear();
      return payout;
    }
  }
  // Statistics count the finished match for every player once per match.
  for (size_t i = 0; i < placed.size(); ++i) {
    // Written only after the gold has moved, and a failure here is ignored, so lost statistics
    // never turn a paid match into a failed one.
    store::GameRecord g;
    g.userId = placed[i];
    g.room = matchId;
    // The lobby prefix is tested first, so a private table counts as such whatever its kind;
    // three-player and team-up matches count as FourPlayer.
    g.kind = lobby.rfind("private_table", 0) == 0 ? store::GameRecord::Kind::PrivateTable
             : kind == Kind::TwoPlayer             ? store::GameRecord::Kind::TwoPlayer
                                                   : store::GameRecord::Kind::FourPlayer;
    // Any prize counts as a win, second place included, and the earning is the prize without the
    // stake subtracted.
    g.won = payout.amounts[i].second > 0;
    g.earning = payout.amounts[i].second;
    (void)store.RecordGame(g);
  }
  payout.ok = true;
  return payout;
}

// True means that nothing is left to give back: refunded now, never staked, or already paid out.
// False means the store failed and the refund can be tried again.
bool LedgerMatchBank::RefundNow(const std::string& matchId) {
  auto stakes = core_.Store().StakesOf(matchId);
  if (!stakes) return false;
  if (stakes->empty()) return true;
  store::GoldOperation refund;
  refund.claim = store::GoldOperation::Claim::Prizes;  // settles the match: no prizes after this
  refund.reason = "refund";
  refund.reference = matchId;
  // The key depends on the match id alone, so a repeated refund is the same operation to the
  // store.
  refund.idempotencyKey = store::Ledger::RefundKey(matchId);
  for (const auto& s : *stakes) refund.changes.push_back({s.userId, s.amount});
  auto done = core_.Store().ApplyGold(refund);
  if (!done && done.error().code == StoreError::Code::Conflict) return true;  // paid out before
  return static_cast<bool>(done);
}

// Belongs before this node starts new matches, since a match still being played is unsettled too.
// One whose refund fails is not counted and stays open for a later call.
size_t LedgerMatchBank::RefundUnsettled(const std::string& node) {
  auto open = core_.Store().UnsettledMatches(node.empty() ? node_ : node);
  if (!open) {
    spdlog::error("cannot read the unsettled matches: {}", open.error().message);
    return 0;
  }
  size_t refunded = 0;
  for (const auto& m : *open) {
    if (RefundNow(m.matchId)) {
      ++refunded;
      spdlog::warn("match {} of room {} ended without a result when its server stopped: its stakes are refunded",
                   m.matchId, m.roomName);
    }
  }
  return refunded;
}

void LedgerMatchBank::CanPay(const std::string& userId, int64_t stake, std::function<void(std::string)> done) {
  boost::asio::post(workers_, [this, userId, stake, done = std::move(done)] {
    auto refusal = CanPayNow(userId, stake);
    // The caller gets only a text, so an unreadable store also becomes a refusal; an empty text
    // remains the one answer that lets the player in.
    done(refusal ? *refusal : "the accounts cannot be read now; try again");
  });
}

void LedgerMatchBank::Start(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind,
                            int64_t stake, const std::vector<Entry>& entries, std::function<void(StartResult)> done) {
  boost::asio::post(workers_, [this, matchId, room, lobby, kind, stake, entries, done = std::move(done)] {
    done(StartNow(matchId, room, lobby, kind, stake, entries));
  });
}

void LedgerMatchBank::Finish(const std::string& matchId, const std::vector<std::string>& ranks,
                             std::function<void(Payout)> done) {
  boost::asio::post(workers_, [this, matchId, ranks, done = std::move(done)] { done(FinishNow(matchId, ranks)); });
}

void LedgerMatchBank::Refund(const std::string& matchId, std::function<void(bool)> done) {
  boost::asio::post(workers_, [this, matchId, done = std::move(done)] { done(RefundNow(matchId)); });
}

}  // namespace server::backend

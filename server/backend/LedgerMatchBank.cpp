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

std::vector<int64_t> LedgerMatchBank::PrizesFor(const PrizeTable& table, Kind kind, int64_t stake, int places) {
  std::vector<int64_t> prizes(static_cast<size_t>(std::max(places, 0)), 0);
  if (places <= 0 || stake <= 0) return prizes;
  const int64_t pot = stake * places;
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
    prizes[i] = net * shares[i] / 100;
    given += prizes[i];
  }
  // What rounding leaves goes to the first place, so the house takes exactly its fee.
  prizes[0] += net - given;
  return prizes;
}

LedgerMatchBank::StartResult LedgerMatchBank::StartNow(const std::string& room, const std::string& lobby, Kind kind,
                                                       int64_t stake, const std::vector<Entry>& entries,
                                                       const std::string& node) {
  StartResult result;
  auto& store = core_.Store();
  // Recorded before the first stake: a crash after any stake leaves a match to refund.
  auto record = store.RecordMatch({room, node.empty() ? node_ : node, lobby, KindName(kind), stake, 0});
  if (!record) {
    result.error = record.error().message;
    return result;
  }
  {
    std::lock_guard lock(mutex_);
    matches_[room] = Started{kind, lobby};
  }
  result.ok = true;
  for (const auto& entry : entries) {
    auto account = store.FindAccount(entry.userId);
    if (!account || account->disabled) continue;
    auto taken = core_.Ledger().TakeStake(room, entry.userId, record->stake);
    if (taken) {
      result.paid.push_back(entry.userId);
    } else if (taken.error().code == StoreError::Code::Unavailable) {
      // The store failed under us: what was taken stays recorded and is refunded with the room.
      result.ok = false;
      result.error = taken.error().message;
      return result;
    }
  }
  return result;
}

LedgerMatchBank::Payout LedgerMatchBank::FinishNow(const std::string& room, const std::vector<std::string>& ranks) {
  Payout payout;
  auto& store = core_.Store();
  auto stakes = store.StakesOf(room);
  if (!stakes) {
    payout.error = stakes.error().message;
    return payout;
  }
  Kind kind = Kind::TwoPlayer;
  std::string lobby;
  {
    std::lock_guard lock(mutex_);
    auto it = matches_.find(room);
    if (it != matches_.end()) {
      kind = it->second.kind;
      lobby = it->second.lobby;
    }
  }
  // Only players who staked take part in the prizes, in the order of the ranks.
  std::vector<std::string> placed;
  int64_t stake = 0;
  for (const auto& user : ranks) {
    auto s = std::find_if(stakes->begin(), stakes->end(), [&](const store::StakeRecord& r) { return r.userId == user; });
    if (s == stakes->end() || std::find(placed.begin(), placed.end(), user) != placed.end()) continue;
    placed.push_back(user);
    stake = s->amount;
  }
  const auto prizes = PrizesFor(kind, stake, static_cast<int>(stakes->size()));
  std::vector<store::Ledger::Prize> pay;
  int64_t paidOut = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    const int64_t amount = i < prizes.size() ? prizes[i] : 0;
    payout.amounts.emplace_back(placed[i], amount);
    if (amount > 0) pay.push_back({placed[i], amount});
    paidOut += amount;
  }
  const int64_t pot = stake * static_cast<int64_t>(stakes->size());
  // The fee, and the prizes of places nobody reached (a room whose players left), go to the house.
  if (pot - paidOut > 0) pay.push_back({kHouse, pot - paidOut});
  if (!pay.empty()) {
    auto paid = core_.Ledger().PayPrizes(room, pay);
    // A store that is briefly away gets a few more tries: the payment happens once however
    // often it is asked, and a room left unpaid would be refunded at the next start instead.
    for (int attempt = 1; !paid && paid.error().code == StoreError::Code::Unavailable && attempt <= 3; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt));
      paid = core_.Ledger().PayPrizes(room, pay);
    }
    if (!paid) {
      payout.error = paid.error().code == StoreError::Code::Conflict ? "the match was already settled"
                                                                       : paid.error().message;
      payout.amounts.clear();
      return payout;
    }
  }
  // Statistics count the finished match for every player once per room.
  for (size_t i = 0; i < placed.size(); ++i) {
    store::GameRecord g;
    g.userId = placed[i];
    g.room = room;
    g.kind = lobby.rfind("private_table", 0) == 0 ? store::GameRecord::Kind::PrivateTable
             : kind == Kind::TwoPlayer             ? store::GameRecord::Kind::TwoPlayer
                                                   : store::GameRecord::Kind::FourPlayer;
    g.won = payout.amounts[i].second > 0;
    g.earning = payout.amounts[i].second;
    (void)store.RecordGame(g);
  }
  {
    std::lock_guard lock(mutex_);
    matches_.erase(room);
  }
  payout.ok = true;
  return payout;
}

bool LedgerMatchBank::RefundNow(const std::string& room) {
  auto stakes = core_.Store().StakesOf(room);
  if (!stakes) return false;
  if (stakes->empty()) return true;
  store::GoldOperation refund;
  refund.claim = store::GoldOperation::Claim::Prizes;  // settles the room: no prizes after this
  refund.reason = "refund";
  refund.reference = room;
  refund.idempotencyKey = "refund:" + room;
  for (const auto& s : *stakes) refund.changes.push_back({s.userId, s.amount});
  auto done = core_.Store().ApplyGold(refund);
  {
    std::lock_guard lock(mutex_);
    matches_.erase(room);
  }
  if (!done && done.error().code == StoreError::Code::Conflict) return true;  // paid out before
  return static_cast<bool>(done);
}

size_t LedgerMatchBank::RefundUnsettled(const std::string& node) {
  auto open = core_.Store().UnsettledMatches(node.empty() ? node_ : node);
  if (!open) {
    spdlog::error("cannot read the unsettled matches: {}", open.error().message);
    return 0;
  }
  size_t refunded = 0;
  for (const auto& m : *open) {
    if (RefundNow(m.room)) {
      ++refunded;
      spdlog::warn("match {} ended without a result when this server stopped: its stakes are refunded", m.room);
    }
  }
  return refunded;
}

void LedgerMatchBank::Start(const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
                            const std::vector<Entry>& entries, std::function<void(StartResult)> done) {
  boost::asio::post(workers_, [this, room, lobby, kind, stake, entries, done = std::move(done)] {
    done(StartNow(room, lobby, kind, stake, entries));
  });
}

void LedgerMatchBank::Finish(const std::string& room, const std::vector<std::string>& ranks,
                             std::function<void(Payout)> done) {
  boost::asio::post(workers_, [this, room, ranks, done = std::move(done)] { done(FinishNow(room, ranks)); });
}

void LedgerMatchBank::Refund(const std::string& room, std::function<void(bool)> done) {
  boost::asio::post(workers_, [this, room, done = std::move(done)] { done(RefundNow(room)); });
}

}  // namespace server::backend

/*
 * Each method turns its arguments into one GoldOperation and hands it to the store's ApplyGold, so
 * a group of players moves in a single call. Stakes, prizes and credits with a wrong sign are
 * answered Invalid before the store is called.
 */
#include "server/store/Ledger.h"

#include <utility>

namespace server::store {

using Code = StoreError::Code;
using Claim = GoldOperation::Claim;

// Fits only operations with one change, whose ledger row is the first entry; at(0) throws if a
// successful result holds none.
Result<LedgerEntry> Ledger::Single(GoldOperation op) {
  auto result = store_.ApplyGold(op);
  if (!result) return result.error();
  return result->entries.at(0);
}

Result<LedgerEntry> Ledger::TakeStake(const std::string& matchId, const std::string& userId,
                                      int64_t amount) {
  if (amount <= 0) return StoreError{Code::Invalid, "a stake is more than zero gold"};
  // The key names only the match, because ledger rows are unique per user and key: two players of
  // "m1" both use "stake:m1". A stake of 50 goes in as -50.
  return Single({Claim::Stake, "stake", matchId, StakeKey(matchId), {{userId, -amount}}});
}

Result<GoldResult> Ledger::TakeStakes(const std::string& matchId, const std::vector<std::string>& userIds,
                                      int64_t amount) {
  if (amount <= 0) return StoreError{Code::Invalid, "a stake is more than zero gold"};
  GoldOperation op{Claim::Stake, "stake", matchId, StakeKey(matchId), {}};
  for (const auto& user : userIds) op.changes.push_back({user, -amount});
  return store_.ApplyGold(op);
}

Result<GoldResult> Ledger::PayPrizes(const std::string& matchId, const std::vector<Prize>& prizes) {
  GoldOperation op{Claim::Prizes, "prize", matchId, PrizeKey(matchId), {}};
  for (const auto& p : prizes) {
    // Leaving mid-loop pays nobody, since `op` is still only local.
    if (p.amount <= 0) return StoreError{Code::Invalid, "a prize is more than zero gold"};
    op.changes.push_back({p.userId, p.amount});
  }
  if (op.changes.empty()) return StoreError{Code::Invalid, "prizes without winners"};
  return store_.ApplyGold(op);
}

Result<LedgerEntry> Ledger::Credit(const std::string& userId, int64_t amount,
                                   const std::string& reason, const std::string& idempotencyKey,
                                   GoldKind kind) {
  if (amount <= 0) return StoreError{Code::Invalid, "a credit is more than zero gold"};
  // Auto never reaches the store from a credit.
  if (kind == GoldKind::Auto) kind = GoldKind::Bonus;
  return Single({Claim::None, reason, "", idempotencyKey, {{userId, amount, kind}}});
}

Result<LedgerEntry> Ledger::Adjust(const std::string& userId, int64_t amount,
                                   const std::string& reason, const std::string& idempotencyKey,
                                   GoldKind kind) {
  // Passed on unchecked: a negative amount is a debit, and zero or Auto is left to the store.
  return Single({Claim::None, reason, "", idempotencyKey, {{userId, amount, kind}}});
}

}  // namespace server::store

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/store/Store.h"

namespace server::store {

// The gold operations of the game, over the store's one way to move gold. Each is one
// transaction with one ledger row per account touched, never takes a balance below zero, and
// happens once however often (or however concurrently) it is asked:
//   - a stake once per player and match, the stakes of a match's players all or none,
//   - the prizes once per match, to all winners or none,
//   - a credit or an adjustment once per idempotency key and player.
class Ledger {
 public:
  struct Prize {
    std::string userId;
    int64_t amount = 0;
  };

  explicit Ledger(Store& store) : store_(store) {}

  // Takes `amount` (> 0) from the player for the match. A repeated call answers the first one's
  // ledger row (the same id, the balance right after the stake); another amount for the same
  // match is a Conflict.
  Result<LedgerEntry> TakeStake(const std::string& matchId, const std::string& userId, int64_t amount);
  // Takes `amount` (> 0) from every player in one operation: from all of them or, when one
  // cannot pay (InsufficientGold, NotFound), from nobody. A repeat answers the first one.
  Result<GoldResult> TakeStakes(const std::string& matchId, const std::vector<std::string>& userIds, int64_t amount);
  // Pays every winner of the match (amounts > 0, each player once) or nobody. A repeat with the
  // same winners answers the first payment; other winners for a paid match are a Conflict.
  Result<GoldResult> PayPrizes(const std::string& matchId, const std::vector<Prize>& prizes);
  // Gives gold (> 0). `reason` says which ("video-bonus", ...). Gold the game gives away
  // (starting gold, bonuses, rewards) is bonus gold, the default; gold a player paid for or an
  // operator grants as money is Withdrawable.
  Result<LedgerEntry> Credit(const std::string& userId, int64_t amount, const std::string& reason,
                             const std::string& idempotencyKey, GoldKind kind = GoldKind::Bonus);
  // An operator's correction, either sign, of the part `kind` names (a debit takes only from
  // it). The key (say, the ticket number) makes a repeated command harmless.
  Result<LedgerEntry> Adjust(const std::string& userId, int64_t amount, const std::string& reason,
                             const std::string& idempotencyKey,
                             GoldKind kind = GoldKind::Withdrawable);

  // The idempotency keys the operations above use, so that other code can find their rows.
  static std::string StakeKey(const std::string& matchId) { return "stake:" + matchId; }
  static std::string PrizeKey(const std::string& matchId) { return "prize:" + matchId; }
  static std::string RefundKey(const std::string& matchId) { return "refund:" + matchId; }

 private:
  Result<LedgerEntry> Single(GoldOperation op);

  Store& store_;
};

}  // namespace server::store

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/store/Store.h"

namespace server::store {

// The gold operations of the game, over the store's one way to move gold. Each is one
// transaction with one ledger row per account touched, never takes a balance below zero, and
// happens once however often (or however concurrently) it is asked:
//   - a stake once per player and room,
//   - the prizes once per room, to all winners or none,
//   - a credit or an adjustment once per idempotency key and player.
class Ledger {
 public:
  struct Prize {
    std::string userId;
    int64_t amount = 0;
  };

  explicit Ledger(Store& store) : store_(store) {}

  // Takes `amount` (> 0) from the player for the room. A repeated call answers the first one's
  // ledger row (the same id, the balance right after the stake); another amount for the same
  // room is a Conflict.
  Result<LedgerEntry> TakeStake(const std::string& room, const std::string& userId, int64_t amount);
  // Pays every winner of the room (amounts > 0, each player once) or nobody. A repeat with the
  // same winners answers the first payment; other winners for a paid room are a Conflict.
  Result<GoldResult> PayPrizes(const std::string& room, const std::vector<Prize>& prizes);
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
  static std::string StakeKey(const std::string& room) { return "stake:" + room; }
  static std::string PrizeKey(const std::string& room) { return "prize:" + room; }

 private:
  Result<LedgerEntry> Single(GoldOperation op);

  Store& store_;
};

}  // namespace server::store

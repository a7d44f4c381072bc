#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::store {

// One player's account as the store keeps it. `userId` is stable for the life of the account;
// everything else may change. `gold` always equals the sum of the account's ledger rows.
struct Account {
  std::string userId;
  std::optional<std::string> email;  // as the player typed it; unique ignoring case
  std::optional<std::string>
      passwordHash;  // Argon2id text as libsodium's crypto_pwhash_str writes it
  bool disabled = false;
  std::string name;
  std::string registerType;
  std::optional<std::string> referralCode;  // unique
  std::optional<std::string> playerId;      // unique, the number players tell each other
  std::string countryId = "0";
  std::string avatarPath;
  int64_t createdAt = 0;  // unix seconds
  int64_t gold = 0;
};

// What a new account starts with. It always starts with no gold: a sign-up bonus is a credit,
// so that it has its ledger row like every other gold.
struct NewAccount {
  std::optional<std::string> userId;  // a fresh random id when absent (guest ids are given)
  std::optional<std::string> email;
  std::optional<std::string> passwordHash;
  std::string name = "Guest";
  std::string registerType;
  std::optional<std::string> referralCode;
  std::optional<std::string> playerId;
  std::string countryId = "0";
  std::string avatarPath;
};

// A change of the fields a player or an operator may change; absent fields stay as they are.
struct AccountUpdate {
  std::optional<std::string> name;
  std::optional<std::string> countryId;
  std::optional<std::string> avatarPath;
  std::optional<std::string> passwordHash;
  std::optional<bool> disabled;
};

// One row of the gold ledger. Rows are never changed or removed.
struct LedgerEntry {
  int64_t id = 0;  // grows with time
  std::string userId;
  int64_t amount = 0;        // signed: a deduction is negative
  int64_t balanceAfter = 0;  // the account's gold right after this row
  std::string reason;        // "stake", "prize", "credit", "adjust", ...
  std::string reference;     // the room, or what else the row belongs to
  std::string idempotencyKey;
  int64_t createdAt = 0;
};

// One account's share of a gold operation.
struct GoldChange {
  std::string userId;
  int64_t amount = 0;
};

// A gold operation: its changes happen together or not at all, once per idempotency key and
// user. `claim` names the once-only record an operation also holds: a stake once per player and
// room, prizes once per room.
struct GoldOperation {
  enum class Claim { None, Stake, Prizes };
  Claim claim = Claim::None;
  std::string reason;
  std::string reference;
  std::string idempotencyKey;
  std::vector<GoldChange> changes;
};

// What a gold operation did. A repeated operation answers what the first one did, with
// `replayed` set; `entries` are in the order of the operation's changes.
struct GoldResult {
  std::vector<LedgerEntry> entries;
  bool replayed = false;
};

// The device an account last signed in from: a sign-in from another device takes its place,
// and the older device learns it was signed out.
struct DeviceSignIn {
  std::string userId;
  std::string deviceId;
  std::string deviceType;
  std::string deviceToken;
  int64_t signedInAt = 0;
};

}  // namespace server::store

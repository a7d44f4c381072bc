#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::store {

// One player's account as the store keeps it. `userId` is stable for the life of the account;
// everything else may change. `gold` always equals the sum of the account's ledger rows, and
// `bonusGold` the sum of their bonus parts.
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
  std::string facebookId;  // empty when the account has none
  int64_t createdAt = 0;  // unix seconds
  int64_t gold = 0;       // all of it: what the player sees and stakes
  // The part of `gold` that was given away (starting gold, bonuses, referral and league gold, and
  // what matches paid out of such gold): it plays like any gold but is never withdrawn.
  // 0 <= bonusGold <= gold.
  int64_t bonusGold = 0;
  int64_t Withdrawable() const { return gold - bonusGold; }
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
  std::string facebookId;
};

// A change of the fields a player or an operator may change; absent fields stay as they are.
struct AccountUpdate {
  std::optional<std::string> name;
  std::optional<std::string> countryId;
  std::optional<std::string> avatarPath;
  std::optional<std::string> passwordHash;
  std::optional<bool> disabled;
  // Ends every session of the account in the same statement (raises its session generation):
  // a new password or a disable must not leave an old session behind.
  bool endSessions = false;
};

// One row of the gold ledger. Rows are never changed or removed.
struct LedgerEntry {
  int64_t id = 0;  // grows with time
  std::string userId;
  int64_t amount = 0;        // signed: a deduction is negative
  int64_t balanceAfter = 0;  // the account's gold right after this row
  // The bonus part of `amount`: the same sign, never larger. Rows written before bonus gold
  // existed read 0 (all withdrawable).
  int64_t bonusAmount = 0;
  std::string reason;        // "stake", "prize", "credit", "adjust", ...
  std::string reference;     // the room, or what else the row belongs to
  std::string idempotencyKey;
  int64_t createdAt = 0;
};

// Which part of an account's gold a change moves.
//   Auto: a credit is bonus gold; a debit takes bonus gold first, then withdrawable. In a
//         Prizes-claim operation the store splits each change by the match's stakes (the only
//         kind such an operation takes).
//   Bonus, Withdrawable: only that part (a debit is refused when that part is short).
enum class GoldKind { Auto, Bonus, Withdrawable };

// One account's share of a gold operation.
struct GoldChange {
  std::string userId;
  int64_t amount = 0;
  GoldKind kind = GoldKind::Auto;
};

// A gold operation: its changes happen together or not at all, once per idempotency key and
// user. `claim` names the once-only record an operation also holds: a stake once per player and
// room, prizes once per room. The store splits every change into its bonus and withdrawable
// parts (GoldKind); a Prizes claim with reason "refund" gives each player back the split of its
// own "stake" rows of the reference, any other Prizes claim pays every change in the mix of the
// reference's "stake" rows (the pot).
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

// A player's record of finished matches. Level and league are derived from it by the backend.
struct PlayerStats {
  std::string userId;
  int64_t gamesPlayed = 0;
  int64_t gamesWon = 0;
  int64_t twoPlayerWins = 0;
  int64_t fourPlayerWins = 0;
  int64_t privateTableWins = 0;
  int64_t draws = 0;
  int64_t totalEarning = 0;  // the sum of the prizes won
};

// One player's outcome of one finished match, recorded once per player and room.
struct GameRecord {
  enum class Kind { TwoPlayer, FourPlayer, PrivateTable };
  std::string userId;
  std::string room;
  Kind kind = Kind::TwoPlayer;
  bool won = false;
  bool draw = false;
  int64_t earning = 0;  // the prize this player got (>= 0)
};

// A shared table a player opened for partners to join by its code.
struct TeamUpTable {
  std::string shareCode;  // unique
  std::string lobby;
  std::string gameVariation;
  int64_t bet = 0;
  std::string creatorId;
  std::string roomName;
  std::string joinedBy;  // the partner who used the code; empty while unused
  int64_t createdAt = 0;
  int64_t usedAt = 0;  // 0 while unused
};

// A player's request to take gold out of the game. The gold leaves the balance when the
// request is made (a ledger row "withdrawal"); a rejected request gives it back ("withdrawal-refund").
struct Withdrawal {
  enum class State { Pending, Settled, Rejected };
  int64_t id = 0;
  std::string userId;
  int64_t gold = 0;
  State state = State::Pending;
  std::string note;  // the operator's note when settled or rejected
  int64_t createdAt = 0;
  int64_t decidedAt = 0;  // 0 while pending
};

// A notice shown at start-up; `type` "Maintenance" marks a maintenance window. A notice is live
// between its start and stop times (unix seconds).
struct Notice {
  int64_t id = 0;  // given by the store
  std::string title;
  std::string message;
  std::string type;  // "Notice" or "Maintenance"
  int64_t startsAt = 0;
  int64_t stopsAt = 0;
  bool forced = false;  // a maintenance that keeps players out until it ends
};

// Where the sessions of an account stand: the generation a live session must carry, and
// whether one named session was ended on its own (a logout).
struct SessionStanding {
  int64_t generation = 0;  // 0 for a user without an account (a guest)
  bool ended = false;
  bool Live(int64_t tokenGeneration) const { return !ended && tokenGeneration == generation; }
};

// What a profile refresh shows, read as of one moment in one statement: the account, the
// device of its latest sign-in (none before the first), its statistics (zero before a game).
struct PlayerSnapshot {
  Account account;
  std::optional<DeviceSignIn> device;
  PlayerStats stats;
  // Where the asking session stands, when the snapshot was asked for one.
  std::optional<SessionStanding> session;
};

// An online match that took stakes: recorded before the first stake, settled when it has a
// prizes record (its prizes or its refund). Its money is keyed by `matchId`, which the server
// makes for every match it starts (a match recorded before match ids existed has its room's
// name there); `roomName` is the room that played it, for operators and game-bet-deduct.
struct MatchRecord {
  std::string matchId;
  std::string node;  // the server node that runs it; a node refunds its own lost matches
  std::string lobby;
  std::string kind;  // "two_player", "three_player", "four_player", "team_up"
  int64_t stake = 0;
  int64_t startedAt = 0;
  std::string roomName;
};

// An account's first gold, bounded per device and per address and day: see
// Store::GrantStartingGold.
struct StartingGold {
  std::string userId;
  int64_t gold = 0;        // > 0, bonus gold
  std::string deviceId;    // empty: counted per address only
  std::string address;     // the client's address as the server sees it
  int64_t day = 0;         // the UTC day counted in (unix seconds / 86400)
  int64_t perDevice = 0;   // grants per device and day; 0: no bound
  int64_t perAddress = 0;  // grants per address and day; 0: no bound
};

// The gold of all accounts together (the house included), for the operator's audit.
struct GoldTotals {
  int64_t accounts = 0;
  int64_t gold = 0;
  int64_t bonusGold = 0;
};

// One stake a match took, with the player's gold right after it.
struct StakeRecord {
  std::string userId;
  std::string matchId;
  int64_t amount = 0;
  int64_t balanceAfter = 0;
};

}  // namespace server::store

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/store/StoreError.h"
#include "server/store/StoreTypes.h"

namespace server::store {

// The account backend's data: accounts, the gold ledger, stakes, prizes and signed-in devices.
// Implementations are safe to call from many threads at once, and several processes may share
// one database. Gold changes only through ApplyGold (see Ledger for the operations built on it).
class Store {
 public:
  virtual ~Store() = default;
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  virtual Result<Account> CreateAccount(const NewAccount& account) = 0;
  virtual Result<Account> FindAccount(const std::string& userId) = 0;
  // Ignores case: "Ann@X.org" finds "ann@x.org".
  virtual Result<Account> FindAccountByEmail(const std::string& email) = 0;
  virtual Result<Account> UpdateAccount(const std::string& userId, const AccountUpdate& update) = 0;

  // Applies every change of `op` in one transaction with one ledger row each, or none of them.
  // Each change is split here into its bonus and withdrawable parts (GoldKind, GoldOperation),
  // so no caller computes the split. Refused with InsufficientGold when a balance (or the part
  // a change names) would go below zero; with NotFound for an unknown account. An operation
  // whose idempotency key the user already used answers the first result (replayed, with the
  // first split), also when both race; Conflict when the repeat differs.
  virtual Result<GoldResult> ApplyGold(const GoldOperation& op) = 0;

  // A new account's starting gold (bonus gold, ledger reason and key "opening"), given once per
  // account and at most `perDevice` times per device id and `perAddress` times per address on
  // one day. The counts and the credit are one transaction, so raced first calls never pass the
  // bounds. nullopt when a bound is reached: nothing is given and nothing counted. An account
  // that has its starting gold already answers that row (also past the bounds).
  virtual Result<std::optional<LedgerEntry>> GrantStartingGold(const StartingGold& grant) = 0;

  // The account's ledger rows, oldest first.
  virtual Result<std::vector<LedgerEntry>> LedgerOf(const std::string& userId) = 0;

  virtual Status RecordSignIn(const DeviceSignIn& signIn) = 0;
  virtual Result<std::optional<DeviceSignIn>> SignedInDevice(const std::string& userId) = 0;

  // Accounts whose name, e-mail or player id contains `text` (ignoring case), at most `limit`,
  // oldest first; for the operator's lists.
  virtual Result<std::vector<Account>> SearchAccounts(const std::string& text, size_t limit) = 0;
  virtual Result<Account> FindAccountByPlayerId(const std::string& playerId) = 0;
  virtual Result<Account> FindAccountByReferralCode(const std::string& code) = 0;
  virtual Status SetFacebookId(const std::string& userId, const std::string& facebookId) = 0;
  // Accounts whose facebook id is one of `facebookIds` (unknown ids are left out).
  virtual Result<std::vector<Account>> FindAccountsByFacebookIds(const std::vector<std::string>& facebookIds) = 0;

  // Statistics: a zero record for a player without games. RecordGame counts once per player
  // and room (a repeat is replayed: Ok, nothing changes).
  virtual Result<PlayerStats> StatsOf(const std::string& userId) = 0;
  // The account with its signed-in device and statistics; NotFound for an unknown account.
  virtual Result<PlayerSnapshot> Snapshot(const std::string& userId) = 0;
  // The same, with where the session `sessionId` stands (as SessionStandingOf) read in the
  // same statement: a profile refresh checks its session at no extra round trip.
  virtual Result<PlayerSnapshot> Snapshot(const std::string& userId, const std::string& sessionId) = 0;
  virtual Status RecordGame(const GameRecord& record) = 0;

  // The most recent ledger row of the account with this reason, if any.
  virtual Result<std::optional<LedgerEntry>> LastLedgerEntry(const std::string& userId, const std::string& reason) = 0;

  // Buddies are mutual: adding makes both accounts buddies of each other. Adding a present
  // buddy or removing an absent one is Ok and changes nothing. NotFound for an unknown account;
  // Invalid for oneself.
  virtual Status AddBuddy(const std::string& userId, const std::string& buddyId) = 0;
  virtual Status RemoveBuddy(const std::string& userId, const std::string& buddyId) = 0;
  virtual Result<std::vector<Account>> BuddiesOf(const std::string& userId) = 0;  // by name
  virtual Result<bool> AreBuddies(const std::string& userId, const std::string& otherId) = 0;

  // Team-up tables. CreateTeamUp: Conflict when the code is taken. UseTeamUp marks the table
  // used by `userId` once: a second use by anyone (also raced) is Conflict; the creator cannot
  // use their own table (Invalid). LatestTeamUp: the newest table the user created or joined.
  virtual Result<TeamUpTable> CreateTeamUp(const TeamUpTable& table) = 0;
  virtual Result<TeamUpTable> FindTeamUp(const std::string& shareCode) = 0;
  virtual Result<TeamUpTable> UseTeamUp(const std::string& shareCode, const std::string& userId, int64_t now) = 0;
  virtual Result<std::optional<TeamUpTable>> LatestTeamUp(const std::string& userId) = 0;

  // Withdrawals. RequestWithdrawal takes the gold (ledger reason "withdrawal", reference
  // "withdrawal:<id>") and records the request in one transaction, once per idempotency key
  // and user (a repeat answers the first request); InsufficientGold when the withdrawable gold
  // is short (bonus gold is never withdrawn). A rejected request's refund is withdrawable.
  // DecideWithdrawal settles or rejects a pending request once (a rejected one gives the gold
  // back in the same transaction, reason "withdrawal-refund"); deciding a decided request is
  // Conflict, unless it is the same decision (then it answers the request as it stands).
  virtual Result<Withdrawal> RequestWithdrawal(const std::string& userId, int64_t gold,
                                               const std::string& idempotencyKey) = 0;
  virtual Result<Withdrawal> DecideWithdrawal(int64_t id, Withdrawal::State decision, const std::string& note) = 0;
  // Oldest first; all states when `state` is absent.
  virtual Result<std::vector<Withdrawal>> Withdrawals(std::optional<Withdrawal::State> state, size_t limit) = 0;

  // Start-up notices and maintenance windows.
  virtual Result<Notice> AddNotice(const Notice& notice) = 0;
  virtual Status RemoveNotice(int64_t id) = 0;  // NotFound when absent
  // Every notice, by start time; the backend picks the live ones.
  virtual Result<std::vector<Notice>> Notices() = 0;

  // Operator settings that several backends share (the latest app versions, store links):
  // text by key. Absent keys read as nullopt.
  virtual Status SetSetting(const std::string& key, const std::string& value) = 0;
  virtual Result<std::optional<std::string>> Setting(const std::string& key) = 0;

  // Online matches, by match id. RecordMatch is idempotent (a repeat for the match changes
  // nothing and answers the first record). FindMatch: NotFound for an unknown match.
  // UnsettledMatches: the node's matches that have stakes and no prizes record yet. StakesOf:
  // the stakes the match took, by user. OpenStakeInRoom: the user's stake in the newest
  // unsettled match that the room `roomName` plays, if it took one.
  virtual Result<MatchRecord> RecordMatch(const MatchRecord& match) = 0;
  virtual Result<MatchRecord> FindMatch(const std::string& matchId) = 0;
  virtual Result<std::vector<MatchRecord>> UnsettledMatches(const std::string& node) = 0;
  virtual Result<std::vector<StakeRecord>> StakesOf(const std::string& matchId) = 0;
  virtual Result<std::optional<StakeRecord>> OpenStakeInRoom(const std::string& roomName, const std::string& userId) = 0;

  // Sessions. SessionStandingOf reads, in one statement of two key look-ups, the account's
  // session generation (0 for a user without an account) and whether `sessionId` was ended
  // (an empty id reads as not ended). EndSession records one session as ended until `until`
  // (unix seconds; the last moment a token of it could still be valid), for accounts and guests
  // alike, and forgets sessions whose time has passed. EndAllSessions raises the account's
  // generation and answers the new one; NotFound for an unknown account.
  virtual Result<SessionStanding> SessionStandingOf(const std::string& userId, const std::string& sessionId) = 0;
  virtual Status EndSession(const std::string& userId, const std::string& sessionId, int64_t until) = 0;
  virtual Result<int64_t> EndAllSessions(const std::string& userId) = 0;

  // Looks for broken money invariants: an account whose gold (or bonus gold) is not the sum of
  // its ledger (or of its rows' bonus parts), a stake or prize record without its ledger rows, a
  // stake of no recorded match or of another amount than its match's, a settled match whose
  // prizes (the house fee included) or refund do not give back exactly what its stakes took.
  // Empty when all is well; one line per fault.
  virtual Result<std::vector<std::string>> Audit() = 0;
  // The gold and bonus gold of all accounts, read as of one moment.
  virtual Result<GoldTotals> Totals() = 0;

  // The schema version the store runs on (the newest migration applied).
  virtual int SchemaVersion() const = 0;
};

}  // namespace server::store

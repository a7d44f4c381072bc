#pragma once

#include <memory>
#include <string>

#include "server/store/ConnectionPool.h"
#include "server/store/Store.h"

namespace server::store {

// The store over SQL, written once for SQLite and PostgreSQL: the statements are the same in
// both, only the way a transaction starts differs. Every operation is one transaction on a
// pooled connection; one that lost a race (busy, deadlock, a unique key another transaction
// just took) runs again from the start, and then usually finds the winner's result.
class SqlStore : public Store {
 public:
  // Opens one connection at once and brings the schema up to date (Migrations::Run), so a
  // store that cannot be used fails here: SqlError, or std::runtime_error for a newer schema.
  SqlStore(ConnectionPool::Factory factory, size_t poolSize, SqlDialect dialect);

  Result<Account> CreateAccount(const NewAccount& account) override;
  Result<Account> FindAccount(const std::string& userId) override;
  Result<Account> FindAccountByEmail(const std::string& email) override;
  Result<Account> UpdateAccount(const std::string& userId, const AccountUpdate& update) override;
  Result<GoldResult> ApplyGold(const GoldOperation& op) override;
  Result<std::optional<LedgerEntry>> GrantStartingGold(const StartingGold& grant) override;
  Result<std::vector<LedgerEntry>> LedgerOf(const std::string& userId) override;
  Status RecordSignIn(const DeviceSignIn& signIn) override;
  Result<std::optional<DeviceSignIn>> SignedInDevice(const std::string& userId) override;
  Result<std::vector<Account>> SearchAccounts(const std::string& text, size_t limit) override;
  Result<Account> FindAccountByPlayerId(const std::string& playerId) override;
  Result<Account> FindAccountByReferralCode(const std::string& code) override;
  Status SetFacebookId(const std::string& userId, const std::string& facebookId) override;
  Result<std::vector<Account>> FindAccountsByFacebookIds(
      const std::vector<std::string>& facebookIds) override;
  Result<PlayerStats> StatsOf(const std::string& userId) override;
  Result<PlayerSnapshot> Snapshot(const std::string& userId) override;
  Result<PlayerSnapshot> Snapshot(const std::string& userId, const std::string& sessionId) override;
  Result<MatchRecord> RecordMatch(const MatchRecord& match) override;
  Result<MatchRecord> FindMatch(const std::string& matchId) override;
  Result<std::vector<MatchRecord>> UnsettledMatches(const std::string& node) override;
  Result<std::vector<StakeRecord>> StakesOf(const std::string& matchId) override;
  Result<std::optional<StakeRecord>> OpenStakeInRoom(const std::string& roomName, const std::string& userId) override;
  Status RecordGame(const GameRecord& record) override;
  Result<std::optional<LedgerEntry>> LastLedgerEntry(const std::string& userId,
                                                     const std::string& reason) override;
  Status AddBuddy(const std::string& userId, const std::string& buddyId) override;
  Status RemoveBuddy(const std::string& userId, const std::string& buddyId) override;
  Result<std::vector<Account>> BuddiesOf(const std::string& userId) override;
  Result<bool> AreBuddies(const std::string& userId, const std::string& otherId) override;
  Result<TeamUpTable> CreateTeamUp(const TeamUpTable& table) override;
  Result<TeamUpTable> FindTeamUp(const std::string& shareCode) override;
  Result<TeamUpTable> UseTeamUp(const std::string& shareCode, const std::string& userId,
                                int64_t now) override;
  Result<std::optional<TeamUpTable>> LatestTeamUp(const std::string& userId) override;
  Result<Withdrawal> RequestWithdrawal(const std::string& userId, int64_t gold,
                                       const std::string& idempotencyKey) override;
  Result<Withdrawal> DecideWithdrawal(int64_t id, Withdrawal::State decision,
                                      const std::string& note) override;
  Result<std::vector<Withdrawal>> Withdrawals(std::optional<Withdrawal::State> state,
                                              size_t limit) override;
  Result<Notice> AddNotice(const Notice& notice) override;
  Status RemoveNotice(int64_t id) override;
  Result<std::vector<Notice>> Notices() override;
  Status SetSetting(const std::string& key, const std::string& value) override;
  Result<std::optional<std::string>> Setting(const std::string& key) override;
  Result<SessionStanding> SessionStandingOf(const std::string& userId, const std::string& sessionId) override;
  Status EndSession(const std::string& userId, const std::string& sessionId, int64_t until) override;
  Result<int64_t> EndAllSessions(const std::string& userId) override;
  Result<std::vector<std::string>> Audit() override;
  Result<GoldTotals> Totals() override;
  int SchemaVersion() const override { return schemaVersion_; }

  // Bounds every gold operation keeps, so a sum never overflows 64 bits.
  static constexpr int64_t kMaxAmount = 1'000'000'000'000;       // one change
  static constexpr int64_t kMaxBalance = 1'000'000'000'000'000;  // one account

 private:
  // Write: changes data (SQLite takes its write lock at BEGIN). Read: one look. Snapshot:
  // several reads that must see one moment (PostgreSQL's REPEATABLE READ; SQLite's read
  // transactions always do).
  // Single: one statement, which the database runs atomically on its own, without BEGIN and
  // COMMIT (two round trips fewer on PostgreSQL).
  enum class Tx { Write, Read, Snapshot, Single };
  template <class T, class Body>
  Result<T> Transact(Tx kind, Body&& body);
  Result<GoldResult> ApplyGoldIn(SqlConnection& conn, const GoldOperation& op);
  Result<PlayerSnapshot> SnapshotOf(const std::string& userId, const std::string* sessionId);
  // One account by a unique column (the name is one of a few fixed ones, never input).
  Result<Account> FindAccountBy(const char* column, const std::string& value, const char* what);

  ConnectionPool pool_;
  SqlDialect dialect_;
  int schemaVersion_ = 0;
};

}  // namespace server::store

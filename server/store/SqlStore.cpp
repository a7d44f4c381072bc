#include "server/store/SqlStore.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "server/store/Migrations.h"
#include "server/store/SqlError.h"

namespace server::store {
namespace {

using Code = StoreError::Code;

// A transaction that lost a race runs again; past this many tries the database is too busy.
constexpr int kAttempts = 50;
constexpr size_t kMaxIdBytes = 128;
constexpr size_t kMaxTextBytes = 512;

const char* const kAccountColumns =
    "user_id, email, password_hash, disabled, name, register_type, referral_code, player_id, "
    "country_id, "
    "avatar_path, created_at, gold";
const char* const kLedgerColumns =
    "id, user_id, amount, balance_after, reason, reference, idempotency_key, created_at";

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Text reaches both databases alike only when it is valid UTF-8 without NUL (PostgreSQL
// refuses the rest), so the store refuses it the same way for both.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::optional<StoreError> CheckText(const std::string& value, const char* field, size_t maxBytes,
                                    bool required) {
  if (required && value.empty()) return StoreError{Code::Invalid, std::string(field) + " is empty"};
  if (value.size() > maxBytes)
    return StoreError{Code::Invalid, std::string(field) + " is longer than " +
                                         std::to_string(maxBytes) + " bytes"};
  if (!ValidUtf8(value))
    return StoreError{Code::Invalid, std::string(field) + " is not valid UTF-8 text"};
  return std::nullopt;
}

std::optional<StoreError> CheckText(const std::optional<std::string>& value, const char* field,
                                    size_t maxBytes) {
  return value ? CheckText(*value, field, maxBytes, true) : std::nullopt;
}

// E-mail addresses are unique ignoring case. Only ASCII letters fold: the domain is ASCII and
// no provider tells accounts apart by the case of the local part.
std::string NormalizeEmail(const std::string& email) {
  std::string out = email;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string NewUserId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no randomness for a new user id");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "u-";
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 0x0F];
  }
  return id;
}

SqlValue Opt(const std::optional<std::string>& v) {
  return v ? SqlValue(*v) : SqlValue(nullptr);
}
SqlValue OptFlag(std::optional<bool> v) {
  if (!v) return SqlValue(nullptr);
  return SqlValue(int64_t{*v ? 1 : 0});
}

Account AccountFrom(const SqlRow& row) {
  Account a;
  a.userId = row.Text(0);
  a.email = row.at(1);
  a.passwordHash = row.at(2);
  a.disabled = row.Int(3) != 0;
  a.name = row.Text(4);
  a.registerType = row.Text(5);
  a.referralCode = row.at(6);
  a.playerId = row.at(7);
  a.countryId = row.Text(8);
  a.avatarPath = row.Text(9);
  a.createdAt = row.Int(10);
  a.gold = row.Int(11);
  return a;
}

LedgerEntry EntryFrom(const SqlRow& row) {
  LedgerEntry e;
  e.id = row.Int(0);
  e.userId = row.Text(1);
  e.amount = row.Int(2);
  e.balanceAfter = row.Int(3);
  e.reason = row.Text(4);
  e.reference = row.Text(5);
  e.idempotencyKey = row.Text(6);
  e.createdAt = row.Int(7);
  return e;
}

Result<Account> AccountIn(SqlConnection& conn, const std::string& userId) {
  auto rows = conn.Query(
      std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE user_id = $1", {userId});
  if (rows.empty()) return StoreError{Code::NotFound, "no account " + userId};
  return AccountFrom(rows[0]);
}

std::optional<LedgerEntry> EntryByKey(SqlConnection& conn, const std::string& userId,
                                      const std::string& key) {
  auto rows = conn.Query(std::string("SELECT ") + kLedgerColumns +
                             " FROM ledger WHERE user_id = $1 AND idempotency_key = $2",
                         {userId, key});
  if (rows.empty()) return std::nullopt;
  return EntryFrom(rows[0]);
}

StoreError FromSql(const SqlError& e) {
  switch (e.kind()) {
    case SqlError::Kind::Unique:
      return {Code::Conflict, e.what()};
    case SqlError::Kind::Retry:
      return {Code::Unavailable, std::string("the database stayed busy: ") + e.what()};
    case SqlError::Kind::Constraint:
      return {Code::Invalid, e.what()};
    case SqlError::Kind::Unavailable:
      return {Code::Unavailable, e.what()};
    case SqlError::Kind::Other:
      break;
  }
  return {Code::Internal, e.what()};
}

void RollbackQuietly(SqlConnection& conn) {
  try {
    conn.Query("ROLLBACK");
  } catch (const SqlError&) {
    // A lost connection has rolled back already; the pool drops it.
  }
}

std::optional<StoreError> CheckOperation(const GoldOperation& op) {
  using Claim = GoldOperation::Claim;
  if (auto e = CheckText(op.reason, "reason", 64, true)) return e;
  if (auto e = CheckText(op.reference, "reference", kMaxIdBytes, false)) return e;
  if (auto e = CheckText(op.idempotencyKey, "idempotency key", 2 * kMaxIdBytes, true)) return e;
  if (op.changes.empty()) return StoreError{Code::Invalid, "a gold operation without changes"};
  if (op.claim == Claim::Stake && op.changes.size() != 1)
    return StoreError{Code::Invalid, "a stake is taken from one player at a time"};
  if (op.claim != Claim::None && op.reference.empty())
    return StoreError{Code::Invalid, "a stake or prize names its room"};
  std::set<std::string> users;
  for (const auto& c : op.changes) {
    if (auto e = CheckText(c.userId, "user id", kMaxIdBytes, true)) return e;
    if (!users.insert(c.userId).second)
      return StoreError{Code::Invalid, "user " + c.userId + " is named twice"};
    if (c.amount == 0 || c.amount > SqlStore::kMaxAmount || c.amount < -SqlStore::kMaxAmount)
      return StoreError{Code::Invalid,
                        "amount " + std::to_string(c.amount) + " is zero or out of bounds"};
    if (op.claim == Claim::Stake && c.amount > 0)
      return StoreError{Code::Invalid, "a stake takes gold"};
    if (op.claim == Claim::Prizes && c.amount < 0)
      return StoreError{Code::Invalid, "a prize gives gold"};
  }
  return std::nullopt;
}

// The earlier result of `op` when every change of it is already in the ledger; Conflict when
// the key was used for something else; nullopt when it is new. One statement reads the rows of
// all the operation's players: on PostgreSQL each statement sees the data committed when it
// starts, so separate reads could see half of an operation that commits between them.
std::optional<Result<GoldResult>> Replay(SqlConnection& conn, const GoldOperation& op) {
  std::string sql = std::string("SELECT ") + kLedgerColumns +
                    " FROM ledger WHERE idempotency_key = $1 AND user_id IN (";
  std::vector<SqlValue> params{op.idempotencyKey};
  for (size_t i = 0; i < op.changes.size(); ++i) {
    sql += (i ? ", $" : "$") + std::to_string(i + 2);  // placeholders only; the ids are bound
    params.emplace_back(op.changes[i].userId);
  }
  sql += ")";
  auto rows = conn.Query(sql, params);
  if (rows.empty()) return std::nullopt;
  if (rows.size() != op.changes.size())
    return Result<GoldResult>(Code::Conflict,
                              "idempotency key \"" + op.idempotencyKey +
                                  "\" was used for an operation with other players");
  GoldResult out;
  out.replayed = true;
  for (const auto& c : op.changes) {
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const SqlRow& r) { return r.Text(1) == c.userId; });
    LedgerEntry entry = EntryFrom(*row);
    if (entry.amount != c.amount || entry.reason != op.reason || entry.reference != op.reference) {
      return Result<GoldResult>(Code::Conflict, "idempotency key \"" + op.idempotencyKey +
                                                    "\" of user " + c.userId +
                                                    " was used for another gold operation");
    }
    out.entries.push_back(std::move(entry));
  }
  return Result<GoldResult>(std::move(out));
}

}  // namespace

SqlStore::SqlStore(ConnectionPool::Factory factory, size_t poolSize, SqlDialect dialect)
    : pool_(std::move(factory), poolSize), dialect_(dialect) {
  auto lease = pool_.Acquire();
  schemaVersion_ = Migrations::Run(*lease);
}

template <class T, class Body>
Result<T> SqlStore::Transact(Tx kind, Body&& body) {
  for (int attempt = 1;; ++attempt) {
    try {
      auto lease = pool_.Acquire();
      SqlConnection& conn = *lease;
      // IMMEDIATE takes SQLite's write lock at the start, so two writers never both read and
      // then collide at their first write; PostgreSQL locks the rows it changes instead.
      const char* begin = "BEGIN";
      if (kind == Tx::Write && dialect_ == SqlDialect::Sqlite) begin = "BEGIN IMMEDIATE";
      if (kind == Tx::Snapshot && dialect_ == SqlDialect::Postgres)
        begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
      conn.Query(begin);
      try {
        Result<T> result = body(conn);
        conn.Query(result.ok() ? "COMMIT" : "ROLLBACK");
        return result;
      } catch (...) {
        RollbackQuietly(conn);
        throw;
      }
    } catch (const SqlError& e) {
      bool raced = e.kind() == SqlError::Kind::Retry || e.kind() == SqlError::Kind::Unique;
      // A pooled connection whose server restarted fails once and is dropped; the rerun takes
      // the next (each idle one may be stale) or opens a fresh one. Safe for gold: had the lost
      // transaction committed, the rerun replays it.
      bool reconnect =
          e.kind() == SqlError::Kind::Unavailable && static_cast<size_t>(attempt) <= pool_.size();
      if ((!raced && !reconnect) || attempt == kAttempts) return FromSql(e);
      // A deadlock victim that comes back at once may meet the same winner again.
      if (attempt > 2) std::this_thread::sleep_for(std::chrono::microseconds(100 * attempt));
    }
  }
}

Result<Account> SqlStore::CreateAccount(const NewAccount& a) {
  for (auto e :
       {CheckText(a.userId, "user id", kMaxIdBytes), CheckText(a.email, "e-mail", 254),
        CheckText(a.passwordHash, "password hash", kMaxTextBytes),
        CheckText(a.name, "name", 128, false),
        CheckText(a.registerType, "register type", 64, false),
        CheckText(a.referralCode, "referral code", 64), CheckText(a.playerId, "player id", 64),
        CheckText(a.countryId, "country id", 16, false),
        CheckText(a.avatarPath, "avatar path", kMaxTextBytes, false)})
    if (e) return *e;
  const std::string userId = a.userId ? *a.userId : NewUserId();
  const std::optional<std::string> emailNorm =
      a.email ? std::optional(NormalizeEmail(*a.email)) : std::nullopt;
  return Transact<Account>(Tx::Write, [&](SqlConnection& conn) -> Result<Account> {
    // Each unique value is looked up first for a message that names it; a race past these
    // checks ends in the unique index, and the rerun of the transaction names it then.
    struct Unique {
      const char* column;
      const std::optional<std::string>* value;
      const char* what;
    };
    const std::optional<std::string> id(userId);
    for (const Unique& u :
         {Unique{"user_id", &id, "user id"}, Unique{"email_norm", &emailNorm, "e-mail"},
          Unique{"referral_code", &a.referralCode, "referral code"},
          Unique{"player_id", &a.playerId, "player id"}}) {
      if (!*u.value) continue;
      // The column name is one of the four fixed names above, never input.
      if (!conn.Query(std::string("SELECT 1 FROM accounts WHERE ") + u.column + " = $1",
                      {**u.value})
               .empty())
        return StoreError{Code::Conflict,
                          std::string("an account with this ") + u.what + " exists"};
    }
    conn.Query(
        "INSERT INTO accounts (user_id, email, email_norm, password_hash, disabled, name, "
        "register_type, "
        "referral_code, player_id, country_id, avatar_path, created_at, gold) "
        "VALUES ($1, $2, $3, $4, 0, $5, $6, $7, $8, $9, $10, $11, 0)",
        {userId, Opt(a.email), Opt(emailNorm), Opt(a.passwordHash), a.name, a.registerType,
         Opt(a.referralCode), Opt(a.playerId), a.countryId, a.avatarPath, NowSeconds()});
    return AccountIn(conn, userId);
  });
}

Result<Account> SqlStore::FindAccount(const std::string& userId) {
  if (auto e = CheckText(userId, "user id", kMaxIdBytes, true)) return *e;
  return Transact<Account>(Tx::Read, [&](SqlConnection& conn) { return AccountIn(conn, userId); });
}

Result<Account> SqlStore::FindAccountByEmail(const std::string& email) {
  if (auto e = CheckText(email, "e-mail", 254, true)) return *e;
  return Transact<Account>(Tx::Read, [&](SqlConnection& conn) -> Result<Account> {
    auto rows = conn.Query(
        std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE email_norm = $1",
        {NormalizeEmail(email)});
    if (rows.empty()) return StoreError{Code::NotFound, "no account with this e-mail"};
    return AccountFrom(rows[0]);
  });
}

Result<Account> SqlStore::UpdateAccount(const std::string& userId, const AccountUpdate& u) {
  for (auto e : {CheckText(userId, "user id", kMaxIdBytes), CheckText(u.name, "name", 128),
                 CheckText(u.countryId, "country id", 16),
                 CheckText(u.avatarPath, "avatar path", kMaxTextBytes),
                 CheckText(u.passwordHash, "password hash", kMaxTextBytes)})
    if (e) return *e;
  return Transact<Account>(Tx::Write, [&](SqlConnection& conn) -> Result<Account> {
    auto rows = conn.Query(
        "UPDATE accounts SET name = COALESCE($2, name), country_id = COALESCE($3, country_id), "
        "avatar_path = COALESCE($4, avatar_path), password_hash = COALESCE($5, password_hash), "
        "disabled = COALESCE($6, disabled) WHERE user_id = $1 RETURNING user_id",
        {userId, Opt(u.name), Opt(u.countryId), Opt(u.avatarPath), Opt(u.passwordHash),
         OptFlag(u.disabled)});
    if (rows.empty()) return StoreError{Code::NotFound, "no account " + userId};
    return AccountIn(conn, userId);
  });
}

Result<GoldResult> SqlStore::ApplyGold(const GoldOperation& op) {
  if (auto e = CheckOperation(op)) return *e;
  return Transact<GoldResult>(Tx::Write,
                              [&](SqlConnection& conn) { return ApplyGoldIn(conn, op); });
}

Result<GoldResult> SqlStore::ApplyGoldIn(SqlConnection& conn, const GoldOperation& op) {
  using Claim = GoldOperation::Claim;
  const int64_t now = NowSeconds();
  if (op.claim == Claim::Prizes) {
    auto paid = conn.Query("SELECT idempotency_key FROM prizes WHERE room = $1", {op.reference});
    if (!paid.empty()) {
      auto earlier = paid[0].Text(0) == op.idempotencyKey ? Replay(conn, op) : std::nullopt;
      if (earlier && earlier->ok()) return std::move(*earlier);
      return StoreError{Code::Conflict,
                        "the prizes of room " + op.reference + " were paid to other winners"};
    }
  }
  if (auto earlier = Replay(conn, op)) return std::move(*earlier);

  if (op.claim == Claim::Prizes) {
    int64_t total = 0;
    for (const auto& c : op.changes) total += c.amount;
    // Taken first: a second payment of this room waits here (PostgreSQL) until the first one
    // ends, then fails on the key and reruns, and replays the first.
    conn.Query(
        "INSERT INTO prizes (room, idempotency_key, winners, total, created_at) VALUES ($1, $2, "
        "$3, $4, $5)",
        {op.reference, op.idempotencyKey, static_cast<int64_t>(op.changes.size()), total, now});
  }

  // Accounts are locked in one order, so two operations on the same players cannot deadlock.
  std::vector<size_t> order(op.changes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return op.changes[x].userId < op.changes[y].userId; });

  GoldResult out;
  out.entries.resize(op.changes.size());
  for (size_t i : order) {
    const GoldChange& c = op.changes[i];
    // The balance check and the change are one statement: no other transaction can come
    // between reading the balance and writing it.
    auto updated = conn.Query(
        "UPDATE accounts SET gold = gold + $1 WHERE user_id = $2 AND gold + $1 >= 0 AND gold + $1 "
        "<= $3 "
        "RETURNING gold",
        {c.amount, c.userId, kMaxBalance});
    if (updated.empty()) {
      // Did the same operation just commit in another transaction (it waited on our row lock)?
      // Then run again: the rerun replays it instead of calling it short of gold.
      if (EntryByKey(conn, c.userId, op.idempotencyKey))
        throw SqlError(SqlError::Kind::Retry, "the same operation committed meanwhile");
      auto account = conn.Query("SELECT gold FROM accounts WHERE user_id = $1", {c.userId});
      if (account.empty()) return StoreError{Code::NotFound, "no account " + c.userId};
      int64_t gold = account[0].Int(0);
      if (c.amount > 0)
        return StoreError{Code::InsufficientGold,
                          "the balance of " + c.userId + " would pass the limit"};
      return StoreError{Code::InsufficientGold, "the balance of " + c.userId + " is " +
                                                    std::to_string(gold) + ", short of " +
                                                    std::to_string(-c.amount)};
    }
    int64_t balance = updated[0].Int(0);
    auto id = conn.Query(
        "INSERT INTO ledger (user_id, amount, balance_after, reason, reference, idempotency_key, "
        "created_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
        {c.userId, c.amount, balance, op.reason, op.reference, op.idempotencyKey, now});
    LedgerEntry& e = out.entries[i];
    e.id = id.at(0).Int(0);
    e.userId = c.userId;
    e.amount = c.amount;
    e.balanceAfter = balance;
    e.reason = op.reason;
    e.reference = op.reference;
    e.idempotencyKey = op.idempotencyKey;
    e.createdAt = now;
    if (op.claim == Claim::Stake) {
      conn.Query(
          "INSERT INTO stakes (user_id, room, amount, ledger_id, created_at) VALUES ($1, $2, $3, "
          "$4, $5)",
          {c.userId, op.reference, -c.amount, e.id, now});
    }
  }
  return out;
}

Result<std::vector<LedgerEntry>> SqlStore::LedgerOf(const std::string& userId) {
  if (auto e = CheckText(userId, "user id", kMaxIdBytes, true)) return *e;
  return Transact<std::vector<LedgerEntry>>(
      Tx::Read, [&](SqlConnection& conn) -> Result<std::vector<LedgerEntry>> {
        std::vector<LedgerEntry> out;
        for (const auto& row : conn.Query(std::string("SELECT ") + kLedgerColumns +
                                              " FROM ledger WHERE user_id = $1 ORDER BY id",
                                          {userId}))
          out.push_back(EntryFrom(row));
        return out;
      });
}

Status SqlStore::RecordSignIn(const DeviceSignIn& s) {
  for (auto e : {CheckText(s.userId, "user id", kMaxIdBytes, true),
                 CheckText(s.deviceId, "device id", 256, true),
                 CheckText(s.deviceType, "device type", 64, false),
                 CheckText(s.deviceToken, "device token", kMaxTextBytes, false)})
    if (e) return *e;
  return Transact<Done>(Tx::Write, [&](SqlConnection& conn) -> Status {
    if (conn.Query("SELECT 1 FROM accounts WHERE user_id = $1", {s.userId}).empty())
      return StoreError{Code::NotFound, "no account " + s.userId};
    conn.Query(
        "INSERT INTO devices (user_id, device_id, device_type, device_token, signed_in_at) VALUES "
        "($1, $2, $3, $4, $5) "
        "ON CONFLICT (user_id) DO UPDATE SET device_id = excluded.device_id, device_type = "
        "excluded.device_type, "
        "device_token = excluded.device_token, signed_in_at = excluded.signed_in_at",
        {s.userId, s.deviceId, s.deviceType, s.deviceToken,
         s.signedInAt ? s.signedInAt : NowSeconds()});
    return Done{};
  });
}

Result<std::optional<DeviceSignIn>> SqlStore::SignedInDevice(const std::string& userId) {
  if (auto e = CheckText(userId, "user id", kMaxIdBytes, true)) return *e;
  return Transact<std::optional<DeviceSignIn>>(
      Tx::Read, [&](SqlConnection& conn) -> Result<std::optional<DeviceSignIn>> {
        auto rows = conn.Query(
            "SELECT user_id, device_id, device_type, device_token, signed_in_at FROM devices WHERE "
            "user_id = $1",
            {userId});
        if (rows.empty()) return std::optional<DeviceSignIn>();
        return std::optional<DeviceSignIn>(DeviceSignIn{
            rows[0].Text(0), rows[0].Text(1), rows[0].Text(2), rows[0].Text(3), rows[0].Int(4)});
      });
}

Result<std::vector<std::string>> SqlStore::Audit() {
  return Transact<std::vector<
      std::string>>(Tx::Snapshot, [&](SqlConnection& conn) -> Result<std::vector<std::string>> {
    std::vector<std::string> faults;
    for (const auto& row :
         conn.Query("SELECT a.user_id, a.gold, COALESCE(SUM(l.amount), 0) FROM accounts a "
                    "LEFT JOIN ledger l ON l.user_id = a.user_id GROUP BY a.user_id, a.gold "
                    "HAVING a.gold <> COALESCE(SUM(l.amount), 0)"))
      faults.push_back("account " + row.Text(0) + " holds " + row.Text(1) +
                       " but its ledger sums to " + row.Text(2));
    for (const auto& row : conn.Query(
             "SELECT s.user_id, s.room FROM stakes s LEFT JOIN ledger l ON l.id = s.ledger_id "
             "WHERE l.id IS NULL OR l.user_id <> s.user_id OR l.amount <> -s.amount"))
      faults.push_back("the stake of " + row.Text(0) + " in room " + row.Text(1) +
                       " has no matching ledger row");
    for (const auto& row : conn.Query(
             "SELECT p.room FROM prizes p WHERE p.winners <> (SELECT COUNT(*) FROM ledger l WHERE "
             "l.reference = p.room AND l.idempotency_key = p.idempotency_key) OR p.total <> "
             "(SELECT "
             "COALESCE(SUM(l.amount), 0) FROM ledger l WHERE l.reference = p.room AND "
             "l.idempotency_key = "
             "p.idempotency_key)"))
      faults.push_back("the prizes of room " + row.Text(0) + " do not match their ledger rows");
    return faults;
  });
}

}  // namespace server::store

/*
 * Carries out the store's reads and writes on accounts, gold, matches, buddies, shared tables,
 * withdrawals, notices and settings as SQL that runs on both SQLite and PostgreSQL. Public methods
 * check their arguments first, then pass a body to Transact, which leases a connection, wraps the
 * body as its kind asks, and turns a database error into a rerun or a StoreError. Gold moves
 * through ApplyGoldIn, which keeps the account row and its ledger row in step; starting gold,
 * withdrawals and refunds call it inside their own transactions. Idempotency keys make a repeated
 * request answer with the first result, and Audit cross-checks the tables that these paths write.
 */
#include "server/store/SqlStore.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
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
// Sizes here count bytes of UTF-8, not characters, because CheckText compares them with
// std::string::size(). A name in a script that takes three bytes a letter therefore reaches a
// 128-byte bound after 42 letters.
constexpr size_t kMaxIdBytes = 128;
constexpr size_t kMaxTextBytes = 512;

// The order is a contract with AccountFrom, which reads cells by position: gold is cell 11,
// facebook_id cell 12 and bonus_gold cell 13. A column added or moved here must move there too,
// and in SnapshotOf, which writes out its own list because it joins other tables.
const char* const kAccountColumns =
    "user_id, email, password_hash, disabled, name, register_type, referral_code, player_id, "
    "country_id, "
    "avatar_path, created_at, gold, facebook_id, bonus_gold";
// EntryFrom reads these by position, from id in cell 0 to bonus_amount in cell 8. Replay also
// relies on user_id being cell 1 when it matches rows to players.
const char* const kLedgerColumns =
    "id, user_id, amount, balance_after, reason, reference, idempotency_key, created_at, "
    "bonus_amount";

// Whole seconds since the epoch, by the wall clock of this process and not of the database. Rows
// written within one second carry equal times, so queries that need a firm order add an id or a
// key after the time.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Text reaches both databases alike only when it is valid UTF-8 without NUL (PostgreSQL
// refuses the rest), so the store refuses it the same way for both.
bool ValidUtf8(const std::string& s) {
  // Walks the text one character at a time: the lead byte gives the number of continuation bytes
  // and the first bits of the code point, and each continuation byte adds six more bits. For
  // example C3 A9 starts with 3, and 3 shifted by six plus 0x29 gives 0xE9.
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    // NUL is valid UTF-8, but PostgreSQL text cannot hold it, so it is refused before the ASCII
    // shortcut below would accept it.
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
    // The last continuation byte sits at i + extra, so that index must lie inside the string. A
    // text that ends in a lone C3 has size 1 and i + extra is 1, which is refused here before the
    // loop could read past the end.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // The bit pattern alone is not enough. C0 80 decodes to 0, below the 0x80 that a two-byte form
    // must reach, so it is an overlong form; ED A0 80 decodes to 0xD800, a surrogate. Both are
    // refused, as is a value above 0x10FFFF.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Gives the first broken rule as an Invalid error that names the field, or nullopt when the text
// passes. The size is looked at before the encoding, so an oversized text is refused without being
// scanned. With required false an empty text passes.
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

// An absent value passes, but a present one must not be empty: absent means "not given" or "leave
// as it is", and an empty text is not accepted as a way to say that. A plain std::string passed
// with three arguments also lands here and is therefore required.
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

// Makes "u-" followed by 32 hex digits from 16 random bytes, 34 characters in all and well within
// kMaxIdBytes. When OpenSSL gives no random bytes it throws instead of falling back to a weaker
// source; this is not an SqlError, so Transact would not turn it into a StoreError.
std::string NewUserId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no randomness for a new user id");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "u-";
  for (unsigned char b : bytes) {
    // High half of the byte first, then the low half: 0xA7 adds "a7", and 0x05 adds "05", so the
    // length stays fixed.
    id += kHex[b >> 4];
    id += kHex[b & 0x0F];
  }
  return id;
}

// Absent becomes SQL NULL, not an empty text. The unique look-ups in CreateAccount and the
// COALESCE in UpdateAccount both depend on that difference.
SqlValue Opt(const std::optional<std::string>& v) {
  return v ? SqlValue(*v) : SqlValue(nullptr);
}
// Keeps three states apart: NULL for "not given", otherwise 1 or 0. The flag goes in as int64_t
// because SqlValue has no bool alternative.
SqlValue OptFlag(std::optional<bool> v) {
  if (!v) return SqlValue(nullptr);
  return SqlValue(int64_t{*v ? 1 : 0});
}

// `bonusAt`: the column of bonus_gold (the last of kAccountColumns unless a join adds others).
Account AccountFrom(const SqlRow& row, size_t bonusAt = 13) {
  // Cells must arrive in the order of kAccountColumns. Fields read with at() keep NULL as absent,
  // while Text() turns NULL into an empty string, which is how a missing facebook_id becomes an
  // empty facebookId. Int() throws on NULL, so the number columns must hold a value.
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
  a.facebookId = row.Text(12);
  a.bonusGold = row.Int(bonusAt);
  return a;
}

LedgerEntry EntryFrom(const SqlRow& row) {
  // Reads cells in the order of kLedgerColumns. Amount and bonusAmount are signed: a debit of 50
  // that used 20 bonus gold reads as -50 and -20.
  LedgerEntry e;
  e.id = row.Int(0);
  e.userId = row.Text(1);
  e.amount = row.Int(2);
  e.balanceAfter = row.Int(3);
  e.reason = row.Text(4);
  e.reference = row.Text(5);
  e.idempotencyKey = row.Text(6);
  e.createdAt = row.Int(7);
  e.bonusAmount = row.Int(8);
  return e;
}

// Reads the account on the caller's connection, so inside a write transaction it sees that
// transaction's own changes. CreateAccount and UpdateAccount return their result through it for
// that reason.
Result<Account> AccountIn(SqlConnection& conn, const std::string& userId) {
  auto rows = conn.Query(
      std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE user_id = $1", {userId});
  if (rows.empty()) return StoreError{Code::NotFound, "no account " + userId};
  return AccountFrom(rows[0]);
}

// Idempotency keys are looked up per player: the same key under another user id is a different
// entry. Only the presence of the row is tested here; whether it fits the operation is for Replay
// to say.
std::optional<LedgerEntry> EntryByKey(SqlConnection& conn, const std::string& userId,
                                      const std::string& key) {
  auto rows = conn.Query(std::string("SELECT ") + kLedgerColumns +
                             " FROM ledger WHERE user_id = $1 AND idempotency_key = $2",
                         {userId, key});
  if (rows.empty()) return std::nullopt;
  return EntryFrom(rows[0]);
}

// The last step of Transact, once no rerun is left or the error does not call for one. A Unique
// error that arrives here has outlasted the reruns, and a Retry error means the database stayed
// busy through them; the caller may try the latter again, hence Unavailable.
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
    // Runs while another exception is on its way up. An SqlError from the rollback itself is
    // swallowed so that the first error, whose kind decides about a rerun, is the one Transact
    // sees.
    conn.Query("ROLLBACK");
  } catch (const SqlError&) {
    // A lost connection has rolled back already; the pool drops it.
  }
}

// Checks what can be known without the database, so ApplyGold refuses a malformed operation before
// it takes a connection. Balances, the existence of accounts and earlier use of the key are left
// to ApplyGoldIn.
std::optional<StoreError> CheckOperation(const GoldOperation& op) {
  using Claim = GoldOperation::Claim;
  if (auto e = CheckText(op.reason, "reason", 64, true)) return e;
  if (auto e = CheckText(op.reference, "reference", kMaxIdBytes, false)) return e;
  // The key may take 256 bytes, twice an id, which leaves room for keys made up of other ids.
  if (auto e = CheckText(op.idempotencyKey, "idempotency key", 2 * kMaxIdBytes, true)) return e;
  if (op.changes.empty()) return StoreError{Code::Invalid, "a gold operation without changes"};
  // The reference is the key of the stakes and prizes rows, and MatchSplit finds the match's
  // stakes by it. Without one, payments of unrelated matches would fall together under an empty
  // name.
  if (op.claim != Claim::None && op.reference.empty())
    return StoreError{Code::Invalid, "a stake or prize names its match"};
  std::set<std::string> users;
  for (const auto& c : op.changes) {
    if (auto e = CheckText(c.userId, "user id", kMaxIdBytes, true)) return e;
    // One change per player: the ledger is searched by player and key, and Replay finds a change's
    // row by its user id, so two changes of one player under one key could not be told apart. Set
    // insertion reports a repeat through its second member.
    if (!users.insert(c.userId).second)
      return StoreError{Code::Invalid, "user " + c.userId + " is named twice"};
    // The bound holds in both directions and zero is refused, so the sign of an amount tells a
    // debit from a credit in the code that follows.
    if (c.amount == 0 || c.amount > SqlStore::kMaxAmount || c.amount < -SqlStore::kMaxAmount)
      return StoreError{Code::Invalid,
                        "amount " + std::to_string(c.amount) + " is zero or out of bounds"};
    if (op.claim == Claim::Stake && c.amount > 0)
      return StoreError{Code::Invalid, "a stake takes gold"};
    if (op.claim == Claim::Prizes && c.amount < 0)
      return StoreError{Code::Invalid, "a prize gives gold"};
    // A match's payment is split by its stakes, never by what the caller says.
    if (op.claim == Claim::Prizes && c.kind != GoldKind::Auto)
      return StoreError{Code::Invalid, "a prize or refund takes the split of the match's stakes"};
  }
  return std::nullopt;
}

// Whether a row's bonus part is one the change could have made: a repeat that names another part
// than the first run is another operation.
bool SplitFits(const GoldChange& c, int64_t bonusAmount) {
  // Bonus gold must have moved wholly as bonus and withdrawable gold with no bonus part. For Auto
  // the part followed from the balance or the stakes at the time of the first run, which cannot be
  // worked out again, so any recorded part is accepted.
  switch (c.kind) {
    case GoldKind::Bonus:
      return bonusAmount == c.amount;
    case GoldKind::Withdrawable:
      return bonusAmount == 0;
    case GoldKind::Auto:
      break;
  }
  return true;
}

// The earlier result of `op` when every change of it is already in the ledger; Conflict when
// the key was used for something else; nullopt when it is new. One statement reads the rows of
// all the operation's players: on PostgreSQL each statement sees the data committed when it
// starts, so separate reads could see half of an operation that commits between them.
std::optional<Result<GoldResult>> Replay(SqlConnection& conn, const GoldOperation& op) {
  std::string sql = std::string("SELECT ") + kLedgerColumns +
                    " FROM ledger WHERE idempotency_key = $1 AND user_id IN (";
  // Parameter 1 is the key, so the players start at $2. Three changes give "IN ($2, $3, $4)", with
  // the ids bound in the same order as the changes.
  std::vector<SqlValue> params{op.idempotencyKey};
  for (size_t i = 0; i < op.changes.size(); ++i) {
    sql += (i ? ", $" : "$") + std::to_string(i + 2);  // placeholders only; the ids are bound
    params.emplace_back(op.changes[i].userId);
  }
  sql += ")";
  auto rows = conn.Query(sql, params);
  if (rows.empty()) return std::nullopt;
  // Rows for some of the players but not all mean that the key belonged to an operation with
  // another set of players. Past this check the count equals the number of distinct players asked
  // for, and with one ledger row per player and key each change finds its row below.
  if (rows.size() != op.changes.size())
    return Result<GoldResult>(Code::Conflict,
                              "idempotency key \"" + op.idempotencyKey +
                                  "\" was used for an operation with other players");
  GoldResult out;
  out.replayed = true;
  for (const auto& c : op.changes) {
    // The statement has no ORDER BY, so the rows are matched by user id. The entries are then
    // built in the order of op.changes, the same order a first run returns.
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const SqlRow& r) { return r.Text(1) == c.userId; });
    LedgerEntry entry = EntryFrom(*row);
    // A key stands for one exact operation. Reusing it with another amount, reason, reference or
    // an impossible bonus part is a Conflict, because answering with the old result would hide
    // that the new request was not carried out.
    if (entry.amount != c.amount || entry.reason != op.reason || entry.reference != op.reference ||
        !SplitFits(c, entry.bonusAmount)) {
      return Result<GoldResult>(Code::Conflict, "idempotency key \"" + op.idempotencyKey +
                                                    "\" of user " + c.userId +
                                                    " was used for another gold operation");
    }
    out.entries.push_back(std::move(entry));
  }
  return Result<GoldResult>(std::move(out));
}

// Wide enough for a product of two amounts (each at most 10^12 times a few players).
__extension__ using Wide = __int128;

// The bonus part of each change of a match's payment, from the match's "stake" rows (reference
// = the match). A refund gives each player back its own stakes' split; prizes (the house's fee
// included) are paid in the pot's mix. Gold paid beyond what the stakes hold came from nobody's
// withdrawable gold, so it is bonus; rounding also goes to bonus, never to withdrawable.
std::vector<int64_t> MatchSplit(SqlConnection& conn, const GoldOperation& op) {
  struct Taken {
    int64_t gold = 0;
    int64_t bonus = 0;
  };
  // Keyed by player for refunds, with the sum over all players in pot for prizes. The ledger is
  // read because it records the bonus part of each stake, which the rows written to stakes do not
  // carry.
  std::map<std::string, Taken> taken;
  Taken pot;
  for (const auto& row : conn.Query(
           "SELECT user_id, COALESCE(SUM(amount), 0), COALESCE(SUM(bonus_amount), 0) FROM ledger "
           "WHERE reference = $1 AND reason = 'stake' GROUP BY user_id",
           {op.reference})) {
    // Stakes are debits, so their ledger sums are negative and are turned round here. Rows of -100
    // with a bonus part of -30 give 100 gold taken, 30 of it bonus.
    Taken t{-row.Int(1), -row.Int(2)};
    taken[row.Text(0)] = t;
    pot.gold += t.gold;
    pot.bonus += t.bonus;
  }
  std::vector<int64_t> out(op.changes.size());
  if (op.reason == "refund") {
    for (size_t i = 0; i < op.changes.size(); ++i) {
      // A player without a stake row gets an empty Taken from the map, so the withdrawable part is
      // 0 and the whole payment counts as bonus.
      const Taken& t = taken[op.changes[i].userId];
      // The withdrawable part is returned first and is capped by the amount paid. For a stake of
      // 100 with 30 bonus, a refund of 100 gives 70 withdrawable and 30 bonus, a refund of 50
      // gives 50 and 0, and a refund of 120 gives 70 and 50.
      const int64_t withdrawable = std::clamp<int64_t>(t.gold - t.bonus, 0, op.changes[i].amount);
      out[i] = op.changes[i].amount - withdrawable;
    }
    return out;
  }
  int64_t total = 0;
  for (const auto& c : op.changes) total += c.amount;
  // The part of the pot that players could have withdrawn, and so the most that a payment may make
  // withdrawable again, whoever wins it.
  const int64_t potWithdrawable = std::max<int64_t>(pot.gold - pot.bonus, 0);
  int64_t withdrawable = 0;
  // Without stakes the withdrawable part stays 0, which also keeps the division away from a zero
  // pot. A payment of the full pot or more carries all of its withdrawable gold; a smaller one
  // carries a share rounded down. Paying 100 from a pot of 300 with 100 withdrawable gives 33
  // withdrawable and 67 bonus.
  if (pot.gold > 0) {
    withdrawable = total >= pot.gold
                       ? potWithdrawable
                       : static_cast<int64_t>(Wide{total} * potWithdrawable / pot.gold);
  }
  const int64_t bonusTotal = total - withdrawable;
  // Largest remainders: each change gets its share rounded down, and the units left over go to
  // the changes with the largest fractions (the first of equals), so the parts add up exactly.
  std::vector<std::pair<int64_t, size_t>> fractions;
  // Sums the parts already handed out. After the loop it falls short of bonusTotal by less than
  // the number of changes, since each division drops less than one unit.
  int64_t given = 0;
  for (size_t i = 0; i < op.changes.size(); ++i) {
    // The product is taken in 128 bits because two amounts of 10^12 multiply to 10^24, far past a
    // 64-bit integer. The divisor total is above 0, since CheckOperation lets only positive
    // amounts through for prizes.
    const Wide share = Wide{op.changes[i].amount} * bonusTotal;
    out[i] = static_cast<int64_t>(share / total);
    given += out[i];
    fractions.emplace_back(static_cast<int64_t>(share % total), i);
  }
  // Stable, so that equal remainders keep the order of the changes and the same operation is split
  // the same way each time.
  std::stable_sort(fractions.begin(), fractions.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  // Hands out the missing units one by one. Amounts 3, 3 and 4 with a bonus total of 5 get 1, 1
  // and 2 with remainders 5, 5 and 0; the one unit left goes to the first, giving 2, 1 and 2. A
  // change that gains a unit had a remainder, so its part still does not exceed its amount.
  for (size_t k = 0; given < bonusTotal; ++k, ++given) ++out[fractions[k].second];
  return out;
}

// TeamUpFrom reads these by position. The list serves the RETURNING clauses as well as the
// SELECTs, so a created or used table comes back through the same function as a found one.
const char* const kTeamUpColumns =
    "share_code, lobby, game_variation, bet, creator_id, room_name, joined_by, created_at, used_at";
// Read by position in WithdrawalFrom. The idempotency key and the two ledger ids are left out:
// they tie the request to the ledger and are not part of what callers get.
const char* const kWithdrawalColumns = "id, user_id, gold, state, note, created_at, decided_at";
const char* const kNoticeColumns = "id, title, message, type, starts_at, stops_at, forced";
constexpr size_t kMaxNoticeBytes = 4096;
constexpr size_t kMaxSettingBytes = 4096;

// A bound for LIMIT: size_t may not fit a signed 64-bit parameter.
int64_t LimitOf(size_t limit) {
  // Clamps before the cast. A caller that passes the largest size_t to mean "no limit" would
  // otherwise turn into a negative number.
  return static_cast<int64_t>(
      std::min<size_t>(limit, static_cast<size_t>(std::numeric_limits<int64_t>::max())));
}

// The text a LIKE pattern matches literally: the wildcards and the escape itself are escaped
// (every statement using it says ESCAPE '\').
std::string LikeLiteral(const std::string& text) {
  // A search for 50%_a becomes 50\%\_a, so the percent sign and underscore match themselves. The
  // backslash is escaped too, or one typed by the user would take the meaning away from the
  // character after it.
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// These words are stored in game_records, so changing one would split old rows from new ones. The
// switch has no default branch, which lets a compiler warn when a kind is added without a name.
const char* KindName(GameRecord::Kind kind) {
  switch (kind) {
    case GameRecord::Kind::TwoPlayer:
      return "two-player";
    case GameRecord::Kind::FourPlayer:
      return "four-player";
    case GameRecord::Kind::PrivateTable:
      break;
  }
  return "private-table";
}

// The stored spelling of a state. The SQL in this file also writes 'pending' and 'rejected' out as
// literals, so a change here has to reach those statements and StateFrom as well.
const char* StateName(Withdrawal::State state) {
  switch (state) {
    case Withdrawal::State::Pending:
      return "pending";
    case Withdrawal::State::Settled:
      return "settled";
    case Withdrawal::State::Rejected:
      break;
  }
  return "rejected";
}

// The reverse of StateName. A word it does not know reads as Pending.
Withdrawal::State StateFrom(const std::string& name) {
  if (name == "settled") return Withdrawal::State::Settled;
  if (name == "rejected") return Withdrawal::State::Rejected;
  return Withdrawal::State::Pending;
}

// Text() turns a NULL joined_by into an empty string, so an unused table shows no joiner. Int()
// throws on NULL, so used_at has to hold a number even before the table is used.
TeamUpTable TeamUpFrom(const SqlRow& row) {
  TeamUpTable t;
  t.shareCode = row.Text(0);
  t.lobby = row.Text(1);
  t.gameVariation = row.Text(2);
  t.bet = row.Int(3);
  t.creatorId = row.Text(4);
  t.roomName = row.Text(5);
  t.joinedBy = row.Text(6);
  t.createdAt = row.Int(7);
  t.usedAt = row.Int(8);
  return t;
}

// The state goes through StateFrom, and decided_at must be a number also for a request still
// pending, because Int() refuses NULL.
Withdrawal WithdrawalFrom(const SqlRow& row) {
  Withdrawal w;
  w.id = row.Int(0);
  w.userId = row.Text(1);
  w.gold = row.Int(2);
  w.state = StateFrom(row.Text(3));
  w.note = row.Text(4);
  w.createdAt = row.Int(5);
  w.decidedAt = row.Int(6);
  return w;
}

Notice NoticeFrom(const SqlRow& row) {
  Notice n;
  n.id = row.Int(0);
  n.title = row.Text(1);
  n.message = row.Text(2);
  n.type = row.Text(3);
  n.startsAt = row.Int(4);
  n.stopsAt = row.Int(5);
  n.forced = row.Int(6) != 0;
  return n;
}

// Lets a method answer NotFound with the player's name before it writes, instead of leaving a
// missing account to a constraint error that the caller would see as Invalid.
bool AccountExists(SqlConnection& conn, const std::string& userId) {
  return !conn.Query("SELECT 1 FROM accounts WHERE user_id = $1", {userId}).empty();
}

std::vector<Account> AccountsFrom(const SqlRows& rows) {
  std::vector<Account> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(AccountFrom(row));
  return out;
}

// Plain look-up by id without a lock. DecideWithdrawal may therefore act on a state that has just
// changed, and it guards its UPDATE with the state for that reason.
std::optional<Withdrawal> WithdrawalIn(SqlConnection& conn, int64_t id) {
  auto rows = conn.Query(
      std::string("SELECT ") + kWithdrawalColumns + " FROM withdrawals WHERE id = $1", {id});
  if (rows.empty()) return std::nullopt;
  return WithdrawalFrom(rows[0]);
}

// The ledger's key of a withdrawal's two rows. The request's own key is the player's; the
// prefix keeps it apart from the keys of other gold of the same player.
std::string WithdrawalKey(const std::string& requestKey) {
  // A player who sends the request key "opening" gets "withdrawal:opening", which cannot meet the
  // "opening" key that starting gold uses in the same ledger.
  return "withdrawal:" + requestKey;
}
// Built from the withdrawal's id and not from the request key, so one withdrawal has one refund
// key however often a rejection is tried. The differing prefix keeps it apart from WithdrawalKey
// for any request key.
std::string RefundKey(int64_t id) {
  return "withdrawal-refund:" + std::to_string(id);
}
// The ledger reference shared by a withdrawal's debit and its refund: both rows of withdrawal 7
// carry "withdrawal:7", so they can be found together.
std::string WithdrawalReference(int64_t id) {
  return "withdrawal:" + std::to_string(id);
}

}  // namespace

// The schema is brought up to date on a leased connection before the constructor returns, so no
// method runs against older tables. Migration errors leave as exceptions here, not as StoreErrors,
// and the store is then not built.
SqlStore::SqlStore(ConnectionPool::Factory factory, size_t poolSize, SqlDialect dialect)
    : pool_(std::move(factory), poolSize), dialect_(dialect) {
  auto lease = pool_.Acquire();
  schemaVersion_ = Migrations::Run(*lease);
}

// Runs the body once per attempt and returns its result. Since a body may run many times, it must
// build its output from scratch on each run and do nothing outside the database that a rollback
// cannot undo. Exceptions other than SqlError roll back too, but pass on to the caller without a
// rerun.
template <class T, class Body>
Result<T> SqlStore::Transact(Tx kind, Body&& body) {
  for (int attempt = 1;; ++attempt) {
    try {
      // Taken inside the try, so that a failure to open a connection is handled like a lost one.
      // The lease ends when the attempt does: a waiting rerun does not keep a connection from
      // other threads.
      auto lease = pool_.Acquire();
      SqlConnection& conn = *lease;
      // IMMEDIATE takes SQLite's write lock at the start, so two writers never both read and
      // then collide at their first write; PostgreSQL locks the rows it changes instead.
      const char* begin = "BEGIN";
      if (kind == Tx::Write && dialect_ == SqlDialect::Sqlite) begin = "BEGIN IMMEDIATE";
      // Makes several reads see one moment of the data on PostgreSQL, where a plain BEGIN lets
      // each statement see newer commits. On SQLite the plain BEGIN serves, as a read transaction
      // there keeps its snapshot.
      if (kind == Tx::Snapshot && dialect_ == SqlDialect::Postgres)
        begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
      // For a body of one statement, which the database already treats as a transaction of its
      // own; this saves the round trips of BEGIN and COMMIT. A body with two statements must not
      // use Single, as nothing would tie them together.
      if (kind == Tx::Single) return body(conn);
      conn.Query(begin);
      try {
        Result<T> result = body(conn);
        // A body that returns an error has its earlier writes undone, and many bodies rely on that
        // to stop halfway. A successful result commits, even an empty one, so a body that writes
        // and then answers "nothing done" has to undo its writes itself. A COMMIT that fails
        // throws and is handled like any other error.
        conn.Query(result.ok() ? "COMMIT" : "ROLLBACK");
        return result;
      } catch (...) {
        RollbackQuietly(conn);
        throw;
      }
    } catch (const SqlError& e) {
      // Unique counts as a lost race because the bodies look for a taken value before they insert.
      // The rerun then sees the winner's row and answers with a clear conflict or with the earlier
      // result.
      bool raced = e.kind() == SqlError::Kind::Retry || e.kind() == SqlError::Kind::Unique;
      // A pooled connection whose server restarted fails once and is dropped; the rerun takes
      // the next (each idle one may be stale) or opens a fresh one. Safe for gold: had the lost
      // transaction committed, the rerun replays it.
      bool reconnect =
          e.kind() == SqlError::Kind::Unavailable && static_cast<size_t>(attempt) <= pool_.size();
      // With a pool of 8, a lost connection is retried on attempts 1 to 8, enough to use up eight
      // stale connections and open a new one on the ninth. Raced transactions may use all 50
      // attempts. Constraint and Other errors are returned at once, since a rerun would meet them
      // again.
      if ((!raced && !reconnect) || attempt == kAttempts) return FromSql(e);
      // A deadlock victim that comes back at once may meet the same winner again.
      if (attempt > 2) std::this_thread::sleep_for(std::chrono::microseconds(100 * attempt));
    }
  }
}

// Checks the fields, picks an id if none was given, and inserts the account with no gold; gold
// comes later through the ledger, so that the balance and the ledger's sum agree from the start.
// All the checks are evaluated and the first failure in the listed order is the one reported.
Result<Account> SqlStore::CreateAccount(const NewAccount& a) {
  for (auto e :
       {CheckText(a.userId, "user id", kMaxIdBytes), CheckText(a.email, "e-mail", 254),
        CheckText(a.passwordHash, "password hash", kMaxTextBytes),
        CheckText(a.name, "name", 128, false),
        CheckText(a.registerType, "register type", 64, false),
        CheckText(a.referralCode, "referral code", 64), CheckText(a.playerId, "player id", 64),
        CheckText(a.countryId, "country id", 16, false),
        CheckText(a.avatarPath, "avatar path", kMaxTextBytes, false),
        CheckText(a.facebookId, "facebook id", kMaxIdBytes, false)})
    if (e) return *e;
  // Chosen before the transaction, so reruns insert the same id instead of drawing a new one each
  // time.
  const std::string userId = a.userId ? *a.userId : NewUserId();
  // The address is stored twice: as typed in email, for display, and folded in email_norm, which
  // is what the look-ups compare.
  const std::optional<std::string> emailNorm =
      a.email ? std::optional(NormalizeEmail(*a.email)) : std::nullopt;
  // No facebook id is NULL, so that accounts without one never clash.
  const std::optional<std::string> facebookId =
      a.facebookId.empty() ? std::nullopt : std::optional(a.facebookId);
  return Transact<Account>(Tx::Write, [&](SqlConnection& conn) -> Result<Account> {
    // Each unique value is looked up first for a message that names it; a race past these
    // checks ends in the unique index, and the rerun of the transaction names it then.
    struct Unique {
      // The value is a pointer to an optional so that the five candidates fit one list without
      // copying. The inner dereference tells whether there is a value at all; absent ones are
      // skipped, because a missing e-mail or code clashes with nobody.
      const char* column;
      const std::optional<std::string>* value;
      const char* what;
    };
    const std::optional<std::string> id(userId);
    for (const Unique& u :
         {Unique{"user_id", &id, "user id"}, Unique{"email_norm", &emailNorm, "e-mail"},
          Unique{"referral_code", &a.referralCode, "referral code"},
          Unique{"player_id", &a.playerId, "player id"},
          Unique{"facebook_id", &facebookId, "facebook id"}}) {
      if (!*u.value) continue;
      // The column name is one of the fixed names above, never input.
      if (!conn.Query(std::string("SELECT 1 FROM accounts WHERE ") + u.column + " = $1",
                      {**u.value})
               .empty())
        return StoreError{Code::Conflict,
                          std::string("an account with this ") + u.what + " exists"};
    }
    conn.Query(
        "INSERT INTO accounts (user_id, email, email_norm, password_hash, disabled, name, "
        "register_type, "
        "referral_code, player_id, country_id, avatar_path, created_at, gold, facebook_id) "
        "VALUES ($1, $2, $3, $4, 0, $5, $6, $7, $8, $9, $10, $11, 0, $12)",
        {userId, Opt(a.email), Opt(emailNorm), Opt(a.passwordHash), a.name, a.registerType,
         Opt(a.referralCode), Opt(a.playerId), a.countryId, a.avatarPath, NowSeconds(),
         Opt(facebookId)});
    // Read back instead of assembled from the arguments, so the caller also gets the columns this
    // insert does not name, such as bonus_gold.
    return AccountIn(conn, userId);
  });
}

// An unknown id is a NotFound error, not an empty result. Single is enough, as AccountIn issues
// one statement.
Result<Account> SqlStore::FindAccount(const std::string& userId) {
  if (auto e = CheckText(userId, "user id", kMaxIdBytes, true)) return *e;
  return Transact<Account>(Tx::Single, [&](SqlConnection& conn) { return AccountIn(conn, userId); });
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

// Changes only the fields that are given: an absent one is bound as NULL and COALESCE keeps the
// stored value. A given text must not be empty, so this method cannot blank a name or an avatar
// path.
Result<Account> SqlStore::UpdateAccount(const std::string& userId, const AccountUpdate& u) {
  for (auto e : {CheckText(userId, "user id", kMaxIdBytes), CheckText(u.name, "name", 128),
                 CheckText(u.countryId, "country id", 16),
                 CheckText(u.avatarPath, "avatar path", kMaxTextBytes),
                 CheckText(u.passwordHash, "password hash", kMaxTextBytes)})
    if (e) return *e;
  return Transact<Account>(Tx::Write, [&](SqlConnection& conn) -> Result<Account> {
    // The session generation rises by 1 or 0 in the same statement as the other fields. A password
    // change that ends the sessions therefore cannot take effect without ending them. RETURNING
    // gives no row when the account does not exist.
    auto rows = conn.Query(
        "UPDATE accounts SET name = COALESCE($2, name), country_id = COALESCE($3, country_id), "
        "avatar_path = COALESCE($4, avatar_path), password_hash = COALESCE($5, password_hash), "
        "disabled = COALESCE($6, disabled), session_generation = session_generation + $7 "
        "WHERE user_id = $1 RETURNING user_id",
        {userId, Opt(u.name), Opt(u.countryId), Opt(u.avatarPath), Opt(u.passwordHash),
         OptFlag(u.disabled), int64_t{u.endSessions ? 1 : 0}});
    if (rows.empty()) return StoreError{Code::NotFound, "no account " + userId};
    return AccountIn(conn, userId);
  });
}

// The entry for callers outside this class. It adds the checks that ApplyGoldIn itself does not
// make, and a transaction of its own.
Result<GoldResult> SqlStore::ApplyGold(const GoldOperation& op) {
  if (auto e = CheckOperation(op)) return *e;
  return Transact<GoldResult>(Tx::Write,
                              [&](SqlConnection& conn) { return ApplyGoldIn(conn, op); });
}

// Credits a player's first gold once, within daily bounds per device and per address. The answer
// has three forms: the ledger entry, also for a player who had it before; an empty optional when a
// bound is reached; an error for bad input or an unknown account. The credit is bonus gold and so
// cannot be withdrawn.
Result<std::optional<LedgerEntry>> SqlStore::GrantStartingGold(const StartingGold& g) {
  for (auto e : {CheckText(g.userId, "user id", kMaxIdBytes, true),
                 CheckText(g.deviceId, "device id", 256, false),
                 CheckText(g.address, "address", kMaxIdBytes, false)})
    if (e) return *e;
  if (g.gold <= 0 || g.gold > kMaxAmount)
    return StoreError{Code::Invalid, "starting gold of " + std::to_string(g.gold) + " is out of bounds"};
  if (g.perDevice < 0 || g.perAddress < 0) return StoreError{Code::Invalid, "a negative bound"};
  using Out = std::optional<LedgerEntry>;
  return Transact<Out>(Tx::Write, [&](SqlConnection& conn) -> Result<Out> {
    // The fixed key "opening" makes the grant once per player. It is tested before the bounds, so
    // a repeat neither counts again nor is refused for a bound reached since, and it returns the
    // first entry whatever amount is asked for now.
    if (auto earlier = EntryByKey(conn, g.userId, "opening")) return Out(*earlier);
    if (!AccountExists(conn, g.userId)) return StoreError{Code::NotFound, "no account " + g.userId};
    // Yesterday's counts still answer a day that began a moment ago on a slower clock; older
    // ones count nothing.
    conn.Query("DELETE FROM starting_gold_counts WHERE day < $1", {g.day - 1});
    // Each count goes up by one unless it reached its bound, in one statement: the row's lock
    // (or SQLite's writer lock) orders raced grants, so no two see the same count.
    struct Bound {
      const char* scope;
      const std::string* subject;
      int64_t limit;
    };
    // Remembers which counts went up, in order, so that a refusal by the second bound can take
    // back the first.
    std::vector<const Bound*> counted;
    // A limit of 0 switches a bound off. An empty device id does the same for the device, as
    // otherwise players without a device id would share one count.
    const Bound bounds[] = {{"device", &g.deviceId, g.deviceId.empty() ? 0 : g.perDevice},
                            {"address", &g.address, g.perAddress}};
    for (const Bound& b : bounds) {
      if (b.limit <= 0) continue;
      // The first grant of the day inserts 1; later ones add 1 while the count is under the limit.
      // With a limit of 2 the first grant gives 1, the second 2, and for the third the WHERE fails
      // and no row comes back, which is how the refusal shows.
      auto passed = conn.Query(
          "INSERT INTO starting_gold_counts (scope, subject, day, granted) VALUES ($1, $2, $3, 1) "
          "ON CONFLICT (scope, subject, day) DO UPDATE SET granted = starting_gold_counts.granted + 1 "
          "WHERE starting_gold_counts.granted < $4 RETURNING granted",
          {std::string(b.scope), *b.subject, g.day, b.limit});
      if (passed.empty()) {
        // Past one bound: the counts this grant took already are given back, so a refused
        // grant counts nothing.
        for (const Bound* undo : counted)
          conn.Query("UPDATE starting_gold_counts SET granted = granted - 1 "
                     "WHERE scope = $1 AND subject = $2 AND day = $3",
                     {std::string(undo->scope), *undo->subject, g.day});
        // A successful but empty result, so Transact commits. That is why the counts had to be
        // taken back by hand above; a StoreError would have rolled them back.
        return Out();
      }
      counted.push_back(&b);
    }
    // Any error from here on rolls back the raised counts together with the credit, so a failed
    // grant uses up nothing.
    auto credit = ApplyGoldIn(conn, {GoldOperation::Claim::None, "opening", "", "opening",
                                     {{g.userId, g.gold, GoldKind::Bonus}}});
    if (!credit) return credit.error();
    return Out(credit->entries.at(0));
  });
}

// Carries out a gold operation on the caller's connection, as a whole or not at all. It must run
// inside a write transaction: it returns errors after some accounts have changed and leaves the
// undoing to the rollback. Callers that skip ApplyGold also skip CheckOperation, so they must pass
// non-empty changes, one per player, with amounts other than zero.
Result<GoldResult> SqlStore::ApplyGoldIn(SqlConnection& conn, const GoldOperation& op) {
  using Claim = GoldOperation::Claim;
  // Taken once, so the ledger rows, stakes and prizes row of one operation carry the same time.
  const int64_t now = NowSeconds();
  if (op.claim == Claim::Prizes) {
    // A match is paid once, whatever key is used. When the room has a payment, the same key and
    // the same changes give the earlier result; a different key or different changes are a
    // Conflict, and no gold moves.
    auto paid = conn.Query("SELECT idempotency_key FROM prizes WHERE room = $1", {op.reference});
    if (!paid.empty()) {
      auto earlier = paid[0].Text(0) == op.idempotencyKey ? Replay(conn, op) : std::nullopt;
      if (earlier && earlier->ok()) return std::move(*earlier);
      return StoreError{Code::Conflict,
                        "the prizes of room " + op.reference + " were paid to other winners"};
    }
  }
  // An operation done before answers here with its first entries and replayed set, before a
  // balance is looked at. A repeated debit thus succeeds even if the player has since spent the
  // rest.
  if (auto earlier = Replay(conn, op)) return std::move(*earlier);

  if (op.claim == Claim::Prizes) {
    // The sum is stored beside the number of winners, which lets Audit compare the payment with
    // both its ledger rows and the match's stakes.
    int64_t total = 0;
    for (const auto& c : op.changes) total += c.amount;
    // Taken first: a second payment of this room waits here (PostgreSQL) until the first one
    // ends, then fails on the key and reruns, and replays the first.
    conn.Query(
        "INSERT INTO prizes (room, idempotency_key, winners, total, created_at) VALUES ($1, $2, "
        "$3, $4, $5)",
        {op.reference, op.idempotencyKey, static_cast<int64_t>(op.changes.size()), total, now});
  }

  // The bonus part of each change the operation itself decides: a match's payment by its
  // stakes, a credit by its kind. A debit's part depends on the account and is found below.
  std::vector<std::optional<int64_t>> bonus(op.changes.size());
  if (op.claim == Claim::Prizes) {
    // Runs before the ledger rows of this payment are written and reads the stakes alone. The
    // parts come back in the order of the changes, so the index carries over.
    auto split = MatchSplit(conn, op);
    for (size_t i = 0; i < split.size(); ++i) bonus[i] = split[i];
  } else {
    for (size_t i = 0; i < op.changes.size(); ++i) {
      const GoldChange& c = op.changes[i];
      // A credit counts as bonus unless it is marked withdrawable: 50 gold of kind Auto or Bonus
      // gets a part of 50. The change to withdrawable has to be asked for by name. Debits stay
      // empty and are settled in the loop below.
      if (c.amount > 0) bonus[i] = c.kind == GoldKind::Withdrawable ? 0 : c.amount;
    }
  }

  // Accounts are locked in one order, so two operations on the same players cannot deadlock.
  std::vector<size_t> order(op.changes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes and leaves the changes where they are, because the results must come back in the
  // caller's order. For players "u-b" and "u-a" the accounts are changed in the order 1, 0.
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return op.changes[x].userId < op.changes[y].userId; });

  GoldResult out;
  // Sized up front so that each entry can be filled at the position of its change, whatever order
  // the accounts are locked in.
  out.entries.resize(op.changes.size());
  for (size_t i : order) {
    const GoldChange& c = op.changes[i];
    // Did the same operation just commit in another transaction (it waited on our row lock)?
    // Then run again: the rerun replays it instead of calling it short of gold.
    auto refuse = [&](std::string why) -> Result<GoldResult> {
      // Throws instead of returning so that Transact rolls back and reruns the body, where Replay
      // finds the committed rows. Returned as an error, it would tell a player whose debit went
      // through that the gold was missing.
      if (EntryByKey(conn, c.userId, op.idempotencyKey))
        throw SqlError(SqlError::Kind::Retry, "the same operation committed meanwhile");
      return StoreError{Code::InsufficientGold, std::move(why)};
    };
    // True for debits outside a match payment, the one case in which the bonus part is still open.
    if (!bonus[i]) {
      // A debit: its part is read under the account's lock, so it is the part the change below
      // applies to. On PostgreSQL the lock the UPDATE takes anyway (NO KEY UPDATE: a plain
      // FOR UPDATE would also wait for the key-share locks that inserting rows which reference
      // the account hold, and two such writers would deadlock); SQLite's writer holds the
      // database.
      auto held = conn.Query(std::string("SELECT gold, bonus_gold FROM accounts WHERE user_id = $1") +
                                 (dialect_ == SqlDialect::Postgres ? " FOR NO KEY UPDATE" : ""),
                             {c.userId});
      if (held.empty()) return StoreError{Code::NotFound, "no account " + c.userId};
      const int64_t gold = held[0].Int(0);
      const int64_t bonusGold = held[0].Int(1);
      // The debit as a positive number, so the comparisons below read naturally: a change of -30
      // takes 30.
      const int64_t take = -c.amount;
      switch (c.kind) {
        case GoldKind::Bonus:
          if (bonusGold < take)
            return refuse("the bonus gold of " + c.userId + " is " + std::to_string(bonusGold) +
                          ", short of " + std::to_string(take));
          bonus[i] = c.amount;
          break;
        case GoldKind::Withdrawable:
          // The withdrawable gold is what remains once the bonus gold is set aside. With 100 gold
          // of which 30 is bonus, a withdrawal of 80 is refused, as only 70 may leave.
          if (gold - bonusGold < take)
            return refuse("the withdrawable gold of " + c.userId + " is " +
                          std::to_string(gold - bonusGold) + ", short of " + std::to_string(take) +
                          " (bonus gold is never withdrawn)");
          bonus[i] = 0;
          break;
        // With 100 gold of which 30 is bonus, a debit of 50 gets the part -30: the account ends
        // with 50 gold and no bonus. When the whole balance is too small, the part is still set
        // here and the UPDATE below refuses the change.
        case GoldKind::Auto:
          // Bonus gold first: what a player was given is played before what it can withdraw.
          bonus[i] = -std::min(bonusGold, take);
          break;
      }
    }
    // Signed like the amount, and it becomes both the change of bonus_gold and the bonus_amount of
    // the ledger row. Audit's comparison of the two sums depends on that.
    const int64_t part = *bonus[i];
    // The balance check and the change are one statement: no other transaction can come
    // between reading the balance and writing it.
    auto updated = conn.Query(
        "UPDATE accounts SET gold = gold + $1, bonus_gold = bonus_gold + $4 WHERE user_id = $2 "
        "AND gold + $1 >= 0 AND gold + $1 <= $3 AND bonus_gold + $4 >= 0 "
        "AND bonus_gold + $4 <= gold + $1 RETURNING gold",
        {c.amount, c.userId, kMaxBalance, part});
    // No row means that the account is missing or that a bound was broken: gold below 0 or above
    // kMaxBalance, or bonus gold below 0 or above the gold. The steps below find out which,
    // starting with the chance that the same operation has just been committed elsewhere.
    if (updated.empty()) {
      if (EntryByKey(conn, c.userId, op.idempotencyKey))
        throw SqlError(SqlError::Kind::Retry, "the same operation committed meanwhile");
      auto account = conn.Query("SELECT gold FROM accounts WHERE user_id = $1", {c.userId});
      if (account.empty()) return StoreError{Code::NotFound, "no account " + c.userId};
      int64_t gold = account[0].Int(0);
      // InsufficientGold also covers a credit that would lift the balance over the limit; the
      // message tells the two apart. With a balance of 20 and a change of -50 it says 20, short of
      // 50.
      if (c.amount > 0)
        return StoreError{Code::InsufficientGold,
                          "the balance of " + c.userId + " would pass the limit"};
      return StoreError{Code::InsufficientGold, "the balance of " + c.userId + " is " +
                                                    std::to_string(gold) + ", short of " +
                                                    std::to_string(-c.amount)};
    }
    // The balance as the UPDATE left it, not a value worked out from an earlier read, so
    // balance_after fits the ledger's running sum.
    int64_t balance = updated[0].Int(0);
    auto id = conn.Query(
        "INSERT INTO ledger (user_id, amount, balance_after, reason, reference, idempotency_key, "
        "created_at, bonus_amount) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
        {c.userId, c.amount, balance, op.reason, op.reference, op.idempotencyKey, now, part});
    LedgerEntry& e = out.entries[i];
    // The id comes from the database, and the stakes and withdrawals rows point to it.
    e.id = id.at(0).Int(0);
    e.userId = c.userId;
    e.amount = c.amount;
    e.balanceAfter = balance;
    e.reason = op.reason;
    e.reference = op.reference;
    e.idempotencyKey = op.idempotencyKey;
    e.createdAt = now;
    e.bonusAmount = part;
    // The stake is stored as a positive amount although its ledger row is negative: -100 in the
    // ledger is a stake of 100. The ledger id ties the two together, and Audit checks the link
    // from both sides.
    if (op.claim == Claim::Stake) {
      conn.Query(
          "INSERT INTO stakes (user_id, room, amount, ledger_id, created_at) VALUES ($1, $2, $3, "
          "$4, $5)",
          {c.userId, op.reference, -c.amount, e.id, now});
    }
  }
  return out;
}

// Oldest entry first. An id without an account gives an empty list, not an error, since only the
// ledger is read.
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
  // Keeps one device per player: a new sign-in overwrites the earlier one, so the table tells the
  // device signed in last and holds no history. A signedInAt of 0 is replaced by the current time.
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
        // An empty optional means that no sign-in is recorded. It does not tell whether the
        // account exists, as that table is not read.
        if (rows.empty()) return std::optional<DeviceSignIn>();
        return std::optional<DeviceSignIn>(DeviceSignIn{
            rows[0].Text(0), rows[0].Text(1), rows[0].Text(2), rows[0].Text(3), rows[0].Int(4)});
      });
}

// The column name becomes part of the SQL text, so it must be a fixed name from the code; the
// callers here pass literals. The value itself is bound, and the last argument serves the error
// messages alone.
Result<Account> SqlStore::FindAccountBy(const char* column, const std::string& value,
                                        const char* what) {
  if (auto e = CheckText(value, what, kMaxIdBytes, true)) return *e;
  return Transact<Account>(Tx::Read, [&](SqlConnection& conn) -> Result<Account> {
    auto rows = conn.Query(
        std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE " + column + " = $1",
        {value});
    if (rows.empty()) return StoreError{Code::NotFound, std::string("no account with this ") + what};
    return AccountFrom(rows[0]);
  });
}

Result<Account> SqlStore::FindAccountByPlayerId(const std::string& playerId) {
  return FindAccountBy("player_id", playerId, "player id");
}

Result<Account> SqlStore::FindAccountByReferralCode(const std::string& code) {
  return FindAccountBy("referral_code", code, "referral code");
}

// Finds accounts whose name, e-mail or player id contains the text, oldest account first, up to
// the limit. An empty text is allowed and matches every account, which makes this a plain listing.
// COALESCE turns a missing e-mail or player id into an empty text, so the comparison gives a clear
// yes or no.
Result<std::vector<Account>> SqlStore::SearchAccounts(const std::string& text, size_t limit) {
  if (auto e = CheckText(text, "search text", 254, false)) return *e;
  // Both sides are lowered by the database, so each folds case as far as it knows how
  // (SQLite: ASCII letters; PostgreSQL: its locale's letters).
  const std::string pattern = LikeLiteral(text);
  return Transact<std::vector<Account>>(
      Tx::Read, [&](SqlConnection& conn) -> Result<std::vector<Account>> {
        return AccountsFrom(conn.Query(
            std::string("SELECT ") + kAccountColumns +
                " FROM accounts WHERE LOWER(name) LIKE '%' || LOWER($1) || '%' ESCAPE '\\' "
                "OR LOWER(COALESCE(email, '')) LIKE '%' || LOWER($1) || '%' ESCAPE '\\' "
                "OR LOWER(COALESCE(player_id, '')) LIKE '%' || LOWER($1) || '%' ESCAPE '\\' "
                "ORDER BY created_at, user_id LIMIT $2",
            {pattern, LimitOf(limit)}));
      });
}

// Links a facebook id to the account, or removes the link when the text is empty. The conflict
// check leaves out the player's own row, so setting the same id again succeeds.
Status SqlStore::SetFacebookId(const std::string& userId, const std::string& facebookId) {
  for (auto e : {CheckText(userId, "user id", kMaxIdBytes, true),
                 CheckText(facebookId, "facebook id", kMaxIdBytes, false)})
    if (e) return *e;
  // The removed link is stored as NULL, in line with CreateAccount. Empty texts would clash with
  // each other in the unique index.
  const SqlValue value = facebookId.empty() ? SqlValue(nullptr) : SqlValue(facebookId);
  return Transact<Done>(Tx::Write, [&](SqlConnection& conn) -> Status {
    // Looked up first for a clear message; a race past it ends in the unique index, and the
    // rerun finds the winner here.
    if (!facebookId.empty() &&
        !conn.Query("SELECT 1 FROM accounts WHERE facebook_id = $1 AND user_id <> $2",
                    {facebookId, userId})
             .empty())
      return StoreError{Code::Conflict, "an account with this facebook id exists"};
    if (conn.Query("UPDATE accounts SET facebook_id = $2 WHERE user_id = $1 RETURNING user_id",
                   {userId, value})
            .empty())
      return StoreError{Code::NotFound, "no account " + userId};
    return Done{};
  });
}

Result<std::vector<Account>> SqlStore::FindAccountsByFacebookIds(
    const std::vector<std::string>& facebookIds) {
  // The set drops repeated ids, so an account cannot come back twice through two chunks. Empty ids
  // are skipped as well, and ids without an account are simply missing from the result.
  std::set<std::string> ids;
  for (const auto& id : facebookIds) {
    if (auto e = CheckText(id, "facebook id", kMaxIdBytes, false)) return *e;
    if (!id.empty()) ids.insert(id);
  }
  // A few hundred placeholders per statement stays far below either database's bound.
  constexpr size_t kChunk = 500;
  const std::vector<std::string> list(ids.begin(), ids.end());
  return Transact<std::vector<Account>>(
      Tx::Snapshot, [&](SqlConnection& conn) -> Result<std::vector<Account>> {
        std::vector<Account> out;
        // 1200 ids give three statements with 500, 500 and 200 placeholders. They run under
        // Snapshot, so an account whose link moves between ids meanwhile is not seen in two
        // states. With no ids the loop does not run and the list is empty.
        for (size_t from = 0; from < list.size(); from += kChunk) {
          std::string sql =
              std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE facebook_id IN (";
          std::vector<SqlValue> params;
          for (size_t i = from; i < std::min(list.size(), from + kChunk); ++i) {
            // Numbering restarts at $1 for each chunk, because the parameters are bound per
            // statement. It uses the count before the value is added.
            sql += (params.empty() ? "$" : ", $") + std::to_string(params.size() + 1);
            params.emplace_back(list[i]);
          }
          sql += ") ORDER BY created_at, user_id";
          auto found = AccountsFrom(conn.Query(sql, params));
          out.insert(out.end(), found.begin(), found.end());
        }
        return out;
      });
}

namespace {

MatchRecord MatchFrom(const SqlRow& row) {
  // Positional on both sides: the cells follow kMatchColumns and the braces follow the order of
  // MatchRecord's members. Cell 0, the column named room, becomes the match id, while the room's
  // name is cell 6.
  return MatchRecord{row.Text(0), row.Text(1), row.Text(2), row.Text(3), row.Int(4), row.Int(5), row.Text(6)};
}

// `room` of matches, stakes and prizes holds the match id: the key of the match's money.
constexpr const char* kMatchColumns = "m.room, m.node, m.lobby, m.kind, m.stake, m.started_at, m.room_name";

}  // namespace

// Records a match once and returns what is stored. The first record stands: a repeat with another
// stake or node changes nothing and gets the first values back, so the caller should go on with
// the returned record and not with its own.
Result<MatchRecord> SqlStore::RecordMatch(const MatchRecord& m) {
  for (auto e : {CheckText(m.matchId, "match id", kMaxIdBytes, true), CheckText(m.node, "node", kMaxIdBytes, false),
                 CheckText(m.lobby, "lobby", kMaxIdBytes, false), CheckText(m.kind, "kind", 32, false),
                 CheckText(m.roomName, "room", kMaxIdBytes, false)})
    if (e) return *e;
  if (m.stake <= 0) return StoreError{Code::Invalid, "a match's stake must be above 0"};
  return Transact<MatchRecord>(Tx::Write, [&](SqlConnection& conn) -> Result<MatchRecord> {
    // The insert ignores an existing row, and the read that follows runs in the same transaction,
    // so both the first caller and a later one get the stored row. A startedAt of 0 is replaced by
    // the current time.
    conn.Query(
        "INSERT INTO matches (room, node, lobby, kind, stake, started_at, room_name) VALUES ($1, $2, $3, $4, $5, $6, $7) "
        "ON CONFLICT (room) DO NOTHING",
        {m.matchId, m.node, m.lobby, m.kind, m.stake, m.startedAt ? m.startedAt : NowSeconds(), m.roomName});
    auto rows = conn.Query(std::string("SELECT ") + kMatchColumns + " FROM matches m WHERE m.room = $1", {m.matchId});
    if (rows.empty()) return StoreError{Code::Unavailable, "the match record of " + m.matchId + " vanished"};
    return MatchFrom(rows[0]);
  });
}

Result<MatchRecord> SqlStore::FindMatch(const std::string& matchId) {
  if (auto e = CheckText(matchId, "match id", kMaxIdBytes, true)) return *e;
  return Transact<MatchRecord>(Tx::Single, [&](SqlConnection& conn) -> Result<MatchRecord> {
    auto rows = conn.Query(std::string("SELECT ") + kMatchColumns + " FROM matches m WHERE m.room = $1", {matchId});
    if (rows.empty()) return StoreError{Code::NotFound, "no match " + matchId};
    return MatchFrom(rows[0]);
  });
}

// Lists the matches of one node that took stakes and have not been paid, oldest first. A refund
// writes a prizes row as well when it is made under the Prizes claim, so refunded matches drop out
// too. Matches without a stake are left out, as they hold no gold to return.
Result<std::vector<MatchRecord>> SqlStore::UnsettledMatches(const std::string& node) {
  if (auto e = CheckText(node, "node", kMaxIdBytes, false)) return *e;
  return Transact<std::vector<MatchRecord>>(Tx::Single, [&](SqlConnection& conn) -> Result<std::vector<MatchRecord>> {
    auto rows = conn.Query(
        std::string("SELECT ") + kMatchColumns + " FROM matches m WHERE m.node = $1 "
        "AND NOT EXISTS (SELECT 1 FROM prizes p WHERE p.room = m.room) "
        "AND EXISTS (SELECT 1 FROM stakes s WHERE s.room = m.room) ORDER BY m.started_at, m.room",
        {node});
    std::vector<MatchRecord> out;
    for (const auto& row : rows) out.push_back(MatchFrom(row));
    return out;
  });
}

Result<std::vector<StakeRecord>> SqlStore::StakesOf(const std::string& matchId) {
  if (auto e = CheckText(matchId, "match id", kMaxIdBytes, true)) return *e;
  return Transact<std::vector<StakeRecord>>(Tx::Single, [&](SqlConnection& conn) -> Result<std::vector<StakeRecord>> {
    // The LEFT JOIN keeps a stake whose ledger row is missing and reports a balance of 0 for it.
    // The balance is the one right after the stake was taken, not the current one.
    auto rows = conn.Query(
        "SELECT s.user_id, s.room, s.amount, COALESCE(l.balance_after, 0) FROM stakes s "
        "LEFT JOIN ledger l ON l.id = s.ledger_id WHERE s.room = $1 ORDER BY s.user_id",
        {matchId});
    std::vector<StakeRecord> out;
    for (const auto& row : rows) out.push_back(StakeRecord{row.Text(0), row.Text(1), row.Int(2), row.Int(3)});
    return out;
  });
}

// Finds a player's stake in an unpaid match by the room's name. Several matches may share a name,
// so the newest one counts, by start time and then by the stake's own time. An empty optional
// means there is no open stake under that name.
Result<std::optional<StakeRecord>> SqlStore::OpenStakeInRoom(const std::string& roomName, const std::string& userId) {
  for (auto e : {CheckText(roomName, "room", kMaxIdBytes, true), CheckText(userId, "user id", kMaxIdBytes, true)})
    if (e) return *e;
  return Transact<std::optional<StakeRecord>>(
      Tx::Single, [&](SqlConnection& conn) -> Result<std::optional<StakeRecord>> {
        auto rows = conn.Query(
            "SELECT s.user_id, s.room, s.amount, COALESCE(l.balance_after, 0) FROM matches m "
            "JOIN stakes s ON s.room = m.room LEFT JOIN ledger l ON l.id = s.ledger_id "
            "WHERE m.room_name = $1 AND s.user_id = $2 AND NOT EXISTS (SELECT 1 FROM prizes p WHERE p.room = m.room) "
            "ORDER BY m.started_at DESC, s.created_at DESC LIMIT 1",
            {roomName, userId});
        if (rows.empty()) return std::optional<StakeRecord>();
        return std::optional<StakeRecord>(StakeRecord{rows[0].Text(0), rows[0].Text(1), rows[0].Int(2), rows[0].Int(3)});
      });
}

Result<PlayerSnapshot> SqlStore::Snapshot(const std::string& userId) {
  return SnapshotOf(userId, nullptr);
}

Result<PlayerSnapshot> SqlStore::Snapshot(const std::string& userId, const std::string& sessionId) {
  return SnapshotOf(userId, &sessionId);
}

// Collects account, device, statistics and, on request, the session's standing in one statement,
// so the parts belong to one moment and cost one round trip. Both Snapshot overloads come here; a
// null sessionId means that the session was not asked about, and snapshot.session is then left
// unset.
Result<PlayerSnapshot> SqlStore::SnapshotOf(const std::string& userId, const std::string* sessionId) {
  if (auto e = CheckText(userId, "user id", kMaxIdBytes, true)) return *e;
  if (sessionId)
    if (auto e = CheckText(*sessionId, "session id", kMaxIdBytes, false)) return *e;
  return Transact<PlayerSnapshot>(Tx::Single, [&](SqlConnection& conn) -> Result<PlayerSnapshot> {
    // The session's columns come last, so the others keep their places.
    const std::string session =
        sessionId ? ", a.session_generation, (SELECT COUNT(*) FROM ended_sessions WHERE session_id = $2)" : "";
    // Cells 0 to 12 follow kAccountColumns, 13 to 16 hold the device, 17 to 23 the statistics and
    // 24 the bonus gold. The LEFT JOINs keep the account when it has no device or no games yet.
    // The second parameter is bound only when the session part, which uses it, is in the text.
    auto rows = conn.Query(
        "SELECT a.user_id, a.email, a.password_hash, a.disabled, a.name, a.register_type, a.referral_code, "
        "a.player_id, a.country_id, a.avatar_path, a.created_at, a.gold, a.facebook_id, "
        "d.device_id, d.device_type, d.device_token, d.signed_in_at, "
        "s.games_played, s.games_won, s.two_player_wins, s.four_player_wins, s.private_table_wins, s.draws, "
        "s.total_earning, a.bonus_gold" + session + " FROM accounts a LEFT JOIN devices d ON d.user_id = a.user_id "
        "LEFT JOIN player_stats s ON s.user_id = a.user_id WHERE a.user_id = $1",
        sessionId ? std::vector<SqlValue>{userId, *sessionId} : std::vector<SqlValue>{userId});
    if (rows.empty()) return StoreError{Code::NotFound, "no account " + userId};
    const SqlRow& row = rows[0];
    PlayerSnapshot snapshot;
    // The joined columns stand between facebook_id and bonus_gold, so the bonus cell is named
    // here; the default of 13 would read the device id.
    snapshot.account = AccountFrom(row, 24);
    // A NULL device id means the join found no row, and snapshot.device stays as it was made. The
    // same test on games_played below guards the statistics, where Int() would throw on NULL.
    if (row.at(13)) snapshot.device = DeviceSignIn{userId, row.Text(13), row.Text(14), row.Text(15), row.Int(16)};
    snapshot.stats.userId = userId;
    if (row.at(17)) {
      snapshot.stats.gamesPlayed = row.Int(17);
      snapshot.stats.gamesWon = row.Int(18);
      snapshot.stats.twoPlayerWins = row.Int(19);
      snapshot.stats.fourPlayerWins = row.Int(20);
      snapshot.stats.privateTableWins = row.Int(21);
      snapshot.stats.draws = row.Int(22);
      snapshot.stats.totalEarning = row.Int(23);
    }
    // The last two columns, wherever the others end.
    if (sessionId) snapshot.session = SessionStanding{row.Int(row.size() - 2), row.Int(row.size() - 1) != 0};
    return snapshot;
  });
}

// Answers with the account's current session generation and whether this session was ended on its
// own. The two facts are separate: ending all sessions raises the generation and writes no row to
// ended_sessions.
Result<SessionStanding> SqlStore::SessionStandingOf(const std::string& userId, const std::string& sessionId) {
  for (auto e : {CheckText(userId, "user id", kMaxIdBytes, true), CheckText(sessionId, "session id", kMaxIdBytes, false)})
    if (e) return *e;
  // Asked on every connect, API request and web RPC: one statement, two primary-key look-ups.
  return Transact<SessionStanding>(Tx::Single, [&](SqlConnection& conn) -> Result<SessionStanding> {
    auto rows = conn.Query(
        "SELECT (SELECT session_generation FROM accounts WHERE user_id = $1), "
        "(SELECT COUNT(*) FROM ended_sessions WHERE session_id = $2)",
        {userId, sessionId});
    SessionStanding standing;
    if (!rows.empty()) {
      // The sub-select gives NULL when the account does not exist. The generation then keeps its
      // default, and the result is still a success, so this call does not report a missing
      // account.
      if (rows[0].at(0)) standing.generation = rows[0].Int(0);
      standing.ended = rows[0].Int(1) != 0;
    }
    return standing;
  });
}

// Marks one session as ended until the given time. The account is not looked up here, and ending
// the same session twice succeeds. Each call also clears expired records, which keeps the table
// from growing without a separate cleaning job.
Status SqlStore::EndSession(const std::string& userId, const std::string& sessionId, int64_t until) {
  for (auto e : {CheckText(userId, "user id", kMaxIdBytes, true), CheckText(sessionId, "session id", kMaxIdBytes, true)})
    if (e) return *e;
  return Transact<Done>(Tx::Write, [&](SqlConnection& conn) -> Status {
    const int64_t now = NowSeconds();
    // Nothing of an expired session is left to end: its record goes, and none is made.
    conn.Query("DELETE FROM ended_sessions WHERE until < $1", {now});
    if (until < now) return Done{};
    // On a repeat the later end time stays: with 500 stored, a call with 300 leaves 500 and a call
    // with 700 raises it. An earlier time could let the record be deleted while the session is
    // still within its life.
    conn.Query(
        "INSERT INTO ended_sessions (session_id, user_id, until) VALUES ($1, $2, $3) "
        "ON CONFLICT (session_id) DO UPDATE SET until = CASE WHEN excluded.until > ended_sessions.until "
        "THEN excluded.until ELSE ended_sessions.until END",
        {sessionId, userId, until});
    return Done{};
  });
}

// Raises the account's session generation by one, say from 4 to 5, and returns the new value. One
// statement does it, so two calls at once give two steps and neither is lost.
Result<int64_t> SqlStore::EndAllSessions(const std::string& userId) {
  if (auto e = CheckText(userId, "user id", kMaxIdBytes, true)) return *e;
  return Transact<int64_t>(Tx::Write, [&](SqlConnection& conn) -> Result<int64_t> {
    auto rows = conn.Query(
        "UPDATE accounts SET session_generation = session_generation + 1 WHERE user_id = $1 "
        "RETURNING session_generation",
        {userId});
    if (rows.empty()) return StoreError{Code::NotFound, "no account " + userId};
    return rows[0].Int(0);
  });
}

Result<PlayerStats> SqlStore::StatsOf(const std::string& userId) {
  if (auto e = CheckText(userId, "user id", kMaxIdBytes, true)) return *e;
  return Transact<PlayerStats>(Tx::Read, [&](SqlConnection& conn) -> Result<PlayerStats> {
    // One statement: the account and its statistics as of one moment.
    auto rows = conn.Query(
        "SELECT a.user_id, s.games_played, s.games_won, s.two_player_wins, s.four_player_wins, "
        "s.private_table_wins, s.draws, s.total_earning FROM accounts a "
        "LEFT JOIN player_stats s ON s.user_id = a.user_id WHERE a.user_id = $1",
        {userId});
    if (rows.empty()) return StoreError{Code::NotFound, "no account " + userId};
    PlayerStats stats;
    stats.userId = userId;
    // NULL here means that the account exists but has no statistics row, so the default values are
    // returned with the user id set. A missing account gave no row at all and was answered with
    // NotFound above.
    if (!rows[0].at(1)) return stats;  // no games yet
    stats.gamesPlayed = rows[0].Int(1);
    stats.gamesWon = rows[0].Int(2);
    stats.twoPlayerWins = rows[0].Int(3);
    stats.fourPlayerWins = rows[0].Int(4);
    stats.privateTableWins = rows[0].Int(5);
    stats.draws = rows[0].Int(6);
    stats.totalEarning = rows[0].Int(7);
    return stats;
  });
}

// Counts a finished game into the player's statistics, once per player and room. It moves no gold:
// earning is only added to a total. The game record and the statistics change in one transaction,
// so a failure between them leaves neither.
Status SqlStore::RecordGame(const GameRecord& r) {
  for (auto e : {CheckText(r.userId, "user id", kMaxIdBytes, true),
                 CheckText(r.room, "room", kMaxIdBytes, true)})
    if (e) return *e;
  if (r.won && r.draw) return StoreError{Code::Invalid, "a game is not both won and drawn"};
  if (r.earning < 0 || r.earning > kMaxAmount)
    return StoreError{Code::Invalid, "earning " + std::to_string(r.earning) + " is out of bounds"};
  // A number rather than a bool, because the same value is used as an addend for the counters
  // below.
  const int64_t won = r.won ? 1 : 0;
  return Transact<Done>(Tx::Write, [&](SqlConnection& conn) -> Status {
    if (!AccountExists(conn, r.userId)) return StoreError{Code::NotFound, "no account " + r.userId};
    // The record is the once-only claim: a repeat (also one racing this) inserts nothing and
    // so counts nothing. PostgreSQL makes the racer wait for the winner's commit here.
    if (conn.Query("INSERT INTO game_records (user_id, room, kind, won, draw, earning, "
                   "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7) "
                   "ON CONFLICT (user_id, room) DO NOTHING RETURNING user_id",
                   {r.userId, r.room, std::string(KindName(r.kind)), won,
                    int64_t{r.draw ? 1 : 0}, r.earning, NowSeconds()})
            .empty())
      return Done{};
    using Kind = GameRecord::Kind;
    // The values are this game's share: a two-player win that earned 90 inserts 1 game, 1 win, 1
    // two-player win, 0, 0, 0 draws and 90. For an existing row the same figures are added to the
    // stored ones. A lost or drawn game adds 0 to the win counters of its kind.
    conn.Query(
        "INSERT INTO player_stats (user_id, games_played, games_won, two_player_wins, "
        "four_player_wins, private_table_wins, draws, total_earning) "
        "VALUES ($1, 1, $2, $3, $4, $5, $6, $7) ON CONFLICT (user_id) DO UPDATE SET "
        "games_played = player_stats.games_played + 1, "
        "games_won = player_stats.games_won + excluded.games_won, "
        "two_player_wins = player_stats.two_player_wins + excluded.two_player_wins, "
        "four_player_wins = player_stats.four_player_wins + excluded.four_player_wins, "
        "private_table_wins = player_stats.private_table_wins + excluded.private_table_wins, "
        "draws = player_stats.draws + excluded.draws, "
        "total_earning = player_stats.total_earning + excluded.total_earning",
        {r.userId, won, r.kind == Kind::TwoPlayer ? won : 0, r.kind == Kind::FourPlayer ? won : 0,
         r.kind == Kind::PrivateTable ? won : 0, int64_t{r.draw ? 1 : 0}, r.earning});
    return Done{};
  });
}

// The newest entry is the one with the highest id. Times are in whole seconds and could be equal
// for two entries.
Result<std::optional<LedgerEntry>> SqlStore::LastLedgerEntry(const std::string& userId,
                                                             const std::string& reason) {
  for (auto e : {CheckText(userId, "user id", kMaxIdBytes, true),
                 CheckText(reason, "reason", 64, true)})
    if (e) return *e;
  return Transact<std::optional<LedgerEntry>>(
      Tx::Read, [&](SqlConnection& conn) -> Result<std::optional<LedgerEntry>> {
        auto rows = conn.Query(std::string("SELECT ") + kLedgerColumns +
                                   " FROM ledger WHERE user_id = $1 AND reason = $2 "
                                   "ORDER BY id DESC LIMIT 1",
                               {userId, reason});
        if (rows.empty()) return std::optional<LedgerEntry>();
        return std::optional<LedgerEntry>(EntryFrom(rows[0]));
      });
}

namespace {

// A pair of buddies is one row, the smaller id first, so "a and b" and "b and a" are one fact
// that cannot be half there.
std::pair<std::string, std::string> BuddyPair(const std::string& x, const std::string& y) {
  // The comparison is by bytes: ("u-9", "u-1") and ("u-1", "u-9") both give ("u-1", "u-9").
  // Adding, removing and testing must go through this function, or they would look for a row in
  // the other order.
  return x < y ? std::pair(x, y) : std::pair(y, x);
}

// Refuses a player paired with themselves, which BuddyPair would otherwise turn into a row with
// the same id twice.
std::optional<StoreError> CheckBuddies(const std::string& userId, const std::string& buddyId) {
  for (auto e : {CheckText(userId, "user id", kMaxIdBytes, true),
                 CheckText(buddyId, "buddy id", kMaxIdBytes, true)})
    if (e) return e;
  if (userId == buddyId) return StoreError{Code::Invalid, "a player is not their own buddy"};
  return std::nullopt;
}

}  // namespace

Status SqlStore::AddBuddy(const std::string& userId, const std::string& buddyId) {
  if (auto e = CheckBuddies(userId, buddyId)) return *e;
  const auto [a, b] = BuddyPair(userId, buddyId);
  // Adding a pair that exists already succeeds and keeps the first created_at. Both accounts are
  // checked, in the order given, so the error names the one that is missing.
  return Transact<Done>(Tx::Write, [&](SqlConnection& conn) -> Status {
    for (const std::string* id : {&userId, &buddyId})
      if (!AccountExists(conn, *id)) return StoreError{Code::NotFound, "no account " + *id};
    conn.Query(
        "INSERT INTO buddies (user_a, user_b, created_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (user_a, user_b) DO NOTHING",
        {a, b, NowSeconds()});
    return Done{};
  });
}

Status SqlStore::RemoveBuddy(const std::string& userId, const std::string& buddyId) {
  if (auto e = CheckBuddies(userId, buddyId)) return *e;
  const auto [a, b] = BuddyPair(userId, buddyId);
  return Transact<Done>(Tx::Write, [&](SqlConnection& conn) -> Status {
    for (const std::string* id : {&userId, &buddyId})
      if (!AccountExists(conn, *id)) return StoreError{Code::NotFound, "no account " + *id};
    // Removing a pair that is not there also succeeds; only a missing account is an error.
    conn.Query("DELETE FROM buddies WHERE user_a = $1 AND user_b = $2", {a, b});
    return Done{};
  });
}

Result<std::vector<Account>> SqlStore::BuddiesOf(const std::string& userId) {
  if (auto e = CheckText(userId, "user id", kMaxIdBytes, true)) return *e;
  return Transact<std::vector<Account>>(
      Tx::Snapshot, [&](SqlConnection& conn) -> Result<std::vector<Account>> {
        if (!AccountExists(conn, userId)) return StoreError{Code::NotFound, "no account " + userId};
        // The player may stand on either side of a pair, depending on how the two ids compare, so
        // both sides are searched and joined.
        return AccountsFrom(conn.Query(
            std::string("SELECT ") + kAccountColumns +
                " FROM accounts WHERE user_id IN (SELECT user_b FROM buddies WHERE user_a = $1 "
                "UNION SELECT user_a FROM buddies WHERE user_b = $1) ORDER BY name, user_id",
            {userId}));
      });
}

Result<bool> SqlStore::AreBuddies(const std::string& userId, const std::string& otherId) {
  for (auto e : {CheckText(userId, "user id", kMaxIdBytes, true),
                 CheckText(otherId, "user id", kMaxIdBytes, true)})
    if (e) return *e;
  // Answered without the database, since AddBuddy does not let such a pair in. For other ids false
  // can also mean that an account does not exist.
  if (userId == otherId) return false;
  const auto [a, b] = BuddyPair(userId, otherId);
  return Transact<bool>(Tx::Read, [&](SqlConnection& conn) -> Result<bool> {
    return !conn.Query("SELECT 1 FROM buddies WHERE user_a = $1 AND user_b = $2", {a, b}).empty();
  });
}

// Opens a shared table under a code that is not yet in use. The joinedBy and usedAt of the
// argument are ignored, so a new table starts out unused. Codes of used tables stay taken, because
// the check does not look at whether a table was joined.
Result<TeamUpTable> SqlStore::CreateTeamUp(const TeamUpTable& t) {
  for (auto e : {CheckText(t.shareCode, "share code", 64, true),
                 CheckText(t.lobby, "lobby", kMaxIdBytes, false),
                 CheckText(t.gameVariation, "game variation", kMaxIdBytes, false),
                 CheckText(t.creatorId, "creator id", kMaxIdBytes, true),
                 CheckText(t.roomName, "room name", kMaxIdBytes, false)})
    if (e) return *e;
  if (t.bet < 0 || t.bet > kMaxAmount)
    return StoreError{Code::Invalid, "bet " + std::to_string(t.bet) + " is out of bounds"};
  const int64_t createdAt = t.createdAt > 0 ? t.createdAt : NowSeconds();
  return Transact<TeamUpTable>(Tx::Write, [&](SqlConnection& conn) -> Result<TeamUpTable> {
    if (!AccountExists(conn, t.creatorId))
      return StoreError{Code::NotFound, "no account " + t.creatorId};
    // A race past this look ends in the primary key, and the rerun reports it here.
    if (!conn.Query("SELECT 1 FROM teamup_tables WHERE share_code = $1", {t.shareCode}).empty())
      return StoreError{Code::Conflict, "the share code " + t.shareCode + " is taken"};
    auto rows = conn.Query(
        std::string("INSERT INTO teamup_tables (share_code, lobby, game_variation, bet, "
                    "creator_id, room_name, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7) "
                    "RETURNING ") +
            kTeamUpColumns,
        {t.shareCode, t.lobby, t.gameVariation, t.bet, t.creatorId, t.roomName, createdAt});
    // Built from the row the INSERT returns, which also holds the values the database filled in.
    return TeamUpFrom(rows.at(0));
  });
}

Result<TeamUpTable> SqlStore::FindTeamUp(const std::string& shareCode) {
  if (auto e = CheckText(shareCode, "share code", 64, true)) return *e;
  return Transact<TeamUpTable>(Tx::Read, [&](SqlConnection& conn) -> Result<TeamUpTable> {
    auto rows = conn.Query(
        std::string("SELECT ") + kTeamUpColumns + " FROM teamup_tables WHERE share_code = $1",
        {shareCode});
    if (rows.empty()) return StoreError{Code::NotFound, "no table with the code " + shareCode};
    return TeamUpFrom(rows[0]);
  });
}

// Lets one other player take the table behind a code. A second use is a Conflict, also when the
// same player repeats it, so a caller that lost the first answer can find the table through
// LatestTeamUp.
Result<TeamUpTable> SqlStore::UseTeamUp(const std::string& shareCode, const std::string& userId,
                                        int64_t now) {
  for (auto e : {CheckText(shareCode, "share code", 64, true),
                 CheckText(userId, "user id", kMaxIdBytes, true)})
    if (e) return *e;
  const int64_t usedAt = now > 0 ? now : NowSeconds();  // 0 marks an unused table
  return Transact<TeamUpTable>(Tx::Write, [&](SqlConnection& conn) -> Result<TeamUpTable> {
    // Read first to tell the reasons for a refusal apart: an unknown code, one's own table or an
    // unknown player. The decision about who gets the table is left to the UPDATE.
    auto found = conn.Query(
        std::string("SELECT ") + kTeamUpColumns + " FROM teamup_tables WHERE share_code = $1",
        {shareCode});
    if (found.empty()) return StoreError{Code::NotFound, "no table with the code " + shareCode};
    if (TeamUpFrom(found[0]).creatorId == userId)
      return StoreError{Code::Invalid, "a player cannot join their own table"};
    if (!AccountExists(conn, userId)) return StoreError{Code::NotFound, "no account " + userId};
    // The condition and the change are one statement: of several players using the code at
    // once exactly one changes the row (PostgreSQL re-reads it after waiting on the winner).
    auto used = conn.Query(std::string("UPDATE teamup_tables SET joined_by = $2, used_at = $3 "
                                       "WHERE share_code = $1 AND joined_by IS NULL RETURNING ") +
                               kTeamUpColumns,
                           {shareCode, userId, usedAt});
    if (used.empty())
      return StoreError{Code::Conflict, "the table with the code " + shareCode + " was used"};
    return TeamUpFrom(used[0]);
  });
}

Result<std::optional<TeamUpTable>> SqlStore::LatestTeamUp(const std::string& userId) {
  if (auto e = CheckText(userId, "user id", kMaxIdBytes, true)) return *e;
  // An example of the order: a player created a table at 100 that was joined at 300, and joined
  // another's at 200. Their own counts as 100, so the table they joined is the latest.
  return Transact<std::optional<TeamUpTable>>(
      Tx::Read, [&](SqlConnection& conn) -> Result<std::optional<TeamUpTable>> {
        // Newest by the moment this user took part: when they created it or when they joined.
        auto rows = conn.Query(
            std::string("SELECT ") + kTeamUpColumns +
                " FROM teamup_tables WHERE creator_id = $1 OR joined_by = $1 "
                "ORDER BY CASE WHEN creator_id = $1 THEN created_at ELSE used_at END DESC, "
                "created_at DESC, share_code DESC LIMIT 1",
            {userId});
        if (rows.empty()) return std::optional<TeamUpTable>();
        return std::optional<TeamUpTable>(TeamUpFrom(rows[0]));
      });
}

// Takes the gold at once and leaves a pending request for DecideWithdrawal. Request, debit and the
// link between them share one transaction. A repeat with the same key and amount returns the
// stored request in its present state, which may be settled or rejected by then.
Result<Withdrawal> SqlStore::RequestWithdrawal(const std::string& userId, int64_t gold,
                                               const std::string& idempotencyKey) {
  for (auto e : {CheckText(userId, "user id", kMaxIdBytes, true),
                 CheckText(idempotencyKey, "idempotency key", kMaxIdBytes, true)})
    if (e) return *e;
  if (gold <= 0 || gold > kMaxAmount)
    return StoreError{Code::Invalid, "withdrawal of " + std::to_string(gold) + " is out of bounds"};
  return Transact<Withdrawal>(Tx::Write, [&](SqlConnection& conn) -> Result<Withdrawal> {
    auto earlier = conn.Query(std::string("SELECT ") + kWithdrawalColumns +
                                  " FROM withdrawals WHERE user_id = $1 AND idempotency_key = $2",
                              {userId, idempotencyKey});
    if (!earlier.empty()) {
      Withdrawal w = WithdrawalFrom(earlier[0]);
      // A key belongs to one amount. Answering a request for 200 with an earlier one for 100 would
      // let the caller believe that 200 was taken.
      if (w.gold != gold)
        return StoreError{Code::Conflict, "idempotency key \"" + idempotencyKey +
                                              "\" was used for another withdrawal"};
      return w;
    }
    if (!AccountExists(conn, userId)) return StoreError{Code::NotFound, "no account " + userId};
    // The request first, for the id its ledger row names. A second request with this key
    // waits on it (PostgreSQL), fails on the key once it commits and reruns into the replay.
    const int64_t now = NowSeconds();
    const int64_t id =
        conn.Query(
                "INSERT INTO withdrawals (user_id, gold, state, idempotency_key, created_at) "
                "VALUES ($1, $2, 'pending', $3, $4) RETURNING id",
                {userId, gold, idempotencyKey, now})
            .at(0)
            .Int(0);
    // Asked for as Withdrawable, so a player with 100 gold of which 30 is bonus can withdraw at
    // most 70, and the ledger row gets a bonus part of 0, as Audit expects.
    auto taken = ApplyGoldIn(conn, {GoldOperation::Claim::None, "withdrawal",
                                    WithdrawalReference(id), WithdrawalKey(idempotencyKey),
                                    {{userId, -gold, GoldKind::Withdrawable}}});
    if (!taken) return taken.error();  // the request goes with the rollback
    // A replay took no gold now: the ledger row belongs to something earlier. Accepting it would
    // leave a new request without gold behind it, so the error rolls the request back.
    if (taken->replayed)
      return StoreError{Code::Conflict, "the ledger already holds this withdrawal's key"};
    // Ties the request to its debit; the ledger id is known only after the gold has been taken.
    conn.Query("UPDATE withdrawals SET ledger_id = $2 WHERE id = $1", {id, taken->entries.at(0).id});
    return Withdrawal{id, userId, gold, Withdrawal::State::Pending, "", now, 0};
  });
}

// Settles or rejects a pending request. Settling moves no gold, because it was taken when the
// request was made; rejecting gives it back. The decision and the refund commit together, so a
// failed refund leaves the request pending.
Result<Withdrawal> SqlStore::DecideWithdrawal(int64_t id, Withdrawal::State decision,
                                              const std::string& note) {
  if (decision == Withdrawal::State::Pending)
    return StoreError{Code::Invalid, "a decision settles or rejects"};
  if (auto e = CheckText(note, "note", kMaxTextBytes, false)) return *e;
  return Transact<Withdrawal>(Tx::Write, [&](SqlConnection& conn) -> Result<Withdrawal> {
    auto found = WithdrawalIn(conn, id);
    if (!found) return StoreError{Code::NotFound, "no withdrawal " + std::to_string(id)};
    if (found->state != Withdrawal::State::Pending) {
      // Repeating the same decision returns the stored row with its first note and time, and the
      // new note is dropped. The opposite decision is a Conflict.
      if (found->state == decision) return *found;
      return StoreError{Code::Conflict, "withdrawal " + std::to_string(id) + " was " +
                                            StateName(found->state) + " already"};
    }
    const int64_t now = NowSeconds();
    // Only a pending request changes. On PostgreSQL a racing decision waits here for the
    // first one's commit and then finds nothing pending: it runs again and answers from the
    // decided row, so the gold comes back once.
    if (conn.Query("UPDATE withdrawals SET state = $2, note = $3, decided_at = $4 "
                   "WHERE id = $1 AND state = 'pending' RETURNING id",
                   {id, std::string(StateName(decision)), note, now})
            .empty())
      throw SqlError(SqlError::Kind::Retry, "the withdrawal was decided meanwhile");
    if (decision == Withdrawal::State::Rejected) {
      // The full amount returns as withdrawable gold, matching the debit that had no bonus part.
      // With kind Auto the credit would count as bonus, and the player could no longer withdraw
      // it.
      auto refund = ApplyGoldIn(conn, {GoldOperation::Claim::None, "withdrawal-refund",
                                       WithdrawalReference(id), RefundKey(id),
                                       {{found->userId, found->gold, GoldKind::Withdrawable}}});
      if (!refund) return refund.error();
      // The fixed refund key means a replay gave nothing back now. It is reported as a Conflict,
      // so that the rejection is not recorded with a refund that was made some other way.
      if (refund->replayed)
        return StoreError{Code::Conflict, "the ledger already holds this withdrawal's refund"};
      conn.Query("UPDATE withdrawals SET refund_ledger_id = $2 WHERE id = $1",
                 {id, refund->entries.at(0).id});
    }
    // Brings the copy read at the start in line with what the UPDATE wrote, which saves reading
    // the row again.
    found->state = decision;
    found->note = note;
    found->decidedAt = now;
    return *found;
  });
}

// Lists requests by id, so the oldest come first and a limit cuts off the newest. Without a state
// the list covers pending and decided ones alike.
Result<std::vector<Withdrawal>> SqlStore::Withdrawals(std::optional<Withdrawal::State> state,
                                                      size_t limit) {
  return Transact<std::vector<Withdrawal>>(
      Tx::Read, [&](SqlConnection& conn) -> Result<std::vector<Withdrawal>> {
        SqlRows rows;
        if (state) {
          rows = conn.Query(std::string("SELECT ") + kWithdrawalColumns +
                                " FROM withdrawals WHERE state = $1 ORDER BY id LIMIT $2",
                            {std::string(StateName(*state)), LimitOf(limit)});
        } else {
          rows = conn.Query(std::string("SELECT ") + kWithdrawalColumns +
                                " FROM withdrawals ORDER BY id LIMIT $1",
                            {LimitOf(limit)});
        }
        std::vector<Withdrawal> out;
        for (const auto& row : rows) out.push_back(WithdrawalFrom(row));
        return out;
      });
}

Result<Notice> SqlStore::AddNotice(const Notice& n) {
  for (auto e : {CheckText(n.title, "title", kMaxIdBytes * 2, false),
                 CheckText(n.message, "message", kMaxNoticeBytes, false)})
    if (e) return *e;
  if (n.type != "Notice" && n.type != "Maintenance")
    return StoreError{Code::Invalid, "a notice's type is \"Notice\" or \"Maintenance\""};
  // Equal times pass; only a stop before the start is refused.
  if (n.stopsAt < n.startsAt)
    return StoreError{Code::Invalid, "a notice stops before it starts"};
  return Transact<Notice>(Tx::Write, [&](SqlConnection& conn) -> Result<Notice> {
    // The id in the argument is ignored: the database assigns one, and the notice returned carries
    // it for a later RemoveNotice.
    auto rows = conn.Query(
        std::string("INSERT INTO notices (title, message, type, starts_at, stops_at, forced, "
                    "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING ") +
            kNoticeColumns,
        {n.title, n.message, n.type, n.startsAt, n.stopsAt, int64_t{n.forced ? 1 : 0},
         NowSeconds()});
    return NoticeFrom(rows.at(0));
  });
}

Status SqlStore::RemoveNotice(int64_t id) {
  return Transact<Done>(Tx::Write, [&](SqlConnection& conn) -> Status {
    // RETURNING tells whether a row was deleted, so a second removal of the same notice answers
    // NotFound.
    if (conn.Query("DELETE FROM notices WHERE id = $1 RETURNING id", {id}).empty())
      return StoreError{Code::NotFound, "no notice " + std::to_string(id)};
    return Done{};
  });
}

// Returns the stored notices regardless of time, past and future ones included; choosing those
// that apply now is left to the caller, which has startsAt and stopsAt for it.
Result<std::vector<Notice>> SqlStore::Notices() {
  return Transact<std::vector<Notice>>(
      Tx::Read, [&](SqlConnection& conn) -> Result<std::vector<Notice>> {
        std::vector<Notice> out;
        for (const auto& row : conn.Query(std::string("SELECT ") + kNoticeColumns +
                                          " FROM notices ORDER BY starts_at, id"))
          out.push_back(NoticeFrom(row));
        return out;
      });
}

Status SqlStore::SetSetting(const std::string& key, const std::string& value) {
  for (auto e : {CheckText(key, "setting name", kMaxIdBytes, true),
                 CheckText(value, "setting value", kMaxSettingBytes, false)})
    if (e) return *e;
  return Transact<Done>(Tx::Write, [&](SqlConnection& conn) -> Status {
    // One statement creates or overwrites the setting, so two writers at once do not clash on the
    // name, and the one that runs later stands. An empty value is allowed and is stored as such.
    conn.Query(
        "INSERT INTO settings (name, value, updated_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (name) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        {key, value, NowSeconds()});
    return Done{};
  });
}

Result<std::optional<std::string>> SqlStore::Setting(const std::string& key) {
  if (auto e = CheckText(key, "setting name", kMaxIdBytes, true)) return *e;
  return Transact<std::optional<std::string>>(
      Tx::Read, [&](SqlConnection& conn) -> Result<std::optional<std::string>> {
        auto rows = conn.Query("SELECT value FROM settings WHERE name = $1", {key});
        // An empty optional means the setting was never stored, which differs from one stored with
        // an empty value.
        if (rows.empty()) return std::optional<std::string>();
        return std::optional<std::string>(rows[0].Text(0));
      });
}

// Compares the tables with each other and returns one sentence per mismatch; it changes nothing.
// An empty list means that these checks found none. The checks look at links from both ends, since
// a join that starts from one table cannot show rows that only the other one has. Snapshot keeps a
// payment that commits midway from looking like a fault.
Result<std::vector<std::string>> SqlStore::Audit() {
  return Transact<std::vector<
      std::string>>(Tx::Snapshot, [&](SqlConnection& conn) -> Result<std::vector<std::string>> {
    std::vector<std::string> faults;
    // The LEFT JOIN brings in accounts without ledger rows, whose sum counts as 0. Such an account
    // passes only with a balance of 0, which is why gold has to enter through ApplyGoldIn.
    for (const auto& row :
         conn.Query("SELECT a.user_id, a.gold, COALESCE(SUM(l.amount), 0) FROM accounts a "
                    "LEFT JOIN ledger l ON l.user_id = a.user_id GROUP BY a.user_id, a.gold "
                    "HAVING a.gold <> COALESCE(SUM(l.amount), 0)"))
      faults.push_back("account " + row.Text(0) + " holds " + row.Text(1) +
                       " but its ledger sums to " + row.Text(2));
    // The bonus part likewise, and it stays within the gold (the schema's check says so too;
    // a database restored from elsewhere may not have it).
    for (const auto& row :
         conn.Query("SELECT a.user_id, a.bonus_gold, COALESCE(SUM(l.bonus_amount), 0) FROM accounts a "
                    "LEFT JOIN ledger l ON l.user_id = a.user_id GROUP BY a.user_id, a.bonus_gold "
                    "HAVING a.bonus_gold <> COALESCE(SUM(l.bonus_amount), 0)"))
      faults.push_back("account " + row.Text(0) + " holds " + row.Text(1) +
                       " bonus gold but its ledger's bonus parts sum to " + row.Text(2));
    for (const auto& row : conn.Query(
             "SELECT user_id, gold, bonus_gold FROM accounts WHERE bonus_gold < 0 OR bonus_gold > gold"))
      faults.push_back("account " + row.Text(0) + " holds " + row.Text(2) + " bonus gold of " +
                       row.Text(1) + " gold");
    // Ledger rows (id, user) whose bonus part breaks a rule: each is named with `what`.
    auto ledgerRows = [&](std::string_view sql, const std::string& what) {
      for (const auto& row : conn.Query(sql)) faults.push_back("ledger row " + row.Text(0) + " of " + row.Text(1) + what);
    };
    // A part has the sign of its amount and is no larger: for 50 it lies between 0 and 50, for -50
    // between -50 and 0.
    ledgerRows("SELECT id, user_id FROM ledger WHERE (amount >= 0 AND (bonus_amount < 0 OR bonus_amount > amount)) "
               "OR (amount < 0 AND (bonus_amount > 0 OR bonus_amount < amount)) ORDER BY id",
               " has a bonus part outside its amount");
    // A withdrawal takes withdrawable gold only, and its refund gives back withdrawable gold.
    ledgerRows("SELECT id, user_id FROM ledger WHERE reason IN ('withdrawal', 'withdrawal-refund') "
               "AND bonus_amount <> 0 ORDER BY id",
               " withdrew or refunded bonus gold");
    // From the stake to the ledger: a stake of 100 needs a ledger row of the same player with
    // -100. The opposite direction, a ledger row without a stake, is checked further down.
    for (const auto& row : conn.Query(
             "SELECT s.user_id, s.room FROM stakes s LEFT JOIN ledger l ON l.id = s.ledger_id "
             "WHERE l.id IS NULL OR l.user_id <> s.user_id OR l.amount <> -s.amount"))
      faults.push_back("the stake of " + row.Text(0) + " in room " + row.Text(1) +
                       " has no matching ledger row");
    // Match money: every stake belongs to a recorded match and is that match's stake; a settled
    // match gave back (prizes with the house fee, or the refund) exactly what its stakes took.
    // Gold that left the players without reaching anyone shows here.
    for (const auto& row : conn.Query(
             "SELECT s.user_id, s.room, s.amount, m.stake FROM stakes s LEFT JOIN matches m ON m.room = s.room "
             "WHERE m.room IS NULL OR m.stake <> s.amount ORDER BY s.room, s.user_id")) {
      // A NULL stake from the join means that no match was found; otherwise the row is here
      // because the two amounts differ.
      if (!row.at(3))
        faults.push_back("the stake of " + row.Text(0) + " in match " + row.Text(1) + " belongs to no recorded match");
      else
        faults.push_back("the stake of " + row.Text(0) + " in match " + row.Text(1) + " is " + row.Text(2) +
                         " but the match plays for " + row.Text(3));
    }
    // Two stakes of 100 need a payment of 200 in total, the house's fee included. Payments for
    // rooms without a match record are left out of this comparison; the check of prizes against
    // ledger rows further down covers them.
    for (const auto& row : conn.Query(
             "SELECT p.room, p.total, COALESCE((SELECT SUM(s.amount) FROM stakes s WHERE s.room = p.room), 0) "
             "FROM prizes p WHERE EXISTS (SELECT 1 FROM matches m WHERE m.room = p.room) "
             "AND p.total <> COALESCE((SELECT SUM(s.amount) FROM stakes s WHERE s.room = p.room), 0) ORDER BY p.room"))
      faults.push_back("match " + row.Text(0) + " was settled with " + row.Text(1) + " but its stakes took " +
                       row.Text(2));
    for (const auto& row : conn.Query(
             "SELECT l.id, l.user_id, l.reference FROM ledger l WHERE l.reason = 'stake' AND NOT EXISTS "
             "(SELECT 1 FROM stakes s WHERE s.ledger_id = l.id) ORDER BY l.id"))
      faults.push_back("ledger row " + row.Text(0) + " takes a stake from " + row.Text(1) + " for \"" + row.Text(2) +
                       "\" without its stake record");
    // Ties a payment to its ledger rows by room and key together. Both the number of winners and
    // the sum must agree, because a missing row and a wrong amount could otherwise cancel out.
    for (const auto& row : conn.Query(
             "SELECT p.room FROM prizes p WHERE p.winners <> (SELECT COUNT(*) FROM ledger l WHERE "
             "l.reference = p.room AND l.idempotency_key = p.idempotency_key) OR p.total <> "
             "(SELECT "
             "COALESCE(SUM(l.amount), 0) FROM ledger l WHERE l.reference = p.room AND "
             "l.idempotency_key = "
             "p.idempotency_key)"))
      faults.push_back("the prizes of room " + row.Text(0) + " do not match their ledger rows");
    // A withdrawal holds its gold in its ledger row; a rejected one also has its refund, and
    // only a rejected one has a refund.
    for (const auto& row : conn.Query(
             "SELECT w.id FROM withdrawals w LEFT JOIN ledger l ON l.id = w.ledger_id "
             "WHERE l.id IS NULL OR l.user_id <> w.user_id OR l.amount <> -w.gold "
             "OR l.reason <> 'withdrawal' ORDER BY w.id"))
      faults.push_back("withdrawal " + row.Text(0) + " has no matching ledger row");
    // The first half finds rejected requests whose refund is missing or has the wrong player,
    // amount or reason. The second half finds pending or settled requests that carry a refund.
    for (const auto& row : conn.Query(
             "SELECT w.id FROM withdrawals w LEFT JOIN ledger l ON l.id = w.refund_ledger_id "
             "WHERE (w.state = 'rejected' AND (l.id IS NULL OR l.user_id <> w.user_id "
             "OR l.amount <> w.gold OR l.reason <> 'withdrawal-refund')) "
             "OR (w.state <> 'rejected' AND w.refund_ledger_id IS NOT NULL) ORDER BY w.id"))
      faults.push_back("withdrawal " + row.Text(0) + " does not match its refund");
    return faults;
  });
}

// Counts the accounts and sums their gold and bonus gold in one statement, so the three figures
// belong together. An aggregate gives one row even without accounts, and COALESCE turns its NULL
// sums into 0, which Int() needs.
Result<GoldTotals> SqlStore::Totals() {
  return Transact<GoldTotals>(Tx::Single, [&](SqlConnection& conn) -> Result<GoldTotals> {
    auto row = conn.Query(
        "SELECT COUNT(*), COALESCE(SUM(gold), 0), COALESCE(SUM(bonus_gold), 0) FROM accounts");
    return GoldTotals{row.at(0).Int(0), row.at(0).Int(1), row.at(0).Int(2)};
  });
}

}  // namespace server::store

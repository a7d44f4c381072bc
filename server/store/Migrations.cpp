#include "server/store/Migrations.h"

#include <array>
#include <chrono>
#include <stdexcept>

#include "server/store/SqlError.h"

namespace server::store {
namespace {

// The steps, in both dialects at once: "@ID@" is a growing key (the ledger's, a withdrawal's, a
// notice's), the only column type the two spell differently. BIGINT has integer affinity in SQLite. Booleans are 0/1 integers
// in both, so statements read them alike. Never change a step that has shipped: add one.
constexpr std::array<const char*, 7> kSteps = {
    // 1: accounts and the gold ledger with its once-only records.
    R"SQL(
CREATE TABLE accounts (
  user_id TEXT PRIMARY KEY,
  email TEXT,
  email_norm TEXT UNIQUE,
  password_hash TEXT,
  disabled INTEGER NOT NULL DEFAULT 0 CHECK (disabled IN (0, 1)),
  name TEXT NOT NULL,
  register_type TEXT NOT NULL DEFAULT '',
  referral_code TEXT UNIQUE,
  player_id TEXT UNIQUE,
  country_id TEXT NOT NULL DEFAULT '0',
  avatar_path TEXT NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL,
  gold BIGINT NOT NULL DEFAULT 0 CHECK (gold >= 0)
);
CREATE TABLE ledger (
  id @ID@,
  user_id TEXT NOT NULL REFERENCES accounts (user_id),
  amount BIGINT NOT NULL,
  balance_after BIGINT NOT NULL CHECK (balance_after >= 0),
  reason TEXT NOT NULL,
  reference TEXT NOT NULL DEFAULT '',
  idempotency_key TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  UNIQUE (user_id, idempotency_key)
);
CREATE INDEX ledger_by_reference ON ledger (reference);
CREATE TABLE stakes (
  user_id TEXT NOT NULL REFERENCES accounts (user_id),
  room TEXT NOT NULL,
  amount BIGINT NOT NULL,
  ledger_id BIGINT NOT NULL REFERENCES ledger (id),
  created_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, room)
);
CREATE TABLE prizes (
  room TEXT PRIMARY KEY,
  idempotency_key TEXT NOT NULL,
  winners BIGINT NOT NULL,
  total BIGINT NOT NULL,
  created_at BIGINT NOT NULL
);
)SQL",
    // 2: the device each account is signed in from, so a sign-in elsewhere can end the older one.
    R"SQL(
CREATE TABLE devices (
  user_id TEXT PRIMARY KEY REFERENCES accounts (user_id),
  device_id TEXT NOT NULL,
  device_type TEXT NOT NULL,
  device_token TEXT NOT NULL,
  signed_in_at BIGINT NOT NULL
);
)SQL",
    // 3: what the backend keeps beyond gold: a facebook id per account, match statistics (the
    // records make a repeated result count once), buddies, team-up tables, withdrawals (each
    // with its ledger rows), start-up notices and shared operator settings.
    R"SQL(
ALTER TABLE accounts ADD COLUMN facebook_id TEXT;
CREATE UNIQUE INDEX accounts_by_facebook_id ON accounts (facebook_id)
  WHERE facebook_id IS NOT NULL AND facebook_id <> '';
CREATE TABLE player_stats (
  user_id TEXT PRIMARY KEY REFERENCES accounts (user_id),
  games_played BIGINT NOT NULL DEFAULT 0,
  games_won BIGINT NOT NULL DEFAULT 0,
  two_player_wins BIGINT NOT NULL DEFAULT 0,
  four_player_wins BIGINT NOT NULL DEFAULT 0,
  private_table_wins BIGINT NOT NULL DEFAULT 0,
  draws BIGINT NOT NULL DEFAULT 0,
  total_earning BIGINT NOT NULL DEFAULT 0 CHECK (total_earning >= 0)
);
CREATE TABLE game_records (
  user_id TEXT NOT NULL REFERENCES accounts (user_id),
  room TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('two-player', 'four-player', 'private-table')),
  won INTEGER NOT NULL CHECK (won IN (0, 1)),
  draw INTEGER NOT NULL CHECK (draw IN (0, 1)),
  earning BIGINT NOT NULL CHECK (earning >= 0),
  created_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, room)
);
CREATE TABLE buddies (
  user_a TEXT NOT NULL REFERENCES accounts (user_id),
  user_b TEXT NOT NULL REFERENCES accounts (user_id),
  created_at BIGINT NOT NULL,
  PRIMARY KEY (user_a, user_b),
  CHECK (user_a <> user_b)
);
CREATE INDEX buddies_by_user_b ON buddies (user_b);
CREATE TABLE teamup_tables (
  share_code TEXT PRIMARY KEY,
  lobby TEXT NOT NULL,
  game_variation TEXT NOT NULL,
  bet BIGINT NOT NULL CHECK (bet >= 0),
  creator_id TEXT NOT NULL REFERENCES accounts (user_id),
  room_name TEXT NOT NULL,
  joined_by TEXT REFERENCES accounts (user_id),
  created_at BIGINT NOT NULL,
  used_at BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX teamup_by_creator ON teamup_tables (creator_id);
CREATE INDEX teamup_by_joiner ON teamup_tables (joined_by);
CREATE TABLE withdrawals (
  id @ID@,
  user_id TEXT NOT NULL REFERENCES accounts (user_id),
  gold BIGINT NOT NULL CHECK (gold > 0),
  state TEXT NOT NULL CHECK (state IN ('pending', 'settled', 'rejected')),
  note TEXT NOT NULL DEFAULT '',
  idempotency_key TEXT NOT NULL,
  ledger_id BIGINT REFERENCES ledger (id),
  refund_ledger_id BIGINT REFERENCES ledger (id),
  created_at BIGINT NOT NULL,
  decided_at BIGINT NOT NULL DEFAULT 0,
  UNIQUE (user_id, idempotency_key)
);
CREATE INDEX withdrawals_by_state ON withdrawals (state, id);
CREATE TABLE notices (
  id @ID@,
  title TEXT NOT NULL,
  message TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('Notice', 'Maintenance')),
  starts_at BIGINT NOT NULL,
  stops_at BIGINT NOT NULL,
  forced INTEGER NOT NULL DEFAULT 0 CHECK (forced IN (0, 1)),
  created_at BIGINT NOT NULL
);
CREATE TABLE settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at BIGINT NOT NULL
);
)SQL",
    // 4: the online matches that took stakes, so that one the server lost (a crash, a stop)
    // is refunded once when its node starts again. A match is settled once the prizes table has
    // its room: its prizes or its refund, whichever came first, never both.
    R"SQL(
CREATE TABLE matches (
  room TEXT PRIMARY KEY,
  node TEXT NOT NULL,
  lobby TEXT NOT NULL,
  kind TEXT NOT NULL,
  stake BIGINT NOT NULL CHECK (stake > 0),
  started_at BIGINT NOT NULL
);
CREATE INDEX matches_node ON matches (node);
CREATE INDEX stakes_room ON stakes (room);
)SQL",
    // 5: match money keyed by a match id the server makes for each match, never by the room's
    // name (a name a client picks and may use again): `room` of matches, stakes and prizes holds
    // the match id from now on, and matches keep the room's name beside it. A match recorded
    // before holds its room's name in both. Stakes that no match recorded (taken over the API
    // before only the match logic could take them) get a match of their own under the node
    // "pre-match-ids", which every backend refunds when it starts unless it was settled.
    R"SQL(
ALTER TABLE matches ADD COLUMN room_name TEXT NOT NULL DEFAULT '';
UPDATE matches SET room_name = room;
INSERT INTO matches (room, node, lobby, kind, stake, started_at, room_name)
  SELECT s.room, 'pre-match-ids', '', 'two_player', MAX(s.amount), MIN(s.created_at), s.room FROM stakes s
  WHERE NOT EXISTS (SELECT 1 FROM matches m WHERE m.room = s.room) GROUP BY s.room;
CREATE INDEX matches_room_name ON matches (room_name, started_at);
)SQL",
    // 6: sessions that end. Raising an account's generation ends every session made before it
    // (a password change, a disable, an operator's sign-out everywhere); a logout records its
    // one session until the last token of it has expired. No key to accounts: a guest without
    // an account has sessions too.
    R"SQL(
ALTER TABLE accounts ADD COLUMN session_generation BIGINT NOT NULL DEFAULT 0;
CREATE TABLE ended_sessions (
  session_id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  until BIGINT NOT NULL
);
CREATE INDEX ended_sessions_until ON ended_sessions (until);
)SQL",
    // 7: bonus gold, the part of an account's gold that was given away and is never withdrawn,
    // and each ledger row's bonus part (the same sign as its amount, never larger). Accounts and
    // rows from before read 0: all withdrawable. The counts of starting gold per device or
    // address and day bound how many new accounts one source opens with gold.
    R"SQL(
ALTER TABLE accounts ADD COLUMN bonus_gold BIGINT NOT NULL DEFAULT 0
  CHECK (bonus_gold >= 0 AND bonus_gold <= gold);
ALTER TABLE ledger ADD COLUMN bonus_amount BIGINT NOT NULL DEFAULT 0
  CHECK ((amount >= 0 AND bonus_amount >= 0 AND bonus_amount <= amount)
      OR (amount < 0 AND bonus_amount <= 0 AND bonus_amount >= amount));
CREATE TABLE starting_gold_counts (
  scope TEXT NOT NULL CHECK (scope IN ('device', 'address')),
  subject TEXT NOT NULL,
  day BIGINT NOT NULL,
  granted BIGINT NOT NULL CHECK (granted >= 0),
  PRIMARY KEY (scope, subject, day)
);
CREATE INDEX starting_gold_counts_by_day ON starting_gold_counts (day);
)SQL",
};

// Any fixed number: it names the migration lock among the database's advisory locks.
constexpr int64_t kMigrationLock = 7'310'442'001;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int Migrations::Latest() {
  return static_cast<int>(kSteps.size());
}

std::string Migrations::Step(int version, SqlDialect dialect) {
  if (version < 1 || version > Latest()) throw std::out_of_range("no such schema step");
  return Replace(kSteps[static_cast<size_t>(version - 1)], "@ID@",
                 dialect == SqlDialect::Sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                               : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
}

int Migrations::Run(SqlConnection& conn) {
  const bool sqlite = conn.Dialect() == SqlDialect::Sqlite;
  for (;;) {
    conn.Query(sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
    try {
      if (!sqlite) conn.Query("SELECT pg_advisory_xact_lock($1)", {kMigrationLock});
      conn.ExecScript(
          "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at "
          "BIGINT NOT NULL)");
      int current = static_cast<int>(
          conn.Query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").at(0).Int(0));
      if (current > Latest()) {
        throw std::runtime_error("the store's schema is version " + std::to_string(current) +
                                 ", newer than this server knows (" + std::to_string(Latest()) +
                                 "): run a newer server or restore a matching backup");
      }
      if (current == Latest()) {
        conn.Query("COMMIT");
        return current;
      }
      int next = current + 1;
      conn.ExecScript(Step(next, conn.Dialect()));
      conn.Query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
                 {static_cast<int64_t>(next), NowSeconds()});
      conn.Query("COMMIT");
    } catch (...) {
      try {
        conn.Query("ROLLBACK");
      } catch (const SqlError&) {
        // The connection is gone; the database rolls back on its own.
      }
      throw;
    }
  }
}

}  // namespace server::store

#include "server/store/Migrations.h"

#include <array>
#include <chrono>
#include <stdexcept>

#include "server/store/SqlError.h"

namespace server::store {
namespace {

// The steps, in both dialects at once: "@ID@" is the ledger's growing key, the only column type
// the two spell differently. BIGINT has integer affinity in SQLite. Booleans are 0/1 integers
// in both, so statements read them alike. Never change a step that has shipped: add one.
constexpr std::array<const char*, 2> kSteps = {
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

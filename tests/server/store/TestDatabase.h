#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include "server/store/SqlConnection.h"
#include "server/store/SqlStore.h"

namespace storetest {

// One empty database for one test, of either kind: a SQLite file in a fresh temporary folder,
// or a fresh database on the PostgreSQL server that LUDO_TEST_PG_URL names. Removed again when
// the object goes. Open() may be called several times (a reopen) and in a forked child.
class TestDatabase {
 public:
  enum class Kind { Sqlite, Postgres };

  // The PostgreSQL server for tests, or "" when none is configured.
  static std::string PostgresUrl();
  // True when a missing PostgreSQL server must fail the tests instead of skipping them (on CI,
  // and always under scripts/test).
  static bool PostgresRequired();

  // Throws std::runtime_error when the database cannot be made.
  explicit TestDatabase(Kind kind);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  std::unique_ptr<server::store::SqlStore> Open(size_t poolSize = 8) const;
  // A bare connection, for what no store operation may do (breaking the data on purpose).
  std::unique_ptr<server::store::SqlConnection> Connect() const;
  Kind kind() const { return kind_; }
  // What a server's "store" setting names to open this database: the SQLite file, or a
  // PostgreSQL URL naming the database.
  std::string Location() const;

 private:
  Kind kind_;
  std::string folder_;    // SQLite
  std::string path_;      // SQLite
  std::string database_;  // PostgreSQL
};

const char* ToString(TestDatabase::Kind kind);
// Names the store in test names and messages.
inline void PrintTo(TestDatabase::Kind kind, std::ostream* out) {
  *out << ToString(kind);
}

}  // namespace storetest

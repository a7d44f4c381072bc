#pragma once

#include <string>
#include <vector>

#include "server/store/SqlConnection.h"

namespace server::store {

// The store's schema as numbered steps. Opening a store applies the steps its database has not
// seen, each in its own transaction together with its row in `schema_migrations`, so a step is
// either wholly there or not at all. Several processes may open one database at once: the
// steps run under a lock (BEGIN IMMEDIATE on SQLite, an advisory lock on PostgreSQL).
class Migrations {
 public:
  // The newest version this build knows.
  static int Latest();
  // Brings the database up to Latest() and returns it. Throws SqlError on database errors and
  // std::runtime_error when the database already has a newer schema than this build knows:
  // running on it could write rows the newer schema does not expect.
  static int Run(SqlConnection& conn);
  // The statements of step `version` (1-based) for the dialect.
  static std::string Step(int version, SqlDialect dialect);
};

}  // namespace server::store

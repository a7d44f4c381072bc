/*
 * Sets up the shared SQL store for SQLite by handing its pool a factory whose calls each open
 * another connection to one file.
 */
#include "server/store/SqliteStore.h"

#include "server/store/SqlError.h"
#include "server/store/SqliteConnection.h"

namespace server::store {
namespace {

ConnectionPool::Factory SqliteFactory(const SqliteStore::Options& options) {
  // SQLite would open a separate temporary database per connection for an empty path.
  if (options.path.empty())
    throw SqlError(SqlError::Kind::Unavailable, "the SQLite store needs a file path");
  // Captures copies, since the factory can outlive `options`.
  return [path = options.path, timeout = options.busyTimeoutMs] {
    return std::make_unique<SqliteConnection>(path, timeout);
  };
}

}  // namespace

SqliteStore::SqliteStore(const Options& options)
    : SqlStore(SqliteFactory(options), options.poolSize, SqlDialect::Sqlite) {}

}  // namespace server::store

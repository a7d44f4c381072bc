/*
 * Builds an SqlStore whose pool opens PostgreSQL connections, refusing an empty URL before the
 * pool exists.
 */
#include "server/store/PostgresStore.h"

#include "server/store/PostgresConnection.h"
#include "server/store/SqlError.h"

namespace server::store {
namespace {

ConnectionPool::Factory PostgresFactory(const PostgresStore::Options& options) {
  if (options.url.empty())
    throw SqlError(SqlError::Kind::Unavailable, "the PostgreSQL store needs a connection URL");
  // Copies the strings, because the pool may call this after the options are gone.
  return [url = options.url, database = options.database] {
    return std::make_unique<PostgresConnection>(url, database);
  };
}

}  // namespace

PostgresStore::PostgresStore(const Options& options)
    : SqlStore(PostgresFactory(options), options.poolSize, SqlDialect::Postgres) {}

}  // namespace server::store

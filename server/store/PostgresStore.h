#pragma once

#include <string>

#include "server/store/SqlStore.h"

namespace server::store {

// The store on a PostgreSQL server, for several backends sharing one database. `url` is a
// libpq connection URL (postgresql://user@host:5432/ludo?sslmode=require) or key=value text; its
// password, if any, is best kept in PGPASSFILE rather than in the URL.
class PostgresStore : public SqlStore {
 public:
  struct Options {
    std::string url;
    std::string database;  // overrides the URL's database when not empty
    size_t poolSize = 8;
  };
  explicit PostgresStore(const Options& options);
};

}  // namespace server::store

#pragma once

#include <string>

#include "server/store/SqlStore.h"

namespace server::store {

// The default store: one SQLite file (with its -wal and -shm companions beside it), created on
// first open. Writers take turns (one transaction writes at a time, the others wait up to the
// busy timeout); readers never wait.
class SqliteStore : public SqlStore {
 public:
  struct Options {
    std::string path;            // e.g. <data folder>/ludo.sqlite3
    int busyTimeoutMs = 10'000;  // how long a writer waits for another before giving up
    size_t poolSize = 8;
  };
  explicit SqliteStore(const Options& options);
};

}  // namespace server::store

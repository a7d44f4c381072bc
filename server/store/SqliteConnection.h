#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "server/store/SqlConnection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace server::store {

// A connection to one SQLite file, created when missing. Every connection runs in WAL mode
// (readers do not wait for the writer), with foreign keys on, full sync (a committed gold
// change survives a power cut), and waits up to `busyTimeoutMs` for another writer before a
// statement gives up with SqlError::Kind::Retry.
class SqliteConnection : public SqlConnection {
 public:
  SqliteConnection(const std::string& path, int busyTimeoutMs);
  ~SqliteConnection() override;

  SqlRows Query(std::string_view sql, const std::vector<SqlValue>& params = {}) override;
  void ExecScript(const std::string& sql) override;
  SqlDialect Dialect() const override { return SqlDialect::Sqlite; }
  bool Healthy() const override { return db_ != nullptr; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  [[noreturn]] void Fail(int code, const char* what) const;
  sqlite3_stmt* Prepared(std::string_view sql);

  static constexpr size_t kMaxStatements = 128;
  // Declared after the database, so the statements are finalized before it closes.
  std::unique_ptr<sqlite3, Closer> db_;
  std::unordered_map<std::string, std::shared_ptr<sqlite3_stmt>> statements_;
};

}  // namespace server::store

#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/store/SqlConnection.h"

struct pg_conn;

namespace server::store {

// A connection to PostgreSQL through libpq. `url` is a libpq connection URL or key=value text;
// `database`, when not empty, overrides the database it names. Parameters travel apart from
// the statement text (PQexecParams), typed as bigint or text.
class PostgresConnection : public SqlConnection {
 public:
  explicit PostgresConnection(const std::string& url, const std::string& database = {});
  ~PostgresConnection() override;

  SqlRows Query(std::string_view sql, const std::vector<SqlValue>& params = {}) override;
  void ExecScript(const std::string& sql) override;
  SqlDialect Dialect() const override { return SqlDialect::Postgres; }
  bool Healthy() const override;

 private:
  struct Closer {
    void operator()(pg_conn* conn) const;
  };
  // The name of `sql` prepared on this connection for these parameter types, preparing it the
  // first time: the same few statements run again and again, and a prepared one skips the
  // server's parsing and planning.
  const std::string& Prepared(const std::string& sql, const std::vector<unsigned int>& types);

  static constexpr size_t kMaxPrepared = 256;
  std::unique_ptr<pg_conn, Closer> conn_;
  std::unordered_map<std::string, std::string> prepared_;
  size_t nextPrepared_ = 0;
};

}  // namespace server::store

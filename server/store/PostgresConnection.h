#pragma once

#include <memory>
#include <string>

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
  std::unique_ptr<pg_conn, Closer> conn_;
};

}  // namespace server::store

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace server::store {

// A value bound to a statement parameter. Values are always bound, never written into the SQL.
using SqlValue = std::variant<std::nullptr_t, int64_t, std::string>;
// Result rows in text form (NULL as nullopt): both databases give text, and the few columns
// read as numbers are parsed by SqlRow's helpers.
class SqlRow {
 public:
  explicit SqlRow(std::vector<std::optional<std::string>> cells) : cells_(std::move(cells)) {}
  size_t size() const { return cells_.size(); }
  const std::optional<std::string>& at(size_t i) const { return cells_.at(i); }
  std::string Text(size_t i) const { return cells_.at(i).value_or(std::string()); }
  // Throws SqlError (Other) when the cell is NULL or not a whole number.
  int64_t Int(size_t i) const;

 private:
  std::vector<std::optional<std::string>> cells_;
};
using SqlRows = std::vector<SqlRow>;

enum class SqlDialect { Sqlite, Postgres };

// One open connection, used by one thread at a time (the pool hands it out). Statements are
// written with $1, $2, ... placeholders in both dialects. Errors throw SqlError.
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  SqlConnection() = default;
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  virtual SqlRows Query(std::string_view sql, const std::vector<SqlValue>& params = {}) = 0;
  // Several statements without parameters (schema migrations).
  virtual void ExecScript(const std::string& sql) = 0;
  virtual SqlDialect Dialect() const = 0;
  // False once the connection is lost; the pool then drops it instead of handing it out again.
  virtual bool Healthy() const = 0;
};

}  // namespace server::store

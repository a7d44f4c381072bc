/*
 * Runs SQL on one libpq connection and turns the answers into text rows or SqlError exceptions.
 * The constructor connects or throws, so a built object starts with a working session. Query types
 * its parameters, asks Prepared for a statement name cached per SQL text and type list, executes
 * it and copies the result before libpq's memory is released. ExecScript goes past that cache and
 * sends its text as it is. Both report failures through Fail, which sorts them by SQLSTATE.
 */
#include "server/store/PostgresConnection.h"

#include <libpq-fe.h>

#include <climits>
#include <cstring>

#include "server/store/SqlError.h"

namespace server::store {
namespace {

// Type oids of the two parameter types we bind (pg_type.h is a server header).
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;

// The exact codes come before the prefixes: 23505 also starts with 23 and would otherwise be a
// plain Constraint, which SqlStore::Transact does not rerun.
SqlError::Kind KindOf(const char* sqlstate) {
  if (!sqlstate) return SqlError::Kind::Unavailable;  // no answer from the server at all
  std::string s(sqlstate);
  if (s == "23505") return SqlError::Kind::Unique;
  if (s == "40001" || s == "40P01" || s == "55P03") return SqlError::Kind::Retry;
  if (s.rfind("23", 0) == 0) return SqlError::Kind::Constraint;
  if (s.rfind("08", 0) == 0 || s.rfind("57P", 0) == 0) return SqlError::Kind::Unavailable;
  return SqlError::Kind::Other;
}

struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultCloser>;

// Only the primary message: DETAIL lines quote the values of the rows involved.
[[noreturn]] void Fail(PGconn* conn, const PGresult* result) {
  // A null result, or one without an SQLSTATE, ends as Unavailable through KindOf; without a
  // primary message the text comes from the connection.
  const char* sqlstate = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = primary ? primary : PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  throw SqlError(KindOf(sqlstate), "postgresql: " + message);
}

}  // namespace

void PostgresConnection::Closer::operator()(pg_conn* conn) const {
  PQfinish(conn);
}

PostgresConnection::PostgresConnection(const std::string& url, const std::string& database) {
  // expand_dbname: the first "dbname" is the whole URL; a later one overrides its database.
  const char* keys[] = {"dbname", database.empty() ? nullptr : "dbname", nullptr};
  // Without an override both arrays end at index 1, where libpq stops reading at the null keyword.
  const char* values[] = {url.c_str(), database.empty() ? nullptr : database.c_str(), nullptr};
  conn_.reset(PQconnectdbParams(keys, values, 1));
  if (!conn_) throw SqlError(SqlError::Kind::Unavailable, "postgresql: out of memory");
  if (PQstatus(conn_.get()) != CONNECTION_OK) {
    // libpq's text names the host and the reason, never the password.
    std::string message = PQerrorMessage(conn_.get());
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw SqlError(SqlError::Kind::Unavailable, "cannot connect to PostgreSQL: " + message);
  }
  PgResult r(PQexec(conn_.get(), "SET client_min_messages = warning"));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail(conn_.get(), r.get());
}

PostgresConnection::~PostgresConnection() = default;

bool PostgresConnection::Healthy() const {
  return conn_ && PQstatus(conn_.get()) == CONNECTION_OK;
}

// The types are part of the key because a statement is prepared for fixed types: the same SQL with
// an integer adds "20," and with NULL "0,", which makes two statements. The returned reference
// points into prepared_ and holds until the map is next cleared, so use it before calling Prepared
// again.
const std::string& PostgresConnection::Prepared(const std::string& sql, const std::vector<Oid>& types) {
  std::string key = sql;
  key += '\x1f';
  for (Oid t : types) key += std::to_string(t) + ",";
  auto found = prepared_.find(key);
  if (found != prepared_.end()) return found->second;
  if (prepared_.size() >= kMaxPrepared) {
    // Statements built from varying parts (lists of ids) must not pile up on the server.
    PgResult cleared(PQexec(conn_.get(), "DEALLOCATE ALL"));
    prepared_.clear();
  }
  // The counter keeps rising after the cache is emptied, so a name is not used twice on this
  // connection.
  std::string name = "q" + std::to_string(nextPrepared_++);
  PgResult r(PQprepare(conn_.get(), name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data()));
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail(conn_.get(), r.get());
  return prepared_.emplace(std::move(key), std::move(name)).first->second;
}

SqlRows PostgresConnection::Query(std::string_view sql, const std::vector<SqlValue>& params) {
  if (params.size() > static_cast<size_t>(INT_MAX))
    throw SqlError(SqlError::Kind::Other, "too many parameters");
  std::string text(sql);
  std::vector<Oid> types;
  std::vector<std::string> numbers;  // keeps the text of integer parameters alive
  std::vector<const char*> values;
  std::vector<int> lengths;
  types.reserve(params.size());
  // Needed for correctness, not speed: values keeps pointers into these strings, and a
  // reallocation could move short ones together with their characters.
  numbers.reserve(params.size());
  values.reserve(params.size());
  lengths.reserve(params.size());
  for (const SqlValue& p : params) {
    if (std::holds_alternative<std::nullptr_t>(p)) {
      types.push_back(0);  // the server infers it
      values.push_back(nullptr);
      lengths.push_back(0);
    } else if (const auto* n = std::get_if<int64_t>(&p)) {
      types.push_back(kInt8Oid);
      numbers.push_back(std::to_string(*n));
      values.push_back(numbers.back().c_str());
      // libpq ignores the length of a parameter sent in text format.
      lengths.push_back(0);
    } else {
      const auto& s = std::get<std::string>(p);
      if (s.size() > static_cast<size_t>(INT_MAX))
        throw SqlError(SqlError::Kind::Other, "parameter too long");
      // A NUL byte cannot travel in a text parameter; refuse it instead of cutting the text.
      if (s.find('\0') != std::string::npos)
        throw SqlError(SqlError::Kind::Constraint, "text holds a NUL character");
      types.push_back(kTextOid);
      values.push_back(s.c_str());
      lengths.push_back(static_cast<int>(s.size()));
    }
  }
  const std::string& name = Prepared(text, types);
  PgResult r(PQexecPrepared(conn_.get(), name.c_str(), static_cast<int>(params.size()), values.data(), lengths.data(),
                            nullptr, 0));
  ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  // A statement that returns no rows ends in PGRES_COMMAND_OK; it has zero tuples and yields an
  // empty SqlRows.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(conn_.get(), r.get());
  SqlRows rows;
  int n = PQntuples(r.get());
  int columns = PQnfields(r.get());
  rows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::vector<std::optional<std::string>> cells;
    cells.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // PQgetvalue gives an empty string for NULL, so without this test NULL and empty text would
      // look alike.
      if (PQgetisnull(r.get(), i, c)) {
        cells.emplace_back(std::nullopt);
      } else {
        cells.emplace_back(std::string(PQgetvalue(r.get(), i, c),
                                       static_cast<size_t>(PQgetlength(r.get(), i, c))));
      }
    }
    rows.emplace_back(std::move(cells));
  }
  return rows;
}

// PQexec accepts several statements in one string, which a prepared statement cannot. It returns
// the last result; an error ends the string early and is then that result.
void PostgresConnection::ExecScript(const std::string& sql) {
  PgResult r(PQexec(conn_.get(), sql.c_str()));
  ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(conn_.get(), r.get());
}

}  // namespace server::store

#include "server/store/SqliteConnection.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <thread>

#include "server/store/SqlError.h"

namespace server::store {
namespace {

// The shared statement text uses PostgreSQL's $N; SQLite reads ?N the same way (numbered, and
// one number may appear twice). Our statements hold no '$' anywhere else.
std::string ToSqlitePlaceholders(std::string_view sql) {
  std::string out(sql);
  for (size_t i = 0; i + 1 < out.size(); ++i)
    if (out[i] == '$' && std::isdigit(static_cast<unsigned char>(out[i + 1]))) out[i] = '?';
  return out;
}

SqlError::Kind KindOf(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return SqlError::Kind::Retry;
    case SQLITE_CONSTRAINT:
      return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY
                 ? SqlError::Kind::Unique
                 : SqlError::Kind::Constraint;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
      return SqlError::Kind::Unavailable;
    default:
      return SqlError::Kind::Other;
  }
}

struct StatementCloser {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

}  // namespace

void SqliteConnection::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

SqliteConnection::SqliteConnection(const std::string& path, int busyTimeoutMs) {
  sqlite3* raw = nullptr;
  // NOMUTEX: the pool gives a connection to one thread at a time.
  int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  db_.reset(raw);  // closed even when opening failed
  if (rc != SQLITE_OK) {
    std::string message = "cannot open the SQLite store \"" + path +
                          "\": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    throw SqlError(SqlError::Kind::Unavailable, message);
  }
  sqlite3_extended_result_codes(db_.get(), 1);
  sqlite3_busy_timeout(db_.get(), busyTimeoutMs);
  ExecScript("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
  // Switching a new file to WAL needs it to itself, and SQLite answers busy at once instead of
  // calling the busy handler: when several servers open a new file together, wait in turn.
  for (int waited = 0;; ++waited) {
    try {
      if (Query("PRAGMA journal_mode = WAL").at(0).Text(0) == "wal") break;
      throw SqlError(SqlError::Kind::Other, "the SQLite store cannot use write-ahead logging");
    } catch (const SqlError& e) {
      if (e.kind() != SqlError::Kind::Retry || waited >= busyTimeoutMs) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

SqliteConnection::~SqliteConnection() = default;

void SqliteConnection::Fail(int code, const char* what) const {
  throw SqlError(KindOf(code), std::string(what) + ": " + sqlite3_errmsg(db_.get()));
}

sqlite3_stmt* SqliteConnection::Prepared(std::string_view sql) {
  // The same few statements run again and again (a profile refresh is three), so each is
  // compiled once per connection. The bound keeps text built from varying parts (lists of
  // ids) from growing the cache without end.
  auto found = statements_.find(std::string(sql));
  if (found != statements_.end()) return found->second.get();
  if (statements_.size() >= kMaxStatements) statements_.clear();
  std::string text = ToSqlitePlaceholders(sql);
  if (text.size() > static_cast<size_t>(INT_MAX)) throw SqlError(SqlError::Kind::Other, "statement too long");
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db_.get(), text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                              nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK) Fail(rc, "prepare");
  sqlite3_stmt* handle = stmt.get();
  statements_.emplace(std::string(sql), std::shared_ptr<sqlite3_stmt>(stmt.release(), StatementCloser{}));
  return handle;
}

SqlRows SqliteConnection::Query(std::string_view sql, const std::vector<SqlValue>& params) {
  sqlite3_stmt* handle = Prepared(sql);
  // Reset on every way out, so the next use starts clean and no read stays open.
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  } reset{handle};
  struct Borrowed {
    sqlite3_stmt* s;
    sqlite3_stmt* get() const { return s; }
  } stmt{handle};
  int rc = SQLITE_OK;
  for (size_t i = 0; i < params.size(); ++i) {
    int index = static_cast<int>(i + 1);
    const SqlValue& p = params[i];
    if (std::holds_alternative<std::nullptr_t>(p)) {
      rc = sqlite3_bind_null(stmt.get(), index);
    } else if (const auto* n = std::get_if<int64_t>(&p)) {
      rc = sqlite3_bind_int64(stmt.get(), index, *n);
    } else {
      const auto& s = std::get<std::string>(p);
      rc =
          sqlite3_bind_text64(stmt.get(), index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) Fail(rc, "bind");
  }
  SqlRows rows;
  int columns = sqlite3_column_count(stmt.get());
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<std::optional<std::string>> cells;
    cells.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(stmt.get(), c) == SQLITE_NULL) {
        cells.emplace_back(std::nullopt);
      } else {
        const auto* data = sqlite3_column_text(stmt.get(), c);
        int bytes = sqlite3_column_bytes(stmt.get(), c);
        cells.emplace_back(
            std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(bytes)));
      }
    }
    rows.emplace_back(std::move(cells));
  }
  if (rc != SQLITE_DONE) Fail(rc, "step");
  return rows;
}

void SqliteConnection::ExecScript(const std::string& sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw SqlError(KindOf(rc), "exec: " + message);
  }
}

}  // namespace server::store

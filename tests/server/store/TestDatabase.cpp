/*
 * Makes and removes the throwaway database behind one test. The constructor fixes the names once:
 * a folder and file path for SQLite, or a database name for PostgreSQL, which it also creates over
 * an admin connection. Opening a store, connecting and giving the location read those stored names
 * and build their result anew, so several stores can share the same data. The destructor takes the
 * same branch on the kind and removes the folder or drops the database.
 */
#include "tests/server/store/TestDatabase.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "server/store/PostgresConnection.h"
#include "server/store/PostgresStore.h"
#include "server/store/SqliteConnection.h"
#include "server/store/SqliteStore.h"

namespace storetest {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Letters and digits only: the name is written into CREATE DATABASE, which takes no parameters.
std::string UniqueName(const char* prefix) {
  // The counter separates names within one process and the process id separates processes running
  // side by side. The random part makes a clash with leftovers of an earlier process of the same
  // id unlikely.
  static std::atomic<int> counter{0};
  std::random_device rd;
  return std::string(prefix) + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(rd() % 1'000'000);
}

}  // namespace

const char* ToString(TestDatabase::Kind kind) {
  return kind == TestDatabase::Kind::Sqlite ? "Sqlite" : "Postgres";
}

std::string TestDatabase::PostgresUrl() {
  return Env("LUDO_TEST_PG_URL");
}

bool TestDatabase::PostgresRequired() {
  const std::string ci = Env("CI");
  // CI counts as off when unset, "0" or "false"; LUDO_REQUIRE_PG counts only as "1" and wins even
  // with CI=0.
  return (!ci.empty() && ci != "0" && ci != "false") || Env("LUDO_REQUIRE_PG") == "1";
}

TestDatabase::TestDatabase(Kind kind) : kind_(kind) {
  if (kind_ == Kind::Sqlite) {
    folder_ = (std::filesystem::temp_directory_path() / UniqueName("ludo-store-")).string();
    std::filesystem::create_directories(folder_);
    path_ = folder_ + "/ludo.sqlite3";
    return;
  }
  if (PostgresUrl().empty()) throw std::runtime_error("LUDO_TEST_PG_URL is not set");
  database_ = UniqueName("ludo_test_");
  server::store::PostgresConnection admin(PostgresUrl());
  admin.ExecScript("CREATE DATABASE " + database_);
}

TestDatabase::~TestDatabase() {
  try {
    if (kind_ == Kind::Sqlite) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    } else {
      server::store::PostgresConnection admin(PostgresUrl());
      // FORCE ends sessions still connected to the database; without it one open connection would
      // make the drop fail.
      admin.ExecScript("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    }
  } catch (const std::exception&) {
    // A database left behind goes with the throwaway server.
  }
}

std::string TestDatabase::Location() const {
  if (kind_ == Kind::Sqlite) return path_;
  const std::string url = PostgresUrl();
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "dbname=" + database_;
}

std::unique_ptr<server::store::SqlStore> TestDatabase::Open(size_t poolSize) const {
  if (kind_ == Kind::Sqlite)
    return std::make_unique<server::store::SqliteStore>(
        server::store::SqliteStore::Options{path_, 10'000, poolSize});
  return std::make_unique<server::store::PostgresStore>(
      server::store::PostgresStore::Options{PostgresUrl(), database_, poolSize});
}

std::unique_ptr<server::store::SqlConnection> TestDatabase::Connect() const {
  if (kind_ == Kind::Sqlite)
    return std::make_unique<server::store::SqliteConnection>(path_, 10'000);
  return std::make_unique<server::store::PostgresConnection>(PostgresUrl(), database_);
}

}  // namespace storetest

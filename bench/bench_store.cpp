// Ledger operations per second under contention: 8 threads move gold among 16 accounts (each
// operation a stake, a prize to two players or an adjustment), first on a SQLite file, then on
// PostgreSQL when LUDO_TEST_PG_URL names a server (a scratch database is made and dropped).
// Usage: bench_store [operations per thread, default 500]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/store/Ledger.h"
#include "server/store/PostgresConnection.h"
#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"

namespace {

using server::store::Ledger;
using server::store::Store;

// The same workload runs against each store in turn: accounts are created and funded, threads then
// work through a fixed mix of ledger calls on the one shared store, and an audit follows once they
// have all joined. Successes and refusals are counted apart, and only successes enter the rate.
// Each store lives in its own scope so that it is destroyed before its files or database are
// removed.
constexpr int kThreads = 8;
constexpr int kAccounts = 16;

void Run(const char* label, Store& store, int perThread) {
  std::vector<std::string> users;
  Ledger setup(store);
  for (int i = 0; i < kAccounts; ++i) {
    auto a = store.CreateAccount({});
    if (!a) {
      std::fprintf(stderr, "%s: %s\n", label, a.error().message.c_str());
      return;
    }
    (void)setup.Credit(a->userId, 1'000'000, "credit", "start", server::store::GoldKind::Withdrawable);
    users.push_back(a->userId);
  }
  // Every stake belongs to a match the store knows, and each match's prizes give back exactly
  // its one stake, so the audit at the end holds; the matches are recorded before the clock runs.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < perThread; i += 3)
      (void)store.RecordMatch({"m-" + std::to_string(t) + "-" + std::to_string(i), "bench", "bench_Classic10",
                               "two_player", 10, 0, "room-" + std::to_string(t) + "-" + std::to_string(i)});
  std::atomic<long> done{0}, refused{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Ledger ledger(store);
      for (int i = 0; i < perThread; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        const std::string& a = users[static_cast<size_t>((t * 7 + i) % kAccounts)];
        const std::string& b = users[static_cast<size_t>((t * 7 + i + 1) % kAccounts)];
        bool ok = false;
        switch (i % 3) {
          case 0:
            ok = static_cast<bool>(ledger.TakeStake("m-" + tag, a, 10));
            break;
          case 1:  // the prizes of the match whose stake the step before took
            ok = static_cast<bool>(
                ledger.PayPrizes("m-" + std::to_string(t) + "-" + std::to_string(i - 1), {{a, 6}, {b, 4}}));
            break;
          default:
            ok = static_cast<bool>(ledger.Adjust(b, -3, "adjust", "adj-" + tag));
            break;
        }
        ++(ok ? done : refused);
      }
    });
  }
  for (auto& th : threads) th.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto faults = store.Audit();
  std::printf("%-10s %d threads  %6ld ops  %8.0f ops/s  refused %ld  audit %s\n", label, kThreads,
              done.load(), static_cast<double>(done.load()) / seconds, refused.load(),
              faults && faults->empty() ? "clean" : "FAULTS");
}

}  // namespace

int main(int argc, char** argv) {
  const int perThread = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  try {
    // The process id keeps simultaneous runs in separate directories.
    auto dir =
        std::filesystem::temp_directory_path() / ("ludo-bench-store-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
      server::store::SqliteStore store({(dir / "ludo.sqlite3").string(), 10'000, kThreads});
      Run("sqlite", store, perThread);
    }
    std::filesystem::remove_all(dir);

    const char* url = std::getenv("LUDO_TEST_PG_URL");
    // An empty variable counts as unset, and skipping still exits with 0.
    if (!url || !*url) {
      std::printf("postgresql skipped: LUDO_TEST_PG_URL is not set\n");
      return 0;
    }
    // Digits and letters only: CREATE DATABASE takes no parameters.
    const std::string db = "ludo_bench_" + std::to_string(getpid());
    server::store::PostgresConnection(url).ExecScript("CREATE DATABASE " + db);
    {
      server::store::PostgresStore store({url, db, kThreads});
      Run("postgresql", store, perThread);
    }
    // FORCE ends sessions still connected to the database, which would otherwise block the drop.
    server::store::PostgresConnection(url).ExecScript("DROP DATABASE " + db + " WITH (FORCE)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_store: %s\n", e.what());
    return 1;
  }
  return 0;
}

// getuserdata answers per second through the room service's web RPC: ludo-server runs in this
// process with the account backend inside (2 network threads, 2 backend threads), N signed-in
// clients on loopback each keep one request in flight for the duration, and the answers per
// second with their latency (p50, p99) are printed; first on SQLite, then on PostgreSQL when
// LUDO_TEST_PG_URL names a server (a scratch database is made and dropped). The second figure
// is game-bet-deduct over the API under contention: every client stakes in its own full room.
// Usage: bench_backend [clients, default 1000] [seconds, default 5] [network threads, default 2]
//        [backend threads, default 2] [requests per second in all, default 0: as fast as answered]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/Json.h"
#include "server/Server.h"
#include "server/auth/SessionTokens.h"
#include "server/match/MatchBank.h"
#include "server/backend/BackendService.h"
#include "server/store/Ledger.h"
#include "server/store/PostgresConnection.h"
#include "tests/server/HttpTestClient.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using Clock = std::chrono::steady_clock;
using server::Json;

constexpr const char* kSecret = "bench-session-secret-0123456789abcdef";

struct Client : std::enable_shared_from_this<Client> {
  Client(asio::io_context& io, std::string t, std::string u)
      : stream(asio::ip::tcp::socket(io)), timer(io), token(std::move(t)), userId(std::move(u)) {}
  ws::stream<asio::ip::tcp::socket> stream;
  asio::steady_timer timer;
  Clock::time_point due;  // when the next request is due, in the paced mode
  std::string token, userId;
  beast::flat_buffer buffer;
  std::string out;
  Clock::time_point sent;
  bool connected = false;
};

struct Run {
  std::chrono::nanoseconds interval{0};  // 0: each client asks again at once
  std::atomic<bool> measuring{false}, stopping{false};
  std::atomic<uint64_t> answers{0}, failures{0};
  std::mutex mutex;
  std::vector<double> latencies;
};

void Send(const std::shared_ptr<Client>& c, Run& run);

void Read(const std::shared_ptr<Client>& c, Run& run) {
  c->stream.async_read(c->buffer, [c, &run](beast::error_code ec, size_t) {
    if (ec) return;
    Json m = Json::parse(beast::buffers_to_string(c->buffer.data()), nullptr, false);
    c->buffer.consume(c->buffer.size());
    const std::string op = m.is_object() ? m.value("op", "") : "";
    if (op == "connect") {
      c->connected = true;
      c->due = Clock::now();
      if (run.interval.count() > 0) {
        // Spread over one interval, so the clients do not all ask in the same instant.
        c->due += std::chrono::nanoseconds(std::hash<std::string>{}(c->userId) % static_cast<size_t>(run.interval.count()));
        c->timer.expires_at(c->due);
        c->timer.async_wait([c, &run](beast::error_code e) {
          if (!e && !run.stopping) Send(c, run);
        });
      } else {
        Send(c, run);
      }
    } else if (op == "webRpc") {
      const bool ok = m.value("ok", false) &&
                      Json::parse(m["parameters"]["0"].get<std::string>(), nullptr, false).value("Status", false);
      if (run.measuring) {
        if (ok) ++run.answers; else ++run.failures;
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - c->sent).count();
        std::lock_guard lock(run.mutex);
        run.latencies.push_back(ms);
      }
      if (!run.stopping) {
        if (run.interval.count() == 0) {
          Send(c, run);
        } else {
          // Paced: the next refresh at its time, or at once when this answer came late.
          c->due += run.interval;
          c->timer.expires_at(std::max(c->due, Clock::now()));
          c->timer.async_wait([c, &run](beast::error_code e) {
            if (!e && !run.stopping) Send(c, run);
          });
        }
      }
    }
    Read(c, run);
  });
}

void Send(const std::shared_ptr<Client>& c, Run& run) {
  Json envelope = {{"Method", "getuserdata"}, {"ActionCode", 0}, {"Data", {{"UserId", c->userId}, {"DeviceId", "bench"}}}};
  c->out = Json{{"op", "webRpc"}, {"rid", 1}, {"name", "getuserdata"}, {"parameter", envelope.dump()}}.dump();
  c->sent = Clock::now();
  c->stream.async_write(asio::buffer(c->out), [c, &run](beast::error_code ec, size_t) {
    if (ec) ++run.failures;
  });
}

struct Threads {
  unsigned network = 2;
  unsigned backend = 2;
};

// game-bet-deduct under contention: every client sits alone in a room of one whose match took
// its stake of 100, and `workers` threads post all the requests at once over the API (each a new
// connection, as the game's client makes them), each answered from the match's record; then
// every request again.
void Stakes(const char* label, server::Server& app, std::vector<std::shared_ptr<Client>>& all) {
  const int workers = 16;
  for (size_t i = 0; i < all.size(); ++i) {
    auto& c = all[i];
    c->out = Json{{"op", "joinOrCreateRoom"}, {"rid", 2}, {"room", "bench-" + std::to_string(i)},
                  {"lobby", "one_on_one_Classic100"}, {"options", {{"maxPlayers", 1}}}}.dump();
    beast::error_code ec;
    c->stream.write(asio::buffer(c->out), ec);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The matches take the stakes, as the match logic does when a room fills.
  std::atomic<size_t> pending{all.size()};
  auto bank = app.MatchMoney();
  for (size_t i = 0; i < all.size(); ++i)
    bank->Start(server::MatchBank::NewMatchId(), "bench-" + std::to_string(i), "one_on_one_Classic100",
                server::MatchBank::Kind::TwoPlayer, 100, {{all[i]->userId, 0}},
                [&pending](server::MatchBank::StartResult) { --pending; });
  while (pending > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int round = 0; round < 2; ++round) {
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> ok{0}, failed{0};
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        for (size_t i; (i = next++) < all.size();) {
          const std::string form = "userId=" + all[i]->userId + "&bet=100&gameVariation=Classic&gameLobby=one_on_one&gameRoom=bench-" +
                                   std::to_string(i) + "&winningBet=0";
          try {
            auto r = servertest::HttpRequest(app.Port(), "POST", "/api/game-bet-deduct", form,
                                             {{"Authorization", "Bearer " + all[i]->token},
                                              {"Content-Type", "application/x-www-form-urlencoded"}});
            if (r.status == 200 && Json::parse(r.body, nullptr, false).value("success", "") == "true") ++ok; else ++failed;
          } catch (const std::exception&) {
            ++failed;
          }
        }
      });
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-10s game-bet-deduct (%s): %zu answers from %d threads, %.0f per second, failures %llu\n", label,
                round == 0 ? "first" : "repeated", all.size(), workers, static_cast<double>(ok) / elapsed,
                static_cast<unsigned long long>(failed.load()));
  }
}

void Bench(const char* label, const std::string& storeLocation, int clients, double seconds, Threads threads, double rate) {
  const auto dir = std::filesystem::temp_directory_path() / ("ludo-bench-backend-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  server::ServerConfig config;
  config.listenAddress = "127.0.0.1";
  config.port = 0;
  config.threads = threads.network;
  config.logLevel = "warn";
  config.sessionSecret = kSecret;
  config.maxConnections = static_cast<size_t>(clients) + 100;
  config.messagesPerSecond = 100000;
  config.messageBurst = 100000;
  // Every client comes from loopback: the per-address bounds on rooms and guests are for the
  // internet, not for one machine standing in for a thousand players.
  config.unlimitedAddresses = {"127.0.0.1", "::1"};
  config.store = storeLocation.empty() ? (dir / "ludo.sqlite3").string() : storeLocation;
  config.dataDir = dir.string();
  config.backendSettings = Json{{"worker_threads", threads.backend}}.dump();
  server::Server app(config);
  app.Start();
  auto& store = app.Backend()->Core().Store();
  server::SessionTokens tokens(kSecret, std::chrono::hours(1));
  std::vector<std::pair<std::string, std::string>> users;
  for (int i = 0; i < clients; ++i) {
    server::store::NewAccount a;
    a.name = "bench" + std::to_string(i);
    auto made = store.CreateAccount(a);
    if (!made) {
      std::fprintf(stderr, "%s: %s\n", label, made.error().message.c_str());
      return;
    }
    (void)server::store::Ledger(store).Credit(made->userId, 1000, "opening", "opening");
    users.emplace_back(tokens.Make(made->userId), made->userId);
  }

  asio::io_context io;
  Run run;
  if (rate > 0) run.interval = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * clients / rate));
  std::vector<std::shared_ptr<Client>> all;
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), app.Port());
  for (auto& [token, userId] : users) {
    auto c = std::make_shared<Client>(io, token, userId);
    c->stream.next_layer().connect(endpoint);
    c->stream.handshake("127.0.0.1", "/ws");
    c->out = Json{{"op", "connect"}, {"rid", 0}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}, {"token", token}}.dump();
    c->stream.write(asio::buffer(c->out));
    Read(c, run);
    all.push_back(c);
  }
  std::vector<std::thread> clientThreads;
  for (int t = 0; t < 2; ++t) clientThreads.emplace_back([&io] { io.run(); });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up: every client connected and asking
  run.measuring = true;
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  run.measuring = false;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  run.stopping = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Stakes(label, app, all);
  for (auto& c : all) {
    beast::error_code ignored;
    c->stream.next_layer().close(ignored);
  }
  io.stop();
  for (auto& t : clientThreads) t.join();
  app.Stop();
  std::vector<double> l = run.latencies;
  std::sort(l.begin(), l.end());
  auto at = [&](double q) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<size_t>(q * static_cast<double>(l.size())))]; };
  std::printf("%-10s getuserdata: %d clients %s, %u network + %u backend threads, %.0f answers/s, p50 %.2f ms, p99 %.2f ms, failures %llu\n",
              label, clients, rate > 0 ? ("asking " + std::to_string(static_cast<int>(rate)) + "/s in all").c_str() : "asking again at once",
              threads.network, threads.backend, static_cast<double>(run.answers) / elapsed, at(0.5), at(0.99),
              static_cast<unsigned long long>(run.failures.load()));
  std::fflush(stdout);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  Threads threads;
  if (argc > 3) threads.network = static_cast<unsigned>(std::max(1, std::atoi(argv[3])));
  if (argc > 4) threads.backend = static_cast<unsigned>(std::max(1, std::atoi(argv[4])));
  const double rate = argc > 5 ? std::atof(argv[5]) : 0;
  Bench("sqlite", "", clients, seconds, threads, rate);
  if (const char* url = std::getenv("LUDO_TEST_PG_URL"); url && *url) {
    const std::string db = "ludo_bench_backend_" + std::to_string(::getpid());
    try {
      server::store::PostgresConnection(url).ExecScript("CREATE DATABASE " + db);
      std::string location = std::string(url) + (std::string(url).find('?') == std::string::npos ? "?" : "&") + "dbname=" + db;
      Bench("postgresql", location, clients, seconds, threads, rate);
      server::store::PostgresConnection(url).ExecScript("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "postgresql: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}

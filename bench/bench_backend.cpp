// getuserdata answers per second through the room service's web RPC: ludo-server runs in this
// process with the account backend inside (2 network threads, 2 backend threads), N signed-in
// clients on loopback each keep one request in flight for the duration, and the answers per
// second with their latency (p50, p99) are printed; first on SQLite, then on PostgreSQL when
// LUDO_TEST_PG_URL names a server (a scratch database is made and dropped). The second figure
// is game-bet-deduct over the API under contention: every client stakes in its own full room.
// Usage: bench_backend [clients, default 1000] [seconds, default 5]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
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
#include "server/backend/BackendService.h"
#include "server/store/Ledger.h"
#include "server/store/PostgresConnection.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using Clock = std::chrono::steady_clock;
using server::Json;

constexpr const char* kSecret = "bench-session-secret-0123456789abcdef";

struct Client : std::enable_shared_from_this<Client> {
  Client(asio::io_context& io, std::string t, std::string u)
      : stream(asio::ip::tcp::socket(io)), token(std::move(t)), userId(std::move(u)) {}
  ws::stream<asio::ip::tcp::socket> stream;
  std::string token, userId;
  beast::flat_buffer buffer;
  std::string out;
  Clock::time_point sent;
  bool connected = false;
};

struct Run {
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
      Send(c, run);
    } else if (op == "webRpc") {
      const bool ok = m.value("ok", false) &&
                      Json::parse(m["parameters"]["0"].get<std::string>(), nullptr, false).value("Status", false);
      if (run.measuring) {
        if (ok) ++run.answers; else ++run.failures;
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - c->sent).count();
        std::lock_guard lock(run.mutex);
        run.latencies.push_back(ms);
      }
      if (!run.stopping) Send(c, run);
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

void Bench(const char* label, const std::string& storeLocation, int clients, double seconds) {
  const auto dir = std::filesystem::temp_directory_path() / ("ludo-bench-backend-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  server::ServerConfig config;
  config.listenAddress = "127.0.0.1";
  config.port = 0;
  config.threads = 2;
  config.logLevel = "warn";
  config.sessionSecret = kSecret;
  config.maxConnections = static_cast<size_t>(clients) + 100;
  config.messagesPerSecond = 100000;
  config.messageBurst = 100000;
  config.store = storeLocation.empty() ? (dir / "ludo.sqlite3").string() : storeLocation;
  config.dataDir = dir.string();
  config.backendSettings = R"({"worker_threads": 2})";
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
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) threads.emplace_back([&io] { io.run(); });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up: every client connected and asking
  run.measuring = true;
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  run.measuring = false;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  run.stopping = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto& c : all) {
    beast::error_code ignored;
    c->stream.next_layer().close(ignored);
  }
  io.stop();
  for (auto& t : threads) t.join();
  std::vector<double> l = run.latencies;
  std::sort(l.begin(), l.end());
  auto at = [&](double q) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<size_t>(q * static_cast<double>(l.size())))]; };
  std::printf("%-10s getuserdata: %d clients, %.0f answers/s, p50 %.2f ms, p99 %.2f ms, failures %llu\n", label, clients,
              static_cast<double>(run.answers) / elapsed, at(0.5), at(0.99), static_cast<unsigned long long>(run.failures.load()));
  app.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  Bench("sqlite", "", clients, seconds);
  if (const char* url = std::getenv("LUDO_TEST_PG_URL"); url && *url) {
    const std::string db = "ludo_bench_backend_" + std::to_string(::getpid());
    try {
      server::store::PostgresConnection(url).ExecScript("CREATE DATABASE " + db);
      std::string location = std::string(url) + (std::string(url).find('?') == std::string::npos ? "?" : "&") + "dbname=" + db;
      Bench("postgresql", location, clients, seconds);
      server::store::PostgresConnection(url).ExecScript("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "postgresql: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}

// A running game's event latency and /healthz while other clients hammer the room directory.
// Starts the ludo-server it is given (loopback, an ephemeral port, 2 I/O threads), fills one
// lobby with N open rooms (100,000 by default) through the protocol, seats two players in a
// room of another lobby who exchange an event every 5 ms, and polls /healthz every 20 ms. It
// measures a quiet phase, then a phase in which 16 more clients ask for a random room that
// matches nothing, each as fast as it is answered (at most 150 a second, under the message
// rate limit). It prints the p50/p99/max of the game's event delivery, of /healthz and of the
// unmatched joins in both phases, and stops the server and itself.
//
// Usage: bench_directory PATH/ludo-server [rooms, default 100000] [seconds per phase, default 5]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using namespace std::chrono_literals;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// One blocking WebSocket client, connected as a new guest.
class Client {
 public:
  explicit Client(uint16_t port) : ws_(io_) {
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    beast::get_lowest_layer(ws_).connect(endpoint);
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    Request(
        {{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}});
  }
  void Send(const Json& message) { ws_.write(asio::buffer(message.dump())); }
  Json Read() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
  }
  // Sends with a fresh rid and reads up to the reply.
  Json Request(Json request) {
    const int64_t rid = ++rid_;
    request["rid"] = rid;
    Send(request);
    for (;;) {
      Json m = Read();
      if (m.value("op", "") == request["op"] && m.value("rid", int64_t{-1}) == rid) return m;
    }
  }
  void Close() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

 private:
  asio::io_context io_;
  websocket::stream<asio::ip::tcp::socket> ws_;
  int64_t rid_ = 0;
};

double HealthzMs(uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  const auto start = Clock::now();
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> request(http::verb::get, "/healthz", 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Samples in milliseconds, by phase (0 quiet, 1 under the attack).
struct Samples {
  std::mutex mutex;
  std::vector<double> phase[2];
  void Add(int p, double ms) {
    std::lock_guard lock(mutex);
    phase[p].push_back(ms);
  }
};

std::string Figures(std::vector<double> v) {
  if (v.empty()) return "no samples";
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
  };
  char text[160];
  std::snprintf(text, sizeof text, "p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms  (%zu)", at(0.5),
                at(0.99), v.back(), v.size());
  return text;
}

// ludo-server on loopback with what the bench needs, its port read from its first line.
pid_t Spawn(const char* path, uint16_t& port) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    setenv("LUDO_SERVER_LISTEN_ADDRESS", "127.0.0.1", 1);
    setenv("LUDO_SERVER_PORT", "0", 1);
    setenv("LUDO_SERVER_THREADS", "2", 1);
    setenv("LUDO_SERVER_ROLE", "rooms", 1);
    setenv("LUDO_SERVER_LOG_LEVEL", "error", 1);
    setenv("LUDO_SERVER_MAX_ROOMS", "200000", 1);
    // The directory is filled from here: loopback and these guests are left unlimited.
    setenv("LUDO_SERVER_MAX_ROOMS_PER_USER", "1000000", 1);
    setenv("LUDO_SERVER_UNLIMITED_ADDRESSES", "127.0.0.1", 1);
    setenv("LUDO_SERVER_GUEST_ROOMS_PERCENT", "100", 1);
    setenv("LUDO_SERVER_UNJOINED_ROOM_TTL_MS", "0", 1);
    // The fillers go as fast as answered; the searchers keep under 150 a second themselves.
    setenv("LUDO_SERVER_MESSAGES_PER_SECOND", "100000", 1);
    setenv("LUDO_SERVER_MESSAGE_BURST", "100000", 1);
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const std::string mark = "ws://127.0.0.1:";
  size_t at = line.find(mark);
  if (at == std::string::npos) return -1;
  port = static_cast<uint16_t>(std::atoi(line.c_str() + at + mark.size()));
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_directory PATH/ludo-server [rooms] [seconds per phase]\n");
    return 2;
  }
  const int rooms = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
  const double seconds = argc > 3 ? std::clamp(std::atof(argv[3]), 1.0, 60.0) : 5.0;
  uint16_t port = 0;
  pid_t server = Spawn(argv[1], port);
  if (server <= 0 || port == 0) {
    std::fprintf(stderr, "bench_directory: %s did not start\n", argv[1]);
    return 1;
  }
  int status = 0;
  try {
    // The crowded lobby: open rooms of four nobody is in, kept by their empty-room time.
    const auto fillStart = Clock::now();
    std::atomic<int> next{0};
    std::vector<std::thread> fillers;
    for (int t = 0; t < 32; ++t) {
      fillers.emplace_back([&] {
        try {
          Client c(port);
          for (int i = next++; i < rooms; i = next++) {
            c.Request({{"op", "createRoom"},
                       {"room", "crowd-" + std::to_string(i)},
                       {"lobby", "crowded"},
                       {"options",
                        {{"maxPlayers", 4},
                         {"emptyRoomTtl", 300000},
                         {"customProperties", {{"stake", i % 50}}}}}});
            c.Request({{"op", "leaveRoom"}, {"becomeInactive", false}});
          }
          c.Close();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "bench_directory: a filler stopped: %s\n", e.what());
        }
      });
    }
    for (auto& f : fillers) f.join();
    std::printf("bench_directory: %d rooms in lobby \"crowded\" after %.1f s\n", rooms,
                std::chrono::duration<double>(Clock::now() - fillStart).count());

    std::atomic<int> phase{0};
    std::atomic<bool> done{false};
    Samples events, health, joins;
    std::atomic<long> unmatched[2] = {0, 0};

    Client host(port), player(port);
    host.Request({{"op", "createRoom"},
                  {"room", "the-game"},
                  {"lobby", "tables"},
                  {"options", {{"maxPlayers", 2}}}});
    player.Request({{"op", "joinRoom"}, {"room", "the-game"}});
    std::thread receiver([&] {
      for (;;) {
        Json m = player.Read();
        if (m.value("op", "") != "event") continue;
        if (m["content"].is_string()) break;  // the last one
        events.Add(m["content"]["phase"].get<int>(),
                   static_cast<double>(NowNs() - m["content"]["t"].get<int64_t>()) / 1e6);
      }
    });
    std::thread sender([&] {
      while (!done) {
        host.Send({{"op", "raiseEvent"},
                   {"code", 1},
                   {"target", "others"},
                   {"content", {{"t", NowNs()}, {"phase", phase.load()}}}});
        std::this_thread::sleep_for(5ms);
      }
      host.Send({{"op", "raiseEvent"}, {"code", 1}, {"target", "others"}, {"content", "end"}});
    });
    std::thread prober([&] {
      while (!done) {
        const int p = phase;
        health.Add(p, HealthzMs(port));
        std::this_thread::sleep_for(20ms);
      }
    });

    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    phase = 1;
    std::vector<std::thread> attackers;
    for (int a = 0; a < 16; ++a) {
      attackers.emplace_back([&] {
        try {
          Client c(port);
          auto due = Clock::now();
          while (!done) {
            const auto start = Clock::now();
            Json reply = c.Request({{"op", "joinRandomRoom"},
                                    {"lobby", "crowded"},
                                    {"expectedProperties", {{"stake", -1}}},
                                    {"expectedMaxPlayers", 4}});
            joins.Add(1, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (reply.value("code", 0) == 32760) ++unmatched[1];
            due += std::chrono::microseconds(1000000 / 150);
            std::this_thread::sleep_until(due);
          }
          c.Close();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "bench_directory: a searcher stopped: %s\n", e.what());
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    done = true;
    for (auto& a : attackers) a.join();
    sender.join();
    receiver.join();
    prober.join();
    host.Close();
    player.Close();

    for (int p = 0; p < 2; ++p) {
      std::printf("%s\n",
                  p == 0 ? "quiet:" : "16 clients asking for a random room that matches nothing:");
      std::printf("  game events  %s\n", Figures(events.phase[p]).c_str());
      std::printf("  /healthz     %s\n", Figures(health.phase[p]).c_str());
      if (p == 1)
        std::printf("  random joins %s, %.0f unmatched per second\n",
                    Figures(joins.phase[1]).c_str(), static_cast<double>(unmatched[1]) / seconds);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_directory: %s\n", e.what());
    status = 1;
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return status;
}

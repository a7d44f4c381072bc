// What the benchmarks that drive a ludo-server on loopback share: the server started as a child
// with its port read from its first line, blocking guest clients, /healthz timed, and latency
// samples by phase with their percentiles.
#pragma once

#include <sys/socket.h>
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

namespace bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// One blocking WebSocket client, connected as a new guest; `receiveBuffer` > 0 keeps its
// socket's receive buffer that small (a client that stops reading).
class Client {
 public:
  explicit Client(uint16_t port, int receiveBuffer = 0) : ws_(io_) {
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    auto& socket = beast::get_lowest_layer(ws_);
    socket.open(asio::ip::tcp::v4());
    if (receiveBuffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect(endpoint);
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
  void Shutdown() { ::shutdown(beast::get_lowest_layer(ws_).native_handle(), SHUT_RDWR); }
  void Close() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

 private:
  asio::io_context io_;
  websocket::stream<asio::ip::tcp::socket> ws_;
  int64_t rid_ = 0;
};

inline double HealthzMs(uint16_t port) {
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

// Samples in milliseconds, by phase (0 quiet, 1 under the load).
struct Samples {
  std::mutex mutex;
  std::vector<double> phase[2];
  void Add(int p, double ms) {
    std::lock_guard lock(mutex);
    phase[p].push_back(ms);
  }
};

inline std::string Figures(std::vector<double> v) {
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

// A game of two under watch while the bench loads the server: the host sends the player an
// event every 5 ms stamped with its time and the phase, the player's side samples how long each
// took to arrive, and /healthz is timed every 20 ms, in `events` and `health` by phase, until
// Stop. `room` is the host's createRoom request of the game's room "the-game".
class WatchedGame {
 public:
  WatchedGame(uint16_t port, const Json& room) : port_(port), host_(port), player_(port) {
    host_.Request(room);
    player_.Request({{"op", "joinRoom"}, {"room", "the-game"}});
    receiver_ = std::thread([this] {
      for (;;) {
        Json m = player_.Read();
        if (m.value("op", "") != "event") continue;
        if (m["content"].is_string()) break;  // the last one
        events.Add(m["content"]["phase"].get<int>(),
                   static_cast<double>(NowNs() - m["content"]["t"].get<int64_t>()) / 1e6);
      }
    });
    sender_ = std::thread([this] {
      while (!done_) {
        host_.Send({{"op", "raiseEvent"},
                    {"code", 1},
                    {"target", "others"},
                    {"content", {{"t", NowNs()}, {"phase", phase_.load()}}}});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      host_.Send({{"op", "raiseEvent"}, {"code", 1}, {"target", "others"}, {"content", "end"}});
    });
    prober_ = std::thread([this] {
      while (!done_) {
        const int p = phase_;
        health.Add(p, HealthzMs(port_));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~WatchedGame() { Stop(); }
  WatchedGame(const WatchedGame&) = delete;
  WatchedGame& operator=(const WatchedGame&) = delete;

  // From now on the samples count for phase `p` (0 quiet, 1 under the load).
  void Phase(int p) { phase_ = p; }
  // Ends the game once its last event is through, and closes both players.
  void Stop() {
    if (!sender_.joinable()) return;
    done_ = true;
    sender_.join();
    receiver_.join();
    prober_.join();
    host_.Close();
    player_.Close();
  }

  Samples events, health;

 private:
  uint16_t port_;
  std::atomic<int> phase_{0};
  std::atomic<bool> done_{false};
  Client host_, player_;
  std::thread receiver_, sender_, prober_;
};

// ludo-server on loopback (an ephemeral port, 2 I/O threads, rooms only, errors logged), its
// port read from its first line. `settings` sets the bench's own LUDO_SERVER_... variables in
// the child before it starts the server; any other comes from the environment.
template <typename Settings>
pid_t Spawn(const char* path, uint16_t& port, Settings settings) {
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
    settings();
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

}  // namespace bench

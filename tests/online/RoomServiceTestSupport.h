// What the room service tests share: the real ludo-server running in the test process on an
// ephemeral loopback port, a TCP relay in front of it that can cut every connection the way a
// lost network would (the server notices, as it would notice a phone going away), a private
// preference file, and a way to run frames while the network works in real time.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/Constants.h"
#include "common/RoomEventSender.h"
#include "common/RoomPlayer.h"
#include "common/RoomSession.h"
#include "engine/Credentials.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MemoryCredentialStore.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "engine/net/NetLoop.h"
#include "engine/net/NetworkReachability.h"
#include "engine/net/RoomClient.h"
#include "server/Server.h"
#include "server/config/ServerConfig.h"
#include "server/match/MatchPlugins.h"
#include "server/rooms/PluginRegistry.h"

namespace roomtest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Accepts on 127.0.0.1 and pipes each connection to the server. Runs on the loop it is given.
class LoopbackRelay {
 public:
  LoopbackRelay(asio::io_context& io, uint16_t upstreamPort)
      : io_(io), upstream_(asio::ip::make_address("127.0.0.1"), upstreamPort),
        acceptor_(io, {asio::ip::make_address("127.0.0.1"), 0}) {
    Accept();
  }
  ~LoopbackRelay() { CutAll(); }

  std::string Url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/ws";
  }
  int Accepted() const { return accepted_; }
  // Every piped connection ends at once on both sides, without a WebSocket close.
  void CutAll() {
    for (auto& p : pipes_) p->Cut();
    pipes_.clear();
  }
  // While refusing, new connections are accepted and cut at once (the server stays unreached).
  void SetRefusing(bool refusing) { refusing_ = refusing; }
  // Sends `text` to every piped client as one unmasked WebSocket text frame, as if the server
  // had sent it. Meant for a quiet moment: nothing else may be on its way down at the time.
  void InjectToClients(const std::string& text) {
    std::string frame(1, '\x81');
    if (text.size() < 126) {
      frame += static_cast<char>(text.size());
    } else {
      frame += static_cast<char>(126);
      frame += static_cast<char>((text.size() >> 8) & 0xff);
      frame += static_cast<char>(text.size() & 0xff);
    }
    frame += text;
    for (auto& p : pipes_) {
      if (p->cut) continue;
      boost::system::error_code ec;
      asio::write(p->client, asio::buffer(frame), ec);
    }
  }

 private:
  struct Pipe : std::enable_shared_from_this<Pipe> {
    Pipe(tcp::socket c, asio::io_context& io) : client(std::move(c)), server(io) {}
    tcp::socket client, server;
    std::array<char, 16384> up{}, down{};
    bool cut = false;
    void Cut() {
      if (cut) return;
      cut = true;
      boost::system::error_code ec;
      client.close(ec);
      server.close(ec);
    }
    void Pump(tcp::socket& from, tcp::socket& to, std::array<char, 16384>& buf) {
      from.async_read_some(asio::buffer(buf), [self = shared_from_this(), &from, &to, &buf](
                                                  boost::system::error_code ec, size_t n) {
        if (ec || self->cut) return self->Cut();
        asio::async_write(to, asio::buffer(buf.data(), n),
                          [self, &from, &to, &buf](boost::system::error_code e, size_t) {
                            if (e || self->cut) return self->Cut();
                            self->Pump(from, to, buf);
                          });
      });
    }
  };

  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      ++accepted_;
      auto pipe = std::make_shared<Pipe>(std::move(socket), io_);
      if (refusing_) {
        pipe->Cut();
      } else {
        pipes_.push_back(pipe);
        pipe->server.async_connect(upstream_, [pipe](boost::system::error_code e) {
          if (e || pipe->cut) return pipe->Cut();
          pipe->Pump(pipe->client, pipe->server, pipe->up);
          pipe->Pump(pipe->server, pipe->client, pipe->down);
        });
      }
      Accept();
    });
  }

  asio::io_context& io_;
  tcp::endpoint upstream_;
  tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Pipe>> pipes_;
  int accepted_ = 0;
  bool refusing_ = false;
};

// A fresh server on 127.0.0.1, any free port. With `withCustomPlugin` it has the plug-ins
// ludo-server registers (the match plug-in "CustomPlugin" among them), and rooms asking for a
// plug-in it lacks are refused. Web RPCs go to `webRpcUrl` when one is given.
// `port` 0 takes a free one; a server started again on the port of a stopped one stands for a
// restart, and with the same `sessionSecret` it knows the users of the first one.
inline std::unique_ptr<server::Server> StartServer(bool withCustomPlugin = false, const std::string& webRpcUrl = "",
                                                   uint16_t port = 0, const std::string& sessionSecret = "") {
  server::ServerConfig config;
  config.listenAddress = "127.0.0.1";
  config.port = port;
  config.sessionSecret = sessionSecret;
  config.threads = 2;
  config.lobbyListIntervalMs = 10;
  config.logLevel = "warn";
  config.webRpcUrl = webRpcUrl;
  config.role = "rooms";
  std::shared_ptr<server::PluginRegistry> plugins;
  if (withCustomPlugin) {
    config.missingPlugins = "refuse";
    plugins = std::make_shared<server::PluginRegistry>();
    server::RegisterMatchPlugins(*plugins);
  }
  auto s = std::make_unique<server::Server>(config, plugins);
  s->Start();
  return s;
}

// The configuration of a whole ludo-server (room service and backend) on 127.0.0.1, any free
// port, keeping its accounts in the store at `store` and its files in `dataDir`.
inline server::ServerConfig WholeServerConfig(const std::string& store, const std::string& dataDir) {
  server::ServerConfig config;
  config.listenAddress = "127.0.0.1";
  config.port = 0;
  config.threads = 2;
  config.logLevel = "warn";
  config.role = "all";
  config.store = store;
  config.dataDir = dataDir;
  return config;
}

// Stops the server while `poll` keeps the clients' loop running, so their closing handshakes
// are answered and the server need not wait for silent peers.
inline void StopServerWhilePolling(std::unique_ptr<server::Server>& s, const std::function<void()>& poll) {
  if (!s) return;
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    s->Stop();
    stopped = true;
  });
  while (!stopped) {
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopper.join();
  s.reset();
}

// The start-of-app state for each test: its own preference file, memory credentials, no seams,
// no active scene, the real network probe, the shared match choices reset.
class IsolatedState {
 public:
  IsolatedState() {
    std::random_device entropy;
    dir_ = std::filesystem::temp_directory_path() /
           ("ludo-online-" + std::to_string(entropy()) + std::to_string(entropy()));
    std::filesystem::create_directories(dir_);
    eng::SetPrefsFile(dir_ / "prefs.json");
    eng::SetCredentialStore(std::make_unique<eng::MemoryCredentialStore>());
    eng::ClearActiveSceneNameForTesting();
    RoomPlayer::SetLocal(nullptr);
    RoomEventSender::SetCurrent(nullptr);
    RoomSession::SetCurrent(nullptr);
    Constants::ResetSharedState();
    // The loopback relay is all these tests need, whatever interfaces the machine has.
    eng::net::SetReachabilityProbe([] { return eng::net::Reachability::ViaLocalAreaNetwork; });
  }
  ~IsolatedState() {
    eng::net::SetReachabilityProbe(nullptr);
    RoomPlayer::SetLocal(nullptr);
    RoomEventSender::SetCurrent(nullptr);
    RoomSession::SetCurrent(nullptr);
    eng::ClearActiveSceneNameForTesting();
    eng::SetCredentialStore(nullptr);
    eng::SetPrefsFile(dir_ / "closed.json");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  IsolatedState(const IsolatedState&) = delete;
  IsolatedState& operator=(const IsolatedState&) = delete;

 private:
  std::filesystem::path dir_;
};

// A listener of `client` for as long as it lives: a test that stops early at a failed check
// leaves nothing behind for the loop to call.
template <class L>
struct ScopedListener : L {
  template <class... Args>
  explicit ScopedListener(eng::net::RoomClient& c, Args&&... args) : L(std::forward<Args>(args)...), client(c) {
    client.AddListener(this);
  }
  ~ScopedListener() { client.RemoveListener(this); }
  ScopedListener(const ScopedListener&) = delete;
  ScopedListener& operator=(const ScopedListener&) = delete;
  eng::net::RoomClient& client;
};

// Every log line written while it lives.
struct LogCapture {
  LogCapture() { eng::log::SetCapture(&lines); }
  ~LogCapture() { eng::log::SetCapture(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines;
};

// Runs frames of `engine` (each polls the network loop) until `done`, for at most `ms` of real
// time: the server answers in real time, whatever the engine's clock says.
inline bool RunFramesUntil(eng::Engine& engine, const std::function<bool()>& done, int ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    engine.Step(1.0f / 60);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs frames for `ms` of real time, for checking that something does not happen.
inline void RunFramesFor(eng::Engine& engine, int ms) {
  RunFramesUntil(engine, [] { return false; }, ms);
}

// Client settings for a connection through `url`, retrying quickly: with `token` for its user,
// without one as whoever the client's own token names (a new guest at first).
inline eng::net::RoomClientSettings SettingsFor(const std::string& url, const std::string& token = "") {
  eng::net::RoomClientSettings s;
  s.serverAddress = url;
  s.token = token;
  s.minAttemptIntervalMs = 50;
  return s;
}

// The account backend of a sign-in: every web RPC is answered 200 with `{"Status":true}`, and
// "createuserprofile" also binds the connection to `account` (the X-Ludo-Bind-User header).
// It records the user each call arrived for.
class SignInBackend {
 public:
  explicit SignInBackend(std::string account)
      : account_(std::move(account)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SignInBackend() {
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
    });
    io_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/rpc"; }
  std::vector<std::string> Callers() const {
    std::lock_guard lock(mutex_);
    return callers_;
  }

 private:
  struct Exchange {
    explicit Exchange(tcp::socket s) : stream(std::move(s)) {}
    boost::beast::tcp_stream stream;
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::beast::http::response<boost::beast::http::string_body> response;
  };

  void Accept() {
    namespace http = boost::beast::http;
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto x = std::make_shared<Exchange>(std::move(socket));
      http::async_read(x->stream, x->buffer, x->request, [this, x](boost::system::error_code rec, size_t) {
        if (rec) return;
        // The node's start-up call about its unsettled matches and the check of a token's session
        // at connect are no player's web RPCs.
        if (x->request.target().find("/bank/") == std::string_view::npos &&
            !x->request.target().ends_with("/.session")) {
          std::lock_guard lock(mutex_);
          callers_.emplace_back(x->request["X-Ludo-User-Id"]);
        }
        x->response.result(http::status::ok);
        x->response.version(11);
        x->response.set(http::field::content_type, "application/json");
        if (x->request.target().ends_with("/createuserprofile")) x->response.set("X-Ludo-Bind-User", account_);
        x->response.body() = R"({"Status":true})";
        x->response.prepare_payload();
        http::async_write(x->stream, x->response, [x](boost::system::error_code, size_t) {
          boost::system::error_code ignored;
          x->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
      });
      Accept();
    });
  }

  std::string account_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> callers_;
};

}  // namespace roomtest

// What the room service tests share: the real ludo-server running in the test process on an
// ephemeral loopback port, a TCP relay in front of it that can cut every connection the way a
// lost network would (the server notices, as it would notice a phone going away), a private
// preference file, and a way to run frames while the network works in real time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

namespace boost::asio {
class io_context;
}

namespace roomtest {

// Accepts on 127.0.0.1 and pipes each connection to the server. Runs on the loop it is given.
// Its Asio code is in RoomServiceTestSupport.cpp, compiled once, not in every test that includes this.
class LoopbackRelay {
 public:
  LoopbackRelay(boost::asio::io_context& io, uint16_t upstreamPort);
  ~LoopbackRelay();
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  std::string Url() const;
  int Accepted() const;
  // Every piped connection ends at once on both sides, without a WebSocket close.
  void CutAll();
  // While refusing, new connections are accepted and cut at once (the server stays unreached).
  void SetRefusing(bool refusing);
  // Sends `text` to every piped client as one unmasked WebSocket text frame, as if the server
  // had sent it. Meant for a quiet moment: nothing else may be on its way down at the time.
  void InjectToClients(const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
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
// It records the user each call arrived for. It serves on a thread of its own.
class SignInBackend {
 public:
  explicit SignInBackend(std::string account);
  ~SignInBackend();
  SignInBackend(const SignInBackend&) = delete;
  SignInBackend& operator=(const SignInBackend&) = delete;

  std::string Url() const;
  std::vector<std::string> Callers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace roomtest

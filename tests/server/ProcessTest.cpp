// The built ludo-server program: a configuration file, environment overrides (the session
// secret among them), /healthz, a WebSocket connect and a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "protocol/RoomProtocol.h"
#include "server/auth/SessionTokens.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/WsTestClient.h"

// These tests start the real executable through ServerProcess and judge it from outside, by its
// output, its replies and its exit code. Where the server is meant to run, FirstLine must come
// before any client connects: port 0 leaves the choice of port to the system, and the printed line
// tells which one it was. Terminate then comes before WaitExit, while a bad configuration ends the
// program without it. A child that is still running when a test returns early is killed and reaped
// by the destructor.
extern char** environ;

namespace servertest {
namespace {

namespace fs = std::filesystem;

// A private folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "ludo-server-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer and the path is
    // stored only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// ludo-server as a child process with its standard output and error in pipes.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::string program = std::string(LUDO_BINARY_DIR) + "/ludo-server";
    std::vector<char*> argv{program.data()};
    std::vector<std::string> argStore = args;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = extraEnv;
    // The account backend's files go to a folder of this run, not the test's working folder.
    const bool dataDirGiven = std::any_of(extraEnv.begin(), extraEnv.end(),
                                          [](const std::string& e) { return e.rfind("LUDO_SERVER_DATA_DIR=", 0) == 0; });
    if (!dataDirGiven) {
      // A folder of this server's own, empty at its start: a process id comes round again, and a
      // store left under it by an earlier run (of another schema, perhaps) is not this test's.
      static int made = 0;
      ownDataDir_ = std::filesystem::temp_directory_path() /
                    ("ludo-process-" + std::to_string(getpid()) + "-" + std::to_string(++made));
      std::filesystem::remove_all(ownDataDir_);
      envStore.push_back("LUDO_SERVER_DATA_DIR=" + ownDataDir_.string());
    }
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("LUDO_SERVER_", 0) != 0) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (rc != 0) throw std::runtime_error("cannot start " + program);
  }

  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
    if (!ownDataDir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(ownDataDir_, ignored);
    }
  }

  // The first standard-output line, waiting at most `timeout`.
  std::string FirstLine(std::chrono::milliseconds timeout = kWait) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // Waiting in slices of 50 ms lets the deadline be checked even when the server prints
      // nothing.
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      // Reading single bytes leaves everything after the newline in the pipe. If the stream ends
      // early, the partial or empty line is returned and the caller's prefix check fails.
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Exit code after SIGTERM (or by itself), -1 when it does not end in time.
  int WaitExit(std::chrono::milliseconds timeout = kWait) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A death by signal is reported as 128 plus its number, so an unhandled SIGTERM (15) gives
        // 143 and cannot pass for a clean exit of 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Returns what is waiting in the pipe without blocking, so it also works while the server runs.
  // The text is consumed: a second call returns only what was written since.
  std::string Errors() {
    std::string text;
    char buffer[4096];
    int flags = fcntl(err_, F_GETFL);
    fcntl(err_, F_SETFL, flags | O_NONBLOCK);
    ssize_t n;
    while ((n = read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
  }

  void Terminate() { kill(pid_, SIGTERM); }

 private:
  std::filesystem::path ownDataDir_;  // the data folder made for this server, when none was given
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  // Set by WaitExit when it has reaped the child, and read by the destructor.
  bool exited_ = false;
};

TEST(LudoServerProcess, RunsFromAConfigFileWithEnvironmentOverridesAndStopsOnSigterm) {
  TempFolder folder;
  fs::path config = folder / "server.json";
  std::ofstream(config) << R"({
    // an ephemeral loopback port; the program prints the one it got
    "listen_address": "127.0.0.1", "port": 0, "threads": 2,
    "app_id": "from-the-file", "game_versions": ["v2.1"], "log_level": "warn"
  })";
  const std::string secret = "process-session-secret-32-chars!";
  // The environment replaces the file's game versions, and v9.9 appears only there, while the app
  // id comes only from the file. The connect below needs both, so it shows that the two sources
  // are merged.
  ServerProcess process({"--config", config.string()},
                        {"LUDO_SERVER_GAME_VERSIONS=v2.1,v9.9", "LUDO_SERVER_SESSION_SECRET=" + secret});
  std::string line = process.FirstLine();
  const std::string prefix = "ludo-server listening on ws://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line << process.Errors();
  // stoi stops at the first character that is not a digit, so the path after the port does no
  // harm.
  uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
  EXPECT_NE(line.find("/ws"), std::string::npos);

  HttpReply health = HttpRequest(port, "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  {
    WsTestClient client(port);
    // A token signed with the secret from the environment names its user.
    std::string token = server::SessionTokens(secret, std::chrono::hours(1)).Make("p1");
    Json reply = client.Request({{"op", "connect"}, {"protocol", 2}, {"appId", "from-the-file"},
                                 {"appVersion", "v9.9"}, {"token", token}});
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    EXPECT_EQ(reply["userId"], "p1");
    EXPECT_EQ(client.Expect("state")["state"], "master");
    // Read while the client is still connected, so the gauge must show it.
    EXPECT_EQ(HttpRequest(port, "GET", "/metrics").body.find("ludo_connections 1") != std::string::npos, true);

    // The client stays connected during the stop, to see that it gets a proper close.
    process.Terminate();
    auto closed = client.WaitClosed();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->code, 1001);  // told that the server is going away
  }
  EXPECT_EQ(process.WaitExit(), 0) << process.Errors();
  // The message of the check above is built only on failure, so the error text is still unread
  // here.
  EXPECT_EQ(process.Errors().find(secret), std::string::npos) << "the secret is never logged";
}

TEST(LudoServerProcess, WithoutASessionSecretItSaysTokensLastForTheProcessOnly) {
  ServerProcess process({}, {"LUDO_SERVER_PORT=0", "LUDO_SERVER_LOG_LEVEL=info"});
  std::string line = process.FirstLine();
  ASSERT_EQ(line.rfind("ludo-server listening on", 0), 0u) << line << process.Errors();
  process.Terminate();
  EXPECT_EQ(process.WaitExit(), 0);
  EXPECT_NE(process.Errors().find("session_secret is not set"), std::string::npos);
}

TEST(LudoServerProcess, GameRoomsGetTheMatchPlugin) {
  // Refusing missing plug-ins, so a room gets CustomPlugin only if the program registered it.
  ServerProcess process({}, {"LUDO_SERVER_PORT=0", "LUDO_SERVER_MISSING_PLUGINS=refuse"});
  std::string line = process.FirstLine();
  const std::string prefix = "ludo-server listening on ws://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line << process.Errors();
  {
    WsTestClient client(static_cast<uint16_t>(std::stoi(line.substr(prefix.size()))));
    client.Connect();
    Json created = client.Request({{"op", "createRoom"}, {"options", {{"plugins", {protocol::kMatchPluginName}}}}});
    EXPECT_TRUE(created.value("ok", false)) << created.dump();
    EXPECT_EQ(created["room"]["plugins"], Json::array({protocol::kMatchPluginName}));
  }
  process.Terminate();
  EXPECT_EQ(process.WaitExit(), 0) << process.Errors();
}

TEST(LudoServerProcess, ABadConfigurationIsRefusedWithItsReason) {
  TempFolder folder;
  fs::path config = folder / "bad.json";
  std::ofstream(config) << R"({"port": "seventy"})";
  ServerProcess process({"--config", config.string()}, {});
  // No Terminate is sent: the program must give up by itself, with status 2 for each configuration
  // mistake in this test.
  EXPECT_EQ(process.WaitExit(), 2);
  EXPECT_NE(process.Errors().find("\"port\": must be a whole number"), std::string::npos);

  ServerProcess missing({"--config", (folder / "absent.json").string()}, {});
  EXPECT_EQ(missing.WaitExit(), 2);
  EXPECT_NE(missing.Errors().find("cannot read configuration file"), std::string::npos);

  // A bad value from the environment is refused in the same way as one from the file.
  ServerProcess badEnv({}, {"LUDO_SERVER_MISSING_PLUGINS=sometimes"});
  EXPECT_EQ(badEnv.WaitExit(), 2);
}

}  // namespace
}  // namespace servertest

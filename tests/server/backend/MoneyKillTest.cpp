// The built ludo-server, killed with SIGKILL at random points while players run staked matches
// and call the API (game-bet-deduct, withdrawals, video bonuses, manage-user, profile reads) over
// real WebSocket and HTTP connections, then started again, on both stores. Afterwards every
// match is settled, the match money (stakes, prizes with the house fee, refunds) sums to zero,
// gold over all accounts is what was there plus what the backend granted, and the audit is clean.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tests/server/backend/ServerOnStore.h"

extern char** environ;

namespace {

using enum protocol::match::Code;

using server::Json;
using servertest::WsTestClient;
using namespace std::chrono_literals;

constexpr const char* kSecret = "money-kill-session-secret-0123456789abcdef";
constexpr int kMatches = 100;   // staked matches started over all runs, at least
constexpr int kApiCalls = 1000;  // API calls over all runs, at least
constexpr int kRuns = 5;         // each ends with SIGKILL

// ludo-server as a child process; killed when it goes out of scope.
class Child {
 public:
  explicit Child(const std::string& config) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = std::string(LUDO_BINARY_DIR) + "/ludo-server";
    std::string flag = "--config", path = config;
    std::vector<char*> argv{program.data(), flag.data(), path.data(), nullptr};
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("LUDO_SERVER_", 0) != 0) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + program);
  }
  ~Child() {
    Kill();
    close(out_);
  }
  // True once the server prints its listening line (it has refunded its lost matches by then).
  bool Listening(std::chrono::milliseconds timeout = 20s) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) return false;
      if (c == '\n') return line.rfind("ludo-server listening", 0) == 0;
      line += c;
    }
    return false;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int Terminate() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A client that a killed server may leave at any moment: every wait is bounded and nothing fails
// the test; an answer that does not come is simply none.
struct Player {
  std::unique_ptr<WsTestClient> ws;
  int64_t rid = 1000;
  std::string token;  // the session token the server handed this connection

  static std::optional<Player> Connect(uint16_t port, const std::string& token) {
    try {
      Player p;
      p.ws = std::make_unique<WsTestClient>(port);
      Json hello = {{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}};
      if (!token.empty()) hello["token"] = token;
      auto reply = p.Ask(hello);
      if (!reply || !reply->value("ok", false)) return std::nullopt;
      p.token = reply->value("token", "");
      return p;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  std::optional<Json> Await(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto m = ws->Next(50ms);
      if (m && match(*m)) return m;
      if (!m && ws->WaitClosed(0ms)) return std::nullopt;  // the server is gone
    }
    return std::nullopt;
  }
  std::optional<Json> Ask(Json request) {
    try {
      const int64_t id = ++rid;
      request["rid"] = id;
      const std::string op = request.value("op", "");
      ws->Send(request);
      return Await([&](const Json& m) { return m.value("op", "") == op && m.value("rid", int64_t{0}) == id; });
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  bool Event(protocol::match::Code code, const Json& table) {
    try {
      ws->Send({{"op", "raiseEvent"}, {"code", code}, {"content", table.dump()}});
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  bool AwaitEvent(protocol::match::Code code, std::chrono::milliseconds timeout = 3s) {
    return Await([code](const Json& m) { return m.value("op", "") == "event" && m.value("code", -1) == code; },
                 timeout)
        .has_value();
  }
  std::optional<Json> Rpc(const std::string& method, const Json& data) {
    Json envelope = {{"Method", method}, {"ActionCode", 0}, {"Data", data}};
    auto reply = Ask({{"op", "webRpc"}, {"name", method}, {"parameter", envelope.dump()}});
    if (!reply || !reply->value("ok", false)) return std::nullopt;
    return reply;
  }
};

class MoneyKillTest : public storetest::StoreFixture {
 protected:
  static std::string Token(const std::string& userId) { return backendtest::TokenFor(kSecret, userId); }
  int64_t Figure(const std::string& sql) { return db_->Connect()->Query(sql).at(0).Int(0); }
  bool Api(uint16_t port, const std::string& path, const std::string& form, const std::string& token) {
    try {
      auto reply = backendtest::Api(port, path, form, token);
      return reply.status > 0;
    } catch (const std::exception&) {
      return false;
    }
  }

  // One staked match between two players: both enter, both send their init, the server takes
  // both stakes; the player asks game-bet-deduct; then one leaves and the other wins (or the
  // server is killed first). Answers whether the match started.
  bool PlayMatch(uint16_t port, const std::string& a, const std::string& b, const std::string& room,
                 std::atomic<int>& apiCalls, std::mt19937& rng) {
    auto pa = Player::Connect(port, Token(a));
    auto pb = Player::Connect(port, Token(b));
    if (!pa || !pb) return false;
    const Json options = {{"plugins", {protocol::kMatchPluginName}}, {"maxPlayers", 2}, {"playerTtl", 1000}, {"emptyRoomTtl", 0}};
    auto made = pa->Ask({{"op", "createRoom"}, {"room", room}, {"lobby", "one_on_one_Classic100"}, {"options", options}});
    if (!made || !made->value("ok", false)) return false;
    auto joined = pb->Ask({{"op", "joinRoom"}, {"room", room}});
    if (!joined || !joined->value("ok", false)) return false;
    pa->Event(SEND_GAME_INIT, {{"UserId", a}});
    pb->Event(SEND_GAME_INIT, {{"UserId", b}});
    if (!pa->AwaitEvent(START_GAME)) return false;
    Api(port, "game-bet-deduct",
        "userId=" + a + "&bet=100&gameVariation=Classic&gameLobby=one_on_one&gameRoom=" + room + "&winningBet=0",
        Token(a));
    ++apiCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
    if (rng() % 4 != 0) {  // mostly a result; sometimes both just drop away mid-match
      pb->Event(LEAVE_ROOM, {{"UserId", b}, {"winnerpos", nullptr}});
      pa->AwaitEvent(NEW_GAME_WIN);
    }
    return true;
  }

  // One API call of the mix, as a player's client makes them.
  void ApiCall(uint16_t port, const std::string& user, std::mt19937& rng, int step) {
    switch (rng() % 6) {
      case 0:
        Api(port, "game-bet-deduct",
            "userId=" + user + "&bet=100&gameVariation=Classic&gameLobby=one_on_one&gameRoom=k-" +
                std::to_string(rng() % 50) + "&winningBet=0",
            Token(user));
        break;
      case 1:
        Api(port, "manage-user", "userName=P" + std::to_string(step % 97) + "&registerType=Login&deviceId=d-" + user,
            Token(user));
        break;
      case 2: {  // a guest's first manage-user opens an account with the starting gold
        auto guest = Player::Connect(port, "");
        if (guest && !guest->token.empty())
          Api(port, "manage-user", "userName=Guest&registerType=Guest&deviceId=g-" + std::to_string(step), guest->token);
        break;
      }
      case 3:
        if (auto p = Player::Connect(port, Token(user)))
          p->Rpc("goldwithdrawalrequest", {{"UserId", user}, {"Gold", "1000"}, {"RequestId", "w-" + std::to_string(step)}});
        break;
      case 4:
        if (auto p = Player::Connect(port, Token(user))) p->Rpc("redeemvideobonus", {{"UserId", user}});
        break;
      default:
        if (auto p = Player::Connect(port, Token(user))) p->Rpc("getuserdata", {{"UserId", user}, {"DeviceId", ""}});
    }
  }
};

TEST_P(MoneyKillTest, KilledAtRandomUnderMatchesAndApiCallsTheGoldIsWhatWasThereAndWhatWasGranted) {
  std::vector<std::string> players;
  for (int i = 0; i < 16; ++i) players.push_back(NewUser(100'000));
  const int64_t before = Figure("SELECT COALESCE(SUM(gold), 0) FROM accounts");
  const uint16_t port = backendtest::FreePort();
  const auto dir = std::filesystem::temp_directory_path() / ("ludo-money-kill-" + std::to_string(::getpid()) + "-" +
                                                          storetest::ToString(GetParam()));
  std::filesystem::create_directories(dir);
  const Json config = {{"listen_address", "127.0.0.1"},
                       {"port", port},
                       {"threads", 2},
                       {"log_level", "error"},
                       {"session_secret", kSecret},
                       {"store", db_->Location()},
                       {"data_dir", dir.string()},
                       {"node_name", "kill-node"},
                       {"match", {{"turn_time_ms", 60000}, {"extra_time_ms", 0}, {"pause_ms", 0}, {"hop_time_ms", 0}}},
                       {"backend", {{"video_bonus_cooldown_s", 1}, {"min_withdrawal_gold", 1000}}}};
  const std::string configPath = (dir / "server.json").string();
  std::ofstream(configPath) << config.dump();

  std::mt19937 rng(static_cast<unsigned>(std::random_device{}()));
  std::atomic<int> started{0}, apiCalls{0};
  for (int run = 0; run < kRuns; ++run) {
    Child server(configPath);
    ASSERT_TRUE(server.Listening()) << "run " << run;
    // Each run ends with a kill at a random point once its share of the work is under way.
    const int matchGoal = (kMatches * (run + 1)) / kRuns - static_cast<int>(rng() % 8);
    const int apiGoal = (kApiCalls * (run + 1)) / kRuns - static_cast<int>(rng() % 40);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t, seed = rng()] {
        std::mt19937 local(seed);
        for (int i = 0; !stop; ++i) {
          const std::string& a = players[static_cast<size_t>(4 * t + (i % 2) * 2)];
          const std::string& b = players[static_cast<size_t>(4 * t + (i % 2) * 2 + 1)];
          const std::string room = "k-" + std::to_string(run) + "-" + std::to_string(t) + "-" + std::to_string(i);
          if (PlayMatch(port, a, b, room, apiCalls, local)) ++started;
        }
      });
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&, t, seed = rng()] {
        std::mt19937 local(seed);
        for (int i = 0; !stop; ++i) {
          ApiCall(port, players[static_cast<size_t>(t * 8 + i % 8)], local, run * 100000 + t * 10000 + i);
          ++apiCalls;
        }
      });
    for (int i = 0; i < 6000 && (started < matchGoal || apiCalls < apiGoal); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 30));
    server.Kill();
    stop = true;
    for (auto& t : threads) t.join();
  }
  EXPECT_GE(started.load(), kMatches - 8);
  EXPECT_GE(apiCalls.load(), kApiCalls - 40);
  {
    Child server(configPath);  // the last start refunds what the last kill left open
    ASSERT_TRUE(server.Listening());
    EXPECT_EQ(server.Terminate(), 0);
  }
  // Every match is settled, and its money went from players to players and the house only.
  EXPECT_EQ(Figure("SELECT COUNT(*) FROM matches m WHERE EXISTS (SELECT 1 FROM stakes s WHERE s.room = m.room) "
                   "AND NOT EXISTS (SELECT 1 FROM prizes p WHERE p.room = m.room)"),
            0);
  EXPECT_EQ(Figure("SELECT COALESCE(SUM(amount), 0) FROM ledger WHERE reason IN ('stake', 'prize', 'refund')"), 0);
  EXPECT_GE(Figure("SELECT COUNT(*) FROM matches"), kMatches - 8);
  // All gold, the house's included: what was there and what the backend granted or paid out
  // (starting gold, video bonuses, withdrawals), nothing else.
  const int64_t granted = Figure(
      "SELECT COALESCE(SUM(amount), 0) FROM ledger WHERE reason NOT IN ('stake', 'prize', 'refund') AND NOT "
      "(reason = 'credit' AND idempotency_key = 'start')");
  EXPECT_EQ(Figure("SELECT COALESCE(SUM(gold), 0) FROM accounts"), before + granted);
  std::printf("%d matches started, %d API calls; matches paid %lld, refunded %lld; stakes of no recorded match %lld\n",
              started.load(), apiCalls.load(),
              static_cast<long long>(Figure("SELECT COUNT(*) FROM prizes WHERE idempotency_key LIKE 'prize:%'")),
              static_cast<long long>(Figure("SELECT COUNT(*) FROM prizes WHERE idempotency_key LIKE 'refund:%'")),
              static_cast<long long>(Figure("SELECT COUNT(*) FROM ledger WHERE reason = 'stake' AND reference NOT IN "
                                            "(SELECT room FROM matches)")));
  store_ = db_->Open();
  ExpectConsistent();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

LUDO_STORE_SUITE(MoneyKillTest);

}  // namespace

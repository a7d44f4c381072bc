// Floods against a real server on loopback: upgrade bursts, idle HTTP connections, a descriptor
// limit, oversized and many web RPC answers, and the drain of a server told to stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "server/auth/SessionTokens.h"
#include "server/net/ConnectionSlots.h"
#include "server/net/RepeatedFailureLog.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/TestBackend.h"

// POSIX leaves the declaration of this variable to the program. ChildServer copies the inherited
// environment from it.
extern char** environ;

namespace servertest {
namespace {

// A complete upgrade request in one piece. These tests look at the status of the answer and not at
// the accept value computed from the key, so a fixed key is enough.
constexpr const char* kUpgrade =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A bare TCP connection to 127.0.0.1 with bounded waits: what an attacker's tool sends.
class RawConnection {
 public:
  explicit RawConnection(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback connect succeeds once the kernel has queued the connection, before the server
    // has accepted it. Refusals by the server therefore show up later, when the answer is read.
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect");
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  // The source is left at -1, so its destructor closes nothing. Vectors of connections rely on
  // this when they grow; a copy would have two owners closing the same descriptor number.
  RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RawConnection(const RawConnection&) = delete;

  void Send(std::string_view text) {
    while (!text.empty()) {
      // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error instead of a SIGPIPE that would end the test program. The
      // error is dropped here because the callers judge by the answer they read.
      ssize_t n = send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Everything up to the end of the answer's head (or what came before a close or the wait's end).
  std::string ReadHead(std::chrono::milliseconds wait = kWait) {
    std::string head;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (head.find("\r\n\r\n") == std::string::npos) {
      // The time left is worked out anew in each round from one deadline, so a server that
      // trickles bytes cannot stretch the wait.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      // One byte at a time, so that nothing after the blank line is taken from the socket. A body
      // stays there for Read.
      char c;
      if (recv(fd_, &c, 1, 0) != 1) break;
      head += c;
    }
    return head;
  }
  // The status of the answer's head; 0 when none came.
  int Status(std::chrono::milliseconds wait = kWait) {
    std::string head = ReadHead(wait);
    // The prefix "HTTP/1.1 " is 9 characters long, and atoi stops at the blank after the number:
    // "HTTP/1.1 503 ..." gives 503.
    return head.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(head.c_str() + 9) : 0;
  }
  // Returns fewer bytes than asked when the peer closes or stays silent. kWait applies to each
  // wait for data, not to the whole read.
  std::string Read(size_t bytes) {
    std::string text(bytes, '\0');
    size_t got = 0;
    while (got < bytes) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(kWait.count())) <= 0) break;
      ssize_t n = recv(fd_, text.data() + got, bytes - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
    return text;
  }

 private:
  int fd_;
};

// Connects until the server takes a WebSocket again: slots come back once the server has seen
// a close, a moment after the client made it.
std::unique_ptr<WsTestClient> ConnectWhenFree(uint16_t port) {
  // A refused upgrade makes the client's constructor throw, and that is retried every 10 ms. After
  // the deadline the last exception is passed on, so the test shows why the server still refused.
  auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    try {
      return std::make_unique<WsTestClient>(port);
    } catch (const std::exception&) {
      if (std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::sleep_for(10ms);
    }
  }
}

TEST(ConnectionSlots, UpgradesRacingForTheLastSlotsTakeExactlyTheLimit) {
  // The HTTP limit of 1000 is far above the 400 attempts, so the WebSocket limit of 50 alone
  // decides who is admitted.
  auto slots = std::make_shared<server::ConnectionSlots>(50, 1000);
  std::vector<server::ConnectionSlots::Slot> held(400);
  std::atomic<size_t> admitted{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Thread t handles entries t, t + 8, t + 16 and so on. No two threads touch the same element
      // and the vector keeps its size, so it needs no lock; only the slots object is contended. t
      // is captured by value because the loop variable goes on changing.
      for (size_t i = t; i < held.size(); i += 8) {
        held[i] = slots->TryAccept();
        if (held[i].TakeWebSocket()) ++admitted;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(admitted.load(), 50u);
  EXPECT_EQ(slots->WebSockets(), 50u);
  EXPECT_EQ(slots->HttpConnections(), 350u) << "a refused upgrade keeps its HTTP slot until it is answered";
  // Destroying a slot is what gives it back, whichever kind it has become.
  held.clear();
  EXPECT_EQ(slots->WebSockets(), 0u);
  EXPECT_EQ(slots->HttpConnections(), 0u);
  auto tiny = std::make_shared<server::ConnectionSlots>(1, 1);
  auto first = tiny->TryAccept();
  EXPECT_TRUE(first.Held());
  EXPECT_FALSE(tiny->TryAccept().Held());
  EXPECT_TRUE(first.TakeWebSocket());
  EXPECT_TRUE(tiny->TryAccept().Held()) << "an upgraded connection gives its HTTP slot back";
}

TEST(RepeatedFailureLog, AFloodIsOneLinePerIntervalWithItsCount) {
  std::vector<std::string> lines;
  // A clock moved by hand and a sink that collects lines let the test cover an interval of ten
  // seconds without waiting.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  server::RepeatedFailureLog log("accept failed", std::chrono::seconds(10),
                                 [&](const std::string& line) { lines.push_back(line); }, [&] { return now; });
  for (int i = 0; i < 1000; ++i) {
    log.Report("Too many open files");
    now += std::chrono::milliseconds(1);  // 1000 in one second: one line, at once
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "accept failed: Too many open files");
  now += std::chrono::seconds(10);
  log.Report("Too many open files");
  ASSERT_EQ(lines.size(), 2u);
  // The first of the 1000 reports was written at once and 999 were held back. With the report that
  // opens the new interval the count is 1000.
  EXPECT_NE(lines[1].find("1000 times"), std::string::npos) << lines[1];
}

// Unlike ConnectTest this fixture starts nothing by itself: each test calls StartServer with the
// limits it is about.
class ConnectionLimitsTest : public ServerFixture {};

TEST_F(ConnectionLimitsTest, ABurstOfUpgradesAdmitsExactlyMaxConnectionsAndTheRestGet503) {
  StartServer([](server::ServerConfig& c) {
    // With 1000 HTTP slots for 300 connections, a 503 can only come from the WebSocket limit: 40
    // are admitted and 300 - 40 = 260 refused. An upgrade without an answer would count under
    // status 0 and make the sums fail.
    c.maxConnections = 40;
    c.maxHttpConnections = 1000;
  });
  // Every upgrade is in flight before any answer is read: all of them race for the slots.
  std::vector<RawConnection> burst;
  for (int i = 0; i < 300; ++i) burst.emplace_back(Port());
  for (auto& c : burst) c.Send(kUpgrade);
  std::map<int, int> statuses;
  std::vector<RawConnection> admitted;
  for (auto& c : burst) {
    int status = c.Status();
    ++statuses[status];
    // The admitted connections stay open until admitted.clear() below, so the server is still full
    // for the health check and the late upgrade.
    if (status == 101) admitted.push_back(std::move(c));
  }
  EXPECT_EQ(statuses[101], 40);
  EXPECT_EQ(statuses[503], 260);

  // Full: health checks are answered, a newcomer is told so, and nobody waits.
  EXPECT_EQ(HttpRequest(Port(), "GET", "/healthz").status, 200);
  RawConnection late(Port());
  late.Send(kUpgrade);
  EXPECT_EQ(late.Status(), 503);

  // The burst ends: a player connects and plays.
  admitted.clear();
  burst.clear();
  auto player = ConnectWhenFree(Port());
  player->Connect(TokenFor("player"));
  Enter(*player, "after-the-burst");
}

TEST_F(ConnectionLimitsTest, IdleConnectionsFillOnlyTheHttpSlotsAndANewcomerGets503AtOnce) {
  StartServer([](server::ServerConfig& c) { c.maxHttpConnections = 3; });
  auto player = Connected("player");  // a WebSocket does not hold an HTTP slot
  std::vector<RawConnection> idle;
  for (int i = 0; i < 3; ++i) idle.emplace_back(Port());  // connect and say nothing
  RawConnection newcomer(Port());
  // The newcomer has sent nothing, so the refusal is made on accepting the connection, without
  // waiting for a request. The fourth connection finds the three HTTP slots taken by the idle
  // ones.
  std::string head = newcomer.ReadHead();
  EXPECT_EQ(head.rfind("HTTP/1.1 503", 0), 0u) << head;
  Enter(*player, "unaffected");

  idle.clear();
  auto deadline = std::chrono::steady_clock::now() + kWait;
  int status = 0;
  // The slots come back only when the server has noticed the closes. Until then a request may fail
  // with an exception or get another status, and both lead to a further try.
  while (status != 200 && std::chrono::steady_clock::now() < deadline) {
    try {
      status = HttpRequest(Port(), "GET", "/healthz").status;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_EQ(status, 200);
}

TEST_F(ConnectionLimitsTest, AnHttpConnectionIsKeptForTheNextRequestWhenAsked) {
  StartServer();
  RawConnection connection(Port());
  for (int i = 0; i < 3; ++i) {
    connection.Send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string head = connection.ReadHead();
    ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << i << ": " << head;
    // The body has to be read in full, here the 3 bytes of "ok\n". What is left of it would stand
    // before the next answer's head and break the check of the status line.
    EXPECT_EQ(connection.Read(3), "ok\n");
  }
  connection.Send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(connection.ReadHead().find("Connection: close"), std::string::npos);
}

// A backend that answers each connection with scripted bytes and records how it ended.
class ScriptedBackend {
 public:
  // The bytes go out exactly as written, so a script can declare a length that it never delivers.
  struct Script {
    std::string bytes;
    bool holdOpen = false;  // after the bytes, wait for the caller to close
  };
  explicit ScriptedBackend(std::function<Script(const std::string& head)> script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 64);
    socklen_t length = sizeof address;
    // The bind used port 0, so the kernel picked a free port, and getsockname is the way to learn
    // which.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts last because Run uses the listener and the script, which must be in place
    // by then.
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedBackend() {
    // The order matters: the flag ends the loop, the join waits for it, and only then is the
    // listener closed, since the thread polls it until the end. A thread without work sees the
    // flag within the 20 ms of its poll.
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  uint16_t Port() const { return port_; }
  // Connections the caller closed while the backend held them open.
  int ClosedByCaller() const { return closedByCaller_; }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      // Connections are served one after another. One that is held open blocks the next until the
      // caller closes it or kWait passes, so a caller that kept a refused connection would delay
      // its following call.
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) head += c;
      // The request's body is read too: a close with unread bytes would reset the connection.
      if (size_t at = head.find("Content-Length: "); at != std::string::npos) {
        // 16 is the length of "Content-Length: ", and stoul stops at the line end after the
        // digits.
        size_t length = std::stoul(head.substr(at + 16));
        while (length > 0 && recv(fd, &c, 1, 0) == 1) --length;
      }
      Script script = script_(head);
      const char* data = script.bytes.data();
      size_t left = script.bytes.size();
      while (left > 0) {
        ssize_t n = send(fd, data, left, MSG_NOSIGNAL);
        // The caller may close before all bytes are out, as with an answer that is too large. That
        // ends the sending but not the count: the recv below then returns 0 or an error and
        // records the close.
        if (n <= 0) break;
        data += n;
        left -= static_cast<size_t>(n);
      }
      if (script.holdOpen) {
        char buffer[4096];
        for (;;) {
          pollfd q{fd, POLLIN, 0};
          if (poll(&q, 1, static_cast<int>(kWait.count())) <= 0) break;
          ssize_t n = recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) {
            ++closedByCaller_;
            break;
          }
        }
      }
      close(fd);
    }
  }

  std::function<Script(const std::string&)> script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  // Set and read by different threads, as is the counter below, hence the atomics.
  std::atomic<bool> stop_{false};
  std::atomic<int> closedByCaller_{0};
  std::thread thread_;
};

std::string Chunked(size_t total) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n";
  const std::string chunk(65536, 'x');
  // "10000" is hexadecimal for the 65536 bytes of a chunk. Whole chunks are sent until the total
  // is reached, so 2 MiB become 32 of them; other totals are rounded up. The final chunk of size 0
  // ends the body.
  for (size_t sent = 0; sent < total; sent += chunk.size()) out += "10000\r\n" + chunk + "\r\n";
  return out + "0\r\n\r\n";
}

TEST_F(ConnectionLimitsTest, AnAnswerOverWebrpcMaxAnswerBytesIsRefusedAndItsConnectionClosed) {
  constexpr size_t kMax = size_t{1} << 20;
  ScriptedBackend backend([&](const std::string& head) -> ScriptedBackend::Script {
    // Declares 50 MB and sends the first 64 KB: nothing more needs to arrive for the refusal.
    if (head.find("/declared") != std::string::npos)
      return {"HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n" + std::string(65536, 'x'), true};
    // A chunked answer announces no length, so it can only be refused by counting what arrives.
    // The declared one can be refused from its head.
    if (head.find("/chunked") != std::string::npos) return {Chunked(2 * kMax), true};
    // Two quotes and kMax - 2 letters make a JSON string of exactly kMax bytes, the largest answer
    // that must still pass.
    const std::string body = "\"" + std::string(kMax - 2, 'y') + "\"";  // exactly at the limit
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, false};
  });
  StartServer([&](server::ServerConfig& c) {
    c.webRpcUrl = "http://127.0.0.1:" + std::to_string(backend.Port()) + "/rpc";
    c.webRpcMaxAnswerBytes = kMax;
    c.webRpcTimeoutMs = 60000;  // a refusal must not be a time-out in disguise
  });
  auto attacker = Connected("attacker");
  for (const char* name : {"declared", "chunked"}) {
    Json refused = attacker->Request({{"op", "webRpc"}, {"name", name}, {"parameter", "{}"}});
    EXPECT_EQ(refused["code"], 32744) << name;
    EXPECT_NE(refused.value("message", "").find("webrpc_max_answer_bytes"), std::string::npos) << refused.dump();
  }
  auto player = Connected("player");
  Json answered = player->Request({{"op", "webRpc"}, {"name", "getuserdata"}, {"parameter", "{}"}});
  EXPECT_TRUE(answered.value("ok", false)) << answered.dump().substr(0, 300);
  // The answer's text is handed on unchanged, quotes included, so its size is again the full kMax.
  EXPECT_EQ(answered["parameters"]["0"].get<std::string>().size(), kMax);
  server_->Stop();
  // The third answer is not counted, because there the backend closes the connection itself.
  EXPECT_EQ(backend.ClosedByCaller(), 2) << "each refused answer's connection is closed, not kept";
}

TEST_F(ConnectionLimitsTest, WebRpcsOfManyClientsShareTheCappedKeptAlivePool) {
  TestBackend backend([](const BackendRequest& r) {
    if (r.target.rfind("/bank/", 0) == 0) return BackendAnswer{200, R"({"ok":true,"refunded":0})"};
    return BackendAnswer{200, "{\"echo\":" + r.body + "}"};
  });
  StartServer([&](server::ServerConfig& c) {
    c.webRpcUrl = "http://127.0.0.1:" + std::to_string(backend.Port()) + "/rpc";
    c.webRpcMaxConnections = 2;
  });
  auto rpcCalls = [&] {
    auto requests = backend.Requests();
    // The connects' session checks (/rpc/.session) are not the clients' calls.
    return std::count_if(requests.begin(), requests.end(), [](const BackendRequest& r) {
      return r.target.rfind("/rpc/", 0) == 0 && r.target != "/rpc/.session";
    });
  };
  // The match money's recovery call at the start has a connection of its own, apart from the pool.
  auto until = std::chrono::steady_clock::now() + kWait;
  while (backend.Requests().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  const size_t before = backend.Connections();

  std::vector<std::unique_ptr<WsTestClient>> clients;
  for (int i = 0; i < 10; ++i) clients.push_back(Connected("caller-" + std::to_string(i)));
  // Each client has its whole allowance of calls waiting at once.
  for (auto& client : clients)
    for (int rid = 1; rid <= 8; ++rid)
      client->Send({{"op", "webRpc"}, {"rid", rid}, {"name", "echo"}, {"parameter", std::to_string(rid)}});
  for (auto& client : clients) {
    for (int rid = 1; rid <= 8; ++rid) {
      Json reply = client->Expect("webRpc", rid);
      EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
      EXPECT_EQ(reply["parameters"]["0"], "{\"echo\":" + std::to_string(rid) + "}");
    }
  }
  EXPECT_EQ(rpcCalls(), 80);
  EXPECT_LE(backend.Connections() - before, 2u) << "80 calls over at most two connections, kept and used again";
}

// ludo-server as a child process, optionally under a lower descriptor limit.
class ChildServer {
 public:
  ChildServer(std::vector<std::string> env, rlim_t descriptors) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::string program = std::string(LUDO_BINARY_DIR) + "/ludo-server";
    std::vector<char*> argv{program.data(), nullptr};
    env.push_back("LUDO_SERVER_DATA_DIR=" +
                  (std::filesystem::temp_directory_path() / ("ludo-limits-" + std::to_string(getpid()))).string());
    // The inherited environment is passed on without the LUDO_SERVER_ variables, so settings in
    // the developer's shell cannot change what the test runs with.
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("LUDO_SERVER_", 0) != 0) env.emplace_back(*e);
    // The pointers are collected only after the last string was added, because a growing vector
    // moves its strings and would leave earlier pointers dangling. All this is prepared before the
    // fork, as allocating memory in the child of a threaded process can deadlock.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      if (descriptors > 0) {
        // Both the soft and the hard limit are set, so an unprivileged server cannot raise its own
        // limit again.
        rlimit limit{descriptors, descriptors};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      close(out[1]);
      close(err[1]);
      execve(program.c_str(), argv.data(), envp.data());
      // Reached only when execve fails. _exit leaves at once without running the test program's
      // exit handlers in the child, and 127 is the shell's code for a command that could not be
      // run.
      _exit(127);
    }
    // The parent must drop its copies of the write ends. As long as one is open, reading never
    // meets the end of the stream, and the join of errReader_ would hang.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    // The server's warnings are read as they come, so a full pipe never blocks it.
    errReader_ = std::thread([this] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(err_, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mutex_);
        errors_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~ChildServer() {
    // A child that Stop did not collect is killed first: that closes its end of the pipe, which
    // lets the reader thread finish and be joined. exited_ keeps the signal from going to a
    // process id that is no longer ours.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    errReader_.join();
    close(out_);
    close(err_);
  }

  // The port from the listening line; 0 when none came.
  uint16_t Port() {
    // Reads the first line the child prints, so it can be called just once. A child that dies
    // early ends the stream and also gives 0.
    std::string line;
    char c;
    pollfd p{out_, POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(kWait.count())) > 0 && read(out_, &c, 1) == 1 && c != '\n') line += c;
    const std::string prefix = "ludo-server listening on ws://127.0.0.1:";
    return line.rfind(prefix, 0) == 0 ? static_cast<uint16_t>(std::stoi(line.substr(prefix.size()))) : 0;
  }
  int Stop(int signal = SIGTERM) {
    kill(pid_, signal);
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // Follows the shell's convention: the exit code, or 128 plus the signal number, so 143 for
        // a process ended by SIGTERM itself. 0 therefore means that the server caught the signal
        // and finished in order. The -1 below stands for one that did not end in time.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  std::string Errors() {
    // The reader thread may be appending, so the text is copied under the lock.
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::thread errReader_;
  std::mutex mutex_;
  std::string errors_;
};

TEST(ConnectionLimitsProcess, UnderALowDescriptorLimitTheServerFillsUpTo503NotToAHang) {
  constexpr rlim_t kDescriptors = 200;
  server::ServerConfig expected;
  // The expected count comes from the same function the configuration offers, applied to a default
  // config, so the test follows when the shares are changed.
  expected.FitDescriptorLimit(kDescriptors);
  ChildServer child({"LUDO_SERVER_PORT=0", "LUDO_SERVER_ROLE=rooms", "LUDO_SERVER_LOG_LEVEL=warn"}, kDescriptors);
  const uint16_t port = child.Port();
  ASSERT_NE(port, 0) << child.Errors();

  std::vector<RawConnection> admitted;
  int refused = 0;
  // The upgrades go one at a time and each answer is awaited, so the split is exact: the first
  // maxConnections are admitted and the 20 after them refused. A refused connection is closed at
  // the end of its round.
  for (size_t i = 0; i < expected.maxConnections + 20; ++i) {
    RawConnection connection(port);
    connection.Send(kUpgrade);
    int status = connection.Status();
    if (status == 101) admitted.push_back(std::move(connection));
    if (status == 503) ++refused;
  }
  EXPECT_EQ(admitted.size(), expected.maxConnections);
  EXPECT_EQ(refused, 20);
  EXPECT_EQ(HttpRequest(port, "GET", "/healthz").status, 200);

  // One admitted connection less frees exactly one slot, and the player can only get in through
  // that one.
  admitted.pop_back();
  auto player = ConnectWhenFree(port);
  EXPECT_TRUE(player->Request({{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}})
                  .value("ok", false));
  admitted.clear();
  EXPECT_EQ(child.Stop(), 0) << child.Errors();
  EXPECT_EQ(child.Errors().find("accept failed"), std::string::npos) << "descriptors never ran out:\n"
                                                                      << child.Errors();
}

TEST(ConnectionLimitsProcess, OnSigtermEveryParticipantIsToldLeftRoomShutdownBeforeTheClose) {
  // The child gets the secret through its environment and the test makes tokens with the same one,
  // so the server accepts user ids chosen here.
  const std::string secret = "limits-test-session-secret-32-ch";
  ChildServer child({"LUDO_SERVER_PORT=0", "LUDO_SERVER_ROLE=rooms", "LUDO_SERVER_LOG_LEVEL=warn",
                     "LUDO_SERVER_SESSION_SECRET=" + secret},
                    0);
  const uint16_t port = child.Port();
  ASSERT_NE(port, 0) << child.Errors();
  server::SessionTokens tokens(secret, std::chrono::hours(1));
  std::vector<std::unique_ptr<WsTestClient>> players;
  for (int i = 0; i < 200; ++i) {
    auto client = std::make_unique<WsTestClient>(port);
    client->Connect(tokens.Make("player-" + std::to_string(i)));
    // Integer division puts four players at each table: 0 to 3 at table-0, 4 to 7 at table-1, and
    // 200 players at 50 tables.
    Json reply = client->Request({{"op", "joinOrCreateRoom"}, {"room", "table-" + std::to_string(i / 4)},
                                  {"options", {{"maxPlayers", 4}}}});
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
    client->Expect("state");
    players.push_back(std::move(client));
  }
  // The process is gone when this returns, so the notices counted below were sent before the
  // server exited.
  EXPECT_EQ(child.Stop(), 0) << child.Errors();
  int told = 0;
  for (auto& client : players) {
    // The close is the last thing on a connection. After it the client has received all it ever
    // will, and counting the notices is final. 1001 is the WebSocket code for an endpoint that is
    // going away.
    auto closed = client->WaitClosed();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->code, 1001);
    told += static_cast<int>(client->CountMatch(
        [](const Json& m) { return m.value("op", "") == "leftRoom" && m.value("reason", "") == "shutdown"; }));
  }
  EXPECT_EQ(told, 200);
}

}  // namespace
}  // namespace servertest

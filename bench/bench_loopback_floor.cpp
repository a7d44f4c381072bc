// What the kernel alone costs for the room service's traffic on loopback: the floor under the
// server's CPU figures in ludo-load.md. No WebSocket, no JSON, no rooms: N loopback TCP
// connections (TCP_NODELAY, non-blocking, as the server sets its sockets), "server" threads
// pinned to the given cores that each own every Tth connection, wait in epoll, read what comes
// in and write whole messages out, and "client" threads on other cores that read everything and
// send the inbound messages. Outbound writes are paced over the run (checked every millisecond);
// `--per-write K` puts K messages in one write (what batching a connection's backlog would give).
// It prints what went through and the server threads' CPU (their own user + system time, which on
// loopback includes the receiver's TCP work and wake-up that run in the sender's context, as the
// server's does), in cores and in microseconds per write.
//
// Usage: bench_loopback_floor [--connections 10000] [--out 40000] [--in 10000] [--bytes 120]
//                             [--per-write 1] [--seconds 10] [--server-cpus 0,1] [--client-threads 4]
//   --out 0 writes as fast as the server threads can (the ceiling of two cores).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  int connections = 10000;
  double out = 40000;  // messages written per second, all server threads together
  double in = 10000;   // messages the clients send per second
  int bytes = 120;
  int perWrite = 1;
  double seconds = 10;
  std::vector<int> serverCpus{0, 1};
  int clientThreads = 4;
};

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

std::vector<int> ParseCpus(const char* text) {
  std::vector<int> cpus;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    const long cpu = std::strtol(p, &end, 10);
    if (end == p || cpu < 0 || cpu >= CPU_SETSIZE) {
      std::fprintf(stderr, "bench_loopback_floor: bad --server-cpus '%s'\n", text);
      std::exit(2);
    }
    cpus.push_back(static_cast<int>(cpu));
    p = *end == ',' ? end + 1 : end;
  }
  return cpus;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--connections") o.connections = std::atoi(value);
    else if (key == "--out") o.out = std::atof(value);
    else if (key == "--in") o.in = std::atof(value);
    else if (key == "--bytes") o.bytes = std::atoi(value);
    else if (key == "--per-write") o.perWrite = std::atoi(value);
    else if (key == "--seconds") o.seconds = std::atof(value);
    else if (key == "--server-cpus") o.serverCpus = ParseCpus(value);
    else if (key == "--client-threads") o.clientThreads = std::atoi(value);
    else {
      std::fprintf(stderr, "bench_loopback_floor: unknown option %s\n", key.c_str());
      std::exit(2);
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "bench_loopback_floor: option %s needs a value\n", argv[argc - 1]);
    std::exit(2);
  }
  if (o.connections < 1 || o.connections > 50000 || o.bytes < 1 || o.bytes > 65536 ||
      o.perWrite < 1 || o.perWrite > 64 || o.seconds <= 0 || o.seconds > 300 || o.out < 0 ||
      o.in < 0 || o.serverCpus.empty() || o.clientThreads < 1 || o.clientThreads > 64) {
    std::fprintf(stderr, "bench_loopback_floor: an option is out of range\n");
    std::exit(2);
  }
  return o;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Pin(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(static_cast<size_t>(cpu), &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

void Configure(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads and drops everything readable on fd; false when the peer has gone.
bool Drain(int fd, std::vector<char>& scratch, uint64_t& bytes) {
  for (;;) {
    const ssize_t n = read(fd, scratch.data(), scratch.size());
    if (n > 0) {
      bytes += static_cast<uint64_t>(n);
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

struct Shared {
  std::atomic<bool> sending{false};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> writes{0}, messages{0}, refused{0}, received{0}, inbound{0};
  std::atomic<double> serverCpu{0};
};

// What one thread's loop did.
struct Traffic {
  uint64_t writes = 0;
  uint64_t refused = 0;  // writes that found the socket full: its reader lags
  uint64_t bytesRead = 0;
  double cpuSeconds = 0;
};

// Both ends run this loop until told to stop: it waits up to a millisecond in epoll, reads and
// drops what came in, and writes `message` to its connections in turn, `rate` writes a second
// over the run (infinity: as fast as it can, never waiting).
Traffic Run(const std::vector<int>& fds, const std::vector<char>& message, double rate, const Shared& shared) {
  const int ep = epoll_create1(0);
  for (int fd : fds) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
  }
  const bool unpaced = std::isinf(rate);
  std::vector<char> scratch(65536);
  std::vector<epoll_event> events(256);
  Traffic t;
  size_t next = 0;
  while (!shared.sending.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double start = Now();
  const double cpuStart = ThreadCpuSeconds();
  while (!shared.stop.load(std::memory_order_relaxed)) {
    const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), unpaced ? 0 : 1);
    for (int i = 0; i < n; ++i) Drain(events[static_cast<size_t>(i)].data.fd, scratch, t.bytesRead);
    const uint64_t due = unpaced ? t.writes + 256 : static_cast<uint64_t>((Now() - start) * rate);
    while (t.writes < due) {
      if (write(fds[next], message.data(), message.size()) != static_cast<ssize_t>(message.size())) ++t.refused;
      ++t.writes;
      if (++next == fds.size()) next = 0;
    }
  }
  t.cpuSeconds = ThreadCpuSeconds() - cpuStart;
  close(ep);
  return t;
}

// A server thread: owns its connections and writes the outbound messages, perWrite to a write.
void Sender(const Options& o, int cpu, const std::vector<int>& fds, double rate, Shared& shared) {
  Pin({cpu});
  const std::vector<char> message(static_cast<size_t>(o.bytes) * static_cast<size_t>(o.perWrite), 'x');
  const Traffic t = Run(fds, message, rate > 0 ? rate / o.perWrite : std::numeric_limits<double>::infinity(), shared);
  shared.serverCpu.fetch_add(t.cpuSeconds);
  shared.writes += t.writes;
  shared.messages += t.writes * static_cast<uint64_t>(o.perWrite);
  shared.refused += t.refused;
  shared.inbound += t.bytesRead / static_cast<uint64_t>(o.bytes);
}

// The other ends: reads everything, and sends the inbound messages at their pace.
void Client(const Options& o, const std::vector<int>& fds, double rate, const std::vector<int>& cpus,
            Shared& shared) {
  Pin(cpus);
  const Traffic t = Run(fds, std::vector<char>(static_cast<size_t>(o.bytes), 'y'), rate, shared);
  shared.received += t.bytesRead / static_cast<uint64_t>(o.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < static_cast<rlim_t>(2 * o.connections + 32)) {
    std::fprintf(stderr, "bench_loopback_floor: %d connections need %d open files, the limit is %llu\n",
                 o.connections, 2 * o.connections + 32, static_cast<unsigned long long>(limit.rlim_cur));
    return 1;
  }

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("bind");
  if (listen(listener, 4096) != 0) Fail("listen");
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  std::vector<int> serverFds, clientFds;
  for (int i = 0; i < o.connections; ++i) {
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("connect");
    const int s = accept(listener, nullptr, nullptr);
    if (s < 0) Fail("accept");
    Configure(c);
    Configure(s);
    clientFds.push_back(c);
    serverFds.push_back(s);
  }

  // The clients keep off the server's cores.
  std::vector<int> clientCpus;
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  for (int cpu = 0; cpu < cpus; ++cpu) {
    bool server = false;
    for (int s : o.serverCpus) server = server || s == cpu;
    if (!server) clientCpus.push_back(cpu);
  }
  if (clientCpus.empty()) clientCpus = o.serverCpus;

  Shared shared;
  std::vector<std::thread> threads;
  const size_t senders = o.serverCpus.size();
  for (size_t t = 0; t < senders; ++t) {
    std::vector<int> mine;
    for (size_t i = t; i < serverFds.size(); i += senders) mine.push_back(serverFds[i]);
    threads.emplace_back([&, mine, t] {
      Sender(o, o.serverCpus[t], mine, o.out / static_cast<double>(senders), shared);
    });
  }
  for (int t = 0; t < o.clientThreads; ++t) {
    std::vector<int> mine;
    for (size_t i = static_cast<size_t>(t); i < clientFds.size(); i += static_cast<size_t>(o.clientThreads))
      mine.push_back(clientFds[i]);
    threads.emplace_back([&, mine] { Client(o, mine, o.in / o.clientThreads, clientCpus, shared); });
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double start = Now();
  shared.sending = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  shared.stop = true;
  const double wall = Now() - start;
  for (auto& thread : threads) thread.join();

  const double cpu = shared.serverCpu.load();
  std::printf("%d connections, %d-byte messages, %d per write, %zu server threads on cores", o.connections,
              o.bytes, o.perWrite, senders);
  for (size_t i = 0; i < senders; ++i) std::printf("%s%d", i ? "," : " ", o.serverCpus[i]);
  std::printf(", %.1f s\n", wall);
  std::printf("written: %.0f messages/s in %.0f writes/s (%llu writes found the socket full)\n",
              static_cast<double>(shared.messages.load()) / wall, static_cast<double>(shared.writes.load()) / wall,
              static_cast<unsigned long long>(shared.refused.load()));
  std::printf("read by the clients: %.0f messages/s; inbound read by the server: %.0f messages/s\n",
              static_cast<double>(shared.received.load()) / wall, static_cast<double>(shared.inbound.load()) / wall);
  std::printf("server threads' CPU: %.2f cores, %.2f us per write, %.2f us per message\n", cpu / wall,
              shared.writes ? cpu * 1e6 / static_cast<double>(shared.writes.load()) : 0.0,
              shared.messages ? cpu * 1e6 / static_cast<double>(shared.messages.load()) : 0.0);
  for (int fd : serverFds) close(fd);
  for (int fd : clientFds) close(fd);
  close(listener);
  return 0;
}

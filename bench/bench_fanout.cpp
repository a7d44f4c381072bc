// A running game's event latency and /healthz while one other room fans out large events.
// Starts the ludo-server it is given (loopback, an ephemeral port, 2 I/O threads), seats two
// players in a room who exchange an event every 5 ms, and polls /healthz every 20 ms. It
// measures a quiet phase, then a phase in which a room of M members that read nothing (500 by
// default) gets 60 KB events for "all" from S senders in it (20 by default), each offering one
// every 10 ms (or as often as asked). It prints the p50/p99/max of the game's events and of /healthz in both phases,
// the ratio of the game's p99s (the target: at most 2), what the flood got out, and stops the
// server and itself. Settings of the server can be changed through its environment
// (LUDO_SERVER_ROOM_FANOUT_BYTES_PER_SECOND=0, ...), e.g. to see one limit at work alone.
//
// Measured on a 15-core machine shared with other builds (500 members, 20 senders, 5 s phases):
//   before the room budgets:  game p99 0.68 ms quiet, 1024.70 ms under the flood (x1512);
//                             /healthz p99 0.61 ms, 420.68 ms (max 780 ms)
//   with them:                game p99 0.67 / 0.56 ms (x0.84), 2.72 / 0.54 ms, 1.46 / 0.37 ms;
//                             /healthz p99 0.52-0.60 ms quiet, 0.50-0.63 ms under the flood
// (the quiet phase's own p99 varies with the machine's other load; its max of ~40 ms is the
// first event after the crowd's joins.)
//
// Usage: bench_fanout PATH/ludo-server [members, default 500] [senders, default 20]
//                     [seconds per phase, default 5] [ms between a sender's events, default 10]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/LoopbackBench.h"

namespace {

using namespace bench;
using namespace std::chrono_literals;

// ludo-server on loopback with what the bench needs.
pid_t Spawn(const char* path, uint16_t& port) {
  return bench::Spawn(path, port, [] {
    // The crowd comes from this machine: loopback is left unlimited. Any other setting can be
    // given through the environment (LUDO_SERVER_...), which this keeps.
    setenv("LUDO_SERVER_UNLIMITED_ADDRESSES", "127.0.0.1", 1);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_fanout PATH/ludo-server [members] [senders] [seconds per phase] [ms between events]\n");
    return 2;
  }
  const int members = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 5000) : 500;
  const int senders = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 200) : 20;
  const double seconds = argc > 4 ? std::clamp(std::atof(argv[4]), 1.0, 60.0) : 5.0;
  const int everyMs = argc > 5 ? std::clamp(std::atoi(argv[5]), 1, 10000) : 10;
  uint16_t port = 0;
  pid_t server = Spawn(argv[1], port);
  if (server <= 0 || port == 0) {
    std::fprintf(stderr, "bench_fanout: %s did not start\n", argv[1]);
    return 1;
  }
  int status = 0;
  try {
    std::vector<std::unique_ptr<Client>> crowd;
    for (int i = 0; i < members; ++i) {
      crowd.push_back(std::make_unique<Client>(port, 4096));
      crowd.back()->Request({{"op", "joinOrCreateRoom"}, {"room", "crowd"}});
    }
    std::vector<std::unique_ptr<Client>> floods;
    for (int i = 0; i < senders; ++i) {
      floods.push_back(std::make_unique<Client>(port));
      floods.back()->Request({{"op", "joinOrCreateRoom"}, {"room", "crowd"}});
    }
    std::printf("bench_fanout: %d members that read nothing and %d senders in room \"crowd\"\n", members,
                senders);

    std::atomic<bool> done{false};
    WatchedGame game(port, {{"op", "createRoom"}, {"room", "the-game"}, {"options", {{"maxPlayers", 2}}}});
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    game.Phase(1);
    const std::string big(60000, 'x');
    std::atomic<long> offered{0}, refused{0}, delivered{0};
    std::vector<std::thread> attackers;
    for (auto& f : floods) {
      Client* c = f.get();
      // Each sender reads what comes to it (its own refusals, the crowd's events) on a thread
      // of its own, so only the crowd's members stop reading.
      attackers.emplace_back([&, c] {
        try {
          for (;;) {
            Json m = c->Read();
            const std::string op = m.value("op", "");
            if (op == "event") ++delivered;
            if (m.value("code", 0) == 32745) ++refused;
          }
        } catch (const std::exception&) {
        }
      });
      attackers.emplace_back([&, c] {
        try {
          while (!done) {
            c->Send({{"op", "raiseEvent"}, {"code", 2}, {"content", big}, {"target", "all"}});
            ++offered;
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
          }
        } catch (const std::exception& e) {
          std::fprintf(stderr, "bench_fanout: a sender stopped: %s\n", e.what());
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    done = true;
    game.Stop();
    // The senders' readers end when their sockets do (shutdown is safe beside a blocked read).
    for (auto& f : floods) f->Shutdown();
    for (auto& a : attackers) a.join();
    for (auto& c : crowd) c->Close();

    auto p99 = [](std::vector<double> v) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(v.size())))];
    };
    for (int p = 0; p < 2; ++p) {
      std::printf("%s\n", p == 0 ? "quiet:" : "under the flood:");
      std::printf("  game events  %s\n", Figures(game.events.phase[p]).c_str());
      std::printf("  /healthz     %s\n", Figures(game.health.phase[p]).c_str());
    }
    const double base = p99(game.events.phase[0]), attacked = p99(game.events.phase[1]);
    std::printf("game event p99 under the flood / quiet: %.2f (target: at most 2)\n", base > 0 ? attacked / base : 0);
    std::printf("flood: %ld events of 60 KB offered, %ld refused, %ld copies reached the senders\n",
                offered.load(), refused.load(), delivered.load());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fanout: %s\n", e.what());
    status = 1;
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return status;
}

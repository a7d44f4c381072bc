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
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    setenv("LUDO_SERVER_MAX_ROOMS", "200000", 1);
    // The directory is filled from here: loopback and these guests are left unlimited.
    setenv("LUDO_SERVER_MAX_ROOMS_PER_USER", "1000000", 1);
    setenv("LUDO_SERVER_UNLIMITED_ADDRESSES", "127.0.0.1", 1);
    setenv("LUDO_SERVER_GUEST_ROOMS_PERCENT", "100", 1);
    setenv("LUDO_SERVER_UNJOINED_ROOM_TTL_MS", "0", 1);
    // The fillers go as fast as answered; the searchers keep under 150 a second themselves.
    setenv("LUDO_SERVER_MESSAGES_PER_SECOND", "100000", 1);
    setenv("LUDO_SERVER_MESSAGE_BURST", "100000", 1);
  });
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

    std::atomic<bool> done{false};
    Samples joins;
    std::atomic<long> unmatched[2] = {0, 0};

    WatchedGame game(port, {{"op", "createRoom"},
                            {"room", "the-game"},
                            {"lobby", "tables"},
                            {"options", {{"maxPlayers", 2}}}});
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    game.Phase(1);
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
    game.Stop();

    for (int p = 0; p < 2; ++p) {
      std::printf("%s\n",
                  p == 0 ? "quiet:" : "16 clients asking for a random room that matches nothing:");
      std::printf("  game events  %s\n", Figures(game.events.phase[p]).c_str());
      std::printf("  /healthz     %s\n", Figures(game.health.phase[p]).c_str());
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

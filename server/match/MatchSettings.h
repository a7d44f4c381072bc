#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace server {

// The timings and limits of online matches: the "match" object of the server configuration
// (docs/server.md lists the keys and their defaults). Times are milliseconds so that tests can
// run a whole match quickly; the room events carry them to the client in whole seconds.
struct MatchSettings {
  int64_t turnTimeMs = 15000;    // a seat's time to roll, and again to choose a pin after its roll
  int64_t extraTimeMs = 5000;    // once per turn, for a seat whose client is present (0: none)
  int missedTurnLimit = 3;       // turns a seat may let run out in all; at the limit it is removed
  // Turns that run out while the seat's client is away (background, dropped); at the limit the
  // seat is removed. The client shows up to five such turns and leaves at the sixth.
  int awayTurnLimit = 6;
  int64_t searchTimeMs = 60000;  // how long a room waits for its seats to fill
  int64_t hopTimeMs = 150;       // the client's animation time per cell of a move
  int64_t pauseMs = 800;         // between a result and the next turn, so the client can show it
  bool computerSeats = false;    // fill empty seats with computer players after the search time
  int chatMaxChars = 200;        // longest chat text (bytes)
  int chatBurst = 5;             // chat messages a participant may send per chat window
  int64_t chatWindowMs = 10000;
  // Tests only: a fixed seed makes the dice a repeatable sequence instead of the system's
  // cryptographic random source.
  std::optional<uint64_t> diceSeed;

  // Reads the "match" object (comments allowed); a missing key keeps its default. An unknown
  // key or a value out of range throws ConfigError naming it.
  static MatchSettings FromText(const std::string& text);
};

}  // namespace server

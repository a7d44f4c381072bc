// Plays an offline match headless on the virtual clock, the way players would: the seat on
// turn taps its dice, and when pins are offered a chooser picks one (by default the first
// offered), which is then tapped. Used by tests, benchmarks and the simulator.
#pragma once

#include <functional>
#include <string>

namespace eng {
class Engine;
class Object;
}  // namespace eng

namespace scenes {

struct MatchResult {
  bool finished = false;  // the win popup is shown
  int winnerSeat = -1;
  std::string winnerName;
  int rolls = 0;
  double simulatedSeconds = 0;
};

// Picks the pin to tap among the offered ones of `seat`; return null to take the first.
using PinChooser = std::function<eng::Object*(int seat)>;

// Runs the match in the loaded play scene until the win popup shows or `maxRolls` rolls.
MatchResult PlayOfflineMatch(eng::Engine& engine, int maxRolls = 5000, float frameSeconds = 1.0f / 20.0f,
                             const PinChooser& choose = {});

}  // namespace scenes

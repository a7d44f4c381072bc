// What the program and the scenario runner share: registering the scenes, the engine systems,
// and the offline match choices the set-up popup would leave in the shared state.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace eng {
class Engine;
}

namespace scenes {

// Scenes by name and the systems every run needs (UI events, tweens).
void RegisterAll(eng::Engine& engine);

struct OfflineMatch {
  int players = 4;
  std::string mode = "Classic";
  std::string type;  // game type; empty keeps the current one
  bool teamUp = false;
  std::array<std::string, 4> names{};  // "" keeps "Player <n>"
  std::vector<std::pair<int, int>> colors;  // (seat, colour); empty keeps the defaults
  int bet = 0;                              // 0 keeps the current stake
};

// Writes the choices into Constants, Utility and the "Players" preference, exactly as the
// offline set-up popup does before it loads the play scene.
void ApplyOfflineMatch(const OfflineMatch& m);

// Puts the shared state back to how a fresh start of the program has it.
void ResetSharedState();

}  // namespace scenes

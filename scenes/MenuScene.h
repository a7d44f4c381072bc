// Builds the menu scene ("Menu") in code: the background and title, the menu's button area, the
// offline set-up popup, the busy overlay, the message popup, the rules popup template and the
// back-key handler.
#pragma once

namespace eng {
class Engine;
}

namespace scenes {

void BuildMenuScene(eng::Engine& engine);

}  // namespace scenes

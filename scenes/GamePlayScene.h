// Builds the play scene ("GamePlay") in code: the board with its cells, the four seats with
// their containers, paths, pins and dice, the materials per colour, and the scene's UI.
#pragma once

namespace eng {
class Engine;
}

namespace scenes {

void BuildGamePlayScene(eng::Engine& engine);

}  // namespace scenes

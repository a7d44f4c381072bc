// Builds the splash scene ("Splash") in code: the background and logo, the spinning loader, the
// message popup, the servers-unreachable panel with Retry and Play offline, and the start-up
// pieces that outlive it (the dialog manager and the start-up monitor, made on first use).
#pragma once

namespace eng {
class Engine;
}

namespace scenes {

void BuildSplashScene(eng::Engine& engine);

}  // namespace scenes

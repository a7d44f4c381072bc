// Builds the login scene ("Login") in code: the logo and title, the sign-in card (e-mail and
// password fields with their error lines, remember-me, sign-in and the social button), guest
// entry, the support-chat button, the busy overlay and the message popup.
#pragma once

namespace eng {
class Engine;
}

namespace scenes {

void BuildLoginScene(eng::Engine& engine);

}  // namespace scenes

// The popups of the end of a match and of leaving it, built into the play scene: the win and
// lose popups, the game-closed popup, the prize bubble, the busy overlay, and the back-key
// handler with its two exit popup templates.
#pragma once

namespace eng {
class Engine;
class Object;
}  // namespace eng

class GameController;

namespace scenes {

// Builds them under `canvas` (the scene's "Canvas") and `templates` (its inactive "Templates"),
// and fills the controller's references: WinPopup, WinningBetAmount, LosePopup, LoseAmount,
// LoaderPanel and GameClosePopUp. The result popups' lobby buttons call GameController::Lobby.
void BuildEndOfMatchUi(eng::Engine& e, GameController& gc, eng::Object& canvas, eng::Object& templates);

// The "ExitGameHandeller" object with its exit templates "Panel_PopupExit" and
// "Panel_PopupExit_Game" under `templates`; every scene with a back key (menu, login, play)
// makes one. Returns the handler's object.
eng::Object& BuildExitGameHandeller(eng::Engine& e, eng::Object& templates);

}  // namespace scenes

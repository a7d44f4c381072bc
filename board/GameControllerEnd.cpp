// The end of a match and leaving it.
#include "board/GameController.h"

void GameController::SetWinningData(const WinnerModel&) {}
void GameController::SetLoseData(const WinnerModel&) {}
void GameController::PlayerLeftImagesOpen(PlayerController*) {}
void GameController::ShowGameClosePopUp() {}
void GameController::Lobby() {}
void GameController::LoadMenuScene() {}

// Turn timers of an online match.
#include "board/GameController.h"

void GameController::SetPlayerTurnTimer(const TurnModel&) {}
void GameController::SetDiceTimer(const DiceNumberModel&) {}
void GameController::ManageTimer(bool, PlayerController*) {}
void GameController::ManageTimerOnEndOfTimer_ThreeSeconds(bool, PlayerController*) {}
void GameController::TurnSkipResponse(const std::vector<TurnSkipModel>&) {}
void GameController::ReturnFromBackgroundData(const BgCountModel&) {}

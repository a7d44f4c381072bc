// The play scene controller's online half: what it sends to the server room logic and how it
// reads the stored turn.
#include <nlohmann/json.hpp>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "common/Preferences.h"
#include "engine/Log.h"
#include "moves/PinMovement.h"

int GameController::ContainerIndexOfStoredTurn() const {
  const auto j = nlohmann::json::parse(Preferences::GetPlayerTurn(), nullptr, false);
  if (!j.is_object() || !j.contains("Pos") || !j["Pos"].is_number_integer()) return -1;
  const int pos = j["Pos"].get<int>();
  for (int i = 0; i < 4; ++i)
    if (auto* c = Container(i); c && c->ContanerIndex == pos) return i;
  return -1;
}

void GameController::SendDiceRequest() { eng::log::Info("dice request (no room connection)"); }

void GameController::SendPinSelected(PinMovement&) { eng::log::Info("pin choice (no room connection)"); }

void GameController::GetPlayerTurn(const TurnModel&) {}
void GameController::RollOnlineDice(const DiceNumberModel&) {}
void GameController::PinMove(const PinToMove&) {}
void GameController::UpdatePlayerDataOnReturningForeground(const std::vector<UpdatedPlayerPosition>*) {}
eng::Sequence GameController::MovePin(UpdatedPlayerPosition) { co_return; }
void GameController::DestroyRoundCircleOfPins(const BackgroundUserId&) {}
void GameController::SetBotPinBiteData(const std::vector<BotPinList>&) {}
void GameController::SetPinToWinConatiner(const PinMoveDoneModel&) {}
bool GameController::RaiseEvents(uint8_t, const std::string&) { return false; }

// The end of a match and leaving it: the result popups, the "player left" badges, the
// game-closed popup and the way back to the menu.
#include <string>

#include "board/ExitGameHandeller.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/GameSounds.h"
#include "board/PlayerController.h"
#include "board/ResponsePopupHandeller.h"
#include "board/WinHandeler_PlayOffline.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/RoomModels.h"
#include "common/RoomSession.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace {

bool Offline() { return Constants::GamePlay == Constants::GamePlay_Local; }

eng::Text* NameText(eng::Object* popup, size_t entry) {
  auto* h = popup ? popup->GetComponent<WinHandeler_PlayOffline>() : nullptr;
  return h && entry < h->WinnerPlayersName.size() ? h->WinnerPlayersName[entry].get() : nullptr;
}

}  // namespace

void GameController::SetWinningData(const WinnerModel& objwinning) {
  if (LoaderPanel) LoaderPanel->SetActive(false);
  if (WinPopup && !WinPopup->ActiveSelf()) PlayGameSound(GameSound::WinnerScreen);
  if (WinPopup) WinPopup->SetActive(true);
  if (WinningBetAmount) WinningBetAmount->SetText(objwinning.Amount);
  if (eng::Text* name = NameText(WinPopup.get(), 0)) name->SetText(objwinning.UserName);
}

void GameController::SetLoseData(const WinnerModel& objLosing) {
  if (LoaderPanel) LoaderPanel->SetActive(false);
  if (LosePopup) LosePopup->SetActive(true);
  if (LoseAmount) {
    // The amount is shown in its plain decimal form ("007" shows 7). Text that is no whole
    // number is shown as it came, so the user still sees what the server said.
    if (const auto gold = AmountGold(objLosing)) {
      LoseAmount->SetText(std::to_string(*gold));
    } else {
      eng::log::Warn("lost amount is not a whole number: shown as received");
      LoseAmount->SetText(objLosing.Amount);
    }
  }
  if (eng::Text* name = NameText(LosePopup.get(), 1)) name->SetText(objLosing.UserName);
}

void GameController::PlayerLeftImagesOpen(PlayerController* _playerController) {
  if (!_playerController) return;
  PlayerController& seat = *_playerController;
  if (Session && Session->IsGameStart) {
    const size_t colour = size_t(seat.ColorIndex);
    if (colour < seat.PlayerLeftImages.size() && seat.PlayerLeftImages[colour])
      seat.PlayerLeftImages[colour]->SetActive(true);
    for (const auto& pin : seat.Pins)
      if (pin) pin->SetActive(false);
  }
  seat.RemoveDataForSearchingPlayerAnimation();
  if (seat.PlayerTimerImage) seat.PlayerTimerImage->object().SetActive(false);
}

void GameController::ShowGameClosePopUp() {
  if (LoaderPanel) LoaderPanel->SetActive(false);
  if (GameClosePopUp) GameClosePopUp->SetActive(true);
}

void GameController::Lobby() {
  RoomSession* room = RoomSession::Current();
  if (Offline() || !room || !room->InRoom()) {
    LoadMenuScene();
    return;
  }
  // The server room logic hears of the leave before the room is left; while the internet is
  // lost the event is held back, but the user still leaves.
  RaiseEvents(Constants::LEAVE_ROOM, PinWinHomeRequest(Preferences::GetUserId()));
  room->LeaveRoom([self = eng::Ref<GameController>(this)](bool ok) {
    if (!ok) {
      eng::log::Warn("leaving the match room failed: staying in the match");
      if (ResponsePopupHandeller* popup = ResponsePopupHandeller::instance)
        popup->Show("", eng::Loc().Get("slow_internet"));
      return;
    }
    // The play scene may already be gone (another load came first): then there is nothing to do.
    if (GameController* gc = self.get()) gc->LoadMenuScene();
  });
}

void GameController::LoadMenuScene() {
  // The load may replace the scene at once, this controller included: nothing may follow it.
  ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_MenuScene, false);
}

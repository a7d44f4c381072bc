#include "board/GameClosePopUp.h"

#include "board/ExitGameHandeller.h"
#include "common/Constants.h"
#include "common/RoomSession.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

void GameClosePopUp::OnEnable() {
  if (msgText) msgText->SetText(eng::Loc().Get("game_close"));
  if (Button_Ok) {
    Button_Ok->onClick.RemoveAllListeners();
    Button_Ok->onClick.AddListener([this] { OkButton(); });
  }
}

void GameClosePopUp::OnDisable() {
  if (Button_Ok) Button_Ok->onClick.RemoveAllListeners();
}

void GameClosePopUp::OkButton() {
  // The server closed the game itself, so it is not told of the leave; the menu loads whether
  // or not the room is still there.
  if (RoomSession* room = RoomSession::Current(); room && room->InRoom())
    room->LeaveRoom([](bool ok) {
      if (!ok) eng::log::Warn("leaving the closed game's room failed");
    });
  ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_MenuScene, true);
}

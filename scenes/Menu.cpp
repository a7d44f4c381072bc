#include "scenes/Menu.h"

#include "board/ExitGameHandeller.h"
#include "common/Constants.h"
#include "common/RoomSession.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "scenes/UiKit.h"

Menu* Menu::Instance = nullptr;
bool Menu::ShowPlayOfflineOnStart = false;

namespace {

bool IsGuest() { return eng::Prefs().GetString("LoginType") == "Guest"; }

}  // namespace

void Menu::Awake() {
  // Wired for every user: a guest must be able to dismiss a message too.
  ui::OnClickWithSound(ResponsePopupOk, [this] { LeaveRoomMenu(); });
  if (ButtonPlayOffline) {
    ButtonPlayOffline->onClick.RemoveAllListeners();
    ButtonPlayOffline->onClick.AddListener([this] { ButtonPlayOfflineClick(); });
  }
  ui::OnClickWithSound(ButtonRules, [this] { RulesPopupOpen(); });
}

void Menu::OnEnable() { Instance = this; }

void Menu::OnDisable() {
  if (Instance == this) Instance = nullptr;
}

void Menu::Start() {
  const bool openOffline = IsGuest() || ShowPlayOfflineOnStart;
  ShowPlayOfflineOnStart = false;
  if (openOffline) {
    Constants::GamePlay = Constants::GamePlay_Local;
    if (ImagePopupVariationPlayOffline) ImagePopupVariationPlayOffline->SetActive(true);
    GameMode(Constants::GameMode_Classic);
  }
}

void Menu::Update() {
  if (LoaderImage && LoaderImage->ActiveInHierarchy())
    LoaderImage->transform.localEulerAngles.z += 500.0f * engine().time().deltaTime;
}

void Menu::GameMode(const std::string& Mode) { Constants::GameMode = Mode; }

void Menu::ShowMessagePopup(const std::string& message) {
  if (LoaderPanel) LoaderPanel->SetActive(false);
  if (TextMessage) TextMessage->SetText(message);
  if (ResponsePopup) {
    ResponsePopup->SetActive(true);
    // Over whatever popup asked for it.
    ResponsePopup->SetAsLastSibling();
  }
}

void Menu::LeaveRoomMenu() {
  if (RoomSession* room = RoomSession::Current(); room && room->InRoom())
    room->LeaveRoom([](bool ok) {
      if (!ok) eng::log::Warn("leaving the room from the menu failed");
    });
  if (ResponsePopup) ResponsePopup->SetActive(false);
}

void Menu::RulesPopupOpen() {
  ExitGameHandeller::ChooseRulesPanel(Constants::GameMode);
  if (!Rules_Popup || !Canvas) {
    eng::log::Warn("menu: no rules popup template or no canvas");
    return;
  }
  engine().Instantiate(*Rules_Popup, *Canvas).SetActive(true);
}

void Menu::ButtonPlayOfflineClick() {
  ui::PlayClick();
  Constants::GamePlay = Constants::GamePlay_Local;
  if (ImagePopupVariationPlayOffline) {
    ImagePopupVariationPlayOffline->SetActive(true);
    ImagePopupVariationPlayOffline->SetAsLastSibling();
  }
}

void Menu::LoadMenuScene() {
  ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_MenuScene, false);
}

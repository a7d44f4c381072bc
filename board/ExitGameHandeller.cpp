/*
 * Decides what the back key does and carries out the answer to the exit popup. Update turns the
 * key or the menu's request into one action a frame: a popup on top is closed, an open stake popup
 * is closed by reloading the menu, or ExitGame shows a confirmation. The popup's buttons come back
 * through `instance`, and Yes then branches on the loaded scene. An online match sends its leave
 * message before the room is left, while the menu quits once the room has confirmed.
 */
#include "board/ExitGameHandeller.h"

#include "board/BackKeyPopup.h"
#include "board/GameController.h"
#include "board/PopUpHandeler.h"
#include "common/Constants.h"
#include "common/GameModes.h"
#include "common/Preferences.h"
#include "common/RoomEventSender.h"
#include "common/RoomModels.h"
#include "common/RoomSession.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"

ExitGameHandeller* ExitGameHandeller::instance = nullptr;
int ExitGameHandeller::GameModePanelToOpen = 0;
bool ExitGameHandeller::ExitPopupEnabled = false;

namespace {

bool Online() { return Constants::GamePlay != Constants::GamePlay_Local; }

bool Shown(const eng::Object* o) { return o && o->ActiveInHierarchy() && !o->IsDestroyPending(); }

// A shown object of that name anywhere in the scene. Templates sit under an inactive parent and
// popups on their way out are pending destruction, so neither counts.
const eng::Object* FindShown(const eng::Object& root, const std::string& name) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    const eng::Object* c = root.Child(i);
    // A hidden object ends the search below it, so a named child counts as shown through its whole
    // chain of parents.
    if (!c->ActiveSelf() || c->IsDestroyPending()) continue;
    if (c->name == name) return c;
    if (const eng::Object* f = FindShown(*c, name)) return f;
  }
  return nullptr;
}

void Quit() {
  if (eng::Engine* e = eng::Engine::Current()) e->Quit();
}

}  // namespace

void ExitGameHandeller::Awake() { instance = this; }

void ExitGameHandeller::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void ExitGameHandeller::Update() {
  const bool back = engine().input().BackDown();
  const bool entry = ExitPopupEnabled;
  // Cleared in each frame, so a request is used once; in a frame with the back key it is dropped.
  ExitPopupEnabled = false;
  if (back)
    OnBackKey();
  else if (entry)
    OfferToLeave();
}

void ExitGameHandeller::OnBackKey() {
  // A popup over the screen is what the player looks at: the back key closes it, topmost
  // first (on an exit popup that is its No), before it offers to leave the screen itself.
  if (BackKeyPopup* top = BackKeyPopup::Topmost(engine())) {
    top->Close();
    return;
  }
  OfferToLeave();
}

void ExitGameHandeller::OfferToLeave() {
  if (eng::ActiveSceneName() == Constants::Scene_MenuScene) {
    for (const auto& popup : MenuStakePopups)
      if (Shown(popup.get())) {
        LoadSceneIfRegistered(Constants::Scene_MenuScene, false);
        return;
      }
  }
  ExitGame();
}

bool ExitGameHandeller::ExitPopupShown() const {
  const eng::Object& root = engine().SceneRoot();
  return FindShown(root, ExitPopupName) || FindShown(root, ExitPopupDuringGamePlayName);
}

void ExitGameHandeller::ExitGame() {
  // Keeps a repeated request from stacking a second popup over the first.
  if (ExitPopupShown()) return;
  bool duringMatch = eng::ActiveSceneName() == Constants::Scene_GamePlayScene && Online();
  if (duringMatch) {
    // A match whose result is shown, or that has not started, is left like any other screen.
    const GameController* gc = GameController::instance;
    // Without a controller there is no running match to leave, so the general popup is used.
    duringMatch = gc && !Shown(gc->WinPopup.get()) && !Shown(gc->LosePopup.get()) && !Shown(gc->SearchingPlayer.get());
  }
  eng::Object* tmpl = (duringMatch ? ExitPopUpDuringGamePlay : ExitPopup).get();
  eng::Object* canvas = engine().FindObject("Canvas");
  if (!tmpl || !canvas) {
    eng::log::Warn("back key: no exit popup template or no Canvas in this scene");
    return;
  }
  eng::Object& popup = engine().Instantiate(*tmpl, *canvas);
  popup.SetActive(true);
  // Kept so that either answer can destroy the popup through ExitNoButton.
  ExitPopup_Instantiated = &popup;
  if (auto* h = popup.GetComponent<PopUpHandeler>()) {
    // Through `instance`: the popup may outlive this handler by a frame.
    if (h->Button_Yes) h->Button_Yes->onClick.AddListener([] {
        if (instance) instance->ExitYesButton();
      });
    if (h->Button_Close) h->Button_Close->onClick.AddListener([] {
        if (instance) instance->ExitNoButton();
      });
  }
}

void ExitGameHandeller::ExitYesButton() {
  const std::string& scene = eng::ActiveSceneName();
  if (scene == Constants::Scene_GamePlayScene) {
    RoomSession* room = RoomSession::Current();
    if (Online() && room && room->InRoom()) {
      // The server room logic hears of the leave before the room is left.
      SendFromDispatcher(Constants::LEAVE_ROOM, PinWinHomeRequest(Preferences::GetUserId()));
      // The callback holds no pointer to this handler, which may be gone with the scene when the
      // answer comes.
      room->LeaveRoom([](bool ok) {
        if (!ok) eng::log::Warn("leaving the match room failed");
      });
    }
    LoadSceneIfRegistered(Constants::Scene_MenuScene, true);
  } else if (scene == Constants::Scene_MenuScene) {
    LeaveRoomMenu();
  } else if (scene == Constants::Scene_LoginScene) {
    QuitGame();
  }
  // The popup goes in every case, also when the scene was not registered and the player stays.
  ExitNoButton();
}

void ExitGameHandeller::ExitNoButton() {
  if (ExitPopup_Instantiated) ExitPopup_Instantiated->Destroy();
  ExitPopup_Instantiated = nullptr;
}

void ExitGameHandeller::LeaveRoomMenu() {
  RoomSession* room = RoomSession::Current();
  if (!room || !room->InRoom()) {
    QuitGame();
    return;
  }
  room->LeaveRoom([](bool ok) {
    // Quitting waits for the room's answer, and goes through the current engine because this
    // handler may no longer exist.
    if (ok) {
      Quit();
    } else {
      eng::log::Warn("leaving the room before quitting failed: the application stays open");
    }
  });
}

void ExitGameHandeller::QuitGame() {
  eng::log::Info("quitting the application");
  engine().Quit();
}

void ExitGameHandeller::ChooseRulesPanel(std::string_view gameMode) {
  // An unknown mode gives no variant, and the tab chosen before stays.
  if (const auto variant = VariantOf(gameMode)) GameModePanelToOpen = RulesTabOf(*variant);
}

void ExitGameHandeller::RulesPopupOpen(int gameModePanelToOpen) {
  // Stored before the copy is made, so the tab is in place when the popup starts; it stays stored
  // when no popup can be made.
  GameModePanelToOpen = gameModePanelToOpen;
  eng::Object* canvas = engine().FindObject("Canvas");
  if (!RulesPopup || !canvas) {
    eng::log::Warn("rules popup: no template or no Canvas in this scene");
    return;
  }
  engine().Instantiate(*RulesPopup, *canvas).SetActive(true);
}

// Also false without a current engine. True means the load was requested, not that the scene is
// already in place.
bool ExitGameHandeller::LoadSceneIfRegistered(const std::string& name, bool inBackground) {
  eng::Engine* e = eng::Engine::Current();
  if (!e || !e->scenes().Has(name)) {
    eng::log::Error("scene '{}' is not available: staying in '{}'", name, eng::ActiveSceneName());
    return false;
  }
  if (inBackground)
    e->scenes().LoadSceneAsync(name);
  else
    e->scenes().LoadScene(name);
  return true;
}

// The controller of the menu scene ("Menu"): it opens the game-mode popups, shows the menu's
// message popup and busy overlay, and opens the rules popup on the current variant.
//
// Today the menu offers offline play and the rules; the online entries join it later.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class Menu : public eng::Behaviour {
 public:
  // The active menu; null while no menu scene is loaded.
  static Menu* Instance;
  // Set before loading the menu to open it on the offline set-up popup, as a guest's menu
  // opens. Used once: the next load of the menu shows the plain menu again.
  static bool ShowPlayOfflineOnStart;

  eng::Ref<eng::Object> ImagePopupVariationPlayOffline;
  eng::Ref<eng::Object> ResponsePopup;  // the message popup
  eng::Ref<eng::Text> TextMessage;
  eng::Ref<eng::Button> ResponsePopupOk;
  eng::Ref<eng::Object> LoaderPanel;  // busy overlay
  eng::Ref<eng::Object> LoaderImage;  // its spinner, turning while shown
  eng::Ref<eng::Object> Rules_Popup;  // template
  eng::Ref<eng::Object> Canvas;       // receives the rules popups
  eng::Ref<eng::Button> ButtonPlayOffline;
  eng::Ref<eng::Button> ButtonRules;

  void Awake() override;  // binds the buttons
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;

  // Sets the variant of the coming match.
  void GameMode(const std::string& Mode);
  // Hides the busy overlay and shows `message` in the message popup.
  void ShowMessagePopup(const std::string& message);
  // The message popup's OK: leaves the room if the client is in one and hides the popup.
  void LeaveRoomMenu();
  // A rules popup under Canvas, on the tab of the current variant.
  void RulesPopupOpen();
  // Opens the offline set-up popup for a match on this device.
  void ButtonPlayOfflineClick();
  void LoadMenuScene();
};

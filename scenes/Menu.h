// The controller of the menu scene ("Menu"): it opens the game-mode popups, shows the menu's
// message popup and busy overlay, and opens the rules popup on the current variant.
//
// Today the menu offers offline play and the rules; the online entries join it later.
#pragma once

#include <string>

#include "engine/Component.h"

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

  eng::Object* ImagePopupVariationPlayOffline = nullptr;
  eng::Object* ResponsePopup = nullptr;  // the message popup
  eng::Text* TextMessage = nullptr;
  eng::Button* ResponsePopupOk = nullptr;
  eng::Object* LoaderPanel = nullptr;  // busy overlay
  eng::Object* LoaderImage = nullptr;  // its spinner, turning while shown
  eng::Object* Rules_Popup = nullptr;  // template
  eng::Object* Canvas = nullptr;       // receives the rules popups
  eng::Button* ButtonPlayOffline = nullptr;
  eng::Button* ButtonRules = nullptr;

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

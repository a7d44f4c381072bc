// The back key and the exit confirmation of the play, menu and login scenes, and the rules
// popup's starting tab.
//
// Each frame in which the back key went down, the handler closes the topmost popup marked with
// a BackKeyPopup (an open exit popup answers No); with none shown, and in each frame in which
// ExitPopupEnabled was set, it either reloads the menu to close an open stake popup or offers
// to leave with an exit popup made from one of two templates. "Yes" leaves in the way the loaded scene needs: the play scene
// goes back to the menu, the menu and the login scene quit the application.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Object;
}

class ExitGameHandeller : public eng::Behaviour {
 public:
  static ExitGameHandeller* instance;
  // Tab the rules popup opens on: 0 Classic, 1 Master, 2 Quick.
  static int GameModePanelToOpen;
  // Points GameModePanelToOpen at the tab of the variant `gameMode` names; any other text keeps
  // the tab as it was.
  static void ChooseRulesPanel(std::string_view gameMode);
  // Set by the menu's exit entry; on its next frame the handler offers to leave as the back key
  // does when no popup is shown (the entry is pressed on purpose to leave, so nothing is closed).
  static bool ExitPopupEnabled;

  // Object names of the popups made from the two templates; a shown object of either name
  // means an exit popup is already open.
  static inline const std::string ExitPopupName = "Panel_PopupExit";
  static inline const std::string ExitPopupDuringGamePlayName = "Panel_PopupExit_Game";

  eng::Ref<eng::Object> ExitPopup;               // template: the general exit popup
  eng::Ref<eng::Object> ExitPopUpDuringGamePlay;  // template: leaving a running online match
  eng::Ref<eng::Object> ExitPopup_Instantiated;   // the exit popup currently shown
  eng::Ref<eng::Object> RulesPopup;               // template
  // The menu's stake popups (one-on-one, four players, play offline, one-goty): while one is
  // open the back key reloads the menu, which closes it. Filled by the menu scene.
  std::vector<eng::Ref<eng::Object>> MenuStakePopups;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  void ExitGame();
  void ExitYesButton();
  void ExitNoButton();
  void LeaveRoomMenu();
  void QuitGame();
  void RulesPopupOpen(int gameModePanelToOpen);

  // Loads a scene at the end of the frame, or in the background (at the start of the next
  // frame). A scene that is not registered is logged and nothing changes; false then.
  static bool LoadSceneIfRegistered(const std::string& name, bool inBackground);

 private:
  void OnBackKey();
  // Closes an open stake popup of the menu, or else shows the exit popup.
  void OfferToLeave();
  bool ExitPopupShown() const;
};

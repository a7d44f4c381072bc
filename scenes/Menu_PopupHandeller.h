// The menu's small info panel: Close, Settings and Exit. It hides itself 5 seconds after it is
// shown, and after any of its buttons did its work.
//
// Settings shows a settings popup made from one of two templates under `Canvas`: the offline
// one for a guest ("LoginType" is "Guest"), the online one (with the links to the server's
// pages) for everyone else. Exit asks the exit handler to offer leaving, as the back key does.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
}  // namespace eng

class Menu_PopupHandeller : public eng::Behaviour {
 public:
  static constexpr float kShownSeconds = 5.0f;
  // The name the shown settings popup gets, whichever template it came from.
  static inline const std::string SettingsPopupName = "SettingsPopup";

  eng::Ref<eng::Button> ButtonClose;
  eng::Ref<eng::Button> ButtonSetting;
  eng::Ref<eng::Button> ButtonExit;
  eng::Ref<eng::Object> OnlineSettingPopup_Template;
  eng::Ref<eng::Object> OfflineSettingPopup_Template;
  eng::Ref<eng::Object> ExitPopup;
  eng::Ref<eng::Object> Canvas;

  void Awake() override;  // binds the buttons
  void OnEnable() override;
  void OnDisable() override;

  void HideInfoPanel();
  // Shows the settings popup (the one already shown, when there is one) and hides the panel.
  void OpenSettings();
  void Exit();
};

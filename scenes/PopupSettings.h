// How the settings popup is shown and closed: `ImagePopupBg` (the shade over the screen) and
// `ImageSettingsPopup` (the popup itself) are shown and hidden together.
//
// `ButtonSettings`, where a scene wires one, opens the popup, or for a player who skipped
// signing in (Constants::Offline) the menu's go-online popup instead. A popup made from a
// template for one showing (the menu's info panel does that) is removed again when closed.
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
}  // namespace eng

class PopupSettings : public eng::Cloneable<PopupSettings, eng::Behaviour> {
 public:
  eng::Ref<eng::Button> ButtonSettings;
  eng::Ref<eng::Button> ButtonClosePopup;
  eng::Ref<eng::Object> ImagePopupBg;
  eng::Ref<eng::Object> ImageSettingsPopup;
  // Set on a popup made for one showing: closing it destroys its object.
  bool DestroyWhenClosed = false;

  void Awake() override;
  void Remap(const eng::RefMap& map) override;

  void ButtonSettingsClick();
  void OpenProfilePopup();
  void CloseProfilePopup();
};

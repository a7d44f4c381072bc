/*
 * Shows and hides the settings popup's shade and body as a pair, and sends a press of the settings
 * button to the menu's go-online popup while Constants::Offline is set.
 */
#include "scenes/PopupSettings.h"

#include "common/Constants.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "scenes/Menu.h"
#include "scenes/UiKit.h"

void PopupSettings::Awake() {
  ui::OnClickWithSound(ButtonSettings, [this] { ButtonSettingsClick(); });
  ui::OnClickWithSound(ButtonClosePopup, [this] { CloseProfilePopup(); });
}

void PopupSettings::Remap(const eng::RefMap& map) {
  ButtonSettings = Remapped(ButtonSettings, map);
  ButtonClosePopup = Remapped(ButtonClosePopup, map);
  ImagePopupBg = Remapped(ImagePopupBg, map);
  ImageSettingsPopup = Remapped(ImageSettingsPopup, map);
}

void PopupSettings::ButtonSettingsClick() {
  if (Constants::Offline) {
    if (Menu::Instance && Menu::Instance->GoOnlinePopup) Menu::Instance->GoOnlinePopup->SetActive(true);
    // Returns even when there is no menu or go-online popup to show, so the settings stay shut
    // offline.
    return;
  }
  OpenProfilePopup();
}

void PopupSettings::OpenProfilePopup() {
  if (ImagePopupBg) ImagePopupBg->SetActive(true);
  if (ImageSettingsPopup) ImageSettingsPopup->SetActive(true);
}

void PopupSettings::CloseProfilePopup() {
  if (ImagePopupBg) ImagePopupBg->SetActive(false);
  if (ImageSettingsPopup) ImageSettingsPopup->SetActive(false);
  // Kept last, since this removes the object the script itself sits on.
  if (DestroyWhenClosed) object().Destroy();
}

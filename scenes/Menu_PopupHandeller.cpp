/*
 * Runs a small panel that closes itself: showing it starts a timer, hiding it by any route stops
 * the timer, and each button's handler hides it as part of its work.
 */
#include "scenes/Menu_PopupHandeller.h"

#include "board/ExitGameHandeller.h"
#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "scenes/PopupSettings.h"
#include "scenes/UiKit.h"

namespace {
constexpr const char* kHide = "HideInfoPanel";
}

void Menu_PopupHandeller::Awake() {
  ui::OnClickWithSound(ButtonClose, [this] { HideInfoPanel(); });
  ui::OnClickWithSound(ButtonSetting, [this] { OpenSettings(); });
  ui::OnClickWithSound(ButtonExit, [this] { Exit(); });
}

void Menu_PopupHandeller::OnEnable() { Invoke(kHide, [this] { HideInfoPanel(); }, kShownSeconds); }

// Without this, a timer left from an earlier showing could close a reopened panel before its full
// 5 seconds.
void Menu_PopupHandeller::OnDisable() { CancelInvoke(kHide); }

void Menu_PopupHandeller::HideInfoPanel() { object().SetActive(false); }

void Menu_PopupHandeller::OpenSettings() {
  HideInfoPanel();
  if (!Canvas) return;
  // A second press while one is shown brings that one forward instead of stacking another.
  if (eng::Object* shown = Canvas->Find(SettingsPopupName); shown && !shown->IsDestroyPending()) {
    shown->SetAsLastSibling();
    return;
  }
  // Only the exact value "Guest" picks the offline template; any other value gets the online one.
  const bool guest = eng::Prefs().GetString("LoginType") == "Guest";
  const eng::Ref<eng::Object>& chosen = guest ? OfflineSettingPopup_Template : OnlineSettingPopup_Template;
  if (!chosen) return;
  eng::Object& popup = engine().Instantiate(*chosen, *Canvas);
  // The look-up above finds the popup by this name, so both templates' copies must carry it.
  popup.name = SettingsPopupName;
  popup.SetAsLastSibling();
  if (auto* p = popup.GetComponent<PopupSettings>()) {
    p->DestroyWhenClosed = true;
    p->OpenProfilePopup();
  } else {
    popup.SetActive(true);
  }
}

void Menu_PopupHandeller::Exit() {
  // Raises a static flag and opens nothing itself.
  ExitGameHandeller::ExitPopupEnabled = true;
  HideInfoPanel();
}

/*
 * Ties the popup's controls to the stored preferences in two ways. The switches are set once in
 * Start and then polled by Update, so their listeners only give feedback and save nothing. The
 * language list is read again and bound at each activation, and unbound in OnDisable.
 */
#include "scenes/SettingPopupHandeller.h"

#include "common/Constants.h"
#include "engine/Log.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Toggle.h"
#include "scenes/LanguageHandler.h"
#include "scenes/UiKit.h"

void SettingPopupHandeller::Awake() {
  ui::OnClickWithSound(ButtonAbout, [this] { OpenUrl(Constants::ABOUT_US_URL); });
  ui::OnClickWithSound(ButtonGameRules, [this] { OpenUrl(Constants::GAME_RULES_URL); });
}

void SettingPopupHandeller::OnEnable() {
  if (!languageDropDown) return;
  // Shown without notifying: showing the stored language is no switch.
  languageDropDown->SetValue(LanguageHandler::StoredIndex() == LanguageHandler::kEnglish ? 0 : 1, false);
  // Clearing first keeps a single handler however often the popup is enabled, so one pick never
  // switches the language twice.
  languageDropDown->onValueChanged.RemoveAllListeners();
  languageDropDown->onValueChanged.AddListener([](int index) {
    ui::PlayClick();
    if (LanguageHandler::instance) LanguageHandler::instance->ChangeLanguage(index);
  });
}

void SettingPopupHandeller::Start() {
  if (SoundButton) {
    // Any stored number but 0 shows as off: a stored 2 gives off here, and Update then rewrites it
    // as 1.
    SoundButton->SetIsOn(eng::Prefs().GetInt(SoundKey) == 0, false);
    SoundButton->onValueChanged.AddListener([](bool) { ui::PlayClick(); });
  }
  if (VibrationButton) {
    VibrationButton->SetIsOn(eng::Prefs().GetInt(VibrationKey) == 0, false);
    VibrationButton->onValueChanged.AddListener([](bool on) {
      ui::PlayClick();
      // A short buzz says what the switch turned on (logged only, where there is no motor).
      if (on) eng::Vibrate();
    });
  }
}

void SettingPopupHandeller::Update() {
  // Written only when it changes: each write puts the whole preference file on disk.
  const auto keep = [](const std::string& key, const eng::Ref<eng::Toggle>& toggle) {
    if (!toggle) return;
    const int value = toggle->isOn() ? 0 : 1;
    // A missing key is written even when GetInt already returns the wanted value, so the setting
    // exists after the first update.
    if (!eng::Prefs().HasKey(key) || eng::Prefs().GetInt(key) != value) eng::Prefs().SetInt(key, value);
  };
  keep(SoundKey, SoundButton);
  keep(VibrationKey, VibrationButton);
}

void SettingPopupHandeller::OnDisable() {
  if (languageDropDown) languageDropDown->onValueChanged.RemoveAllListeners();
}

void SettingPopupHandeller::Remap(const eng::RefMap& map) {
  // Each control reference passes through the map here, so a new one needs its own line.
  SoundButton = Remapped(SoundButton, map);
  VibrationButton = Remapped(VibrationButton, map);
  languageDropDown = Remapped(languageDropDown, map);
  ButtonAbout = Remapped(ButtonAbout, map);
  ButtonGameRules = Remapped(ButtonGameRules, map);
}

void SettingPopupHandeller::OpenUrl(const std::string& url) {
  if (!eng::OpenUrl(url)) eng::log::Warn("settings: the link could not be opened");
}

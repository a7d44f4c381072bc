// The settings popup's controls: the sound switch, the vibration switch and the language list.
//
// The switches show the stored settings when the popup starts and, while the popup exists, are
// written back to the preferences every frame ("SoundOn", "VibrationOn": 0 when the switch is
// on, 1 when off); the sound manager picks a change up on its next frame. There is no save
// button. The list shows the stored language while the popup is active, and a pick switches
// the language at once through the language handler.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Dropdown;
class Toggle;
}  // namespace eng

class SettingPopupHandeller : public eng::Cloneable<SettingPopupHandeller, eng::Behaviour> {
 public:
  static inline const std::string SoundKey = "SoundOn";
  static inline const std::string VibrationKey = "VibrationOn";

  eng::Ref<eng::Toggle> SoundButton;      // on: sound is on
  eng::Ref<eng::Toggle> VibrationButton;  // on: vibration is on
  eng::Ref<eng::Dropdown> languageDropDown;  // 0 English, 1 Hindi
  // Links to the server's pages (the online popup has them): Constants' about and rules URLs.
  eng::Ref<eng::Button> ButtonAbout;
  eng::Ref<eng::Button> ButtonGameRules;

  void Awake() override;  // binds the links
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;
  void Remap(const eng::RefMap& map) override;

  // Opens the address with the platform's URL opener (the popup's link buttons).
  void OpenUrl(const std::string& url);
};

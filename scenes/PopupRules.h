// The rules popup of the menu and the play scene: one panel each for Classic, Master, Quick and
// team-up behind four tabs. It opens on the tab chosen by ExitGameHandeller::GameModePanelToOpen
// and shows its texts in the language current when it opens.
#pragma once

#include <array>
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class PopupRules : public eng::Cloneable<PopupRules, eng::Behaviour> {
 public:
  // Tab order, as GameModePanelToOpen counts: 0 Classic, 1 Master, 2 Quick, 3 team-up.
  static constexpr std::array<const char*, 4> kRuleKeys = {"rules_classic", "rules_master",
                                                           "rules_quick", "rules_teamup"};
  static constexpr std::array<const char*, 4> kTabKeys = {"rules_tab_classic", "rules_tab_master",
                                                          "rules_tab_quick", "rules_tab_teamup"};

  eng::Ref<eng::Object> PanelClassic;
  eng::Ref<eng::Object> PanelMaster;
  eng::Ref<eng::Object> PanelQuick;
  eng::Ref<eng::Object> PanelTeamUp;
  eng::Ref<eng::Button> ButtonClassic;
  eng::Ref<eng::Button> ButtonMaster;
  eng::Ref<eng::Button> ButtonQuick;
  eng::Ref<eng::Button> ButtonTeamUp;
  eng::Ref<eng::Button> ButtonClose;
  eng::Ref<eng::Text> ClassicRule_OneText;  // the extra line under the Classic rules
  // The rules text of each panel and the popup's title, in tab order.
  std::array<eng::Ref<eng::Text>, 4> RuleTexts{};
  eng::Ref<eng::Text> Title;

  void Awake() override;     // binds the tabs and Close
  void OnEnable() override;  // fills the texts and opens the starting tab

  // Shows one panel and marks its tab; `ButtonClicked` is the tab that asked (may be null).
  void OpenRule(eng::Object* PanelToOpen, eng::Button* ButtonClicked);
  // OpenRule for a tab number 0..3 (anything else opens Classic).
  void OpenTab(int tab);
  // The tab shown now: 0..3, or -1 when no panel is shown.
  int CurrentTab() const;
  // Stops the play scene's rules-button blink when a match runs, and destroys the popup.
  void ButtonCloseClick();

  void Remap(const eng::RefMap& map) override;

 private:
  std::array<eng::Object*, 4> Panels() const;
  std::array<eng::Button*, 4> Tabs() const;
};

namespace scenes {

// Builds a rules popup called `name` under `parent`: a full-screen shade that takes the pointer,
// with the framed popup on it. Under an inactive parent it is a template to instantiate under a
// canvas; under a canvas it is the popup itself (it opens when shown).
eng::Object& BuildPopupRules(eng::Object& parent, const std::string& name = "Rules_Popup");

}  // namespace scenes

// The rules popup made from the play scene's template: one tab per variant and one for
// team-up; it opens on the tab chosen by ExitGameHandeller::GameModePanelToOpen.
#pragma once

#include <array>

#include "engine/Component.h"

namespace eng {
class Button;
class Text;
}  // namespace eng

class RulesPopup : public eng::Cloneable<RulesPopup, eng::Behaviour> {
 public:
  std::array<eng::Button*, 4> Tabs{};
  eng::Text* Title = nullptr;
  eng::Text* Body = nullptr;
  eng::Button* Close = nullptr;

  void OnEnable() override;
  void Remap(const eng::RefMap& map) override;
  void ShowTab(int tab);
  int CurrentTab() const { return tab_; }

 private:
  int tab_ = 0;
};

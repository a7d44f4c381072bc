/*
 * Wires the tab and close buttons whenever the popup is enabled, then shows one tab; ShowTab()
 * sets the title, the body and the tab colours together.
 */
#include "scenes/RulesPopup.h"

#include "board/ExitGameHandeller.h"
#include "board/GameController.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace {
const char* const kTitles[4] = {"Classic", "Master", "Quick", "Team Up"};
const char* const kKeys[4] = {"rules_classic", "rules_master", "rules_quick", "rules_teamup"};
}  // namespace

void RulesPopup::Remap(const eng::RefMap& map) {
  for (auto& t : Tabs) t = Remapped(t, map);
  Title = Remapped(Title, map);
  Body = Remapped(Body, map);
  Close = Remapped(Close, map);
}

void RulesPopup::OnEnable() {
  for (int i = 0; i < 4; ++i)
    if (Tabs[size_t(i)]) {
      // Clearing first keeps a second enable from stacking handlers, which would run ShowTab()
      // twice for one click.
      Tabs[size_t(i)]->onClick.RemoveAllListeners();
      Tabs[size_t(i)]->onClick.AddListener([this, i] { ShowTab(i); });
    }
  if (Close) {
    Close->onClick.RemoveAllListeners();
    Close->onClick.AddListener([this] {
      if (GameController::instance) GameController::instance->StopRulesButtonBlink();
      object().Destroy();
    });
  }
  ShowTab(ExitGameHandeller::GameModePanelToOpen);
}

void RulesPopup::ShowTab(int tab) {
  // An index outside 0..3 falls back to tab 0, so the two tables are not read out of range; 7
  // shows Classic.
  if (tab < 0 || tab > 3) tab = 0;
  tab_ = tab;
  if (Title) Title->SetText(kTitles[tab]);
  if (Body) Body->SetText(eng::Loc().Get(kKeys[tab]));
  for (int i = 0; i < 4; ++i)
    if (Tabs[size_t(i)] && Tabs[size_t(i)]->targetGraphic)
      Tabs[size_t(i)]->targetGraphic->color =
          i == tab ? eng::Color::Rgb(0xF9A825) : eng::Color::Rgb(0x455A64);
}

/*
 * Fills the match info panel whenever it is enabled: the variant and team-up texts come from
 * Constants, and the rules button is tied to the controller's rules popup. Enabling it again
 * replaces the listener and restarts the countdown, so repeated showings do not pile up.
 */
#include "board/Info_PopupHandeller.h"

#include "board/GameController.h"
#include "common/Constants.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace {

// The variant's name as the rules popup's tabs show it; a variant without a text shows as it is.
std::string VariantText(const std::string& mode) {
  if (mode == Constants::GameMode_Classic) return eng::Loc().Get("rules_tab_classic");
  if (mode == Constants::GameMode_Quick) return eng::Loc().Get("rules_tab_quick");
  if (mode == Constants::GameMode_Master) return eng::Loc().Get("rules_tab_master");
  return mode;
}

}  // namespace

void Info_PopupHandeller::OnEnable() {
  if (VariationType) VariationType->SetText(VariantText(Constants::GameMode));
  if (TeamUpType) TeamUpType->SetText(eng::Loc().Get(Constants::IsTeamUpEnabled ? "play_info_yes" : "play_info_no"));
  if (Button_Rules) {
    Button_Rules->onClick.RemoveAllListeners();
    Button_Rules->onClick.AddListener([this] {
      if (GameController* gc = Controller.get()) gc->OpenRulesPopup();
    });
  }
  // A countdown left from an earlier showing would otherwise close this one early.
  CancelInvoke("Hide");
  Invoke("Hide", [this] { object().SetActive(false); }, 5.0f);
}

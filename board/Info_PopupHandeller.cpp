#include "board/Info_PopupHandeller.h"

#include "board/GameController.h"
#include "common/Constants.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

void Info_PopupHandeller::OnEnable() {
  if (VariationType) VariationType->SetText(Constants::GameMode);
  if (TeamUpType) TeamUpType->SetText(Constants::IsTeamUpEnabled ? "Yes" : "No");
  if (Button_Rules) {
    Button_Rules->onClick.RemoveAllListeners();
    Button_Rules->onClick.AddListener([] {
      if (GameController::instance) GameController::instance->OpenRulesPopup();
    });
  }
  CancelInvoke("Hide");
  Invoke("Hide", [this] { object().SetActive(false); }, 5.0f);
}

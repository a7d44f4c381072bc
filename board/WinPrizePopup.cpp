/*
 * Shows and hides the prize bubble by button and by timer. Awake binds the button, and Start opens
 * the bubble once unless the match is local. ButtonCount decides whether WinPopup shows or hides,
 * and both the timer and a second press end in HideBubble, which resets it.
 */
#include "board/WinPrizePopup.h"

#include <string>

#include "common/Constants.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace {
// The pending hide is scheduled and cancelled by this name, so both calls must use the same one.
constexpr const char* kHideCall = "HideBubble";
}

void WinPrizePopup::Awake() {
  if (ButtonWinPrize) {
    ButtonWinPrize->onClick.RemoveAllListeners();
    ButtonWinPrize->onClick.AddListener([this] { WinPopup(); });
  }
}

void WinPrizePopup::Start() {
  if (Constants::GamePlay == Constants::GamePlay_Local) return;
  if (ButtonWinPrize) ButtonWinPrize->object().SetActive(true);
  WinPopup();
}

void WinPrizePopup::WinPopup() {
  // A hide still pending from an earlier showing must not cut a new one short.
  CancelInvoke(kHideCall);
  if (ButtonCount != 0) {
    HideBubble();
    return;
  }
  if (PrizeText) PrizeText->SetText(eng::Loc().Format("play_winner_takes", {std::to_string(Constants::UserWinningAmount)}));
  if (ButtonWinPrizePopup) ButtonWinPrizePopup->SetActive(true);
  ButtonCount = 1;
  Invoke(kHideCall, [this] { HideBubble(); }, kBubbleSeconds);
}

void WinPrizePopup::HideBubble() {
  if (ButtonWinPrizePopup) ButtonWinPrizePopup->SetActive(false);
  ButtonCount = 0;
}

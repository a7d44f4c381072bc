#include "scenes/MenuColorSetup.h"

#include <algorithm>

#include "common/Utility.h"
#include "engine/ui/Button.h"
#include "scenes/PopupVariationPlayOffline.h"

MenuColorSetup* MenuColorSetup::instance = nullptr;

void MenuColorSetup::Awake() {
  eng::Button* buttons[4] = {ButtonRedColor.get(), ButtonYellowColor.get(), ButtonGreenColor.get(), ButtonBlueColor.get()};
  for (int c = 0; c < 4; ++c)
    if (buttons[c]) {
      buttons[c]->onClick.RemoveAllListeners();
      buttons[c]->onClick.AddListener([this, c] { ButtonColorClick(c); });
    }
}

void MenuColorSetup::Update() { instance = this; }

void MenuColorSetup::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void MenuColorSetup::ButtonColorClick(int ButtonClickedColor) {
  // The clicked picker is the one whose panel closes, even when another one refreshed later.
  instance = this;
  const int seat = PopupVariationPlayOffline::SeatOfRow(SelectedPlayerIndex);
  auto list = GetPlayerColorList(seat, ButtonClickedColor);
  if (list.empty()) return;
  // The play scene gives seat i the colour of entry i, so the pairs are stored in seat order.
  std::sort(list.begin(), list.end());
  Utility::SetPlayerSeletedColorList(std::move(list));
  if (PopupVariationPlayOffline::instance) PopupVariationPlayOffline::instance->PlayerColorSetup();
}

std::vector<std::pair<int, int>> MenuColorSetup::GetPlayerColorList(int SelectedPlayerIndexValue,
                                                                    int SelectedColorIndex) {
  if (SelectedPlayerIndexValue < 0 || SelectedPlayerIndexValue > 3 || SelectedColorIndex < 0 ||
      SelectedColorIndex > 3)
    return {};
  std::vector<std::pair<int, int>> list;
  for (int k = 0; k < 4; ++k)
    list.emplace_back((SelectedPlayerIndexValue + k) % 4, (SelectedColorIndex + k) % 4);
  return list;
}

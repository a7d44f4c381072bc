// The colour picker of one row of the offline set-up popup: four colour buttons. Picking a
// colour gives that row's seat the colour and every other seat the colours after it, in the
// board's order, so no two seats share a colour.
#pragma once

#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
}

class MenuColorSetup : public eng::Behaviour {
 public:
  // The picker refreshed last: every active picker claims it each frame, and a picker claims it
  // when one of its colours is clicked.
  static MenuColorSetup* instance;

  eng::Ref<eng::Button> ButtonRedColor;
  eng::Ref<eng::Button> ButtonYellowColor;
  eng::Ref<eng::Button> ButtonGreenColor;
  eng::Ref<eng::Button> ButtonBlueColor;
  // The popup row this picker belongs to (0..3), set by the scene.
  int SelectedPlayerIndex = 0;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // Stores the colour list for this row's seat and `ButtonClickedColor` and shows it in the popup.
  void ButtonColorClick(int ButtonClickedColor);

  // Four (seat, colour) pairs: (seat, colour) first, then seat and colour each one further,
  // wrapping from 3 to 0. Seat 1 picking Green (2) gives (1,2), (2,3), (3,0), (0,1). Empty when
  // either number is outside 0..3.
  static std::vector<std::pair<int, int>> GetPlayerColorList(int SelectedPlayerIndexValue,
                                                             int SelectedColorIndex);
};

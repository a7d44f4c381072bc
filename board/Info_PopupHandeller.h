// The match info panel: the variant and whether team-up is on. It closes itself 5 s after it
// is shown; its rules button opens the rules popup like the top bar's.
#pragma once

#include "engine/Component.h"

namespace eng {
class Button;
class Text;
}  // namespace eng

class Info_PopupHandeller : public eng::Behaviour {
 public:
  eng::Text* VariationType = nullptr;
  eng::Text* TeamUpType = nullptr;
  eng::Button* Button_Rules = nullptr;

  void OnEnable() override;
};

// The match info panel: the variant and whether team-up is on. It closes itself 5 s after it
// is shown; its rules button opens the rules popup like the top bar's.
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Text;
}  // namespace eng

class GameController;

class Info_PopupHandeller : public eng::Behaviour {
 public:
  eng::Ref<GameController> Controller;  // the play scene's controller, handed in by the scene's set-up
  eng::Ref<eng::Text> VariationType;
  eng::Ref<eng::Text> TeamUpType;
  eng::Ref<eng::Button> Button_Rules;

  void OnEnable() override;
};

// The back key on the team-up screens: it shows the screen's leave popup.
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Object;
}

class ExitPopupTeamUp : public eng::Behaviour {
 public:
  eng::Ref<eng::Object> popup;

  void Update() override;
  // Shows the popup.
  void ExitGame();
};

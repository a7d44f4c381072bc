#include "board/ExitPopupTeamUp.h"

#include "engine/Engine.h"
#include "engine/Object.h"

void ExitPopupTeamUp::Update() {
  // The engine reports the frame in which the back key went down; the popup then stays shown
  // until the screen hides it.
  if (engine().input().BackDown()) ExitGame();
}

void ExitPopupTeamUp::ExitGame() {
  if (popup) popup->SetActive(true);
}

// A clickable area: a press and a release on the same button make a click.
#pragma once

#include "engine/ui/Selectable.h"
#include "engine/ui/Signal.h"

namespace eng {

class Button : public Cloneable<Button, Selectable> {
 public:
  Signal<> onClick;

  // What a click does (also for game code that clicks on the player's behalf): fires onClick
  // when interactable.
  void OnClick() override;
};

}  // namespace eng

// The mirror of MenuBtnanimation: the same slide and turn, first towards -x, so a pair of them
// either side of a title swing in opposite directions.
#pragma once

#include "scenes/MenuBtnanimation.h"

class MenuBtnAnimation2 : public MenuBtnanimation {
 public:
  MenuBtnAnimation2() { first_ = -1; }
  std::unique_ptr<eng::Component> Clone() const override { return std::make_unique<MenuBtnAnimation2>(*this); }
};

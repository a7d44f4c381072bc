// Marks a popup the back key closes. While one is shown, the back key closes the topmost of
// them (the one drawn last) instead of offering to leave: a popup opened over another goes
// first, and only with none left does the back key open the exit popup.
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Engine;
}  // namespace eng

class BackKeyPopup : public eng::Cloneable<BackKeyPopup, eng::Component> {
 public:
  // Pressed on the back key, so the popup closes the way its own button closes it (sound,
  // clean-up). Without one the popup's object is hidden.
  eng::Ref<eng::Button> CloseButton;

  void Remap(const eng::RefMap& map) override;

  // Closes the popup as its close button would.
  void Close();

  // The shown popup drawn on top of the others: the highest canvas first, within a canvas the
  // last in drawing order. Null when none is shown.
  static BackKeyPopup* Topmost(eng::Engine& e);
};

/*
 * Passes a click on to the onClick listeners while interactable.
 */
#include "engine/ui/Button.h"

namespace eng {

void Button::OnClick() {
  if (IsInteractable()) onClick.InvokeFrom(*this);
}

}  // namespace eng

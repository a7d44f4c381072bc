/*
 * Turns a press and release into OnClick, and tints the target graphic from the current flags in
 * LateUpdate.
 */
#include "engine/ui/Selectable.h"

#include "engine/Object.h"
#include "engine/ui/Graphic.h"

namespace eng {

bool Selectable::IsInteractable() const {
  return interactable && isActiveAndEnabled() && !object().IsDestroyPending();
}

void Selectable::OnPointerDown() { pressed_ = true; }

void Selectable::OnPointerUp(bool inside) {
  const bool was = pressed_;
  pressed_ = false;
  // A release without a press here is no click, nor is one after the control stopped being
  // interactable in between.
  if (was && inside && IsInteractable()) OnClick();
}

void Selectable::OnPointerCancel() { pressed_ = false; }

void Selectable::Remap(const RefMap& map) { targetGraphic = Remapped(targetGraphic, map); }

void Selectable::LateUpdate() {
  // Every shown control, every frame: the reference is resolved once.
  Graphic* g = targetGraphic.get();
  if (!g) return;
  g->tint = !interactable ? disabledColor : pressed_ ? pressedColor : normalColor;
}

void Selectable::OnDisable() { pressed_ = false; }

}  // namespace eng

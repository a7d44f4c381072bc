// The interactive part shared by Button, Toggle, InputField and Dropdown: the interactable
// flag, the tint of a target image by state, and the pointer callbacks the EventSystem makes.
//
// The EventSystem finds the topmost raycast-target graphic under the pointer and gives the
// press to the nearest Selectable on that object or above it.
#pragma once

#include "engine/Ref.h"
#include "engine/Component.h"
#include "engine/Math.h"

namespace eng {

class Graphic;

class Selectable : public Behaviour {
 public:
  // False: no click, but the graphics still block the pointer (nothing below reacts).
  bool interactable = true;
  // Tinted by state; may be null. Its own colour stays as set (see Graphic::tint).
  Ref<Graphic> targetGraphic;
  Color normalColor = Color::White();
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

  // The pointer went down on this selectable and has not been released or dragged away.
  bool IsPressed() const { return pressed_; }
  // Interactable on an active object with the behaviour enabled.
  bool IsInteractable() const;

  // --- called by the EventSystem ---
  virtual void OnPointerDown();
  // `inside`: released over this selectable, which makes it a click.
  virtual void OnPointerUp(bool inside);
  // The press turned into a scroll drag: no click.
  virtual void OnPointerCancel();
  virtual void OnClick() {}

  void Remap(const RefMap& map) override;
  void LateUpdate() override;  // applies the state tint
  void OnDisable() override;

 protected:
  Selectable() = default;
  Selectable(const Selectable&) = default;

 private:
  bool pressed_ = false;
};

}  // namespace eng

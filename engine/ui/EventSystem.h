// Pointer and keyboard handling for the UI, run once per frame before any behaviour sees the
// input: engine.AddSystem<EventSystem>().
//
// Picking: across all active canvases, a higher sortOrder first, then what is drawn later
// (later in hierarchy order) first; the first raycast-target graphic containing the pointer
// wins. When the UI wins a press, the system claims the pointer for the frame, so the board
// must test `input.PointerClaimed()` before casting its ray. A press that began on the UI keeps
// the pointer claimed until its release.
//
// A press goes to the nearest Selectable at or above the hit object; the release over the same
// Selectable clicks it. Dragging farther than `dragThreshold` inside a ScrollList scrolls it
// and cancels the press. A press anywhere but the focused InputField ends its edit.
#pragma once

#include "engine/Engine.h"
#include "engine/Math.h"

namespace eng {

class InputField;
class Object;
class ScrollList;
class Selectable;

class EventSystem : public EngineSystem {
 public:
  float dragThreshold = 12;  // screen pixels

  void AfterInput(Engine& e) override;
  void OnObjectDestroyed(const Object& o) override;

  // The mouse wheel (positive: away from the user, which shows earlier items); the window
  // calls this for its wheel events.
  void Scroll(Engine& e, Vec2 screenPos, float notches);

  InputField* Focused() const { return focused_; }
  void SetFocus(InputField* field);  // null: none
  Selectable* Pressed() const { return pressed_; }
  bool Dragging() const { return dragging_ != nullptr; }

  // The topmost raycast-target graphic's object under a screen point, or null.
  static Object* Hit(Engine& e, Vec2 screenPos);

 private:
  void Press(Engine& e, Object* hit);
  void Release(Object* hit);
  void Drag(Engine& e);
  Selectable* pressed_ = nullptr;
  ScrollList* pressList_ = nullptr;   // the scroll list under the press, if any
  ScrollList* dragging_ = nullptr;
  InputField* focused_ = nullptr;
  Vec2 pressPos_{};
  Vec2 lastPos_{};
  bool uiPress_ = false;              // the press in progress began on the UI
};

// Free forms for game code.
Object* UIHit(Engine& e, Vec2 screenPos);
bool IsPointerOverUI(Engine& e);

}  // namespace eng

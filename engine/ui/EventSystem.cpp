/*
 * Turns the frame's pointer and keyboard input into presses, clicks, scrolling and text edits.
 * AfterInput runs Press, Drag and Release in that order, so a press and release within one frame
 * still make a click, and then feeds typed text to the focused field. Hit picks the target by
 * walking the painter's own item lists backwards. The press state lives in raw pointers between
 * frames, which OnObjectDestroyed must clear.
 */
#include "engine/ui/EventSystem.h"

#include <cmath>

#include "engine/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Selectable.h"

namespace eng {

namespace {
// The nearest enabled Selectable at or above the hit object, up to its canvas.
Selectable* SelectableAt(Object* hit) {
  for (Object* o = hit; o; o = o->Parent()) {
    for (auto& c : o->Components())
      if (auto* s = dynamic_cast<Selectable*>(c.get()); s && s->isActiveAndEnabled()) return s;
    // The canvas object's own components are checked before the climb ends there.
    if (o->GetComponent<Canvas>()) break;
  }
  return nullptr;
}

ScrollList* ScrollListAt(Object* hit) {
  for (Object* o = hit; o; o = o->Parent()) {
    if (auto* s = o->GetComponent<ScrollList>(); s && s->isActiveAndEnabled()) return s;
    if (o->GetComponent<Canvas>()) break;
  }
  return nullptr;
}

// Canvas units per screen pixel at the scroll list, along y.
float CanvasUnitsPerPixel(Engine& e, const ScrollList& list) {
  const UILayout l = UIRect::Layout(list.object());
  if (!l.canvas) return 0;
  const float s = l.canvas->ScreenMapping(e.ScreenSize()).scale * l.scale.y;
  // With a mapping scale of 1.5 and a list scale of 2, one pixel is a third of a unit. A result of
  // 0 leaves the list still.
  return s > 0 ? 1.0f / s : 0;
}
}  // namespace

Object* EventSystem::Hit(Engine& e, Vec2 screenPos) {
  const Vec2 screen = e.ScreenSize();
  const auto canvases = Canvas::ActiveCanvases(e);
  std::vector<UIDrawItem> items;
  for (auto c = canvases.rbegin(); c != canvases.rend(); ++c) {
    const Vec2 p = (*c)->ScreenToCanvas(screenPos, screen);
    items.clear();
    (*c)->CollectGraphics(items, screen);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (!it->graphic->raycastTarget) continue;
      if (!it->rect.Contains(p) || (it->clipped && !it->clip.Contains(p))) continue;
      return &it->graphic->object();
    }
  }
  return nullptr;
}

Object* UIHit(Engine& e, Vec2 screenPos) { return EventSystem::Hit(e, screenPos); }

bool IsPointerOverUI(Engine& e) { return EventSystem::Hit(e, e.input().Pointer()) != nullptr; }

void EventSystem::SetFocus(InputField* field) {
  if (field == focused_) return;
  InputField* old = focused_;
  // Set before the callbacks run, so a nested SetFocus call for the same field returns at once.
  focused_ = field;
  if (old) old->Unfocus();
  if (field && !field->IsFocused()) {
    field->Focus();
    // The field declined the focus. The second test keeps a focus that moved elsewhere during
    // Focus().
    if (!field->IsFocused() && focused_ == field) focused_ = nullptr;
  }
}

void EventSystem::Press(Engine& e, Object* hit) {
  Input& in = e.input();
  Selectable* sel = hit ? SelectableAt(hit) : nullptr;
  // A press anywhere but the field being edited ends the edit (the board included).
  if (focused_ && sel != focused_) SetFocus(nullptr);
  // Recorded even when nothing was hit, so a press off the UI is not followed by a drag or release
  // here.
  uiPress_ = hit != nullptr;
  if (!hit) return;
  in.ClaimPointer();
  pressPos_ = lastPos_ = in.Pointer();
  pressList_ = ScrollListAt(hit);
  dragging_ = nullptr;
  pressed_ = sel;
  if (pressed_) pressed_->OnPointerDown();
}

void EventSystem::Drag(Engine& e) {
  const Vec2 pos = e.input().Pointer();
  if (!dragging_ && pressList_) {
    const Vec2 d = pos - pressPos_;
    // Straight-line distance: a move of (9, 9) is about 12.7 and passes the default threshold of
    // 12.
    if (std::hypot(d.x, d.y) > dragThreshold) {
      dragging_ = pressList_;
      lastPos_ = pressPos_;  // the content follows the finger from where it went down
      if (pressed_) pressed_->OnPointerCancel();
      pressed_ = nullptr;
    }
  }
  // Moving up by 30 pixels makes the difference -30 and the scroll positive: 20 units at a scale
  // of 1.5.
  if (dragging_) dragging_->ScrollBy(-(pos.y - lastPos_.y) * CanvasUnitsPerPixel(e, *dragging_));
  lastPos_ = pos;
}

void EventSystem::Release(Object* hit) {
  Selectable* p = pressed_;
  // State is cleared before OnPointerUp, so click code sees no press in progress.
  pressed_ = nullptr;
  pressList_ = dragging_ = nullptr;
  uiPress_ = false;
  if (p) p->OnPointerUp(hit && SelectableAt(hit) == p);
}

void EventSystem::AfterInput(Engine& e) {
  Input& in = e.input();
  if (in.PrimaryDown()) Press(e, Hit(e, in.Pointer()));
  // The release frame is included so that its last movement counts and the pointer stays claimed.
  if (uiPress_ && (in.PrimaryHeld() || in.PrimaryUp())) {
    in.ClaimPointer();
    Drag(e);
  }
  if (in.PrimaryUp() && uiPress_) Release(Hit(e, in.Pointer()));

  if (focused_) {
    // The field may have ended its edit by itself; it is then dropped, and this frame's text is
    // not delivered to it.
    if (!focused_->IsFocused())
      focused_ = nullptr;
    else if (!in.Text().empty() || in.Backspaces() > 0 || in.EnterDown())
      focused_->TakeInput(in.Text(), in.Backspaces(), in.EnterDown());
  }
}

void EventSystem::Scroll(Engine& e, Vec2 screenPos, float notches) {
  Object* hit = Hit(e, screenPos);
  // Positive notches lower the offset, hence the minus sign.
  if (ScrollList* list = hit ? ScrollListAt(hit) : nullptr) list->ScrollBy(-notches * list->wheelStep);
}

void EventSystem::OnObjectDestroyed(const Object& o) {
  // uiPress_ is left as it is, so the pointer stays claimed until release even if the pressed
  // object goes away.
  if (pressed_ && &pressed_->object() == &o) pressed_ = nullptr;
  if (focused_ && &focused_->object() == &o) focused_ = nullptr;
  if (pressList_ && &pressList_->object() == &o) pressList_ = nullptr;
  if (dragging_ && &dragging_->object() == &o) dragging_ = nullptr;
}

}  // namespace eng

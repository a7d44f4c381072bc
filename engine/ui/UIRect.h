// Rect layout with anchors. A UI object's rect is placed inside its parent's rect (the parent's
// UIRect, or the whole canvas when the parent is the canvas object):
//
//   corner min = parent.min + parent.size * anchorMin + offsetMin
//   corner max = parent.min + parent.size * anchorMax + offsetMax
//
// all in canvas units, y down. Equal anchors give a fixed size at an anchor point; anchors
// {0,0}..{1,1} stretch the rect over the parent. After the layout the object's
// transform.localScale.x/y scales the rect about its pivot and transform.localPosition.x/y moves
// it; both carry over to the children, so pulsing a panel pulses everything on it.
// localEulerAngles.z turns the drawing about the rect's centre (visual only: hits ignore it).
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/ui/Rect.h"

namespace eng {

class Canvas;
class Object;

// Where an object of a UI tree ends up. Maps the object's own layout space to canvas units:
// canvas = local * scale + offset, per axis.
struct UILayout {
  const Canvas* canvas = nullptr;  // null when the object is not under a canvas
  Rect local;                      // the rect in the object's own layout space
  Vec2 scale{1, 1};                // accumulated transform scale (text and borders follow it)
  Vec2 offset{0, 0};
  float rotation = 0;              // degrees, accumulated localEulerAngles.z
  bool clipped = false;            // an ancestor clips its children
  Rect clip;                       // canvas units; valid when clipped
  bool valid() const { return canvas != nullptr; }
  Rect CanvasRect() const {
    return {local.x * scale.x + offset.x, local.y * scale.y + offset.y, local.w * scale.x,
            local.h * scale.y};
  }
  Vec2 ToCanvas(Vec2 p) const { return {p.x * scale.x + offset.x, p.y * scale.y + offset.y}; }
};

class UIRect : public Cloneable<UIRect, Component> {
 public:
  Vec2 anchorMin{0, 0};
  Vec2 anchorMax{0, 0};
  Vec2 offsetMin{0, 0};
  Vec2 offsetMax{0, 0};
  Vec2 pivot{0.5f, 0.5f};   // fraction of the rect; scale and `SetFixed` positions are about it
  bool clipChildren = false;  // children are drawn and hit only inside this rect (scroll views)

  // A rect of `size` whose pivot sits at `position` from the anchor point (fractions of the
  // parent; {0,0} top-left, {1,1} bottom-right).
  UIRect& SetFixed(Vec2 anchor, Vec2 size, Vec2 position = {0, 0});
  // Fills the parent, inset by `insetMin` from the top-left and `insetMax` from the bottom-right.
  UIRect& SetStretch(Vec2 insetMin = {0, 0}, Vec2 insetMax = {0, 0});
  // Stretches across the parent's width at the top, `height` tall, `top` below the parent's top.
  UIRect& SetTopStretch(float top, float height, float insetLeft = 0, float insetRight = 0);
  // Keeps the anchors and the pivot point, changes the size.
  void SetSize(Vec2 size);

  // Size and top-left in the parent's layout space, without the transform.
  Rect LocalRect(const Rect& parent) const;

  // The layout of any object from its parent chain (objects without a UIRect fill their parent).
  static UILayout Layout(const Object& o);
  // One step down the tree: the layout of `child` given the layout of its parent object.
  static UILayout ChildLayout(const UILayout& parent, const Object& child);
  // The object's final rect in canvas units (scale and offset applied); empty without a canvas.
  static Rect CanvasRect(const Object& o) { return Layout(o).CanvasRect(); }
};

}  // namespace eng

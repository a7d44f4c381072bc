/*
 * Turns anchors and offsets into rectangles and composes them down the object tree into canvas
 * space. Layout climbs to the nearest Canvas, then ChildLayout applies one object at a time on the
 * way back, handing down clip, scale, offset and rotation. Nothing is cached, so each call walks
 * that chain again.
 */
#include "engine/ui/UIRect.h"

#include "engine/Object.h"
#include "engine/ui/Canvas.h"

namespace eng {

UIRect& UIRect::SetFixed(Vec2 anchor, Vec2 size, Vec2 position) {
  anchorMin = anchorMax = anchor;
  // Position is where the pivot lands relative to the anchor: size 100 x 40 with pivot {0.5, 0.5}
  // at {0, 0} spans -50..50 by -20..20.
  offsetMin = {position.x - size.x * pivot.x, position.y - size.y * pivot.y};
  offsetMax = {offsetMin.x + size.x, offsetMin.y + size.y};
  return *this;
}

UIRect& UIRect::SetStretch(Vec2 insetMin, Vec2 insetMax) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  offsetMin = insetMin;
  // Insets count inwards, so the far edges need negative offsets.
  offsetMax = {-insetMax.x, -insetMax.y};
  return *this;
}

UIRect& UIRect::SetTopStretch(float top, float height, float insetLeft, float insetRight) {
  anchorMin = {0, 0};
  anchorMax = {1, 0};
  offsetMin = {insetLeft, top};
  offsetMax = {-insetRight, top + height};
  return *this;
}

void UIRect::SetSize(Vec2 size) {
  // Keep the pivot point where it is: grow or shrink around it.
  const Vec2 oldSize = offsetMax - offsetMin;
  const Vec2 p{offsetMin.x + oldSize.x * pivot.x, offsetMin.y + oldSize.y * pivot.y};
  // With pivot 0.5, a span of 0..100 set to width 60 keeps its centre at 50 and becomes 20..80.
  offsetMin = {p.x - size.x * pivot.x, p.y - size.y * pivot.y};
  offsetMax = {offsetMin.x + size.x, offsetMin.y + size.y};
}

Rect UIRect::LocalRect(const Rect& parent) const {
  // A parent 400 wide at x 0, with anchors 0 and 1 and offsets 10 and -10, gives 10..390.
  const Vec2 mn{parent.x + parent.w * anchorMin.x + offsetMin.x,
                parent.y + parent.h * anchorMin.y + offsetMin.y};
  const Vec2 mx{parent.x + parent.w * anchorMax.x + offsetMax.x,
                parent.y + parent.h * anchorMax.y + offsetMax.y};
  return Rect::FromMinMax(mn, mx);
}

UILayout UIRect::ChildLayout(const UILayout& parent, const Object& child) {
  UILayout l = parent;
  // A clipping parent bounds everything below it.
  if (const Object* po = child.Parent()) {
    if (const UIRect* pr = po->GetComponent<UIRect>(); pr && pr->clipChildren) {
      const Rect mine = parent.CanvasRect();
      // Nested clips intersect, so an inner viewport cannot show anything outside an outer one.
      l.clip = parent.clipped ? Rect::Intersect(parent.clip, mine) : mine;
      l.clipped = true;
    }
  }
  const UIRect* r = child.GetComponent<UIRect>();
  // Without a UIRect the child keeps the parent's rectangle and scales about its centre.
  if (r) l.local = r->LocalRect(parent.local);
  const Vec2 pivot = r ? r->pivot : Vec2{0.5f, 0.5f};

  // The child's transform, in the parent's space: p' = pivotPoint + (p - pivotPoint) * s + t.
  const Transform& tf = child.transform;
  const Vec2 s{tf.localScale.x, tf.localScale.y};
  const Vec2 pp{l.local.x + l.local.w * pivot.x, l.local.y + l.local.h * pivot.y};
  // This keeps the pivot point fixed under scaling: at pivot x 50 and scale 2, t is -50, so 50
  // maps to 100 - 50 = 50 before localPosition is added.
  const Vec2 t{pp.x * (1 - s.x) + tf.localPosition.x, pp.y * (1 - s.y) + tf.localPosition.y};
  // Composed with the parent's map: canvas = (p * s + t) * P.scale + P.offset.
  l.offset = {t.x * parent.scale.x + parent.offset.x, t.y * parent.scale.y + parent.offset.y};
  l.scale = {s.x * parent.scale.x, s.y * parent.scale.y};
  l.rotation = parent.rotation + tf.localEulerAngles.z;
  return l;
}

UILayout UIRect::Layout(const Object& o) {
  if (const Canvas* c = o.GetComponent<Canvas>()) return c->RootLayout();
  if (!o.Parent()) return {};
  const UILayout parent = Layout(*o.Parent());
  if (!parent.valid()) return {};
  return ChildLayout(parent, o);
}

}  // namespace eng

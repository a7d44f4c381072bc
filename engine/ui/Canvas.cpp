/*
 * Fits canvases to the screen and flattens their object trees into lists of items. ActiveCanvases
 * searches the scene and persistent trees and sorts what it finds; CollectGraphics then walks one
 * canvas, handing each child a layout derived from its parent's. Both walks pass over inactive
 * objects and those waiting to be destroyed.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"

namespace eng {

CanvasMapping Canvas::ScreenMapping(Vec2 screen) const {
  CanvasMapping m;
  // A reference size without area would divide by zero, so the default mapping is returned: scale
  // 1, origin 0.
  if (referenceSize.x <= 0 || referenceSize.y <= 0) return m;
  // The tighter axis wins: 1280 by 720 on a 1600 by 720 screen gives min(1.25, 1) = 1, and the
  // origin moves right by 160.
  m.scale = std::min(screen.x / referenceSize.x, screen.y / referenceSize.y);
  if (m.scale < 0) m.scale = 0;
  m.origin = {(screen.x - referenceSize.x * m.scale) * 0.5f,
              (screen.y - referenceSize.y * m.scale) * 0.5f};
  return m;
}

UILayout Canvas::RootLayout() const {
  UILayout l;
  l.canvas = this;
  l.local = CanvasArea();
  return l;
}

Rect Canvas::ScreenArea(Vec2 screen) const {
  const CanvasMapping m = ScreenMapping(screen);
  if (!(screen.x > 0) || !(screen.y > 0) || !(m.scale > 0)) return CanvasArea();
  // In that same case the screen runs from x = -160 to 1440 in canvas units.
  const Vec2 topLeft = m.ToCanvas({0, 0}), bottomRight = m.ToCanvas(screen);
  return Rect::FromMinMax(topLeft, bottomRight);
}

namespace {
// What a full-canvas plain image stretches to; `area` is the canvas area, `screen` the screen
// in canvas units.
struct Cover {
  Rect area, screen;
};

bool CoversCanvas(const Graphic& g, const Rect& r, const Rect& area) {
  // Allows edges to fall up to half a canvas unit short and still count as covering.
  const float eps = 0.5f;
  if (r.x > area.x + eps || r.y > area.y + eps || r.x + r.w < area.x + area.w - eps ||
      r.y + r.h < area.y + area.h - eps)
    return false;
  const auto* img = dynamic_cast<const Image*>(&g);
  return img && !img->sprite;
}

void Collect(const Object& o, const UILayout& layout, const Cover& cover, std::vector<UIDrawItem>& out) {
  for (auto& c : o.Components()) {
    auto* g = dynamic_cast<const Graphic*>(c.get());
    if (!g || !g->enabled()) continue;
    Rect r = layout.CanvasRect();
    // Only the item's own rect is widened. Children are laid out from `layout`, which stays as it
    // was.
    if (!layout.clipped && layout.rotation == 0 && CoversCanvas(*g, r, cover.area)) r = cover.screen;
    out.push_back({g, r, layout.scale, layout.rotation, layout.clipped, layout.clip});
  }
  for (size_t i = 0; i < o.ChildCount(); ++i) {
    const Object& ch = *o.Child(i);
    // The test does not ask whether the nested canvas is enabled, so a disabled one still keeps
    // its subtree out of this list.
    if (!ch.ActiveSelf() || ch.IsDestroyPending() || ch.GetComponent<Canvas>()) continue;
    Collect(ch, UIRect::ChildLayout(layout, ch), cover, out);
  }
}

void FindCanvases(const Object& o, std::vector<const Canvas*>& out) {
  if (!o.ActiveSelf() || o.IsDestroyPending()) return;
  for (auto& c : o.Components())
    if (auto* cv = dynamic_cast<const Canvas*>(c.get()); cv && cv->enabled()) {
      out.push_back(cv);
      // An object counts once, by its first enabled canvas; its children are still searched for
      // nested ones.
      break;
    }
  for (size_t i = 0; i < o.ChildCount(); ++i) FindCanvases(*o.Child(i), out);
}
}  // namespace

void Canvas::CollectGraphics(std::vector<UIDrawItem>& out, Vec2 screen) const {
  if (!enabled() || !object().ActiveInHierarchy()) return;
  const Cover cover{CanvasArea(), ScreenArea(screen)};
  Collect(object(), RootLayout(), cover, out);
}

std::vector<const Canvas*> Canvas::ActiveCanvases(Engine& e) {
  std::vector<const Canvas*> out;
  FindCanvases(e.SceneRoot(), out);
  FindCanvases(e.PersistentRoot(), out);
  // The sort must be stable, since canvases with equal sortOrder keep the order in which they were
  // found.
  std::stable_sort(out.begin(), out.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
  return out;
}

const Canvas* Canvas::Of(const Object& o) {
  for (const Object* p = &o; p; p = p->Parent())
    if (auto* c = p->GetComponent<Canvas>()) return c;
  return nullptr;
}

}  // namespace eng

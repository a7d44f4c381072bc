// The root of a UI tree. Layout happens in canvas units over `referenceSize`; the canvas is
// scaled uniformly to fit the screen (scale = min(screenW/refW, screenH/refH)) and centred, so
// the same layout shows whole on any window shape, letterboxed on the long side.
//
// The renderer and the pointer hit tests both go through `ScreenMapping` and
// `CollectGraphics`, so what is drawn is exactly what is hit.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/ui/Rect.h"
#include "engine/ui/UIRect.h"

namespace eng {

class Engine;
class Graphic;

// Canvas units <-> screen pixels for one canvas on one screen size.
struct CanvasMapping {
  float scale = 1;
  Vec2 origin{0, 0};  // screen position of the canvas's top-left corner
  Vec2 ToScreen(Vec2 c) const { return {origin.x + c.x * scale, origin.y + c.y * scale}; }
  Rect ToScreen(const Rect& r) const { return {origin.x + r.x * scale, origin.y + r.y * scale, r.w * scale, r.h * scale}; }
  Vec2 ToCanvas(Vec2 s) const {
    return scale > 0 ? Vec2{(s.x - origin.x) / scale, (s.y - origin.y) / scale} : Vec2{};
  }
};

// One graphic to draw, in draw order (later items cover earlier ones).
struct UIDrawItem {
  const Graphic* graphic = nullptr;  // an Image or a Text: dynamic_cast to tell
  Rect rect;                         // canvas units, transform applied
  Vec2 scale{1, 1};                  // accumulated transform scale (scale text by it)
  float rotation = 0;                // degrees, clockwise on screen, about rect's centre
  bool clipped = false;
  Rect clip;                         // canvas units; draw only inside it when clipped
};

class Canvas : public Cloneable<Canvas, Component> {
 public:
  Vec2 referenceSize{1280, 720};
  int sortOrder = 0;  // higher draws later (on top) and is hit first

  CanvasMapping ScreenMapping(Vec2 screenSize) const;
  Rect ScreenRect(const Rect& canvasRect, Vec2 screenSize) const {
    return ScreenMapping(screenSize).ToScreen(canvasRect);
  }
  Vec2 ScreenToCanvas(Vec2 screenPos, Vec2 screenSize) const {
    return ScreenMapping(screenSize).ToCanvas(screenPos);
  }
  // The whole canvas: {0, 0, referenceSize}.
  Rect CanvasArea() const { return {0, 0, referenceSize.x, referenceSize.y}; }

  // The layout of the canvas object itself (the root of its tree).
  UILayout RootLayout() const;

  // Every enabled graphic on an active object of this canvas, in draw order: depth first,
  // parents before children, siblings in child order, components in order. A canvas nested
  // inside this one is left out (it is a canvas of its own).
  //
  // Given the screen size, a plain-colour image that covers the whole canvas (a shade, a
  // background) is listed over the whole screen instead, letterbox strips included: a window
  // of another shape than the reference is dimmed and blocked edge to edge, while the image's
  // children keep the canvas's layout.
  void CollectGraphics(std::vector<UIDrawItem>& out, Vec2 screen = {0, 0}) const;
  // The whole screen in canvas units (the canvas area itself when the screen is unknown).
  Rect ScreenArea(Vec2 screen) const;

  // Every enabled canvas on an active object, in draw order: by sortOrder, then hierarchy
  // order (scene objects before persistent ones).
  static std::vector<const Canvas*> ActiveCanvases(Engine& e);
  // The nearest canvas at or above `o`.
  static const Canvas* Of(const Object& o);
};

}  // namespace eng

// Draws the UI over the 3D scene: every active canvas in its draw order, each canvas's graphics
// as Canvas::CollectGraphics lists them, placed through Canvas::ScreenMapping, so the picture
// and the pointer hit tests agree to the pixel.
//
// Images are plain or sprite rects, with rounded corners and partial fills (horizontal,
// vertical, a clockwise or counter-clockwise pie); texts come from the text cache, tinted by
// their colour; a focused input field's caret blinks after the last glyph. Everything is drawn
// as triangles so a turned rect (localEulerAngles.z) turns its picture too.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <vector>

#include "engine/Math.h"
#include "engine/sdl/SdlDrawList.h"
#include "engine/ui/Canvas.h"

namespace eng {

class Engine;
class Image;
class Text;
class SdlDrawList;
class SdlTextureCache;
class SdlTextCache;

class SdlUiPainter {
 public:
  // The caret shows for this long, then hides for as long.
  static constexpr double kCaretBlinkSeconds = 0.53;

  SdlUiPainter(SdlDrawList& list, SdlTextureCache& textures, SdlTextCache& texts)
      : list_(list), textures_(textures), texts_(texts) {}

  // Adds every active canvas to the draw list; returns the number of elements drawn (images,
  // texts, carets).
  size_t Paint(Engine& e, Vec2 screen);

  // The convex outline of a rect with corners rounded by `radius` (clamped to half the
  // shorter side), clockwise on screen from the top-left; four points when radius <= 0.
  static std::vector<Vec2> RoundedRect(const Rect& r, float radius);
  // The part of a convex polygon on the side of the line through `p` where
  // Dot(point - p, normal) >= 0.
  static std::vector<Vec2> ClipHalfPlane(const std::vector<Vec2>& poly, Vec2 p, Vec2 normal);
  // The pieces (each convex) of a convex polygon inside a pie about `centre` spanning the
  // angles [from, to] in degrees, measured clockwise on screen from 12 o'clock.
  static std::vector<std::vector<Vec2>> ClipPie(const std::vector<Vec2>& poly, Vec2 centre,
                                                float from, float to);

 private:
  bool DrawImage(const Image& image, const UIDrawItem& item, const CanvasMapping& map);
  bool DrawText(const Text& text, const UIDrawItem& item, const CanvasMapping& map, double now,
                size_t& carets);
  // Fans each convex polygon into triangles and draws them in one call; texture coordinates
  // come from each point's place in `uvRect` (screen pixels) mapped onto `uv0..uv1`.
  void FillPolygons(const std::vector<std::vector<Vec2>>& polys, SDL_Color color,
                    SDL_Texture* texture, const Rect& uvRect, Vec2 uv0, Vec2 uv1, Vec2 pivot,
                    float rotation);

  SdlDrawList& list_;
  SdlTextureCache& textures_;
  SdlTextCache& texts_;
  std::vector<UIDrawItem> items_;
  std::vector<SDL_Vertex> vertices_;
};

}  // namespace eng

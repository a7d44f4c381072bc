/*
 * Turns the graphics listed by each active canvas into triangles on the SDL draw list. Paint walks
 * the canvases and their items, sets a clip rectangle around clipped items and hands images and
 * texts to DrawImage and DrawText. Those work out a shape in screen pixels, cut it down as convex
 * polygons where needed, and pass it to FillPolygons, which adds texture coordinates, rotation and
 * colour. The polygon helpers depend on convex input and on y growing downwards. items_ is
 * refilled for each canvas and vertices_ for each fill, so neither may be read as lasting state.
 */
#include "engine/sdl/SdlUiPainter.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/sdl/SdlTextCache.h"
#include "engine/sdl/SdlTextureCache.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace eng {

namespace {

// Clamping comes first because a value outside 0 to 255 would not fit a Uint8. Adding 0.5 rounds
// to nearest: 0.5 becomes 127.5 + 0.5 = 128.
SDL_Color ToSdl(Color c) {
  auto b = [](float v) { return Uint8(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

// Clockwise on screen from 12 o'clock, y down.
Vec2 Direction(float degrees) {
  const float a = degrees * kDeg2Rad;
  // 0 degrees gives (0, -1), up on screen, and 90 degrees gives (1, 0), to the right.
  return {std::sin(a), -std::cos(a)};
}

}  // namespace

std::vector<Vec2> SdlUiPainter::RoundedRect(const Rect& r, float radius) {
  radius = std::min(radius, 0.5f * std::min(r.w, r.h));
  // Radii of half a pixel or less take the plain four-corner path; written as a negation, the test
  // sends NaN there too.
  if (!(radius > 0.5f))
    return {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
  // About one segment per two pixels of radius: a radius of 10 gives 5 segments, so 6 points per
  // corner and 24 in all. The limits keep small corners round and large ones cheap.
  const int segments = std::clamp(int(std::ceil(radius * 0.5f)), 3, 16);
  const Vec2 centres[4] = {{r.x + radius, r.y + radius},
                           {r.x + r.w - radius, r.y + radius},
                           {r.x + r.w - radius, r.y + r.h - radius},
                           {r.x + radius, r.y + r.h - radius}};
  std::vector<Vec2> out;
  out.reserve(size_t(4 * (segments + 1)));
  for (int corner = 0; corner < 4; ++corner) {
    // With y down, growing angles turn clockwise: the top-left arc runs from left to up.
    const float start = 180.0f + 90.0f * float(corner);
    // Both ends of the arc are emitted, so the straight sides need no points of their own: they
    // run from the last point of one arc to the first of the next.
    for (int i = 0; i <= segments; ++i) {
      const float t = (start + 90.0f * float(i) / float(segments)) * kDeg2Rad;
      out.push_back({centres[corner].x + radius * std::cos(t),
                     centres[corner].y + radius * std::sin(t)});
    }
  }
  return out;
}

std::vector<Vec2> SdlUiPainter::ClipHalfPlane(const std::vector<Vec2>& poly, Vec2 p, Vec2 n) {
  std::vector<Vec2> out;
  const size_t count = poly.size();
  // Positive on the kept side. Only the sign and the ratio of two results are used, so n need not
  // have unit length.
  auto side = [&](Vec2 q) { return (q.x - p.x) * n.x + (q.y - p.y) * n.y; };
  for (size_t i = 0; i < count; ++i) {
    const Vec2 a = poly[i], b = poly[(i + 1) % count];
    const float sa = side(a), sb = side(b);
    if (sa >= 0) out.push_back(a);
    // The edge crosses the line, so the crossing point is added. One side value is negative and
    // the other is not, so sa - sb cannot be zero: sa = 3 and sb = -1 give t = 0.75, three
    // quarters of the way from a to b.
    if ((sa >= 0) != (sb >= 0)) {
      const float t = sa / (sa - sb);
      out.push_back(a + (b - a) * t);
    }
  }
  return out;
}

std::vector<std::vector<Vec2>> SdlUiPainter::ClipPie(const std::vector<Vec2>& poly, Vec2 c,
                                                     float from, float to) {
  std::vector<std::vector<Vec2>> pieces;
  // An empty, reversed or NaN span yields no pieces.
  if (!(to > from)) return pieces;
  to = std::min(to, from + 360.0f);
  // A wedge of at most 90 degrees is convex: two half-planes through the centre.
  const int parts = std::max(1, int(std::ceil((to - from) / 90.0f)));
  // Equal steps keep each wedge at 90 degrees or less: a span of 200 makes 3 parts of about 66.7
  // degrees.
  const float step = (to - from) / float(parts);
  for (int i = 0; i < parts; ++i) {
    const Vec2 da = Direction(from + step * float(i));
    const Vec2 db = Direction(from + step * float(i + 1));
    // For the wedge from 0 to 90 degrees, da is (0, -1) and its normal (1, 0) keeps the right
    // half; db is (1, 0) and its normal (0, -1) keeps the upper half. Together they leave the
    // upper right quarter.
    auto piece = ClipHalfPlane(poly, c, {-da.y, da.x});  // clockwise of the first edge
    piece = ClipHalfPlane(piece, c, {db.y, -db.x});      // anticlockwise of the second
    if (piece.size() >= 3) pieces.push_back(std::move(piece));
  }
  return pieces;
}

void SdlUiPainter::FillPolygons(const std::vector<std::vector<Vec2>>& polys, SDL_Color color,
                                SDL_Texture* texture, const Rect& uvRect, Vec2 uv0, Vec2 uv1,
                                Vec2 pivot, float rotation) {
  vertices_.clear();
  const float ca = std::cos(rotation * kDeg2Rad), sa = std::sin(rotation * kDeg2Rad);
  const bool turned = std::abs(rotation) > 1e-3f;
  auto vertex = [&](Vec2 p) {
    SDL_Vertex v;
    // Texture coordinates come from the point before it is turned, so the picture rotates along
    // with its shape. A uvRect without width or height gives 0 instead of dividing by zero.
    const float u = uvRect.w != 0 ? (p.x - uvRect.x) / uvRect.w : 0;
    const float t = uvRect.h != 0 ? (p.y - uvRect.y) / uvRect.h : 0;
    v.tex_coord = {uv0.x + (uv1.x - uv0.x) * u, uv0.y + (uv1.y - uv0.y) * t};
    if (turned) {
      // Clockwise on screen with y down.
      const float dx = p.x - pivot.x, dy = p.y - pivot.y;
      p = {pivot.x + dx * ca - dy * sa, pivot.y + dx * sa + dy * ca};
    }
    v.position = {p.x, p.y};
    v.color = color;
    return v;
  };
  for (const auto& poly : polys) {
    if (poly.size() < 3) continue;
    // The fan shares the first point, which stays inside the outline only because the polygon is
    // convex. A polygon of n points gives n - 2 triangles, so a plain rect adds 6 vertices.
    const SDL_Vertex first = vertex(poly[0]);
    SDL_Vertex prev = vertex(poly[1]);
    for (size_t i = 2; i < poly.size(); ++i) {
      const SDL_Vertex cur = vertex(poly[i]);
      vertices_.insert(vertices_.end(), {first, prev, cur});
      prev = cur;
    }
  }
  if (!vertices_.empty())
    list_.Triangles(texture, vertices_.data(), vertices_.size());
}

bool SdlUiPainter::DrawImage(const Image& image, const UIDrawItem& item,
                             const CanvasMapping& map) {
  const Rect screen = map.ToScreen(item.rect);
  if (!(screen.w > 0) || !(screen.h > 0)) return false;
  const Color color = image.DrawColor();
  if (!(color.a > 0)) return false;
  // Without a texture the shape is filled with the plain colour, and preserveAspect has no effect.
  SDL_Texture* texture = image.sprite ? textures_.Get(image.sprite) : nullptr;

  Rect shape = screen;
  if (texture && image.preserveAspect && image.sprite->height() > 0) {
    const float aspect = float(image.sprite->width()) / float(image.sprite->height());
    // The rect is wider than the sprite, so the width shrinks and the shape is centred: a square
    // sprite in a 200 by 100 rect becomes 100 wide, moved right by 50.
    if (shape.w / shape.h > aspect) {
      const float w = shape.h * aspect;
      shape = {shape.x + (shape.w - w) * 0.5f, shape.y, w, shape.h};
    } else {
      const float h = shape.w / aspect;
      shape = {shape.x, shape.y + (shape.h - h) * 0.5f, shape.w, h};
    }
  }
  // RoundedRect draws circular corners only, so a single factor is needed; the smaller axis is
  // taken when the scale is uneven.
  const float borderScale = std::min(std::abs(item.scale.x), std::abs(item.scale.y));
  const auto outline = RoundedRect(shape, image.cornerRadius * map.scale * borderScale);

  std::vector<std::vector<Vec2>> polys;
  const float fill = image.ClampedFill();
  switch (image.fillMethod) {
    case FillMethod::None:
      polys.push_back(outline);
      break;
    // The normal points left, so the fill grows from the left edge.
    case FillMethod::Horizontal:
      if (fill > 0)
        polys.push_back(ClipHalfPlane(outline, {shape.x + shape.w * fill, 0}, {-1, 0}));
      break;
    // The normal points down, so the fill grows from the bottom: with fill 0.25 and a height of
    // 100, the cut lies 75 below the top and the lowest 25 remain.
    case FillMethod::Vertical:
      if (fill > 0)
        polys.push_back(ClipHalfPlane(outline, {0, shape.y + shape.h * (1 - fill)}, {0, 1}));
      break;
    // Both directions start at 12 o'clock. A fill of 0.25 covers 0 to 90 degrees when clockwise
    // and 270 to 360 otherwise.
    case FillMethod::Radial360:
      if (fill >= 1)
        polys.push_back(outline);
      else if (fill > 0)
        polys = image.fillClockwise ? ClipPie(outline, shape.Center(), 0, 360 * fill)
                                    : ClipPie(outline, shape.Center(), 360 * (1 - fill), 360);
      break;
  }
  if (polys.empty()) return false;
  // Coordinates are measured over the whole shape, not the filled part, so a partial fill reveals
  // part of the sprite instead of squeezing all of it in.
  FillPolygons(polys, ToSdl(color), texture, shape, {0, 0}, {1, 1}, screen.Center(),
               item.rotation);
  return true;
}

bool SdlUiPainter::DrawText(const Text& text, const UIDrawItem& item, const CanvasMapping& map,
                            double now, size_t& carets) {
  const Rect screen = map.ToScreen(item.rect);
  const float sx = std::abs(item.scale.x), sy = std::abs(item.scale.y);
  int pixelSize = int(std::lround(text.fontSize() * map.scale));
  const Color color = text.DrawColor();
  if (pixelSize < 1 || !(sx > 0) || !(sy > 0) || !(color.a > 0)) return false;
  // One cycle lasts two blink periods, 1.06 seconds: at 0.7 the caret is hidden, at 1.2 the
  // remainder is 0.14 and it shows.
  const bool caretOn = text.showCaret && std::fmod(now, 2 * kCaretBlinkSeconds) < kCaretBlinkSeconds;
  // An empty text still goes on while the caret shows, because the block supplies the caret's
  // position and height.
  if (text.text().empty() && !caretOn) return false;

  // Shaped at the canvas's scale; a transform scale (a pulse) stretches the shaped block
  // rather than shaping it again at every step of the animation.
  const int wrapWidth = text.wrap() ? std::max(1, int(screen.w / sx)) : 0;
  const Vec2 align = Text::AlignFraction(text.alignment());
  const int fitWidth = text.fitWidth() ? std::max(1, int(screen.w / sx)) : 0;
  if (wrapWidth > 0 && text.fitWidth()) {
    // Wrapped and fitted: the largest size, down to the floor, whose lines fit the rect's height.
    const int floor = std::max(1, int(std::lround(float(pixelSize) * Text::kFitMinScale)));
    const int maxHeight = std::max(1, int(screen.h / sy));
    // Tries one pixel size at a time and stops at the floor, even if the lines are still too tall
    // there.
    while (pixelSize > floor && texts_.WrappedHeight(text.text(), pixelSize, text.bold(), wrapWidth) > maxHeight)
      --pixelSize;
  }
  const TextBlock& block =
      texts_.Get(text.text(), pixelSize, text.bold(), wrapWidth, align.x, fitWidth);
  const float bw = float(block.w) * sx, bh = float(block.h) * sy;
  // The spare room is split by the alignment fraction, so 0.5 centres the block. A block larger
  // than its rect has negative room and sticks out in the same proportion.
  const float x = screen.x + (screen.w - bw) * align.x;
  const float y = screen.y + (screen.h - bh) * align.y;
  const SDL_Color tint = ToSdl(color);
  bool drawn = false;
  if (block.texture) {
    const Rect quad{x, y, bw, bh};
    FillPolygons({RoundedRect(quad, 0)}, tint, block.texture, quad, {0, 0}, {1, 1},
                 screen.Center(), item.rotation);
    drawn = true;
  }
  if (caretOn) {
    // The width follows the font size, with a minimum of one pixel before scaling: size 28 gives
    // 2.
    const float width = std::max(1.0f, std::round(float(pixelSize) / 14.0f)) * sx;
    const Rect caret{x + float(block.caretX) * sx, y + float(block.caretY) * sy, width,
                     float(block.lineHeight) * sy};
    FillPolygons({RoundedRect(caret, 0)}, tint, nullptr, caret, {0, 0}, {0, 0}, screen.Center(),
                 item.rotation);
    // Carets are counted apart from the return value, which reports only whether the text itself
    // was drawn.
    ++carets;
  }
  return drawn;
}

size_t SdlUiPainter::Paint(Engine& e, Vec2 screen) {
  size_t drawn = 0, carets = 0;
  const double now = e.time().unscaledTime;
  for (const Canvas* canvas : Canvas::ActiveCanvases(e)) {
    const CanvasMapping map = canvas->ScreenMapping(screen);
    if (!(map.scale > 0)) continue;
    items_.clear();
    canvas->CollectGraphics(items_, screen);
    for (const UIDrawItem& item : items_) {
      if (item.clipped) {
        const Rect c = map.ToScreen(item.clip);
        // Edges round outwards so that partly covered pixels stay visible: 10.4 to 20.2 becomes x0
        // = 10 with a width of 11.
        const int x0 = int(std::floor(c.x)), y0 = int(std::floor(c.y));
        const SDL_Rect r{x0, y0, int(std::ceil(c.x + c.w)) - x0, int(std::ceil(c.y + c.h)) - y0};
        // Skipping here is possible without a reset because the clip has not been set yet.
        if (r.w <= 0 || r.h <= 0) continue;
        list_.Clip(&r);
      }
      if (auto* image = dynamic_cast<const Image*>(item.graphic)) {
        if (DrawImage(*image, item, map)) ++drawn;
      } else if (auto* text = dynamic_cast<const Text*>(item.graphic)) {
        if (DrawText(*text, item, map, now, carets)) ++drawn;
      }
      // Lifts the clip so that it does not carry over to the next item.
      if (item.clipped) list_.Clip(nullptr);
    }
  }
  return drawn + carets;
}

}  // namespace eng

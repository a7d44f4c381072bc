/*
 * Paints emoji faces pixel by pixel and hands them out as textures, keyed by full resource path.
 * Load checks its cache first, then finds the painter for the id behind the prefix, lets it draw
 * on top of the plain face from Base, and converts the result to packed pixels. Shapes are small
 * inside-or-outside tests passed to Face::Paint, which blends each over what is already there, so
 * the order of Paint calls is the order of the layers.
 */
#include "board/GamePlayResources.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "engine/Graphics.h"
#include "engine/Log.h"

namespace {

using eng::Color;

constexpr int kSize = 128;
constexpr const char* kPrefix = "GamePlay/";

// A face being painted, in a frame where the face is the unit circle: x right, y down.
struct Face {
  // Row by row from the top, starting transparent. Colours are kept unmultiplied by their alpha.
  std::vector<Color> px = std::vector<Color>(size_t(kSize * kSize), Color::Clear());

  // Paints `color` where `inside(x, y)` holds, anti-aliased by 4 x 4 samples per pixel.
  void Paint(const std::function<bool(float, float)>& inside, Color color) {
    for (int py = 0; py < kSize; ++py)
      for (int pxi = 0; pxi < kSize; ++pxi) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            // Samples sit at the centres of a 4 x 4 grid in the pixel, mapped to -1..1: the first
            // sample of column 0 lies at about -0.998.
            const float x = (float(pxi) + (float(sx) + 0.5f) / 4) / kSize * 2 - 1;
            const float y = (float(py) + (float(sy) + 0.5f) / 4) / kSize * 2 - 1;
            // Scaling the sample point up shrinks the drawing: the unit circle ends at 1/1.04 of
            // the half width, about 61.5 of 64 pixels. The margin keeps its smoothed edge from
            // being cut off.
            if (inside(x * 1.04f, y * 1.04f)) ++hits;
          }
        if (!hits) continue;
        // Coverage becomes opacity: 8 of 16 samples inside an opaque shape give alpha 0.5.
        const float a = color.a * float(hits) / 16;
        Color& d = px[size_t(py * kSize + pxi)];
        // Standard "over" blending. Dividing by the resulting alpha keeps edge colours full:
        // half-covered red on a transparent pixel stays pure red at alpha 0.5 instead of turning
        // darker.
        const float out = a + d.a * (1 - a);
        // A fully transparent colour on a transparent pixel would divide by zero.
        if (out <= 0) continue;
        d = {(color.r * a + d.r * d.a * (1 - a)) / out, (color.g * a + d.g * d.a * (1 - a)) / out,
             (color.b * a + d.b * d.a * (1 - a)) / out, out};
      }
  }
  std::shared_ptr<eng::Texture> Texture(const std::string& name) const {
    std::vector<uint32_t> rgba(px.size());
    // Clamps and rounds to the nearest byte, so 0.5 becomes 128.
    auto q = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    // Red goes into the lowest byte and alpha into the highest.
    for (size_t i = 0; i < px.size(); ++i)
      rgba[i] = q(px[i].r) | (q(px[i].g) << 8) | (q(px[i].b) << 16) | (q(px[i].a) << 24);
    return std::make_shared<eng::Texture>(name, kSize, kSize, std::move(rgba));
  }
};

const Color kSkin = Color::Rgb(0xFFCA28);
const Color kRim = Color::Rgb(0xF57F17);
const Color kInk = Color::Rgb(0x4E342E);
const Color kRed = Color::Rgb(0xE53935);
const Color kTear = Color::Rgb(0x4FC3F7);
const Color kWhite = Color::White();

auto Disc(float cx, float cy, float r) {
  return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}
auto Ellipse(float cx, float cy, float rx, float ry) {
  return [=](float x, float y) { return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1; };
}
// A band of width `w` along the circle of radius `r` round (cx, cy), between the angles a0 and
// a1 (radians, 0 = right, growing downwards).
auto Arc(float cx, float cy, float r, float w, float a0, float a1) {
  // atan2 yields -pi..pi, so a0 must be below a1 and a band cannot cross the left-hand side. With
  // y growing downwards, positive angles draw the lower half, as in a smile, and negative ones the
  // upper half, as in a frown.
  return [=](float x, float y) {
    const float d = std::hypot(x - cx, y - cy);
    if (std::fabs(d - r) > w / 2) return false;
    const float a = std::atan2(y - cy, x - cx);
    return a >= a0 && a <= a1;
  };
}
auto Bar(float x0, float y0, float x1, float y1, float w) {
  return [=](float x, float y) {
    const float dx = x1 - x0, dy = y1 - y0;
    // Finds the nearest point on the segment; the clamp gives the bar round ends. The two end
    // points must differ, because the squared length is the divisor.
    const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= w / 2;
  };
}
auto Heart(float cx, float cy, float s) {
  return [=](float x, float y) {
    // The heart curve (u² + v² - 1)³ = u²v³ has its lobes at positive v, so y is flipped. The 0.2
    // moves the shape down by a fifth of `s`.
    const float u = (x - cx) / s, v = -(y - cy) / s + 0.2f;
    const float k = u * u + v * v - 1;
    return k * k * k - u * u * v * v * v <= 0;
  };
}

constexpr float kPi = 3.14159265f;

Face Base() {
  Face f;
  f.Paint(Disc(0, 0, 1.0f), kRim);
  // The smaller disc leaves a rim 0.08 wide.
  f.Paint(Disc(0, 0, 0.92f), kSkin);
  return f;
}

void Eyes(Face& f) {
  f.Paint(Ellipse(-0.33f, -0.22f, 0.11f, 0.17f), kInk);
  f.Paint(Ellipse(0.33f, -0.22f, 0.11f, 0.17f), kInk);
}

using Painter = std::function<void(Face&)>;

// Keys are ids without the path prefix and must match EmojiIds. The map sorts by name, so the
// picker's order comes from that list and not from here.
const std::map<std::string, Painter>& Painters() {
  static const std::map<std::string, Painter> painters = {
      {"Emoji_Smile", [](Face& f) { Eyes(f); f.Paint(Arc(0, 0.05f, 0.5f, 0.1f, 0.2f, kPi - 0.2f), kInk); }},
      {"Emoji_Laugh",
       [](Face& f) {
         // Upper arcs in place of ovals give eyes squeezed shut.
         f.Paint(Arc(-0.33f, -0.15f, 0.14f, 0.08f, -kPi + 0.2f, -0.2f), kInk);
         f.Paint(Arc(0.33f, -0.15f, 0.14f, 0.08f, -kPi + 0.2f, -0.2f), kInk);
         // The lower half of a disc; 0.3 is the squared radius, so it is about 0.55 wide to each
         // side. The white teeth use 0.26, which leaves a dark edge around them.
         f.Paint([](float x, float y) { return y >= 0.12f && x * x + (y - 0.12f) * (y - 0.12f) <= 0.3f; }, kInk);
         f.Paint([](float x, float y) { return y >= 0.12f && y <= 0.24f && x * x + (y - 0.12f) * (y - 0.12f) <= 0.26f; },
                 kWhite);
       }},
      {"Emoji_Wink",
       [](Face& f) {
         f.Paint(Ellipse(-0.33f, -0.22f, 0.11f, 0.17f), kInk);
         f.Paint(Bar(0.2f, -0.2f, 0.46f, -0.2f, 0.09f), kInk);
         // The arc stops 0.3 short of the right but 0.6 short of the left, which lifts the smile
         // on the winking side.
         f.Paint(Arc(0, 0.05f, 0.5f, 0.1f, 0.3f, kPi - 0.6f), kInk);
       }},
      {"Emoji_Sad",
       [](Face& f) {
         Eyes(f);
         // The circle's centre lies below the mouth, so its top edge, near y = 0.35, forms the
         // frown.
         f.Paint(Arc(0, 0.75f, 0.4f, 0.1f, -kPi + 0.7f, -0.7f), kInk);
         f.Paint(Ellipse(0.36f, 0.12f, 0.08f, 0.14f), kTear);
       }},
      {"Emoji_Angry",
       [](Face& f) {
         // A half-transparent red over the skin tints it; painted before the eyes, it leaves them
         // and the outer rim untinted.
         f.Paint(Disc(0, 0, 0.92f), Color{0.9f, 0.35f, 0.2f, 0.55f});
         Eyes(f);
         // Both brows drop from -0.52 outside to -0.38 towards the middle.
         f.Paint(Bar(-0.55f, -0.52f, -0.18f, -0.38f, 0.1f), kInk);
         f.Paint(Bar(0.55f, -0.52f, 0.18f, -0.38f, 0.1f), kInk);
         f.Paint(Arc(0, 0.75f, 0.35f, 0.1f, -kPi + 0.8f, -0.8f), kInk);
       }},
      {"Emoji_Surprised",
       [](Face& f) {
         f.Paint(Disc(-0.33f, -0.22f, 0.17f), kWhite);
         f.Paint(Disc(0.33f, -0.22f, 0.17f), kWhite);
         f.Paint(Disc(-0.33f, -0.22f, 0.08f), kInk);
         f.Paint(Disc(0.33f, -0.22f, 0.08f), kInk);
         f.Paint(Ellipse(0, 0.4f, 0.16f, 0.22f), kInk);
       }},
      {"Emoji_Love",
       [](Face& f) {
         f.Paint(Heart(-0.33f, -0.2f, 0.2f), kRed);
         f.Paint(Heart(0.33f, -0.2f, 0.2f), kRed);
         f.Paint(Arc(0, 0.05f, 0.5f, 0.1f, 0.2f, kPi - 0.2f), kInk);
       }},
      {"Emoji_Cool",
       [](Face& f) {
         f.Paint(Ellipse(-0.33f, -0.2f, 0.26f, 0.17f), kInk);
         f.Paint(Ellipse(0.33f, -0.2f, 0.26f, 0.17f), kInk);
         f.Paint(Bar(-0.6f, -0.3f, 0.6f, -0.3f, 0.07f), kInk);
         // Ending at pi / 2, the bottom of the circle, leaves only the right half of a smile.
         f.Paint(Arc(0.1f, 0.1f, 0.42f, 0.1f, 0.3f, kPi / 2), kInk);
       }},
  };
  return painters;
}

}  // namespace

namespace GamePlayResources {

const std::vector<std::string>& EmojiIds() {
  static const std::vector<std::string> ids = {"Emoji_Smile", "Emoji_Laugh", "Emoji_Wink", "Emoji_Love",
                                               "Emoji_Cool",  "Emoji_Surprised", "Emoji_Sad", "Emoji_Angry"};
  return ids;
}

std::shared_ptr<eng::Texture> Load(const std::string& path) {
  static std::map<std::string, std::shared_ptr<eng::Texture>> drawn;
  if (auto it = drawn.find(path); it != drawn.end()) return it->second;
  const std::string prefix = kPrefix;
  const auto& painters = Painters();
  // The prefix must stand at the very start, so a bare id finds no painter.
  const auto painter =
      path.rfind(prefix, 0) == 0 ? painters.find(path.substr(prefix.size())) : painters.end();
  // Failures are not cached: each look-up of an unknown path logs again.
  if (painter == painters.end()) {
    eng::log::Warn("no picture for the resource '{}'", path);
    return nullptr;
  }
  Face face = Base();
  painter->second(face);
  return drawn[path] = face.Texture(path);
}

}  // namespace GamePlayResources

#include "scenes/MenuResources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "engine/Graphics.h"
#include "engine/Log.h"
#include "engine/Math.h"

namespace {

using eng::Color;

constexpr const char* kPinNames[4] = {"PinRed", "PinYellow", "PinGreen", "PinBlue"};
// The seat colours of the board, so a pin in the menu looks like its pins in the match.
constexpr Color kPinColors[4] = {Color::Rgb(0xE53935), Color::Rgb(0xFDD835), Color::Rgb(0x43A047),
                                 Color::Rgb(0x1E88E5)};

// A picture being painted: straight-alpha colours, composited with "over".
struct Canvas {
  int w, h;
  std::vector<Color> px;
  Canvas(int width, int height) : w(width), h(height), px(size_t(width * height), Color::Clear()) {}

  // Paints `color` where `inside` holds, anti-aliased by 4 x 4 samples per pixel; `shade` may
  // darken or lighten it by position (1 keeps it).
  void Paint(const std::function<bool(float, float)>& inside, Color color,
             const std::function<float(float, float)>& shade = nullptr) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            if (inside(float(x) + (float(sx) + 0.5f) / 4, float(y) + (float(sy) + 0.5f) / 4)) ++hits;
        if (!hits) continue;
        Color c = color;
        if (shade) {
          const float k = shade(float(x) + 0.5f, float(y) + 0.5f);
          c = {std::clamp(c.r * k, 0.0f, 1.0f), std::clamp(c.g * k, 0.0f, 1.0f),
               std::clamp(c.b * k, 0.0f, 1.0f), c.a};
        }
        Over(px[size_t(y * w + x)], c, c.a * float(hits) / 16.0f);
      }
  }

  static void Over(Color& dst, Color src, float a) {
    const float outA = a + dst.a * (1 - a);
    if (outA <= 0) return;
    auto mix = [&](float s, float d) { return (s * a + d * dst.a * (1 - a)) / outA; };
    dst = {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), outA};
  }

  std::shared_ptr<eng::Texture> ToTexture(const std::string& name) const {
    std::vector<uint32_t> rgba(px.size());
    auto b = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (size_t i = 0; i < px.size(); ++i)
      rgba[i] = b(px[i].r) | (b(px[i].g) << 8) | (b(px[i].b) << 16) | (b(px[i].a) << 24);
    return std::make_shared<eng::Texture>(name, w, h, std::move(rgba));
  }
};

// A pin seen from the side: a round head on a flaring body standing on a wide foot, with a dark
// rim so it reads on any background, light from the upper left and a gloss on the head.
std::shared_ptr<eng::Texture> DrawPin(const std::string& name, Color color) {
  Canvas c(96, 128);
  auto pin = [](float g) {
    return [g](float x, float y) {
      const float dx = x - 48;
      auto ellipse = [&](float cx, float cy, float rx, float ry) {
        const float ex = (x - cx) / (rx + g), ey = (y - cy) / (ry + g);
        return ex * ex + ey * ey <= 1;
      };
      const bool head = (dx * dx + (y - 34) * (y - 34)) <= (23 + g) * (23 + g);
      const float t = std::clamp((y - 52) / (108 - 52), 0.0f, 1.0f);
      const bool body = y >= 52 - g && y <= 110 + g && std::abs(dx) <= 13 + 17 * t * t + g;
      return head || body || ellipse(48, 58, 19, 7) || ellipse(48, 111, 38, 12);
    };
  };
  const Color rim{color.r * 0.45f, color.g * 0.45f, color.b * 0.45f, 1};
  c.Paint(pin(3), rim);
  c.Paint(pin(0), color, [](float x, float y) { return 1.18f - 0.0045f * (x - 20) - 0.0012f * (y - 20); });
  c.Paint([](float x, float y) {
    const float ex = (x - 40) / 8, ey = (y - 26) / 6;
    return ex * ex + ey * ey <= 1;
  }, Color{1, 1, 1, 0.65f});
  return c.ToTexture(name);
}

// A check mark: two strokes with round ends.
std::shared_ptr<eng::Texture> DrawTick(const std::string& name) {
  Canvas c(64, 64);
  auto nearSegment = [](float x, float y, eng::Vec2 a, eng::Vec2 b, float r) {
    const float vx = b.x - a.x, vy = b.y - a.y;
    const float t = std::clamp(((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    const float dx = x - (a.x + t * vx), dy = y - (a.y + t * vy);
    return dx * dx + dy * dy <= r * r;
  };
  c.Paint([&](float x, float y) {
    return nearSegment(x, y, {14, 33}, {27, 46}, 5) || nearSegment(x, y, {27, 46}, {51, 19}, 5);
  }, Color::White());
  return c.ToTexture(name);
}

}  // namespace

std::string MenuResources::PinImagePath(int colorIndex) {
  if (colorIndex < 0 || colorIndex > 3) return "";
  return std::string("Menu/Pins/") + kPinNames[colorIndex];
}

std::shared_ptr<eng::Texture> MenuResources::Load(const std::string& path) {
  static std::map<std::string, std::shared_ptr<eng::Texture>> cache;
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  std::shared_ptr<eng::Texture> made;
  for (int k = 0; k < 4; ++k)
    if (path == PinImagePath(k)) made = DrawPin(path, kPinColors[k]);
  if (path == "Menu/Tick") made = DrawTick(path);
  if (!made) {
    eng::log::Warn("no menu picture at '{}'", path);
    return nullptr;
  }
  cache[path] = made;
  return made;
}

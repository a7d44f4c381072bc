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

// Light rays from the centre: sixteen soft wedges fading towards the rim, drawn white so the
// image's colour tints them.
std::shared_ptr<eng::Texture> DrawRays(const std::string& name) {
  Canvas c(256, 256);
  constexpr float kPi = 3.14159265f;
  c.Paint([&](float x, float y) {
    const float dx = x - 128, dy = y - 128;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r > 126 || r < 8) return false;
    const float a = std::atan2(dy, dx) + kPi;  // 0..2 pi
    return std::fmod(a, 2 * kPi / 16) < kPi / 16;
  }, Color::White(), [](float x, float y) {
    const float dx = x - 128, dy = y - 128;
    return 1.0f - std::sqrt(dx * dx + dy * dy) / 160;
  });
  // The fade: alpha falls with the radius so the rays melt into the background.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const float dx = float(x) - 128, dy = float(y) - 128;
      const float k = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) / 128, 0.0f, 1.0f);
      c.px[size_t(y * c.w + x)].a *= k;
    }
  return c.ToTexture(name);
}

// A gold coin: a dark rim, a bright face with an inner ring and a gloss at the upper left.
std::shared_ptr<eng::Texture> DrawCoin(const std::string& name) {
  Canvas c(64, 64);
  auto disc = [](float r) {
    return [r](float x, float y) { return (x - 32) * (x - 32) + (y - 32) * (y - 32) <= r * r; };
  };
  c.Paint(disc(31), Color::Rgb(0xB8860B));
  c.Paint(disc(27), Color::Rgb(0xFFC107), [](float x, float y) { return 1.15f - 0.005f * (x + y - 40); });
  c.Paint([](float x, float y) {
    const float d = std::sqrt((x - 32) * (x - 32) + (y - 32) * (y - 32));
    return d <= 20 && d >= 17;
  }, Color::Rgb(0xE0A000));
  c.Paint([](float x, float y) {
    const float ex = (x - 24) / 9, ey = (y - 20) / 5;
    return ex * ex + ey * ey <= 1;
  }, Color{1, 1, 1, 0.55f});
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
  if (path == "Menu/Rays") made = DrawRays(path);
  if (path == "Menu/Coin") made = DrawCoin(path);
  if (!made) {
    eng::log::Warn("no menu picture at '{}'", path);
    return nullptr;
  }
  cache[path] = made;
  return made;
}

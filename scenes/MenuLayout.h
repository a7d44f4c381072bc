// Lays the menu out for the window's shape: a tall window (a phone held upright) gets the
// portrait arrangement on a canvas 720 wide, a wide one the landscape arrangement on a canvas
// 1280 wide, so the menu fills either shape instead of shrinking into a letterbox. A window
// taller than the arrangement's 720 x 1280 (or 1280 x 720) gets a taller canvas: the top bar
// stays at the top, the small buttons at the bottom, and the rest is centred between.
// The shape is checked every frame and the layout switched when it changes (a resized window);
// a frame with no change of shape writes nothing.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"

namespace eng {
class Canvas;
class Object;
}  // namespace eng

class MenuLayout : public eng::Behaviour {
 public:
  static constexpr eng::Vec2 kTall{720, 1280};
  static constexpr eng::Vec2 kWide{1280, 720};
  // How much taller than the arrangement a canvas may grow; past it the window letterboxes.
  static constexpr float kMostStretch = 1.125f;

  // Which edge of a taller canvas an element keeps to.
  enum class Dock { Top, Middle, Bottom };
  // Where one element goes in each arrangement: centre and size in its parent's units.
  struct Place {
    eng::Ref<eng::Object> object;
    eng::Vec2 tallPos, tallSize, widePos, wideSize;
    Dock dock = Dock::Middle;
  };

  // The canvases whose reference size follows the shape.
  std::vector<eng::Ref<eng::Canvas>> canvases;
  std::vector<Place> places;

  // Wider than tall: the landscape arrangement.
  static bool IsWide(eng::Vec2 screen) { return screen.x > screen.y; }

  void Add(eng::Object& o, eng::Vec2 tallPos, eng::Vec2 tallSize, eng::Vec2 widePos, eng::Vec2 wideSize,
           Dock dock = Dock::Middle);
  // The same size in both arrangements.
  void Add(eng::Object& o, eng::Vec2 tallPos, eng::Vec2 widePos, eng::Vec2 size, Dock dock = Dock::Middle);
  // The canvas size for a screen: the arrangement's width, and its height or more.
  static eng::Vec2 ReferenceFor(eng::Vec2 screen);
  // Puts every element in its place for the screen (also when its shape is the current one).
  void Apply(eng::Vec2 screen);
  bool wide() const { return wide_; }

  void Start() override;
  void Update() override;

 private:
  bool wide_ = false;
  bool applied_ = false;
  eng::Vec2 reference_{0, 0};
};

// Lays the menu out for the window's shape: a tall window (a phone held upright) gets the
// portrait arrangement on a 720 x 1280 canvas, a wide one the landscape arrangement on a
// 1280 x 720 canvas, so the menu fills either shape instead of shrinking into a letterbox.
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

  // Where one element goes in each arrangement: centre and size in its parent's units.
  struct Place {
    eng::Ref<eng::Object> object;
    eng::Vec2 tallPos, tallSize, widePos, wideSize;
  };

  // The canvases whose reference size follows the shape.
  std::vector<eng::Ref<eng::Canvas>> canvases;
  std::vector<Place> places;

  // Wider than tall: the landscape arrangement.
  static bool IsWide(eng::Vec2 screen) { return screen.x > screen.y; }

  void Add(eng::Object& o, eng::Vec2 tallPos, eng::Vec2 tallSize, eng::Vec2 widePos, eng::Vec2 wideSize);
  // The same size in both arrangements.
  void Add(eng::Object& o, eng::Vec2 tallPos, eng::Vec2 widePos, eng::Vec2 size);
  // Puts every element in its place for the shape (also when it is the current one).
  void Apply(bool wide);
  bool wide() const { return wide_; }

  void Start() override;
  void Update() override;

 private:
  bool wide_ = false;
  bool applied_ = false;
};

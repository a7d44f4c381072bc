// A rectangle of plain colour or a sprite, optionally with rounded corners, or partly filled
// (a timer ring, a progress bar).
#pragma once

#include <memory>

#include "engine/Graphics.h"
#include "engine/ui/Graphic.h"

namespace eng {

enum class FillMethod {
  None,        // drawn whole
  Horizontal,  // the left `fillAmount` of the rect
  Vertical,    // the bottom `fillAmount` of the rect
  Radial360,   // a pie from 12 o'clock, clockwise unless fillClockwise is false
};

class Image : public Cloneable<Image, Graphic> {
 public:
  Image() = default;
  explicit Image(Color c) { color = c; }

  std::shared_ptr<Texture> sprite;  // null: a plain colour rect; otherwise tinted by the colour
  FillMethod fillMethod = FillMethod::None;
  float fillAmount = 1;            // 0..1, used unless fillMethod is None
  bool fillClockwise = true;
  bool preserveAspect = false;     // the sprite fits inside the rect, centred, keeping its shape
  float cornerRadius = 0;          // canvas units; 0 gives square corners

  float ClampedFill() const { return fillAmount < 0 ? 0 : fillAmount > 1 ? 1 : fillAmount; }
};

}  // namespace eng

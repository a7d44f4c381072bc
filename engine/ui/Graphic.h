// Something a canvas draws: an Image or a Text. The renderer draws it in `DrawColor()`.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace eng {

class Graphic : public Component {
 public:
  Color color = Color::White();
  // Set by a Button/Toggle for its state (pressed, disabled); multiplies `color` when drawn, so
  // game code may change `color` freely.
  Color tint = Color::White();
  // Hit by the pointer: blocks the board and whatever UI lies below.
  bool raycastTarget = true;

  Color DrawColor() const { return color * tint; }

 protected:
  Graphic() = default;
  Graphic(const Graphic&) = default;
};

}  // namespace eng

// A line or block of UTF-8 text. The renderer shapes it (HarfBuzz through SDL_ttf) and keeps
// the result while `version()` stays the same; every setter that changes the shaped result
// bumps the version. The colour (Graphic::color) is applied when drawing and needs no reshaping.
#pragma once

#include <string>

#include "engine/ui/Graphic.h"

namespace eng {

enum class TextAlign {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

class Text : public Cloneable<Text, Graphic> {
 public:
  Text() { raycastTarget = false; }
  explicit Text(std::string utf8, float size = 28) : text_(std::move(utf8)), fontSize_(size) {
    raycastTarget = false;
  }

  const std::string& text() const { return text_; }
  float fontSize() const { return fontSize_; }   // canvas units (pixels at the reference size)
  TextAlign alignment() const { return alignment_; }
  bool bold() const { return bold_; }
  bool wrap() const { return wrap_; }            // wrap to the rect's width; else one line
  // One line kept inside the rect's width (when not wrapping): drawn smaller, down to
  // kFitMinScale of its size, and past that cut short with an ellipsis (see TextFit.h).
  // With wrapping, the wrapped lines are kept inside the rect's height: drawn smaller, down to
  // kFitMinScale, until they fit.
  bool fitWidth() const { return fitWidth_; }
  static constexpr float kFitMinScale = 0.7f;
  unsigned version() const { return version_; }

  void SetText(std::string utf8);
  void SetFontSize(float size);
  void SetAlignment(TextAlign a);
  void SetBold(bool on);
  void SetWrap(bool on);
  void SetFitWidth(bool on);

  // A text caret after the last glyph (an InputField sets it while focused); the renderer
  // blinks it.
  bool showCaret = false;

  // The alignment as fractions of the rect: {0,0} top-left, {0.5,0.5} centre, {1,1} bottom-right.
  static Vec2 AlignFraction(TextAlign a);

 private:
  std::string text_;
  float fontSize_ = 28;
  TextAlign alignment_ = TextAlign::MiddleCenter;
  bool bold_ = false;
  bool wrap_ = false;
  bool fitWidth_ = false;
  unsigned version_ = 1;
};

}  // namespace eng

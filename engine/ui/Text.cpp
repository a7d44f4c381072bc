/*
 * Each setter returns early when the value is unchanged, so repeating a call every frame leaves
 * the version, and the shaped result kept under it, alone.
 */
#include "engine/ui/Text.h"

#include "engine/MainThread.h"

namespace eng {

void Text::SetText(std::string utf8) {
  ENG_ASSERT_MAIN_THREAD("Text::SetText");
  if (utf8 == text_) return;
  text_ = std::move(utf8);
  ++version_;
}

void Text::SetFontSize(float size) {
  if (size == fontSize_) return;
  fontSize_ = size;
  ++version_;
}

void Text::SetAlignment(TextAlign a) {
  if (a == alignment_) return;
  alignment_ = a;
  ++version_;
}

void Text::SetBold(bool on) {
  if (on == bold_) return;
  bold_ = on;
  ++version_;
}

void Text::SetWrap(bool on) {
  if (on == wrap_) return;
  wrap_ = on;
  ++version_;
}

void Text::SetFitWidth(bool on) {
  if (on == fitWidth_) return;
  fitWidth_ = on;
  ++version_;
}

Vec2 Text::AlignFraction(TextAlign a) {
  // Relies on the enum's row-by-row order: MiddleRight is 5, so column 5 % 3 = 2 gives x 1 and row
  // 5 / 3 = 1 gives y 0.5.
  const int i = int(a);
  return {float(i % 3) * 0.5f, float(i / 3) * 0.5f};
}

}  // namespace eng

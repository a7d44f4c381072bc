// Fitting one line of text into a width: first a smaller size, down to a floor, then the
// line cut short with an ellipsis. Pure: the caller measures, so the rule is the same for the
// renderer (SDL_ttf widths) and for tests (any width function).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace eng {

struct FittedLine {
  int pixelSize = 0;
  std::string text;
  bool cut = false;  // the text ends in an ellipsis
};

// Width in pixels of `utf8` drawn at `pixelSize`.
using LineWidthFn = std::function<int(std::string_view utf8, int pixelSize)>;

// The largest size from `pixelSize` down to `minPixelSize` at which the whole line fits
// `maxWidth`; if none does, the line at `minPixelSize` cut at a character boundary (never
// inside a Devanagari syllable: not before a vowel sign or other combining mark, not after a
// virama) with "…" appended, as long as fits. The line as given when maxWidth <= 0.
FittedLine FitLine(std::string_view utf8, int pixelSize, int minPixelSize, int maxWidth,
                   const LineWidthFn& widthOf);

}  // namespace eng

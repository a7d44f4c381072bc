// Shaped text kept as SDL textures, least recently used dropped first.
//
// Text is rendered once in white and tinted by the vertex colour when drawn, so a colour fade
// (a tween, a pressed button) draws from the same texture instead of shaping the text again
// every frame; the key is what changes the shape: the text, pixel size, weight, wrap width
// and line alignment.
#pragma once

#include <SDL.h>

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/sdl/SdlFonts.h"

namespace eng {

struct TextBlock {
  SDL_Texture* texture = nullptr;  // null for text with nothing visible (empty, spaces)
  int w = 0, h = 0;                // pixels
  int lineHeight = 0;
  // Where a caret after the last glyph goes, from the block's top-left, in pixels.
  int caretX = 0, caretY = 0;
};

class SdlTextCache {
 public:
  static constexpr size_t kDefaultCapacity = 256;

  SdlTextCache(SDL_Renderer* renderer, SdlFonts& fonts, size_t capacity = kDefaultCapacity)
      : renderer_(renderer), fonts_(fonts), capacity_(capacity < 1 ? 1 : capacity) {}
  ~SdlTextCache() { Clear(); }
  SdlTextCache(const SdlTextCache&) = delete;
  SdlTextCache& operator=(const SdlTextCache&) = delete;

  // The block for the text: lines split at '\n' and, when wrapWidth > 0, wrapped to it; each
  // line placed within the block at `lineAlign` (0 left, 0.5 centre, 1 right). With
  // fitWidth > 0 (and no wrapping) the text is one line fitted to that width (FitLine, down to
  // Text::kFitMinScale of the size).
  const TextBlock& Get(std::string_view utf8, int pixelSize, bool bold, int wrapWidth,
                       float lineAlign, int fitWidth = 0);
  // The height of the block Get would make for a wrapped text, measured without rendering it.
  int WrappedHeight(std::string_view utf8, int pixelSize, bool bold, int wrapWidth);
  void Clear();
  size_t Size() const { return entries_.size(); }
  size_t Capacity() const { return capacity_; }
  // Blocks shaped since the cache was made (cache misses).
  size_t Renders() const { return renders_; }

 private:
  TextBlock Make(std::string_view utf8, int pixelSize, bool bold, int wrapWidth, float lineAlign,
                 int fitWidth);
  using Entry = std::pair<std::string, TextBlock>;

  SDL_Renderer* renderer_;
  SdlFonts& fonts_;
  size_t capacity_;
  size_t renders_ = 0;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::unordered_map<std::string, int> heights_;  // WrappedHeight's answers
};

}  // namespace eng

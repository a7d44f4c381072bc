/*
 * Turns text into SDL textures and keeps them for reuse. Get builds a key from the text and its
 * layout settings and returns the stored block, or has Make fit, wrap, render and upload a new
 * one. The list holds the blocks in order of use, and the index maps each key to its list node, so
 * both must change together. WrappedHeight keeps its own table of heights and creates no textures.
 */
#include "engine/sdl/SdlTextCache.h"

#include <algorithm>
#include <cmath>

#include "engine/Log.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextFit.h"

namespace eng {

const TextBlock& SdlTextCache::Get(std::string_view utf8, int pixelSize, bool bold, int wrapWidth,
                                   float lineAlign, int fitWidth) {
  // Wrapping wins over fitting; zeroing the width also lets such requests share one key.
  if (wrapWidth > 0) fitWidth = 0;
  // Alignment snaps to left, centre or right: 0.3 doubles to 0.6 and rounds to 1, which Make
  // receives as 0.5.
  const int alignKey = int(std::lround(std::clamp(lineAlign, 0.0f, 1.0f) * 2));
  std::string key = std::to_string(pixelSize) + (bold ? "b" : "r") + std::to_string(wrapWidth) +
                    "a" + std::to_string(alignKey) + "f" + std::to_string(fitWidth) + ":";
  key += utf8;
  if (auto it = index_.find(key); it != index_.end()) {
    // Splicing moves the node without invalidating iterators, so the index needs no update.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->second;
  }
  TextBlock block =
      Make(utf8, pixelSize, bold, wrapWidth, static_cast<float>(alignKey) * 0.5f, fitWidth);
  ++renders_;
  while (entries_.size() >= capacity_) {
    if (entries_.back().second.texture) SDL_DestroyTexture(entries_.back().second.texture);
    // The index entry goes first because its key is read from the node that pop_back destroys.
    index_.erase(entries_.back().first);
    entries_.pop_back();
  }
  entries_.emplace_front(key, block);
  index_[std::move(key)] = entries_.begin();
  // The reference stays valid until this entry is evicted or the cache is cleared, so a later Get
  // may end it.
  return entries_.front().second;
}

int SdlTextCache::WrappedHeight(std::string_view utf8, int pixelSize, bool bold, int wrapWidth) {
  // Asked every frame for a fitted text: remembered, since wrapping measures every word.
  std::string key = std::to_string(pixelSize) + (bold ? "b" : "r") + std::to_string(wrapWidth) + ":";
  key += utf8;
  if (auto it = heights_.find(key); it != heights_.end()) return it->second;
  const int n = int(fonts_.Wrap(utf8, pixelSize, bold, wrapWidth).size());
  const int lineHeight = fonts_.LineHeight(pixelSize, bold);
  // The same formula as in Make, and the two must agree. With a skip of 30 and a line height of
  // 34, three lines take 30 * 2 + 34 = 94.
  const int height = n > 0 ? fonts_.LineSkip(pixelSize, bold) * (n - 1) + lineHeight : lineHeight;
  if (heights_.size() >= 4 * capacity_) heights_.clear();
  heights_.emplace(std::move(key), height);
  return height;
}

void SdlTextCache::Clear() {
  for (auto& e : entries_)
    if (e.second.texture) SDL_DestroyTexture(e.second.texture);
  entries_.clear();
  index_.clear();
  heights_.clear();
}

TextBlock SdlTextCache::Make(std::string_view utf8, int pixelSize, bool bold, int wrapWidth,
                             float lineAlign, int fitWidth) {
  FittedLine fitted;
  if (fitWidth > 0) {
    const int minSize = std::max(1, int(std::lround(float(pixelSize) * Text::kFitMinScale)));
    fitted = FitLine(utf8, pixelSize, minSize, fitWidth, [this, bold](std::string_view t, int px) {
      return fonts_.LineWidth(t, px, bold);
    });
    // From here utf8 refers to the fitted text, so fitted is declared outside this block to
    // outlive it.
    utf8 = fitted.text;
    pixelSize = fitted.pixelSize;
  }
  TextBlock block;
  block.lineHeight = fonts_.LineHeight(pixelSize, bold);
  const int skip = fonts_.LineSkip(pixelSize, bold);
  const std::vector<std::string> lines = fonts_.Wrap(utf8, pixelSize, bold, wrapWidth);

  std::vector<SurfacePtr> surfaces;
  int width = 0;
  for (const std::string& line : lines) {
    surfaces.push_back(line.empty() ? nullptr : fonts_.RenderLine(line, pixelSize, bold));
    if (surfaces.back()) width = std::max(width, surfaces.back()->w);
  }
  const int n = int(lines.size());
  const int height = n > 0 ? skip * (n - 1) + block.lineHeight : block.lineHeight;
  block.w = width;
  block.h = height;
  const int lastWidth = surfaces.empty() || !surfaces.back() ? 0 : surfaces.back()->w;
  // The last line's left edge plus its width. In a block 100 wide with a last line of 40, centred,
  // that is 30 + 40 = 70.
  block.caretX = int(std::lround(static_cast<float>(width - lastWidth) * lineAlign)) + lastWidth;
  block.caretY = n > 0 ? skip * (n - 1) : 0;
  // Nothing visible, yet the height and caret are already set, so a caret can still be placed.
  if (width <= 0) return block;

  SDL_Surface* single = surfaces.size() == 1 ? surfaces.front().get() : nullptr;
  SurfacePtr composed;
  if (!single) {
    composed.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!composed) return block;
    SDL_FillRect(composed.get(), nullptr, 0);
    for (int i = 0; i < n; ++i) {
      SDL_Surface* s = surfaces[size_t(i)].get();
      if (!s) continue;
      SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
      SDL_Rect dst{int(std::lround(static_cast<float>(width - s->w) * lineAlign)), skip * i, s->w, s->h};
      SDL_BlitSurface(s, nullptr, composed.get(), &dst);
    }
  }
  SDL_Surface* src = single ? single : composed.get();
  block.texture = SDL_CreateTextureFromSurface(renderer_, src);
  if (!block.texture) {
    log::Warn("cannot make a texture for text ({} bytes): {}", utf8.size(), SDL_GetError());
    return block;
  }
  SDL_SetTextureBlendMode(block.texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(block.texture, SDL_ScaleModeLinear);
  // The texture's real size replaces the computed one, since a single line's surface may differ
  // from the font's line height.
  block.w = src->w;
  block.h = src->h;
  return block;
}

}  // namespace eng

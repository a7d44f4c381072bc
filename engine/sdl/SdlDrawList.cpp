/*
 * Records a frame as triangle batches and clip changes, then replays them on a renderer or
 * compares them with another recording. Each batch is an offset and a count into one vertex array
 * that all batches share. Recording order is drawing order, and a clip change governs the batches
 * after it until the next change.
 */
#include "engine/sdl/SdlDrawList.h"

#include <cstring>

namespace eng {

// The background colour survives a clear, and the vectors keep their capacity for the next
// recording.
void SdlDrawList::Clear() {
  commands_.clear();
  vertices_.clear();
}

void SdlDrawList::Triangles(SDL_Texture* texture, const SDL_Vertex* vertices, size_t count) {
  if (count == 0) return;
  Command c;
  c.texture = texture;
  // An offset, not a pointer, because the insert below may move the array. With 6 vertices stored,
  // a batch of 3 gets first = 6 and count = 3.
  c.first = vertices_.size();
  c.count = count;
  vertices_.insert(vertices_.end(), vertices, vertices + count);
  commands_.push_back(c);
}

void SdlDrawList::Clip(const SDL_Rect* rect) {
  Command c;
  c.clip = true;
  c.clipOn = rect != nullptr;
  if (rect) c.rect = *rect;
  commands_.push_back(c);
}

void SdlDrawList::Replay(SDL_Renderer* renderer) const {
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer, background_.r, background_.g, background_.b, background_.a);
  SDL_RenderClear(renderer);
  for (const Command& c : commands_) {
    if (c.clip)
      SDL_RenderSetClipRect(renderer, c.clipOn ? &c.rect : nullptr);
    else
      SDL_RenderGeometry(renderer, c.texture, vertices_.data() + c.first, int(c.count), nullptr, 0);
  }
  // A clip set by the last command would otherwise stay on the renderer and cut later drawing.
  SDL_RenderSetClipRect(renderer, nullptr);
}

bool SdlDrawList::SameAs(const SdlDrawList& other) const {
  const auto sameColor = [](SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
  if (!sameColor(background_, other.background_) || commands_.size() != other.commands_.size() ||
      vertices_.size() != other.vertices_.size())
    return false;
  for (size_t i = 0; i < commands_.size(); ++i) {
    const Command& a = commands_[i];
    const Command& b = other.commands_[i];
    // The rectangle only counts while the clip is on.
    if (a.texture != b.texture || a.first != b.first || a.count != b.count || a.clip != b.clip ||
        a.clipOn != b.clipOn || (a.clipOn && std::memcmp(&a.rect, &b.rect, sizeof a.rect) != 0))
      return false;
  }
  // SDL_Vertex is floats and bytes without padding: equal bits, equal picture.
  return vertices_.empty() || std::memcmp(vertices_.data(), other.vertices_.data(), vertices_.size() * sizeof(SDL_Vertex)) == 0;
}

void SdlDrawList::Swap(SdlDrawList& other) noexcept {
  std::swap(background_, other.background_);
  commands_.swap(other.commands_);
  vertices_.swap(other.vertices_);
}

}  // namespace eng

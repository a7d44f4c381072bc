// One frame's drawing as a list of commands (triangles with their texture, clip changes) kept
// before any reaches the renderer. Two lists that compare equal draw the same pixels as long as
// no texture changed its content in between, so a frame equal to the last one drawn need not be
// drawn again: a still screen costs the building of the list, not the painting of every pixel.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <vector>

namespace eng {

class SdlDrawList {
 public:
  void Clear();
  void SetBackground(SDL_Color c) { background_ = c; }
  // Triangles (three vertices each) with `texture`, or plain colour when it is null.
  void Triangles(SDL_Texture* texture, const SDL_Vertex* vertices, size_t count);
  // Drawing after this is clipped to `rect`; null lifts the clip.
  void Clip(const SDL_Rect* rect);

  // Clears the target to the background and draws every command in order.
  void Replay(SDL_Renderer* renderer) const;
  // The same background, commands and vertices, bit for bit.
  bool SameAs(const SdlDrawList& other) const;
  size_t Commands() const { return commands_.size(); }
  void Swap(SdlDrawList& other) noexcept;

 private:
  struct Command {
    SDL_Texture* texture = nullptr;
    size_t first = 0, count = 0;  // vertices; none for a clip change
    bool clip = false;            // a clip change: `clipOn` and `rect`
    bool clipOn = false;
    SDL_Rect rect{};
  };
  SDL_Color background_{0, 0, 0, 255};
  std::vector<Command> commands_;
  std::vector<SDL_Vertex> vertices_;
};

}  // namespace eng

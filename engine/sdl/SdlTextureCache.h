// GPU copies of engine textures for one SDL renderer. An entry is keyed by the texture object
// and remembers its pixel version, so code that edits pixels sees the change on the next frame;
// entries whose texture has gone are dropped.
#pragma once

#include <SDL.h>

#include <memory>
#include <unordered_map>

#include "engine/Graphics.h"

namespace eng {

class SdlTextureCache {
 public:
  explicit SdlTextureCache(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~SdlTextureCache() { Clear(); }
  SdlTextureCache(const SdlTextureCache&) = delete;
  SdlTextureCache& operator=(const SdlTextureCache&) = delete;

  // The SDL texture for `texture` (uploaded now if new or changed); null if it cannot be made.
  SDL_Texture* Get(const std::shared_ptr<Texture>& texture);
  // Drops entries whose engine texture no longer exists.
  void Prune();
  // Forgets every texture, e.g. after the renderer lost its device.
  void Clear();
  size_t Size() const { return entries_.size(); }
  // Pixel uploads so far: a change means some SDL texture holds new content.
  size_t Uploads() const { return uploads_; }

 private:
  struct Entry {
    std::weak_ptr<Texture> source;
    unsigned version = 0;
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
  };
  SDL_Renderer* renderer_;
  size_t uploads_ = 0;
  std::unordered_map<const Texture*, Entry> entries_;
};

}  // namespace eng

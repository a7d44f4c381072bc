/*
 * Uploads engine textures to SDL and hands back the existing copy while source and pixel version
 * are unchanged. Entries hold their source weakly, so caching does not keep it alive; Prune has to
 * be called to free copies whose source is gone.
 */
#include "engine/sdl/SdlTextureCache.h"

#include "engine/Log.h"

namespace eng {

SDL_Texture* SdlTextureCache::Get(const std::shared_ptr<Texture>& texture) {
  if (!texture || texture->width() <= 0 || texture->height() <= 0 ||
      texture->pixels().size() < size_t(texture->width()) * size_t(texture->height()))
    return nullptr;
  // Creates an empty entry for a new texture, which is why the failure path below erases it.
  Entry& e = entries_[texture.get()];
  // The same address can come back for a new texture once the old one is freed.
  const bool sameSource = e.source.lock() == texture;
  if (e.texture && sameSource && e.version == texture->version()) return e.texture;

  // An edit that keeps the size reuses the SDL texture and only uploads pixels again.
  if (e.texture && (!sameSource || e.w != texture->width() || e.h != texture->height())) {
    SDL_DestroyTexture(e.texture);
    e.texture = nullptr;
  }
  if (!e.texture) {
    // 0xAABBGGRR packed words are SDL's ABGR8888 on any byte order.
    e.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                  texture->width(), texture->height());
    if (!e.texture) {
      log::Warn("cannot create texture '{}' ({}x{}): {}", texture->name(), texture->width(),
                texture->height(), SDL_GetError());
      entries_.erase(texture.get());
      return nullptr;
    }
    SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
    e.w = texture->width();
    e.h = texture->height();
  }
  // The pitch is in bytes, four per pixel: a width of 64 gives 256.
  SDL_UpdateTexture(e.texture, nullptr, texture->pixels().data(), texture->width() * 4);
  ++uploads_;
  e.source = texture;
  e.version = texture->version();
  return e.texture;
}

void SdlTextureCache::Prune() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.source.expired()) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      // Erasing returns the next iterator, so only the other branch advances.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void SdlTextureCache::Clear() {
  for (auto& [key, e] : entries_)
    if (e.texture) SDL_DestroyTexture(e.texture);
  entries_.clear();
}

}  // namespace eng

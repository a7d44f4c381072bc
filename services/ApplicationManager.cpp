#include "services/ApplicationManager.h"

#include <algorithm>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "common/PictureLoader.h"
#include "engine/Digest.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Ref.h"
#include "engine/net/HttpClient.h"
#include "engine/net/NetLoop.h"
#include "engine/ui/Image.h"
#include "services/PictureHeader.h"

namespace fs = std::filesystem;

namespace {

size_t g_downloads = 0;

std::shared_ptr<eng::Texture> LoadPicture(const fs::path& file);

// One engine's downloads in flight, by address: every image that asked for an address while it
// was coming gets it. Added to the engine after its network loop, so it goes before the loop.
class PictureDownloads : public eng::EngineSystem {
 public:
  explicit PictureDownloads(eng::Engine& engine) : http_(eng::net::NetLoop::Of(engine).context()) {}

  static PictureDownloads& Of(eng::Engine& engine) {
    if (auto* d = engine.GetSystem<PictureDownloads>()) return *d;
    eng::net::NetLoop::Of(engine);  // the loop first, so it outlives this system
    return engine.AddSystem<PictureDownloads>(engine);
  }

  void Fetch(const std::string& url, const fs::path& file, eng::Ref<eng::Image> image) {
    auto [it, fresh] = waiting_.try_emplace(url);
    it->second.push_back(std::move(image));
    if (!fresh) return;
    ++g_downloads;
    eng::net::HttpCallbacks callbacks;
    callbacks.onSuccess = [this, url, file](const eng::net::HttpResponse&) { Done(url, file, true); };
    callbacks.onFailure = [this, url, file](const eng::net::HttpFailure& failure) {
      eng::log::Warn("picture " + url + " not loaded: " + failure.reason);
      Done(url, file, false);
    };
    http_.Download(url, file, std::move(callbacks));
  }

 private:
  void Done(const std::string& url, const fs::path& file, bool fetched) {
    auto it = waiting_.find(url);
    if (it == waiting_.end()) return;
    std::vector<eng::Ref<eng::Image>> images = std::move(it->second);
    waiting_.erase(it);
    if (!fetched) return;  // the images keep what they showed
    std::shared_ptr<eng::Texture> picture = LoadPicture(file);
    if (!picture) {
      // Not a picture: nothing worth keeping either.
      std::error_code ec;
      fs::remove(file, ec);
    }
    for (const auto& ref : images)
      if (eng::Image* image = ref.get()) {
        if (picture)
          image->sprite = picture;
        else
          ApplicationManager::ShowNoAvatar(*image);
      }
    if (picture) TrimCache(file);
  }

  // Removes the least recently used files until the folder is under its limit; `keep` (the
  // picture just stored) stays.
  static void TrimCache(const fs::path& keep) {
    struct Entry {
      fs::path path;
      fs::file_time_type used;
      std::uintmax_t size;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ApplicationManager::CachePath, ec)) {
      if (!e.is_regular_file(ec)) continue;
      const std::uintmax_t size = e.file_size(ec);
      if (ec) continue;
      entries.push_back({e.path(), e.last_write_time(ec), size});
      total += size;
    }
    if (total <= ApplicationManager::CacheLimitBytes) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& e : entries) {
      if (total <= ApplicationManager::CacheLimitBytes) break;
      if (e.path == keep) continue;
      if (fs::remove(e.path, ec)) total -= e.size;
    }
  }

  eng::net::HttpClient http_;
  std::map<std::string, std::vector<eng::Ref<eng::Image>>> waiting_;
};

// Decodes a cached or downloaded picture, only when its header names a PNG or JPEG of a size
// the game will decode: a small file from an address another player chose may claim a
// picture that would take gigabytes.
std::shared_ptr<eng::Texture> LoadPicture(const fs::path& file) {
  const auto size = services::ReadPictureSize(file);
  if (!size || !services::DecodableSize(*size)) return nullptr;
  return eng::Texture::Load(file);
}

std::shared_ptr<eng::Texture> NoAvatar() {
  static const std::shared_ptr<eng::Texture> picture = eng::Texture::Solid("no_avatar", eng::Color::Rgb(0xB0BEC5), 8, 8);
  return picture;
}

}  // namespace

namespace ApplicationManager {

std::string GetFileName(const std::string& hrefLink) { return eng::Sha256Hex(hrefLink); }

void ShowNoAvatar(eng::Image& image) { image.sprite = NoAvatar(); }

void GetImageFromURL(const std::string& url, eng::Image* image) {
  if (!image) return;
  CachePath = eng::CacheDir() / "Resources" / "Cache" / "";
  std::error_code ec;
  fs::create_directories(CachePath, ec);
  if (url.empty()) {
    ShowNoAvatar(*image);
    return;
  }
  const fs::path file = CachePath / GetFileName(url);
  if (fs::is_regular_file(file, ec)) {
    if (auto picture = LoadPicture(file)) {
      fs::last_write_time(file, fs::file_time_type::clock::now(), ec);  // recently used
      image->sprite = std::move(picture);
      return;
    }
    fs::remove(file, ec);  // a damaged file is fetched again
  }
  eng::Engine* engine = image->HasObject() ? image->object().engine() : nullptr;
  if (!engine) {
    eng::log::Warn("picture " + url + " not loaded: the image belongs to no engine");
    return;
  }
  PictureDownloads::Of(*engine).Fetch(url, file, image);
}

void Install() {
  PictureLoader::SetHandler([](const std::string& url, eng::Image& target) { GetImageFromURL(url, &target); });
}

size_t DownloadsStarted() { return g_downloads; }

}  // namespace ApplicationManager

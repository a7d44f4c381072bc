// Pictures by address (avatars, flags) shown in UI images, downloaded once and kept in a file
// cache. A cache file is named by the SHA-256 of the whole address, so two addresses that end
// in the same file name never show each other's picture and no address can name a path outside
// the cache folder. Files are written whole or not at all (the download goes to a temporary
// file that is renamed), and the folder is kept under a size limit, the least recently used
// pictures going first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace eng {
class Image;
}

namespace ApplicationManager {

// The picture cache folder: the platform's cache folder followed by "Resources/Cache/". Set on
// the first load.
inline std::filesystem::path CachePath;

// How many bytes the cache folder may hold; past it the least recently used files are removed.
inline std::uintmax_t CacheLimitBytes = std::uintmax_t(64) << 20;

// The cache file name of an address: the hex SHA-256 of the whole address.
std::string GetFileName(const std::string& hrefLink);

// Shows the picture at `url` in `image`: from the cache when it is there, else downloaded (once,
// however many images ask for it meanwhile) and then kept. An empty address shows the
// "no_avatar" picture at once; an address that cannot be fetched leaves the image as it was;
// an answer that is not a picture shows "no_avatar". An image destroyed meanwhile is skipped.
void GetImageFromURL(const std::string& url, eng::Image* image);

// The picture shown where there is none.
void ShowNoAvatar(eng::Image& image);

// Routes every picture request of the game (PictureLoader) through this cache.
void Install();

// Downloads started since the process began (for tests and diagnostics).
size_t DownloadsStarted();

}  // namespace ApplicationManager

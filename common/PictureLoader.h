// Pictures named by address (avatars, flags) are fetched by the cached image loader of the
// services layer. Until one is installed, a request only records the address on the image.
#pragma once

#include <functional>
#include <string>

namespace eng {

class Image;
}

namespace PictureLoader {
using Handler = std::function<void(const std::string& url, eng::Image& target)>;
void Load(const std::string& url, eng::Image* target);
void SetHandler(Handler h);
// The last address asked for each image (tests, and the loader's own bookkeeping).
std::string LastRequested(const eng::Image* target);

}  // namespace PictureLoader

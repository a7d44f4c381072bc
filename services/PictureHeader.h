// The size a picture file says it has, read from its header before anything decodes it: a
// picture is fetched from addresses that other players choose, and a small file can claim a
// huge picture that would take gigabytes to decode. PNG and JPEG are read; anything else is
// not a picture here.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace services {

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The size in the header of a PNG or JPEG held in `bytes`, or none for anything else or a
// header that is cut short or broken.
std::optional<PictureSize> ReadPictureSize(std::string_view bytes);
// The same for the start of a file.
std::optional<PictureSize> ReadPictureSize(const std::filesystem::path& file);

// The largest picture the game decodes: 4096 on each side.
inline constexpr int kMaxPictureSide = 4096;
inline bool DecodableSize(const PictureSize& s) {
  return s.width > 0 && s.height > 0 && s.width <= kMaxPictureSide && s.height <= kMaxPictureSide;
}

}  // namespace services

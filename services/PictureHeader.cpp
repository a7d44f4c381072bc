/*
 * Recognises a PNG or JPEG by its leading bytes and reads width and height from the header without
 * decoding pixels. The file overload passes the start of the file to the byte overload, which
 * picks the parser for the format. Both parsers send their numbers through one range check, and
 * input that is empty, unknown or cut short gives no size.
 */
#include "services/PictureHeader.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace services {

namespace {

// Callers check first that the bytes exist. The uint8_t casts keep a byte of 0x80 or more from
// spreading its sign into the higher bits.
uint32_t Big32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint32_t(uint8_t(b[at + 3]));
}
uint32_t Big16(std::string_view b, size_t at) { return (uint32_t(uint8_t(b[at])) << 8) | uint32_t(uint8_t(b[at + 1])); }

std::optional<PictureSize> Checked(uint32_t w, uint32_t h) {
  // The upper bound keeps the casts to int from turning negative.
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
  return PictureSize{int(w), int(h)};
}

std::optional<PictureSize> Png(std::string_view b) {
  // Signature, then the IHDR chunk first: length 13, "IHDR", width, height.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return Checked(Big32(b, 16), Big32(b, 20));
}

std::optional<PictureSize> Jpeg(std::string_view b) {
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (uint8_t(b[at]) != 0xFF) return std::nullopt;
    const uint8_t marker = uint8_t(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame
    const uint32_t length = Big16(b, at + 2);
    if (length < 2) return std::nullopt;
    // C4, C8 and CC lie in the frame range but are not frame headers, so they are skipped by
    // length like other segments.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      // After the marker come length (2 bytes), precision (1), height (2) and width (2). FF C0 00
      // 11 08 01 E0 02 80 gives height 480 and width 640.
      return Checked(Big16(b, at + 7), Big16(b, at + 5));
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 puts
    // the next marker at 20.
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> ReadPictureSize(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Png(b);
  if (b.size() >= 3 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8 && uint8_t(b[2]) == 0xFF) return Jpeg(b);
  return std::nullopt;
}

std::optional<PictureSize> ReadPictureSize(const std::filesystem::path& file) {
  // A JPEG's frame header follows its metadata segments, which may be long; 256 KiB covers
  // what cameras and editors write.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(256 * 1024, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  return ReadPictureSize(std::string_view(head));
}

}  // namespace services

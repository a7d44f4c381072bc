// Picture sizes read from headers before decoding: PNG and JPEG, and nothing else.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/PictureHeader.h"

using services::PictureSize;
using services::ReadPictureSize;

namespace {

// Builds a PNG only up to the end of its header fields: 16 bytes of signature and chunk start, 8
// of size and 5 more, 29 in all. There is no checksum or pixel data, so a size can only come from
// the header.
std::string Png(uint32_t w, uint32_t h) {
  std::string b("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) b += char((v >> shift) & 0xFF);
  return b + std::string("\x08\x06\x00\x00\x00", 5);
}

// SOI, an APP0 segment, then a baseline frame header (SOF0) with height and width.
std::string Jpeg(uint16_t w, uint16_t h) {
  std::string b("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  b += std::string("\xFF\xC0\x00\x11\x08", 5);
  // Height comes before width in a JPEG frame header, each with the high byte first: 480 is 01 E0.
  b += char(h >> 8);
  b += char(h & 0xFF);
  b += char(w >> 8);
  b += char(w & 0xFF);
  return b + std::string("\x03\x01\x22\x00", 4);
}

}  // namespace

TEST(PictureHeader, SizesOfPngAndJpegHeadersAndNothingForTheRest) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::pair<int, int>> size;
  };
  // The cuts fall inside the size: 20 bytes of the PNG end after the width, and 28 bytes of the
  // JPEG end halfway through the width.
  const Case cases[] = {
      {"png", Png(64, 32), std::pair{64, 32}},
      {"huge png", Png(100000, 100000), std::pair{100000, 100000}},
      {"png cut short", Png(64, 32).substr(0, 20), std::nullopt},
      {"png of no size", Png(0, 32), std::nullopt},
      {"png with another chunk first", [] { std::string b = Png(8, 8); b.replace(12, 4, "tEXt"); return b; }(), std::nullopt},
      {"jpeg", Jpeg(640, 480), std::pair{640, 480}},
      {"jpeg cut in its frame header", Jpeg(640, 480).substr(0, 28), std::nullopt},
      {"jpeg whose data starts before a frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), std::nullopt},
      {"gif", "GIF89a\x01\x00\x01\x00", std::nullopt},
      {"text", "<html>not a picture</html>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto size = ReadPictureSize(std::string_view(c.bytes));
    // Fatal on a mismatch, because the lines below read the expected size whenever one was found.
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.what;
    if (size) {
      EXPECT_EQ(size->width, c.size->first) << c.what;
      EXPECT_EQ(size->height, c.size->second) << c.what;
    }
  }
}

TEST(PictureHeader, OnlySizesUpToTheLimitAreDecoded) {
  EXPECT_TRUE(services::DecodableSize({4096, 4096}));
  EXPECT_TRUE(services::DecodableSize({1, 1}));
  // 4097 x 16 has far fewer pixels than 4096 x 4096 yet is refused, so the limit holds for each
  // side and not for the area.
  EXPECT_FALSE(services::DecodableSize({4097, 16}));
  EXPECT_FALSE(services::DecodableSize({16, 100000}));
  EXPECT_FALSE(services::DecodableSize({0, 16}));
}

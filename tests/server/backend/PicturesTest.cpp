// Flags and avatars are served from memory by name: only plain names of pictures that were in
// the two folders at start answer, and no spelling of a path reaches anything else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "server/backend/AssetPaths.h"
#include "server/backend/Countries.h"
#include "server/backend/Pictures.h"

namespace backend = server::backend;
namespace fs = std::filesystem;

namespace {

// Computes the reflected CRC-32 that PNG chunks carry, bit by bit and without a table. The cast to
// unsigned char matters: a byte of 0x80 or more in a signed char would sign-extend and flip the
// upper 24 bits of the register as well.
uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    crc ^= static_cast<unsigned char>(ch);
    // The subtraction makes a mask from the low bit: 1 gives all ones and mixes the polynomial in,
    // 0 gives zero and leaves only the shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// The caller must make sure that four bytes exist from `at` on, since nothing is checked here. The
// bytes 00 00 00 0D read as 13.
uint32_t ReadBigEndian(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void AppendBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

// The length field counts the data alone, while the CRC covers type and data together, so an empty
// chunk still takes 12 bytes: length, type and CRC of four each.
void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
  AppendBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type) + std::string(data);
  out += typed;
  AppendBigEndian(out, Crc32(typed));
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

// The smallest file that starts like a PNG of the given size; enough for the server's check.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  // The result is 45 bytes long: 8 of signature, 25 of IHDR and 12 of IEND. The size limits in the
  // tests below are chosen against that number. It has no IDAT, so Inspect would report a problem
  // for it.
  std::string png = kSignature;
  std::string ihdr;
  AppendBigEndian(ihdr, width);
  AppendBigEndian(ihdr, height);
  // The explicit length keeps the zero bytes; without it the string would end after the first two.
  // With the two sizes before it this makes the 13 bytes that IHDR must have.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  AppendChunk(png, "IHDR", ihdr);
  AppendChunk(png, "IEND", "");
  return png;
}

// Inspect returns a fresh value for each problem it finds, so width and height are 0 whenever
// `problem` is set.
struct PngFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string problem;  // empty when the chunk structure is sound
};

// Walks the chunks: signature, IHDR first, every CRC right, at least one IDAT, IEND last.
PngFacts Inspect(std::string_view png) {
  PngFacts facts;
  if (!png.starts_with(kSignature)) return {0, 0, "no PNG signature"};
  size_t at = kSignature.size();
  bool sawData = false;
  std::string last;
  // Twelve bytes are the smallest possible chunk. A shorter rest ends the loop and is caught
  // afterwards, because `at` then differs from the file's size.
  while (at + 12 <= png.size()) {
    const uint32_t length = ReadBigEndian(png, at);
    // The loop condition guarantees that the subtraction cannot go below zero, and a huge length
    // from the file is compared without being added to anything first.
    if (length > png.size() - at - 12) return {0, 0, "a chunk runs past the end"};
    const std::string_view typed = png.substr(at + 4, 4 + length);
    if (ReadBigEndian(png, at + 8 + length) != Crc32(typed))
      return {0, 0, "bad CRC in " + std::string(typed.substr(0, 4))};
    last = std::string(typed.substr(0, 4));
    // Only the first chunk starts right after the signature. Its length is checked before the two
    // sizes are read, so both reads stay inside the chunk.
    if (at == kSignature.size()) {
      if (last != "IHDR" || length != 13) return {0, 0, "IHDR is not first"};
      facts.width = ReadBigEndian(png, at + 8);
      facts.height = ReadBigEndian(png, at + 12);
    }
    sawData = sawData || last == "IDAT";
    at += 12 + length;
  }
  // A file of nothing but the signature also ends here: the loop never runs and `last` is still
  // empty.
  if (at != png.size() || last != "IEND") return {0, 0, "does not end with IEND"};
  if (!sawData) return {0, 0, "no IDAT"};
  return facts;
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// the next line of a test reads the file.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Two folders of our own with a file beside them that no request may reach.
class PicturesFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; the removal below
    // clears what an earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("pictures-test-" + std::to_string(getpid()));
    flags_ = root_ / "flags";
    avatars_ = root_ / "avatars";
    fs::remove_all(root_);
    fs::create_directories(flags_);
    fs::create_directories(avatars_);
    Write(flags_ / "in.png", PngHeaderOnly(16, 11));
    Write(flags_ / "fr.png", PngHeaderOnly(16, 11));
    Write(avatars_ / "avatar-01.png", PngHeaderOnly(128, 128));
    Write(avatars_ / "avatar-02.png", PngHeaderOnly(128, 128));
    // It has the same form as the pictures that are served, so a refusal in the tests has to come
    // from the requested name and not from the content.
    Write(root_ / "secret.png", PngHeaderOnly(1, 1));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path flags_;
  fs::path avatars_;
};

}  // namespace

// Runs on the default ISO codes and flag folders instead of the fixture's, and follows the whole
// chain: numeric code 356, then the two-letter code, then the path, then the bytes.
TEST(Pictures, IndiaHasAFlagFromTheIsoCodesToTheFlagFile) {
  const backend::Countries countries(backend::kDefaultIsoCodesFile);
  const backend::Pictures pictures(backend::kDefaultFlagsDir,
                                   backend::AvatarsDirIn(backend::DefaultAssetsDir()));
  const auto* india = countries.Find("356");
  ASSERT_NE(india, nullptr);
  const std::string path = pictures.FlagPath(india->alpha2);
  EXPECT_EQ(path, "pictures/flags/in.png");
  const auto flag = pictures.Find(path);
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->contentType, "image/png");
  // Unlike the fixture's header-only files, an installed flag must pass the full chunk walk, image
  // data included.
  const PngFacts facts = Inspect(flag->bytes);
  EXPECT_EQ(facts.problem, "");
  EXPECT_EQ(facts.width, 16u);
  // Most countries have a flag; the few without answer an empty path rather than a dead one.
  size_t withFlag = 0;
  // Each path that FlagPath hands out must also be found by Find; countries with an empty path are
  // skipped and not counted.
  for (const auto& country : countries.All()) {
    const std::string flagPath = pictures.FlagPath(country.alpha2);
    if (flagPath.empty()) continue;
    ++withFlag;
    EXPECT_TRUE(pictures.Find(flagPath)) << flagPath;
  }
  EXPECT_GT(withFlag, 230u);
  EXPECT_EQ(pictures.FlagPath("ZZ"), "");
}

TEST(Pictures, EveryAvatarIsADistinctValidPngOf128By128) {
  const backend::Pictures pictures(backend::kDefaultFlagsDir,
                                   backend::AvatarsDirIn(backend::DefaultAssetsDir()));
  const auto& paths = pictures.AvatarPaths();
  ASSERT_EQ(paths.size(), 16u);
  EXPECT_EQ(paths.front(), "pictures/avatars/avatar-01.png");
  EXPECT_EQ(paths.back(), "pictures/avatars/avatar-16.png");
  // Holds whole file contents, so two avatars with equal bytes under different names would leave
  // the set smaller than the list of paths.
  std::set<std::string> distinct;
  for (const auto& path : paths) {
    const auto avatar = pictures.Find(path);
    ASSERT_TRUE(avatar) << path;
    EXPECT_EQ(avatar->contentType, "image/png");
    const PngFacts facts = Inspect(avatar->bytes);
    EXPECT_EQ(facts.problem, "") << path;
    EXPECT_EQ(facts.width, 128u) << path;
    EXPECT_EQ(facts.height, 128u) << path;
    distinct.emplace(avatar->bytes);
  }
  EXPECT_EQ(distinct.size(), paths.size());
}

TEST_F(PicturesFolders, OnlyPlainNamesOfPicturesInTheFoldersAnswer) {
  const backend::Pictures pictures(flags_.string(), avatars_.string());
  for (const std::string path :
       {"pictures/flags/in.png", "pictures/flags/fr.png", "pictures/avatars/avatar-01.png"})
    EXPECT_TRUE(pictures.Find(path)) << path;

  // Find takes a name as it stands: percent escapes are not decoded and dots are not resolved. The
  // two strings with a length of 31 are the 30 characters of a good name plus an embedded zero
  // byte, which a plain literal would cut off, turning the first of them into a name that does
  // answer.
  const std::string refused[] = {
      "",
      "pictures/",
      "pictures/flags/",
      "pictures/avatars/",
      "pictures/avatars/.png",
      "pictures/avatars/../secret.png",
      "pictures/avatars/../../secret.png",
      "pictures/flags/../avatars/avatar-01.png",
      "pictures/avatars/./avatar-01.png",
      "pictures/avatars/%2e%2e%2fsecret.png",
      "pictures/avatars/..%2fsecret.png",
      "pictures/avatars/avatar-01%2epng",
      "pictures/avatars/avatar-01.png%00",
      std::string("pictures/avatars/avatar-01.png\0", 31),
      std::string("pictures/avatars/avatar-01\0.png", 31),
      "/pictures/avatars/avatar-01.png",
      "pictures//avatars/avatar-01.png",
      "pictures/avatars//avatar-01.png",
      "pictures\\avatars\\avatar-01.png",
      "pictures/avatars/..\\secret.png",
      "pictures/avatars/avatar-01.png/",
      "pictures/avatars/avatar-01.png?size=2",
      "pictures/avatars/avatar-01.png ",
      " pictures/avatars/avatar-01.png",
      "pictures/avatars/AVATAR-01.png",
      "pictures/avatars/avatar-01.PNG",
      "pictures/avatars/avatar-01",
      "pictures/avatars/avatar-03.png",  // a plain name of nothing
      "pictures/avatars/in.png",         // a flag is not an avatar
      "pictures/flags/avatar-01.png",    // nor the other way round
      "pictures/flags/IN.png",
      "pictures/flags/ind.png",
      "pictures/flags/i.png",
      "pictures/avatars/" + root_.string() + "/secret.png",
      "pictures/avatars/" + std::string(200, 'a') + ".png",
      "pictures/avatars/avatar-\xc3\xa9.png",
  };
  for (const auto& path : refused) EXPECT_FALSE(pictures.Find(path)) << path;
}

TEST_F(PicturesFolders, WhatIsNotAPlainSmallPngIsLeftOutAndTheFoldersAreReadOnce) {
  // Each entry breaks one condition: no PNG content, too many bytes, a capital in the name, no
  // .png ending, a flag name that is not two letters, and a directory. Upper.png and README are
  // covered by the exact list of avatar paths below.
  Write(avatars_ / "not-a-picture.png", "<html>hello</html>");
  Write(avatars_ / "big.png", PngHeaderOnly(128, 128) + std::string(5000, 'x'));
  Write(avatars_ / "Upper.png", PngHeaderOnly(128, 128));
  Write(avatars_ / "README", "the avatars");
  Write(flags_ / "europeanunion.png", PngHeaderOnly(16, 11));
  fs::create_directories(avatars_ / "folder.png");
  fs::create_symlink(root_ / "secret.png", avatars_ / "secret.png");

  // With a limit of 1000 bytes the 45-byte pictures pass and big.png, at 5045, does not.
  const backend::Pictures pictures(flags_.string(), avatars_.string(), {.maxFileBytes = 1000});
  // The link was made by whoever set up the folder, and names a PNG; it is served like a file.
  EXPECT_EQ(pictures.AvatarPaths(), (std::vector<std::string>{"pictures/avatars/avatar-01.png",
                                                              "pictures/avatars/avatar-02.png",
                                                              "pictures/avatars/secret.png"}));
  for (const char* path : {"pictures/avatars/not-a-picture.png", "pictures/avatars/big.png",
                           "pictures/avatars/folder.png", "pictures/flags/europeanunion.png"})
    EXPECT_FALSE(pictures.Find(path)) << path;
  EXPECT_EQ(pictures.FlagPath("IN"), "pictures/flags/in.png");
  EXPECT_EQ(pictures.FlagPath("in"), "pictures/flags/in.png");
  // DE is well formed but has no file here. The others are not two ASCII letters; the last is two
  // bytes long but a single accented letter.
  for (const char* alpha2 : {"DE", "", "I", "IND", "I.", "./", "\xc3\x89"})
    EXPECT_EQ(pictures.FlagPath(alpha2), "") << alpha2;

  // Served from memory: a file that changes or appears later is not read.
  const std::string before(pictures.Find("pictures/avatars/avatar-01.png")->bytes);
  // The new size changes the bytes of the header, so a second read of the folder would show up as
  // a difference from `before`.
  Write(avatars_ / "avatar-01.png", PngHeaderOnly(64, 64));
  Write(avatars_ / "avatar-03.png", PngHeaderOnly(128, 128));
  EXPECT_EQ(pictures.Find("pictures/avatars/avatar-01.png")->bytes, before);
  EXPECT_FALSE(pictures.Find("pictures/avatars/avatar-03.png"));
}

TEST_F(PicturesFolders, AMissingFolderOrTooManyPicturesStopsWithAMessage) {
  EXPECT_THROW(backend::Pictures((root_ / "nowhere").string(), avatars_.string()),
               std::runtime_error);
  // A path that exists but names a file is refused like a missing folder.
  EXPECT_THROW(backend::Pictures(flags_.string(), (root_ / "secret.png").string()),
               std::runtime_error);
  // Both limits count over the two folders together. Each folder holds two files of 45 bytes, 90
  // in all, so neither would exceed 3 files or 100 bytes alone; together they make 4 files and 180
  // bytes.
  EXPECT_THROW(backend::Pictures(flags_.string(), avatars_.string(), {.maxFiles = 3}),
               std::runtime_error);
  EXPECT_THROW(backend::Pictures(flags_.string(), avatars_.string(), {.maxTotalBytes = 100}),
               std::runtime_error);
  // The file limit is inclusive: exactly four files are accepted.
  EXPECT_NO_THROW(backend::Pictures(flags_.string(), avatars_.string(), {.maxFiles = 4}));
}

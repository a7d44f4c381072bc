/*
 * Loads the PNG pictures of two folders into memory and answers lookups from there, without going
 * back to the disk. The constructor runs Load for each folder with its own path prefix and name
 * test, and both runs add to the same map and byte total, so the limits cover the folders
 * together. An unsuitable file is skipped, while a folder that cannot be listed or a total over
 * the limits throws.
 */
#include "server/backend/Pictures.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace server::backend {
namespace {

constexpr std::string_view kPng = ".png";
constexpr std::string_view kPngType = "image/png";
constexpr size_t kMaxStemBytes = 64;

bool IsPlainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// [a-z0-9-]{1,64}.png: no separators, dots, escapes, NULs or upper case, so a name is never
// anything but one file of the folder it is looked up in.
bool IsAvatarName(std::string_view name) {
  // The <= refuses a bare ".png", so the stem has at least one character.
  if (name.size() <= kPng.size() || !name.ends_with(kPng)) return false;
  const auto stem = name.substr(0, name.size() - kPng.size());
  return stem.size() <= kMaxStemBytes && std::all_of(stem.begin(), stem.end(), IsPlainChar);
}

bool IsFlagName(std::string_view name) {
  // The length is tested first, so name[0] and name[1] exist when they are read.
  return name.size() == 2 + kPng.size() && name.ends_with(kPng) && name[0] >= 'a' &&
         name[0] <= 'z' && name[1] >= 'a' && name[1] <= 'z';
}

// The PNG signature followed by the IHDR chunk every PNG starts with.
bool LooksLikePng(const std::string& bytes) {
  static constexpr unsigned char kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                             0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  // 16 bytes of kStart, 13 of IHDR data and 4 of its checksum make 33, the least a file must hold.
  // The test also keeps the comparison below within the bytes. Nothing after the first 16 bytes is
  // examined.
  if (bytes.size() < sizeof kStart + 13 + 4) return false;
  return std::equal(
      std::begin(kStart), std::end(kStart), bytes.begin(),
      [](unsigned char want, char got) { return want == static_cast<unsigned char>(got); });
}

// The file's bytes, or nothing when it cannot be read or holds more than `limit` bytes. Read
// in pieces, so a short file takes only its own size.
std::optional<std::string> ReadAtMost(const std::filesystem::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char piece[4096];
  // The last, short read fails but still delivers bytes, which gcount reports. A file of 5000
  // bytes comes as 4096, then 904, then 0, which ends the loop.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    bytes.append(piece, static_cast<size_t>(in.gcount()));
    // Tested after each piece, so an oversized file is given up at most 4096 bytes past the limit
    // instead of being read whole.
    if (bytes.size() > limit) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

Pictures::Pictures(const std::string& flagsDir, const std::string& avatarsDir, Limits limits) {
  Load(flagsDir, kFlagsPrefix, IsFlagName, limits);
  Load(avatarsDir, kAvatarsPrefix, IsAvatarName, limits);
  for (const auto& [path, bytes] : byPath_)
    if (path.starts_with(kAvatarsPrefix)) avatarPaths_.push_back(path);
}

void Pictures::Load(const std::string& dir, std::string_view prefix,
                    bool (*validName)(std::string_view), Limits limits) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) throw std::runtime_error("pictures: cannot list " + dir + ": " + ec.message());
  // When increment fails, the iterator becomes the end iterator and the loop stops as if the
  // folder were finished. Only the test of ec after the loop tells the two apart.
  for (const std::filesystem::directory_iterator end{}; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!validName(name)) continue;
    std::error_code typeError;
    // Passes over a folder named like a picture; an entry whose type cannot be determined answers
    // false and is skipped as well.
    if (!it->is_regular_file(typeError)) continue;
    auto bytes = ReadAtMost(it->path(), limits.maxFileBytes);
    if (!bytes) {
      spdlog::warn("pictures: {} is unreadable or larger than {} bytes; not served",
                   it->path().string(), limits.maxFileBytes);
      continue;
    }
    if (!LooksLikePng(*bytes)) {
      spdlog::warn("pictures: {} is not a PNG; not served", it->path().string());
      continue;
    }
    // Checked before the picture is stored, and reaching a limit exactly is allowed: with maxFiles
    // 2, the third picture gives 2 + 1 > 2 and throws.
    if (byPath_.size() + 1 > limits.maxFiles ||
        totalBytes_ + bytes->size() > limits.maxTotalBytes) {
      throw std::runtime_error("pictures: more than " + std::to_string(limits.maxFiles) +
                               " pictures or " + std::to_string(limits.maxTotalBytes) +
                               " bytes of them with those of " + dir);
    }
    totalBytes_ += bytes->size();
    byPath_.emplace(std::string(prefix) + name, std::move(*bytes));
  }
  if (ec) throw std::runtime_error("pictures: cannot list " + dir + ": " + ec.message());
}

std::optional<Picture> Pictures::Find(std::string_view path) const {
  // The name rules of loading apply to requests too, so a path of any other form is refused before
  // the map is searched.
  const bool valid =
      (path.starts_with(kFlagsPrefix) && IsFlagName(path.substr(kFlagsPrefix.size()))) ||
      (path.starts_with(kAvatarsPrefix) && IsAvatarName(path.substr(kAvatarsPrefix.size())));
  if (!valid) return std::nullopt;
  const auto it = byPath_.find(path);
  if (it == byPath_.end()) return std::nullopt;
  return Picture{it->second, kPngType};
}

std::string Pictures::FlagPath(std::string_view alpha2) const {
  if (alpha2.size() != 2) return {};
  std::string path(kFlagsPrefix);
  for (const char c : alpha2) {
    if (c >= 'A' && c <= 'Z') {
      path.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c >= 'a' && c <= 'z') {
      path.push_back(c);
    } else {
      return {};
    }
  }
  path += kPng;
  // "IN" becomes the flags prefix followed by "in.png", and is returned only if that flag was
  // loaded; otherwise the result is empty, as it is for a malformed code.
  return byPath_.contains(path) ? path : std::string();
}

}  // namespace server::backend

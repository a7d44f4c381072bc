// The pictures the HTTP API serves below its root: country flags ("pictures/flags/in.png") and
// the avatars a player can choose ("pictures/avatars/avatar-01.png").
//
// Every picture is read once, when the object is made, and kept in memory (flags are a few
// hundred bytes, avatars a few kilobytes). A request only looks a name up among those: no part
// of a requested path ever reaches the file system, and a name must be of the plain form
// [a-z0-9-]+.png (flags: two letters) to be looked up at all. Immutable after construction, so
// one object serves every thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::backend {

// A picture's bytes and media type; views into the Pictures that answered, valid as long as it.
struct Picture {
  std::string_view bytes;
  std::string_view contentType;
};

class Pictures {
 public:
  static constexpr std::string_view kFlagsPrefix = "pictures/flags/";
  static constexpr std::string_view kAvatarsPrefix = "pictures/avatars/";

  // Bounds on what is kept in memory, so a folder pointed at by mistake cannot fill it.
  struct Limits {
    size_t maxFileBytes = 256 * 1024;  // a larger file is left out, with a log line
    size_t maxFiles = 2048;            // both folders together
    size_t maxTotalBytes = 32 << 20;
  };

  // Reads every picture of the two folders. A file whose name is not of the plain form is not
  // looked at; one that is too large or not a PNG is left out with a log line. Throws
  // std::runtime_error when a folder cannot be listed or the pictures pass the limits.
  Pictures(const std::string& flagsDir, const std::string& avatarsDir)
      : Pictures(flagsDir, avatarsDir, Limits{}) {}
  Pictures(const std::string& flagsDir, const std::string& avatarsDir, Limits limits);

  // The picture at a path below the API root ("pictures/flags/in.png"); nothing for any other
  // path, however it is spelled.
  std::optional<Picture> Find(std::string_view path) const;
  // The paths of every avatar, by name.
  const std::vector<std::string>& AvatarPaths() const { return avatarPaths_; }
  // The path of a country's flag from its alpha-2 code in either case ("IN" →
  // "pictures/flags/in.png"); empty when there is no flag for it.
  std::string FlagPath(std::string_view alpha2) const;

 private:
  void Load(const std::string& dir, std::string_view prefix, bool (*validName)(std::string_view),
            Limits limits);

  std::map<std::string, std::string, std::less<>> byPath_;  // path → PNG bytes
  std::vector<std::string> avatarPaths_;
  size_t totalBytes_ = 0;
};

}  // namespace server::backend

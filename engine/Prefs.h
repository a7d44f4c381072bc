// The preference store: strings and integers by key, kept in one file in the data folder.
//
// File format — one JSON object with two members, either of which may be absent:
//   {"strings": {"key": "text", ...}, "ints": {"key": 42, ...}}
// A key holds one value: setting it as an int removes its string value and the other way round.
//
// Every Set/Delete writes the whole file at once and atomically (write "<file>.tmp", flush,
// fsync, rename over the file), so a crash leaves either the old or the new file, never half.
// A file that does not parse, or parses to anything but the shape above, is moved aside to
// "<file>.corrupt-<local time>" (never overwriting or deleting anything), a warning is logged
// and the store starts empty. If it cannot be moved aside the store still starts empty but
// keeps its changes in memory only, so the bad file is not lost under a fresh one.
// Values are never logged: they can be tokens or personal data.
//
// Not thread-safe: use it from the main thread, where the game's callbacks arrive.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace eng {

class PrefStore {
 public:
  explicit PrefStore(std::filesystem::path file);

  // The stored value, or `def` when the key is absent or holds the other type.
  std::string GetString(const std::string& key, const std::string& def = "") const;
  int GetInt(const std::string& key, int def = 0) const;

  void SetString(const std::string& key, const std::string& value);
  void SetInt(const std::string& key, int value);

  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  // Removes every key of the game. Keys starting with "__" belong to the engine (the device
  // id) and stay: a device does not become another device when its settings are cleared.
  void DeleteAll();

  const std::filesystem::path& File() const { return file_; }

  // False when the file existed but could not be read or used.
  bool LoadedCleanly() const { return loadedCleanly_; }

  // Where an unusable file was moved to; empty when nothing was moved.
  std::filesystem::path MovedAsideTo() const { return movedAsideTo_; }

 private:
  void Load();
  void MoveAside();
  void Persist();

  std::filesystem::path file_;
  std::map<std::string, std::string> strings_;
  std::map<std::string, int> ints_;
  bool loadedCleanly_ = true;
  bool persist_ = true;  // false only when a bad file is still in the way
  std::filesystem::path movedAsideTo_;
};

// The game's store, opened at DataDir()/"prefs.json" on first use.
PrefStore& Prefs();

// Reopens the game's store on another file. References obtained from Prefs() stay valid.
void SetPrefsFile(const std::filesystem::path& file);

// True when `file` is absent (an empty store) or holds a usable store. Reads only; the file is
// left as it is. On false, `error` (when given) says why.
bool ValidatePrefsFile(const std::filesystem::path& file, std::string* error);

}  // namespace eng

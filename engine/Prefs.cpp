/*
 * Holds preferences as two tables in memory, texts and integers, backed by one JSON file. Loading
 * checks the whole file before taking anything from it; a damaged file is renamed and the store
 * starts empty. Changes rewrite the complete file through a temporary one, so a crash does not
 * leave half a file under the real name. When the old file can be neither read nor moved, writing
 * is switched off so that it is not overwritten.
 */
#include "engine/Prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Platform.h"

namespace eng {
namespace {

using nlohmann::json;

// Far above anything the game writes; a larger file is treated as damaged instead of being read
// into memory.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024 * 1024;

// Filled completely before the store takes it over, so a file found bad halfway through leaves no
// partial values behind.
struct Tables {
  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
};

// kRead also covers content already known to be bad, with the error text set. kUnreadable means
// the content is unknown, so the file must stay where it is.
enum class ReadResult { kMissing, kUnreadable, kRead };

ReadResult ReadWholeFile(const std::filesystem::path& file, std::string* text,
                         std::string* error) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    // A file that is not there can set the error code too, so that code is told apart from real
    // failures such as a denied folder.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      *error = "cannot read: " + ec.message();
      return ReadResult::kUnreadable;
    }
    return ReadResult::kMissing;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = "not a regular file";
    return ReadResult::kUnreadable;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return ReadResult::kUnreadable;
  }
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > kMaxFileBytes) {
    // Readable, so it goes the way of any other damaged content.
    text->clear();
    *error = "larger than any preference file";
    return ReadResult::kRead;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return ReadResult::kRead;
}

// Parses and checks the shape. The error names a byte position, never file content: the file
// may hold tokens.
std::optional<Tables> ParseTables(const std::string& text, std::string* error) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    *error = "not valid JSON (near byte " + std::to_string(e.byte) + ")";
    return std::nullopt;
  }
  if (!root.is_object()) {
    *error = "not a JSON object";
    return std::nullopt;
  }
  Tables tables;
  // Either member may be absent: "{}" gives two empty tables.
  for (const auto& [member, value] : root.items()) {
    if (!value.is_object()) {
      *error = "member \"" + member + "\" is not an object";
      return std::nullopt;
    }
    if (member == "strings") {
      for (const auto& [key, v] : value.items()) {
        if (!v.is_string()) {
          *error = "a value under \"strings\" is not a string";
          return std::nullopt;
        }
        tables.strings[key] = v.get<std::string>();
      }
    } else if (member == "ints") {
      for (const auto& [key, v] : value.items()) {
        // The parser stores 5 as unsigned and -5 as signed, so each kind has its own range check.
        // 2147483648 is one too large, and 1.0 is refused as a floating-point number.
        const bool fits =
            (v.is_number_integer() && !v.is_number_unsigned() &&
             v.get<int64_t>() >= std::numeric_limits<int>::min() &&
             v.get<int64_t>() <= std::numeric_limits<int>::max()) ||
            (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max()));
        if (!fits) {
          *error = "a value under \"ints\" is not a 32-bit integer";
          return std::nullopt;
        }
        tables.ints[key] = int(v.get<int64_t>());
      }
    } else {
      // Unknown content would be dropped by the next write; moving the file aside keeps it.
      *error = "unexpected member \"" + member + "\"";
      return std::nullopt;
    }
  }
  return tables;
}

// JSON text must be UTF-8. Bytes that are not are replaced with U+FFFD here, before storing, so
// the value read back in this run is the value read back after a restart.
std::string AsUtf8(const std::string& text) {
  // The dump is made only to see whether it throws, which it does on invalid UTF-8. Valid text is
  // returned unchanged.
  try {
    (void)json(text).dump();
    return text;
  } catch (const json::type_error&) {
    log::Warn("a preference text was not valid UTF-8; invalid bytes were replaced");
    return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace))
        .get<std::string>();
  }
}

// The rename is recorded in the folder, so the folder needs its own sync to make it last through a
// power loss. This is best effort: the new file is already in place if it fails.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `text` to `<file>.tmp` and renames it over `file`. The file is readable by its owner
// only: it may hold tokens.
bool WriteAtomically(const std::filesystem::path& file, const std::string& text,
                     std::string* error) {
  std::error_code ec;
  const std::filesystem::path folder = file.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  // A temporary file left by an interrupted run is emptied and used again.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  // From here fclose also closes the descriptor. Only when fdopen fails does it have to be closed
  // by hand.
  std::unique_ptr<FILE, int (*)(FILE*)> out(::fdopen(fd, "wb"), &std::fclose);
  if (!out) {
    *error = std::strerror(errno);
    ::close(fd);
    std::filesystem::remove(tmp, ec);
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
  // Flushing passes the text to the system and fsync passes it to the disk. Both come before the
  // rename, so the real name does not point at content that is not yet stored.
  ok = ok && std::fflush(out.get()) == 0;
  ok = ok && ::fsync(::fileno(out.get())) == 0;
  if (!ok) *error = std::strerror(errno);
  // Closed by hand because closing can still report a failed write; release() keeps the pointer
  // from closing it again. An earlier error is kept over this one.
  const bool closed = std::fclose(out.release()) == 0;
  if (ok && !closed) {
    *error = std::strerror(errno);
    ok = false;
  }
  // The temporary file is in the same folder, so the rename replaces the old file in a single
  // step.
  if (ok && std::rename(tmp.c_str(), file.c_str()) != 0) {
    *error = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  SyncFolder(folder);
  return true;
}

// Empty until Prefs() or SetPrefsFile() first fills it.
std::unique_ptr<PrefStore>& GlobalStore() {
  static std::unique_ptr<PrefStore> store;
  return store;
}

}  // namespace

PrefStore::PrefStore(std::filesystem::path file) : file_(std::move(file)) { Load(); }

void PrefStore::Load() {
  std::string text;
  std::string error;
  switch (ReadWholeFile(file_, &text, &error)) {
    case ReadResult::kMissing:
      // Normal on a first start: the tables stay empty and the first change creates the file.
      return;
    case ReadResult::kUnreadable:
      log::Error("preferences {} cannot be used ({}); changes are kept in memory only",
                 file_.string(), error);
      loadedCleanly_ = false;
      // The content may be fine and merely out of reach, so later changes must not replace it.
      persist_ = false;
      return;
    case ReadResult::kRead:
      break;
  }
  std::optional<Tables> tables;
  // An oversized file arrives with its error set and no text, so parsing is skipped and the reason
  // kept.
  if (error.empty()) tables = ParseTables(text, &error);
  if (!tables) {
    log::Warn("preferences {} are damaged ({}); starting with empty preferences",
              file_.string(), error);
    loadedCleanly_ = false;
    // This turns writing off if the rename fails, so the next change cannot overwrite the damaged
    // file.
    MoveAside();
    return;
  }
  strings_ = std::move(tables->strings);
  ints_ = std::move(tables->ints);
}

void PrefStore::MoveAside() {
  const std::string stamp = NowLocal("%Y%m%d-%H%M%S");
  std::error_code ec;
  for (int attempt = 1; attempt < 1000; ++attempt) {
    std::filesystem::path target = file_;
    target += ".corrupt-" + stamp;
    if (attempt > 1) target += "-" + std::to_string(attempt);
    // A rename would replace an existing file, so taken names are passed over; the second try ends
    // in "-2". The link itself is looked at, so a link to nothing counts as taken.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) continue;
    std::filesystem::rename(file_, target, ec);
    if (ec) break;
    movedAsideTo_ = target;
    log::Warn("the damaged preferences were kept as {}", target.string());
    return;
  }
  log::Error("cannot move the damaged preferences {} aside ({}); changes are kept in memory only",
             file_.string(), ec ? ec.message() : std::string("no free name"));
  persist_ = false;
}

// Writes both tables in full. After a failure the values stay in memory, and the next change tries
// again.
void PrefStore::Persist() {
  if (!persist_) return;
  json root = json::object();
  root["strings"] = json::object();
  root["ints"] = json::object();
  for (const auto& [key, value] : strings_) root["strings"][key] = value;
  for (const auto& [key, value] : ints_) root["ints"][key] = value;
  std::string error;
  if (!WriteAtomically(file_, root.dump(2) + "\n", &error)) {
    log::Error("cannot save preferences to {}: {}", file_.string(), error);
  }
}

std::string PrefStore::GetString(const std::string& key, const std::string& def) const {
  auto it = strings_.find(key);
  return it == strings_.end() ? def : it->second;
}

int PrefStore::GetInt(const std::string& key, int def) const {
  auto it = ints_.find(key);
  return it == ints_.end() ? def : it->second;
}

void PrefStore::SetString(const std::string& key, const std::string& value) {
  const std::string k = AsUtf8(key);
  // A key lives in one table at a time: once it is set as text, GetInt answers its default.
  ints_.erase(k);
  strings_[k] = AsUtf8(value);
  Persist();
}

void PrefStore::SetInt(const std::string& key, int value) {
  const std::string k = AsUtf8(key);
  strings_.erase(k);
  ints_[k] = value;
  Persist();
}

bool PrefStore::HasKey(const std::string& key) const {
  return strings_.count(key) > 0 || ints_.count(key) > 0;
}

void PrefStore::DeleteKey(const std::string& key) {
  // The sum runs both erasures, where a logical or would stop after the first. A key that was not
  // there causes no write.
  const bool removed = strings_.erase(key) + ints_.erase(key) > 0;
  if (removed) Persist();
}

void PrefStore::DeleteAll() {
  // Keys that begin with two underscores survive, among them the device id, which would otherwise
  // be made anew.
  const auto isGameKey = [](const auto& entry) { return entry.first.rfind("__", 0) != 0; };
  std::erase_if(strings_, isGameKey);
  std::erase_if(ints_, isGameKey);
  Persist();
}

PrefStore& Prefs() {
  auto& store = GlobalStore();
  // The data folder is looked up only if no store exists yet, so calling SetPrefsFile first keeps
  // the default file untouched.
  if (!store) store = std::make_unique<PrefStore>(DataDir() / "prefs.json");
  return *store;
}

void SetPrefsFile(const std::filesystem::path& file) {
  auto& store = GlobalStore();
  // Assigned in place, so references handed out earlier by Prefs() stay valid and see the new
  // file's values.
  if (store) {
    *store = PrefStore(file);
  } else {
    store = std::make_unique<PrefStore>(file);
  }
}

// Applies the same checks as loading but moves and changes nothing. A missing file passes, and
// error may be null.
bool ValidatePrefsFile(const std::filesystem::path& file, std::string* error) {
  std::string text;
  std::string why;
  switch (ReadWholeFile(file, &text, &why)) {
    case ReadResult::kMissing:
      return true;
    case ReadResult::kUnreadable:
      break;
    case ReadResult::kRead:
      if (why.empty() && ParseTables(text, &why)) return true;
      break;
  }
  if (error) *error = file.string() + ": " + why;
  return false;
}

}  // namespace eng

#include "engine/Prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
#include "engine/MainThread.h"
#include "engine/Platform.h"

namespace eng {
namespace {

using nlohmann::json;

// Far above anything the game writes; a larger file is treated as damaged instead of being read
// into memory.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024 * 1024;

struct ParsedTables {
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
std::optional<ParsedTables> ParseTables(const std::string& text, std::string* error) {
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
  ParsedTables tables;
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


std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Counts one fsync call: all of them, and those made on `owner` (the main thread).
struct FsyncCounter {
  std::atomic<uint64_t>& all;
  std::atomic<uint64_t>& onOwner;
  std::thread::id owner;
  int Sync(int fd) const {
    const int rc = ::fsync(fd);
    all.fetch_add(1);
    if (std::this_thread::get_id() == owner) onOwner.fetch_add(1);
    return rc;
  }
};

void SyncFolder(const std::filesystem::path& folder, const FsyncCounter& fsync) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync.Sync(fd);
  ::close(fd);
}

// Writes `text` to `<file>.tmp` and renames it over `file`. The file is readable by its owner
// only: it may hold tokens.
bool WriteAtomically(const std::filesystem::path& file, const std::string& text,
                     const FsyncCounter& fsync, std::string* error) {
  std::error_code ec;
  const std::filesystem::path folder = file.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = ErrnoText(errno);
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> out(::fdopen(fd, "wb"), &std::fclose);
  if (!out) {
    *error = ErrnoText(errno);
    ::close(fd);
    std::filesystem::remove(tmp, ec);
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
  ok = ok && std::fflush(out.get()) == 0;
  ok = ok && fsync.Sync(::fileno(out.get())) == 0;
  if (!ok) *error = ErrnoText(errno);
  const bool closed = std::fclose(out.release()) == 0;
  if (ok && !closed) {
    *error = ErrnoText(errno);
    ok = false;
  }
  if (ok && std::rename(tmp.c_str(), file.c_str()) != 0) {
    *error = ErrnoText(errno);
    ok = false;
  }
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  SyncFolder(folder, fsync);
  return true;
}

// Empty until Prefs() or SetPrefsFile() first fills it.
std::unique_ptr<PrefStore>& GlobalStore() {
  static std::unique_ptr<PrefStore> store;
  return store;
}

}  // namespace

PrefStore::PrefStore(std::filesystem::path file) : PrefStore(std::move(file), Options{}) {}

PrefStore::PrefStore(std::filesystem::path file, Options options)
    : file_(std::move(file)), options_(options) {
  Load();
}

PrefStore::~PrefStore() {
  if (!writer_.joinable()) {
    // Without a writer thread the last changes are written here, as every other write was.
    std::unique_lock<std::mutex> lock(mutex_);
    WritePending(lock);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();  // the writer makes its last write before it ends
}

void PrefStore::Load() {
  std::string text;
  std::string error;
  switch (ReadWholeFile(file_, &text, &error)) {
    case ReadResult::kMissing:
      return;
    case ReadResult::kUnreadable:
      log::Error("preferences {} cannot be used ({}); changes are kept in memory only",
                 file_.string(), error);
      loadedCleanly_ = false;
      persist_ = false;
      return;
    case ReadResult::kRead:
      break;
  }
  std::optional<ParsedTables> tables;
  if (error.empty()) tables = ParseTables(text, &error);
  if (!tables) {
    log::Warn("preferences {} are damaged ({}); starting with empty preferences",
              file_.string(), error);
    loadedCleanly_ = false;
    MoveAside();
    return;
  }
  tables_.strings = std::move(tables->strings);
  tables_.ints = std::move(tables->ints);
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

// Hands a copy of every value to the writer. A copy per change costs microseconds (the store
// holds a few dozen short values), and the writer then never reads what the main thread changes.
void PrefStore::Changed(WriteWhen when) {
  ++changeSeq_;
  if (!persist_) return;
  Snapshot snapshot{file_, tables_, changeSeq_};
  const bool threaded = options_.writerThread && StartWriter();
  std::unique_lock<std::mutex> lock(mutex_);
  pending_ = std::move(snapshot);
  if (when != kWriteSoon) return;
  if (!threaded) {
    // Written now, unless a failed write is waiting for its retry.
    if (!due_ || Clock::now() >= *due_) WritePending(lock);
    return;
  }
  if (due_) return;  // the writer is waiting for the due time already
  due_ = Clock::now() + options_.writeDelay;
  lock.unlock();
  wake_.notify_one();
}

bool PrefStore::StartWriter() {
  if (writer_.joinable()) return true;
  if (writerFailed_) return false;
  try {
    writer_ = std::thread([this] { WriterLoop(); });
    return true;
  } catch (const std::system_error& e) {
    writerFailed_ = true;
    log::Error("the preference writer could not start ({}); preferences are written at once", e.what());
    return false;
  }
}

void PrefStore::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto ready = [this] {
      return stop_ || flushWanted_ || (pending_ && due_ && Clock::now() >= *due_);
    };
    while (!ready()) {
      if (pending_ && due_) {
        const Clock::time_point due = *due_;  // due_ may change while the lock is let go
        wake_.wait_until(lock, due);
      } else {
        wake_.wait(lock);
      }
    }
    const bool stopping = stop_;
    flushWanted_ = false;
    WritePending(lock);
    written_.notify_all();
    if (stopping) return;
  }
}

void PrefStore::WritePending(std::unique_lock<std::mutex>& lock) {
  if (!pending_) return;
  Snapshot snapshot = std::move(*pending_);
  pending_.reset();
  due_.reset();
  lock.unlock();
  const bool ok = Write(snapshot);
  lock.lock();
  ++attempts_;
  attemptSeq_ = snapshot.seq;
  if (ok) {
    writtenSeq_ = std::max(writtenSeq_, snapshot.seq);
    return;
  }
  // Tried again later, unless newer values came meanwhile: they hold these changes too.
  if (!pending_) pending_ = std::move(snapshot);
  due_ = Clock::now() + options_.retryDelay;
}

// Runs on the writer: nothing may leave it as an exception, which would end the program.
bool PrefStore::Write(const Snapshot& snapshot) {
  std::string error;
  try {
    json root = json::object();
    root["strings"] = json::object();
    root["ints"] = json::object();
    for (const auto& [key, value] : snapshot.tables.strings) root["strings"][key] = value;
    for (const auto& [key, value] : snapshot.tables.ints) root["ints"][key] = value;
    const FsyncCounter fsync{fsyncs_, mainThreadFsyncs_, owner_};
    if (WriteAtomically(snapshot.file, root.dump(2) + "\n", fsync, &error)) {
      writes_.fetch_add(1);
      return true;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  failedWrites_.fetch_add(1);
  log::Error("cannot save preferences to {}: {}", snapshot.file.string(), error);
  return false;
}

bool PrefStore::Flush() {
  ENG_ASSERT_MAIN_THREAD("PrefStore::Flush");
  if (!persist_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t target = changeSeq_;
  if (writtenSeq_ >= target) return true;
  if (!writer_.joinable()) {
    WritePending(lock);
    return writtenSeq_ >= target;
  }
  // Every change up to `target` is pending or in the write under way; the first attempt that
  // holds it settles the answer.
  const uint64_t before = attempts_;
  flushWanted_ = true;
  wake_.notify_one();
  written_.wait(lock, [&] { return writtenSeq_ >= target || (attempts_ > before && attemptSeq_ >= target); });
  return writtenSeq_ >= target;
}

void PrefStore::Reopen(std::filesystem::path file) {
  ENG_ASSERT_MAIN_THREAD("PrefStore::Reopen");
  if (!Flush() && persist_) log::Error("changes to the preferences {} were not saved", file_.string());
  {
    // What could not be written belongs to the old file: it does not follow to the new one.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.reset();
    due_.reset();
    writtenSeq_ = changeSeq_;
  }
  file_ = std::move(file);
  tables_ = {};
  loadedCleanly_ = true;
  persist_ = true;
  movedAsideTo_.clear();
  Load();
}

std::string PrefStore::GetString(const std::string& key, const std::string& def) const {
  ENG_ASSERT_MAIN_THREAD("PrefStore::GetString");
  auto it = tables_.strings.find(key);
  return it == tables_.strings.end() ? def : it->second;
}

int PrefStore::GetInt(const std::string& key, int def) const {
  ENG_ASSERT_MAIN_THREAD("PrefStore::GetInt");
  auto it = tables_.ints.find(key);
  return it == tables_.ints.end() ? def : it->second;
}

void PrefStore::SetString(const std::string& key, const std::string& value, WriteWhen when) {
  ENG_ASSERT_MAIN_THREAD("PrefStore::SetString");
  const std::string k = AsUtf8(key);
  std::string v = AsUtf8(value);
  const auto it = tables_.strings.find(k);
  if (it != tables_.strings.end() && it->second == v) return;
  tables_.ints.erase(k);
  tables_.strings[k] = std::move(v);
  Changed(when);
}

void PrefStore::SetInt(const std::string& key, int value, WriteWhen when) {
  ENG_ASSERT_MAIN_THREAD("PrefStore::SetInt");
  const std::string k = AsUtf8(key);
  const auto it = tables_.ints.find(k);
  if (it != tables_.ints.end() && it->second == value) return;
  tables_.strings.erase(k);
  tables_.ints[k] = value;
  Changed(when);
}

bool PrefStore::HasKey(const std::string& key) const {
  ENG_ASSERT_MAIN_THREAD("PrefStore::HasKey");
  return tables_.strings.count(key) > 0 || tables_.ints.count(key) > 0;
}

void PrefStore::DeleteKey(const std::string& key, WriteWhen when) {
  ENG_ASSERT_MAIN_THREAD("PrefStore::DeleteKey");
  const bool removed = tables_.strings.erase(key) + tables_.ints.erase(key) > 0;
  if (removed) Changed(when);
}

void PrefStore::DeleteAll() {
  ENG_ASSERT_MAIN_THREAD("PrefStore::DeleteAll");
  const auto isGameKey = [](const auto& entry) { return entry.first.rfind("__", 0) != 0; };
  const size_t removed = std::erase_if(tables_.strings, isGameKey) + std::erase_if(tables_.ints, isGameKey);
  if (removed > 0) Changed(kWriteSoon);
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
  if (store) {
    store->Reopen(file);
  } else {
    store = std::make_unique<PrefStore>(file);
  }
}

void FlushPrefs() {
  if (auto& store = GlobalStore()) store->Flush();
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

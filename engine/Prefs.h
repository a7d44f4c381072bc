// The preference store: strings and integers by key, kept in memory and written behind to one
// file in the data folder.
//
// File format — one JSON object with two members, either of which may be absent:
//   {"strings": {"key": "text", ...}, "ints": {"key": 42, ...}}
// A key holds one value: setting it as an int removes its string value and the other way round.
//
// Reads never touch the file. A change is handed to the store's writer thread as a copy of all
// values, under a mutex, and the writer writes the file at most once per write delay (1 s):
// every change of that span goes out in one write. Each write is atomic (write "<file>.tmp",
// flush, fsync, rename over the file, fsync the folder), so a crash loses at most the last
// second of changes and leaves either the old or the new file, never half of one.
// A change made with kWriteWithNext does not call for a write of its own: it goes out with the
// next write, a Flush() or the end of the store. That is for values that mean something only
// while the process runs (the turn announcement of the running match, replaced every few
// seconds): a crash loses them, and after a restart they are stale anyway.
// Flush() writes at once and waits until the file holds every change made before it. The
// engine flushes when the app loses focus or is paused (a phone may end a paused app without
// a word) and when it shuts down; the destructor writes whatever is left. A write that fails
// is logged, never with its values, and tried again after the retry delay.
//
// A file that does not parse, or parses to anything but the shape above, is moved aside to
// "<file>.corrupt-<local time>" (never overwriting or deleting anything), a warning is logged
// and the store starts empty. If it cannot be moved aside the store still starts empty but
// keeps its changes in memory only, so the bad file is not lost under a fresh one.
// Values are never logged: they can be tokens or personal data.
//
// Use it from the main thread only (checked). The writer is the only other thread that works
// for it, and it sees nothing but the copies handed to it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace eng {

class PrefStore {
 public:
  struct Options {
    // How long a change may wait for its write; the changes of this span share one write.
    std::chrono::milliseconds writeDelay{1000};
    // How long after a failed write the next attempt is made.
    std::chrono::milliseconds retryDelay{2000};
    // False: no writer thread; a change is written at once on the calling thread, as a store
    // that could not start its writer does.
    bool writerThread = true;
  };

  // When a change has to reach the file (see above).
  enum WriteWhen { kWriteSoon, kWriteWithNext };

  explicit PrefStore(std::filesystem::path file);
  PrefStore(std::filesystem::path file, Options options);
  // Writes the changes not yet in the file and waits for that write.
  ~PrefStore();
  PrefStore(const PrefStore&) = delete;
  PrefStore& operator=(const PrefStore&) = delete;

  // The stored value, or `def` when the key is absent or holds the other type.
  std::string GetString(const std::string& key, const std::string& def = "") const;
  int GetInt(const std::string& key, int def = 0) const;

  // Setting a key to the value it holds changes nothing and writes nothing.
  void SetString(const std::string& key, const std::string& value, WriteWhen when = kWriteSoon);
  void SetInt(const std::string& key, int value, WriteWhen when = kWriteSoon);

  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key, WriteWhen when = kWriteSoon);
  // Removes every key of the game. Keys starting with "__" belong to the engine (the device
  // id) and stay: a device does not become another device when its settings are cleared.
  void DeleteAll();

  // Writes every change made so far now, on the writer, and waits for it. True when the file
  // holds them all; false when the write failed (it is tried again later) or the store keeps
  // its changes in memory only.
  bool Flush();

  // Flushes to the current file, then goes on with the store read from `file`.
  void Reopen(std::filesystem::path file);

  const std::filesystem::path& File() const { return file_; }

  // False when the file existed but could not be read or used.
  bool LoadedCleanly() const { return loadedCleanly_; }

  // Where an unusable file was moved to; empty when nothing was moved.
  std::filesystem::path MovedAsideTo() const { return movedAsideTo_; }

  // What the store did to its files since it was made, for tests and diagnostics: whole-file
  // writes that reached the file, fsync calls (of files and of their folder), the fsyncs among
  // them that ran on the thread the store was made on (the main thread), and failed writes.
  uint64_t WriteCount() const { return writes_.load(); }
  uint64_t FsyncCount() const { return fsyncs_.load(); }
  uint64_t MainThreadFsyncCount() const { return mainThreadFsyncs_.load(); }
  uint64_t FailedWriteCount() const { return failedWrites_.load(); }

 private:
  using Clock = std::chrono::steady_clock;

  struct Tables {
    std::map<std::string, std::string> strings;
    std::map<std::string, int> ints;
  };
  // What one write puts in one file; `seq` numbers the last change it holds.
  struct Snapshot {
    std::filesystem::path file;
    Tables tables;
    uint64_t seq = 0;
  };

  void Load();
  void MoveAside();
  void Changed(WriteWhen when);
  bool StartWriter();
  void WriterLoop();
  // Writes the pending snapshot, if any; called with `lock` held, which is let go meanwhile.
  void WritePending(std::unique_lock<std::mutex>& lock);
  bool Write(const Snapshot& snapshot);

  std::filesystem::path file_;
  Tables tables_;
  bool loadedCleanly_ = true;
  bool persist_ = true;  // false only when a bad file is still in the way
  std::filesystem::path movedAsideTo_;
  const Options options_;
  const std::thread::id owner_ = std::this_thread::get_id();
  uint64_t changeSeq_ = 0;  // changes made so far (main thread)
  bool writerFailed_ = false;

  // Between the main thread and the writer.
  std::mutex mutex_;
  std::condition_variable wake_;     // the writer waits for work here
  std::condition_variable written_;  // Flush waits for the writer here
  std::optional<Snapshot> pending_;  // the newest values not yet handed to a write
  std::optional<Clock::time_point> due_;  // when the pending values must be written
  bool flushWanted_ = false;
  bool stop_ = false;
  uint64_t writtenSeq_ = 0;  // the last change the file is known to hold
  uint64_t attempts_ = 0;    // writes attempted, and the last change the latest one held
  uint64_t attemptSeq_ = 0;

  std::atomic<uint64_t> writes_{0}, fsyncs_{0}, mainThreadFsyncs_{0}, failedWrites_{0};
  std::thread writer_;
};

// The game's store, opened at DataDir()/"prefs.json" on first use.
PrefStore& Prefs();

// Reopens the game's store on another file. References obtained from Prefs() stay valid.
void SetPrefsFile(const std::filesystem::path& file);

// Flushes the game's store when one was opened (the pause and the exit); nothing otherwise.
void FlushPrefs();

// True when `file` is absent (an empty store) or holds a usable store. Reads only; the file is
// left as it is. On false, `error` (when given) says why.
bool ValidatePrefsFile(const std::filesystem::path& file, std::string* error);

}  // namespace eng

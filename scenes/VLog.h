// The diagnostics log: lines for the platform log (debug level, tag "Morvane") that are also
// appended to "logfile.txt" in the data folder, for a player to send when something went wrong.
//
// The file is capped: once the next entry would take it past MaxFileBytes, it is renamed to
// "logfile.txt.1" (replacing the older one) and a fresh file is started, so at most about twice
// the cap is ever kept. An entry longer than the cap is cut to it.
//
// Messages can carry web RPC traffic, so every message is masked as the web RPC client masks
// its answers before anything is written: password fields inside JSON text (the whole message,
// or one JSON text inside it). A message that names a password in text that is not JSON
// ("password=...") cannot be masked field by field and is withheld whole.
//
// Main thread only, like the rest of the game's code.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class VLog {
 public:
  static constexpr bool LOG_ENABLED = true;
  static inline const std::string LOG_FILE = "logfile.txt";
  static inline const std::string Tag = "Morvane";
  static constexpr std::uintmax_t kDefaultMaxFileBytes = 1024 * 1024;
  // What withheld text is replaced by: the web RPC client's mask.
  static inline const std::string Withheld = "********";

  // The cap of the log file in bytes (at least 64).
  static inline std::uintmax_t MaxFileBytes = kDefaultMaxFileBytes;

  // One line from the messages, each followed by " -> ", then the local time as "HH:mm:ss",
  // written to the platform log and then to the file (writeLog).
  static void d(const std::vector<std::string>& messages = {});
  static void DroidLog(const std::vector<std::string>& messages = {});

  // Appends the text (masked) and three line breaks to the log file, creating it when missing.
  static void writeLog(const std::string& text);
  // Deletes the log file (and the rotated one) if they exist.
  static void clearLogFile();

  // DataDir()/LOG_FILE and the rotated file beside it.
  static std::filesystem::path LogFilePath();
  static std::filesystem::path RotatedLogFilePath();

  // The line d() builds for `messages` at local time `now`, masked.
  static std::string Line(const std::vector<std::string>& messages, const std::tm& now);
  // `message` as it may be written: masked, or withheld (see above).
  static std::string Masked(const std::string& message);

  // The local time used for lines; tests give a fixed one. Null: the system's local time.
  static inline std::function<std::tm()> Clock;

 private:
  static void Append(std::string entry);
};

#include "scenes/VLog.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Platform.h"
#include "online/RPCController.h"

namespace {

using nlohmann::ordered_json;

// JSON text with at least one object or array: what the web RPC client's mask can work on.
bool ParseStructured(const std::string& text, ordered_json& out) {
  out = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  return !out.is_discarded() && out.is_structured();
}

// "password", "newPassword", ... followed by a separator: a secret in plain text.
bool NamesPasswordInText(const std::string& text) {
  static const std::regex named(R"(password["']?\s*[:=])", std::regex::icase);
  return std::regex_search(text, named);
}

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

// Cuts `text` to at most `bytes`, never inside a UTF-8 sequence.
void CutTo(std::string& text, size_t bytes) {
  if (text.size() <= bytes) return;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

std::string VLog::Masked(const std::string& message) {
  ordered_json j;
  if (ParseStructured(message, j)) return RPCController::MaskedForLog(j);
  // One JSON text inside a longer message ("Send: {...}"): from its first bracket to its last.
  const size_t from = message.find_first_of("{[");
  const size_t to = message.find_last_of("}]");
  if (from != std::string::npos && to != std::string::npos && to > from &&
      ParseStructured(message.substr(from, to - from + 1), j)) {
    const std::string rest = message.substr(to + 1);
    if (!NamesPasswordInText(message.substr(0, from)) && !NamesPasswordInText(rest))
      return message.substr(0, from) + RPCController::MaskedForLog(j) + rest;
    return Withheld;
  }
  return NamesPasswordInText(message) ? Withheld : message;
}

std::string VLog::Line(const std::vector<std::string>& messages, const std::tm& now) {
  std::string line;
  for (const std::string& m : messages) line += Masked(m) + " -> ";
  char time[16] = {};
  std::strftime(time, sizeof time, "%H:%M:%S", &now);
  return line + time;
}

void VLog::d(const std::vector<std::string>& messages) {
  if (!LOG_ENABLED) return;
  const std::string line = Line(messages, Clock ? Clock() : LocalNow());
  eng::log::Debug("{}: {}", Tag, line);
  Append(line);  // already masked: a second pass could take a masked value for plain text
}

void VLog::DroidLog(const std::vector<std::string>& messages) { d(messages); }

void VLog::writeLog(const std::string& text) { Append(Masked(text)); }

std::filesystem::path VLog::LogFilePath() { return eng::DataDir() / LOG_FILE; }

std::filesystem::path VLog::RotatedLogFilePath() { return eng::DataDir() / (LOG_FILE + ".1"); }

void VLog::Append(std::string entry) {
  const size_t cap = size_t(std::max<std::uintmax_t>(MaxFileBytes, 64));
  entry += "\n\n\n";
  CutTo(entry, cap);
  const std::filesystem::path file = LogFilePath();
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (!ec && size + entry.size() > cap) {
    std::filesystem::rename(file, RotatedLogFilePath(), ec);
    if (ec) {
      // A file that cannot be rotated must still not grow past the cap.
      eng::log::Warn("diagnostics log: cannot rotate {}: {}; starting it again", file.string(), ec.message());
      std::filesystem::remove(file, ec);
    }
  }
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out || !out.write(entry.data(), std::streamsize(entry.size()))) {
    eng::log::Warn("diagnostics log: cannot write {}", file.string());
  }
}

void VLog::clearLogFile() {
  std::error_code ec;
  std::filesystem::remove(LogFilePath(), ec);
  std::filesystem::remove(RotatedLogFilePath(), ec);
}

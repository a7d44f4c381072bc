// The platform log: one process-wide logger over spdlog.
//
// Lines go to stderr and never to stdout, because the headless scenario runner prints its JSON
// result on stdout and a stray log line would corrupt it. An optional log file receives the same
// lines; tests can capture lines in memory to check what was reported.
//
// Never pass a secret (password, token) to these functions: every sink keeps what it is given.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace eng::log {

void Debug(std::string_view message);
void Info(std::string_view message);
void Warn(std::string_view message);
void Error(std::string_view message);

// Format-style variants: log::Info("loaded {} keys from {}", n, path.string()).
template <class... A>
  requires(sizeof...(A) > 0)
void Debug(fmt::format_string<A...> format, A&&... args) {
  Debug(std::string_view(fmt::format(format, std::forward<A>(args)...)));
}
template <class... A>
  requires(sizeof...(A) > 0)
void Info(fmt::format_string<A...> format, A&&... args) {
  Info(std::string_view(fmt::format(format, std::forward<A>(args)...)));
}
template <class... A>
  requires(sizeof...(A) > 0)
void Warn(fmt::format_string<A...> format, A&&... args) {
  Warn(std::string_view(fmt::format(format, std::forward<A>(args)...)));
}
template <class... A>
  requires(sizeof...(A) > 0)
void Error(fmt::format_string<A...> format, A&&... args) {
  Error(std::string_view(fmt::format(format, std::forward<A>(args)...)));
}

// Appends every line to `file` as well (created if missing, never truncated). An empty path
// stops writing to the file. A file that cannot be opened is reported and otherwise ignored.
void SetFile(const std::filesystem::path& file);

// Silences stderr; the log file and the capture still receive every line.
void SetQuiet(bool quiet);

// Shows debug lines on stderr (the file and the capture always receive them).
void SetDebug(bool enabled);

// While `sink` is set, every line is appended to it as "[level] message", level being one of
// debug, info, warning, error. Pass nullptr to stop. The vector must outlive the capture.
void SetCapture(std::vector<std::string>* sink);

}  // namespace eng::log

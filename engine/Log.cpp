#include "engine/Log.h"

#include <memory>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace eng::log {
namespace {

// Hands lines to a test's vector. The vector pointer is swapped under the sink's own mutex so a
// line logged from another thread never lands in a vector that was just detached.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void Attach(std::vector<std::string>* lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_ = lines;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (lines_ == nullptr) return;
    std::string line = "[";
    auto level = spdlog::level::to_string_view(msg.level);
    line.append(level.data(), level.size());
    line += "] ";
    line.append(msg.payload.data(), msg.payload.size());
    lines_->push_back(std::move(line));
  }
  void flush_() override {}

 private:
  std::vector<std::string>* lines_ = nullptr;
};

// Every sink hangs off one dist_sink so sinks can be added and removed while other threads log.
// The sinks keep their own patterns: the logger's pattern is never set, which would overwrite them.
struct Logger {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> console =
      std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
  std::shared_ptr<spdlog::logger> logger;
  std::mutex configMutex;  // guards `file`, quiet and debug against concurrent setters
  bool quiet = false;
  bool debug = false;

  Logger() {
    console->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
    console->set_level(spdlog::level::info);
    capture->set_level(spdlog::level::trace);
    fanout->add_sink(console);
    fanout->add_sink(capture);
    logger = std::make_shared<spdlog::logger>("ludo", fanout);
    logger->set_level(spdlog::level::trace);
    // Every line is flushed: the log is small, and a crash (or an exit that never destroys
    // this logger) must not eat its last lines.
    logger->flush_on(spdlog::level::trace);
  }

  void ApplyConsoleLevel() {
    if (quiet) {
      console->set_level(spdlog::level::off);
    } else {
      console->set_level(debug ? spdlog::level::debug : spdlog::level::info);
    }
  }
};

Logger& Get() {
  // Never destroyed, so destructors of other static objects can still log during exit.
  union Holder {
    Logger logger;
    Holder() : logger() {}
    ~Holder() {}
  };
  static Holder holder;
  return holder.logger;
}

void Write(spdlog::level::level_enum level, std::string_view message) {
  Get().logger->log(level, spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace

void Debug(std::string_view message) { Write(spdlog::level::debug, message); }
void Info(std::string_view message) { Write(spdlog::level::info, message); }
void Warn(std::string_view message) { Write(spdlog::level::warn, message); }
void Error(std::string_view message) { Write(spdlog::level::err, message); }

void SetFile(const std::filesystem::path& file) {
  Logger& l = Get();
  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> opened;
  if (!file.empty()) {
    try {
      opened = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false);
      opened->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
      opened->set_level(spdlog::level::trace);
    } catch (const spdlog::spdlog_ex& e) {
      Warn("log file {} cannot be opened: {}", file.string(), e.what());
      opened.reset();
    }
  }
  std::lock_guard<std::mutex> lock(l.configMutex);
  if (l.file) l.fanout->remove_sink(l.file);
  l.file = opened;
  if (l.file) l.fanout->add_sink(l.file);
}

void SetQuiet(bool quiet) {
  Logger& l = Get();
  std::lock_guard<std::mutex> lock(l.configMutex);
  l.quiet = quiet;
  l.ApplyConsoleLevel();
}

void SetDebug(bool enabled) {
  Logger& l = Get();
  std::lock_guard<std::mutex> lock(l.configMutex);
  l.debug = enabled;
  l.ApplyConsoleLevel();
}

void SetCapture(std::vector<std::string>* sink) { Get().capture->Attach(sink); }

}  // namespace eng::log

#include "engine/Platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/BuildInfo.h"
#include "engine/Log.h"
#include "engine/Prefs.h"

extern char** environ;

namespace eng {
namespace {

constexpr const char* kAppFolder = "ludo-quorvel";
constexpr const char* kDeviceIdKey = "__device_id";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::filesystem::path HomeDir() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  // No home at all (a bare service account): keep the data next to the working directory
  // rather than failing.
  return std::filesystem::current_path();
}

// $XDG_<...>_HOME must be absolute to count; a relative value is ignored as the XDG rules say.
std::filesystem::path XdgBase(const char* variable, const std::filesystem::path& fallback) {
  std::filesystem::path base = Env(variable);
  if (base.empty() || base.is_relative()) return HomeDir() / fallback;
  return base;
}

std::filesystem::path Ensure(std::filesystem::path dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) log::Warn("cannot create folder {}: {}", dir.string(), ec.message());
  return dir;
}

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

bool IsSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Characters that never appear unescaped in a URL. Refusing them keeps quoting tricks, spaces
// and control characters away from the desktop's handler even though no shell is involved.
bool IsForbiddenUrlChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return true;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

bool SpawnXdgOpen(const std::string& target) {
#if defined(__ANDROID__)
  log::Warn("opening {} is not available on this platform", target);
  return false;
#else
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The handler's chatter must not reach our stdout, which carries the scenario runner's JSON.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string argument = target;
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    log::Warn("cannot start xdg-open: {}", std::generic_category().message(rc));
    return false;
  }
  // Reap the child without making the caller wait for the browser to start.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
#endif
}

std::function<bool(const std::string&)>& UrlOpener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}

bool RunOpener(const std::string& target) {
  auto& opener = UrlOpener();
  return opener ? opener(target) : SpawnXdgOpen(target);
}

void DefaultShare(const ShareRequest& request) {
  if (request.file.empty()) {
    log::Info("share \"{}\": {}", request.subject, request.text);
  } else {
    log::Info("share \"{}\": {} — the file is at {}", request.subject, request.text,
              request.file.string());
  }
}

std::function<void(const ShareRequest&)>& ShareHandler() {
  static std::function<void(const ShareRequest&)> handler;
  return handler;
}

}  // namespace

std::filesystem::path DataDir() {
  std::filesystem::path dir = Env("LUDO_DATA_DIR");
  if (dir.empty()) dir = XdgBase("XDG_DATA_HOME", ".local/share") / kAppFolder;
  return Ensure(dir);
}

std::filesystem::path CacheDir() {
  std::filesystem::path dir = Env("LUDO_CACHE_DIR");
  if (dir.empty()) dir = XdgBase("XDG_CACHE_HOME", ".cache") / kAppFolder;
  return Ensure(dir);
}

std::filesystem::path AssetsDir() {
  std::filesystem::path dir = Env("LUDO_ASSETS_DIR");
  if (!dir.empty()) return dir;
  std::error_code ec;
  std::filesystem::path exeDir = ExecutableDir();
  if (!exeDir.empty() && std::filesystem::is_directory(exeDir / "assets", ec)) {
    return exeDir / "assets";
  }
  return std::filesystem::path(build::SourceDir()) / "assets";
}

std::string DeviceUniqueIdentifier() {
  PrefStore& prefs = Prefs();
  std::string id = prefs.GetString(kDeviceIdKey);
  if (!id.empty()) return id;
  // The operating system's entropy, not the game's seeded source: two devices started with the
  // same seed must still get different ids, and making an id must not shift the dice.
  std::random_device entropy;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int word = 0; word < 4; ++word) {  // 128 bits as 32 hex digits
    uint32_t bits = entropy();
    for (int byte = 0; byte < 4; ++byte, bits >>= 8) {
      id += kHex[(bits >> 4) & 0xF];
      id += kHex[bits & 0xF];
    }
  }
  prefs.SetString(kDeviceIdKey, id);
  // On disk before anyone is told: a crash must not make this device another one next time.
  prefs.Flush();
  return id;
}

std::string PlatformName() {
#if defined(__ANDROID__)
  return "Android";
#else
  return "Linux";
#endif
}

std::string AppVersion() { return build::Version(); }

bool IsOpenableUrl(const std::string& url) {
  if (url.empty() || url.size() > 8192) return false;
  for (char ch : url) {
    if (IsForbiddenUrlChar(static_cast<unsigned char>(ch))) return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return false;
    scheme += char(url[i] >= 'A' && url[i] <= 'Z' ? url[i] - 'A' + 'a' : url[i]);
  }
  const std::string rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (rest.rfind("//", 0) != 0 || rest.size() < 3) return false;
    const char hostStart = rest[2];
    return hostStart != '/' && hostStart != '?' && hostStart != '#';
  }
  // No "file:": links come from servers and peers, and opening local files is OpenFolder's job.
  if (scheme == "mailto") return !rest.empty();
  return false;
}

bool OpenUrl(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    // The refused text is not repeated: it may be anything a peer sent.
    log::Warn("refused to open a link that is not an http, https, file or mailto URL");
    return false;
  }
  return RunOpener(url);
}

bool OpenFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    log::Warn("cannot open {}: not a folder", folder.string());
    return false;
  }
  // Absolute, so the argument can never be taken for an option of the opener.
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) return false;
  return RunOpener(absolute.string());
}

void SetUrlOpener(std::function<bool(const std::string& target)> opener) {
  UrlOpener() = std::move(opener);
}

void Vibrate() { log::Debug("vibrate (no vibration motor on this platform)"); }

void Share(const ShareRequest& request) {
  auto& handler = ShareHandler();
  if (handler) {
    handler(request);
  } else {
    DefaultShare(request);
  }
}

void SetShareHandler(std::function<void(const ShareRequest&)> handler) {
  ShareHandler() = std::move(handler);
}

std::string NowLocal(const char* strftimeFormat) {
  if (strftimeFormat == nullptr || *strftimeFormat == '\0') return {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // strftime answers 0 both for "too small" and for an empty result, so grow a few times.
  for (size_t size = 64; size <= 4096; size *= 4) {
    std::string out(size, '\0');
    const size_t n = std::strftime(out.data(), out.size(), strftimeFormat, &local);
    if (n > 0) {
      out.resize(n);
      return out;
    }
  }
  return {};
}

}  // namespace eng

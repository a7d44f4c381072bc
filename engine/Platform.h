// Facts about the device and the few services the operating system offers the game: its folders,
// a stable device id, opening links and folders, sharing, vibration and the local time.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace eng {

// Where the game keeps what must survive a restart (preferences, logs). LUDO_DATA_DIR when set,
// else $XDG_DATA_HOME/ludo-quorvel, else ~/.local/share/ludo-quorvel. Created when missing.
std::filesystem::path DataDir();

// Where the game keeps what may be thrown away (downloaded pictures, screenshots to share).
// LUDO_CACHE_DIR when set, else $XDG_CACHE_HOME/ludo-quorvel, else ~/.cache/ludo-quorvel.
// Created when missing.
std::filesystem::path CacheDir();

// The read-only game data (i18n, sounds). LUDO_ASSETS_DIR when set, else "assets" beside the
// executable when that exists, else the source tree's assets folder.
std::filesystem::path AssetsDir();

// A random id made once per installation and kept in the preference store.
std::string DeviceUniqueIdentifier();

// "Linux" on desktop Linux, "Android" on Android.
std::string PlatformName();

// The version of this build, e.g. "0.1.0".
std::string AppVersion();

// True for an http, https or mailto URL made only of characters a URL may hold.
bool IsOpenableUrl(const std::string& url);

// Opens the URL with the desktop's handler. Anything IsOpenableUrl() refuses is refused with a
// log line. The handler is started directly with an argument vector, never through a shell.
// False on refusal or when the handler could not be started.
bool OpenUrl(const std::string& url);

// Opens an existing folder in the desktop's file manager. False when it is not a folder or the
// file manager could not be started.
bool OpenFolder(const std::filesystem::path& folder);

// Replaces the program that OpenUrl() and OpenFolder() start (default: xdg-open). The function
// receives the already checked URL or absolute path and answers whether it was opened. Tests
// install a recorder; an empty function restores the default.
void SetUrlOpener(std::function<bool(const std::string& target)> opener);

// Desktop machines cannot vibrate: this only logs.
void Vibrate();

// Keeps the screen from dimming or sleeping while the game runs (turns can leave it untouched
// for long). Does nothing until the window is up; call it again then.
void KeepScreenAwake();

struct ShareRequest {
  std::filesystem::path file;  // may be empty for a text-only share
  std::string subject;
  std::string text;
};

// Hands the request to the share handler. The default handler logs where the file is, since
// the desktop has no share sheet; the UI or a test may install its own. An empty function
// restores the default.
void Share(const ShareRequest& request);
void SetShareHandler(std::function<void(const ShareRequest&)> handler);

// The local time formatted with strftime, e.g. NowLocal("%Y-%m-%d %H:%M:%S").
std::string NowLocal(const char* strftimeFormat);

}  // namespace eng

/*
 * Exercises the platform layer on Linux: folders chosen from the environment, a lasting device id,
 * links and folders handed to an opener, sharing, vibration and time formatting. Tests work in a
 * temporary folder and steer the code through scoped environment variables and installed
 * callbacks, which record what would have left the program. The opener and the share handler are
 * process-wide, so the fixture puts the defaults back after each test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

using eng::testing::LogCapture;
using eng::testing::ReadBytes;
using eng::testing::ScopedEnv;
using eng::testing::TempFolder;
using eng::testing::WriteBytes;

class PlatformTest : public ::testing::Test {
 protected:
  // The installed lambdas refer to local variables of the test body, so they must not stay behind
  // for a later test to call.
  void TearDown() override {
    eng::SetUrlOpener({});
    eng::SetShareHandler({});
  }

  TempFolder dir;
};

TEST_F(PlatformTest, FoldersFollowOverridesThenXdgThenHome) {
  // Set for the whole test, so that even the last fallback lands in the temporary folder and not
  // in the real home.
  ScopedEnv home("HOME", (dir / "home").string());
  {
    ScopedEnv data("LUDO_DATA_DIR", (dir / "d").string());
    ScopedEnv cache("LUDO_CACHE_DIR", (dir / "c").string());
    ScopedEnv xdgData("XDG_DATA_HOME", (dir / "xd").string());
    // The override wins although XDG_DATA_HOME is set too, and it is used as it stands; the XDG
    // and home folders below get the game's own subfolder added.
    EXPECT_EQ(eng::DataDir(), dir / "d");
    EXPECT_EQ(eng::CacheDir(), dir / "c");
  }
  ScopedEnv data("LUDO_DATA_DIR", std::nullopt);
  ScopedEnv cache("LUDO_CACHE_DIR", std::nullopt);
  {
    ScopedEnv xdgData("XDG_DATA_HOME", (dir / "xd").string());
    ScopedEnv xdgCache("XDG_CACHE_HOME", (dir / "xc").string());
    EXPECT_EQ(eng::DataDir(), dir / "xd" / "ludo-quorvel");
    EXPECT_EQ(eng::CacheDir(), dir / "xc" / "ludo-quorvel");
  }
  {
    // A relative XDG value does not count.
    ScopedEnv xdgData("XDG_DATA_HOME", "relative/data");
    ScopedEnv xdgCache("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(eng::DataDir(), dir / "home" / ".local" / "share" / "ludo-quorvel");
    EXPECT_EQ(eng::CacheDir(), dir / "home" / ".cache" / "ludo-quorvel");
  }
  // The test made none of these folders itself: asking for a data or cache folder creates it, with
  // its missing parents.
  for (const auto& made : {dir / "d", dir / "c", dir / "xd" / "ludo-quorvel",
                           dir / "xc" / "ludo-quorvel",
                           dir / "home" / ".local" / "share" / "ludo-quorvel",
                           dir / "home" / ".cache" / "ludo-quorvel"}) {
    EXPECT_TRUE(std::filesystem::is_directory(made)) << made;
  }
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST_F(PlatformTest, AssetsComeFromTheOverrideOrTheShippedFolder) {
  {
    ScopedEnv assets("LUDO_ASSETS_DIR", dir.path().string());
    EXPECT_EQ(eng::AssetsDir(), dir.path());
  }
  ScopedEnv assets("LUDO_ASSETS_DIR", std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(eng::AssetsDir() / "i18n" / "English.json"));
}

TEST_F(PlatformTest, DeviceIdIsMadeOnceAndKeptInThePreferences) {
  const auto file = dir / "prefs.json";
  eng::SetPrefsFile(file);
  const std::string id = eng::DeviceUniqueIdentifier();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(eng::DeviceUniqueIdentifier(), id);
  // A second store reading the same file shows that the id has reached the disk and is not just
  // held in memory.
  EXPECT_EQ(eng::PrefStore(file).GetString("__device_id"), id);
  eng::Prefs().SetString("UserName", "a@b.c");
  eng::Prefs().DeleteAll();  // clearing the settings keeps the device
  EXPECT_FALSE(eng::Prefs().HasKey("UserName"));
  EXPECT_EQ(eng::DeviceUniqueIdentifier(), id);
  eng::SetPrefsFile(file);  // as after a restart
  EXPECT_EQ(eng::DeviceUniqueIdentifier(), id);
  // The id belongs to the preferences file, not to the machine, so a new file gets a new id.
  eng::SetPrefsFile(dir / "other-install.json");
  EXPECT_NE(eng::DeviceUniqueIdentifier(), id);
}

TEST_F(PlatformTest, DeviceFacts) {
  EXPECT_EQ(eng::PlatformName(), "Linux");
  EXPECT_EQ(eng::AppVersion(), LUDO_VERSION);
  EXPECT_FALSE(eng::AppVersion().empty());
}

TEST_F(PlatformTest, OpenUrlRefusesAnythingButPlainWebFileAndMailLinks) {
  std::vector<std::string> opened;
  eng::SetUrlOpener([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  // An address fails here for its scheme, for a missing host or recipient, or for a character such
  // as a space, line break, double quote, backtick, pipe or non-ASCII letter. Both file: forms are
  // refused as well; folders go through OpenFolder instead.
  for (const char* url : {"javascript:alert(1)", "JavaScript:alert(document.cookie)",
                          "; rm -rf ~", "$(reboot)", "`reboot`", "http://x.com/`id`",
                          "https://example.com/a b", "http://example.com/\nrm -rf ~",
                          "https://example.com/\"$(id)\"", "http://x.com/a|b",
                          "ftp://example.com/file", "data:text/html,<script>", "", "http:",
                          "http:/no-host", "https://", "https:///path", "file:relative", "file:///etc/passwd",
                          "-http://x.com", "mailto:", "http://exämple.com"}) {
    SCOPED_TRACE(url);
    LogCapture log;
    EXPECT_FALSE(eng::IsOpenableUrl(url));
    EXPECT_FALSE(eng::OpenUrl(url));
    // The count spans both calls above, so checking an address and then opening it logs a single
    // refusal.
    EXPECT_EQ(log.Count("refused"), 1);
  }
  EXPECT_TRUE(opened.empty());

  // Ampersands, semicolons and single quotes are legal in an address and must pass. The scheme is
  // matched without regard to case, and the comparison below shows that the opener receives the
  // text unchanged.
  const std::vector<std::string> good = {
      "https://example.com/path?a=1&b=2;c='3'#frag", "http://localhost:8080/",
      "HTTPS://EXAMPLE.COM", "mailto:support@example.com"};
  for (const auto& url : good) EXPECT_TRUE(eng::OpenUrl(url)) << url;
  EXPECT_EQ(opened, good);

  eng::SetUrlOpener([](const std::string&) { return false; });
  EXPECT_FALSE(eng::OpenUrl("https://example.com/")) << "a failed opener is reported";
}

// The real opener: a stand-in xdg-open on PATH records the arguments it was given, which shows
// that the URL arrives as one argument with its quotes and separators untouched by any shell.
TEST_F(PlatformTest, DefaultOpenerPassesTheUrlAsOneArgument) {
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  const auto record = dir / "args.txt";
  const auto script = bin / "xdg-open";
  // printf repeats its format for each argument, so one URL gives "1|", the URL and "|", while a
  // URL split in two would begin with "2|". The text goes to a .part file that is then renamed, so
  // the record never exists half written.
  WriteBytes(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record.string() +
                         ".part\"\nmv \"" + record.string() + ".part\" \"" + record.string() +
                         "\"\necho to-stdout\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

  const std::string url = "https://example.com/?a=1&b=2;touch$IFS'x'";
  ASSERT_TRUE(eng::OpenUrl(url));
  // The script may still be running when OpenUrl returns, so this waits for the record, at most
  // 500 times 10 ms, about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadBytes(record), "1|" + url + "|");
  EXPECT_FALSE(std::filesystem::exists(bin / "x"));
}

TEST_F(PlatformTest, OpenUrlFailsCleanlyWithoutAnOpener) {
  const auto empty = dir / "empty-bin";
  std::filesystem::create_directories(empty);
  // PATH holds nothing but an empty folder, so no xdg-open can be found and OpenUrl has to report
  // the failure.
  ScopedEnv path("PATH", empty.string());
  EXPECT_FALSE(eng::OpenUrl("https://example.com/"));
}

TEST_F(PlatformTest, OpenFolderOpensOnlyExistingFoldersByAbsolutePath) {
  std::vector<std::string> opened;
  eng::SetUrlOpener([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  WriteBytes(dir / "file.txt", "x");
  EXPECT_FALSE(eng::OpenFolder(dir / "missing"));
  EXPECT_FALSE(eng::OpenFolder(dir / "file.txt"));
  EXPECT_FALSE(eng::OpenFolder(""));
  EXPECT_TRUE(opened.empty());

  // A name with a leading dash would look like an option to a command line tool. Passed on as an
  // absolute path it begins with a slash instead.
  std::filesystem::create_directories(dir / "-rf");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const bool ok = eng::OpenFolder("-rf");
  // Restored before any check that could end the test early, because the working directory belongs
  // to the whole process.
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(ok);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(std::filesystem::path(opened[0]), dir / "-rf");
}

TEST_F(PlatformTest, ShareGoesToTheInstalledHandlerOrTheLog) {
  std::vector<eng::ShareRequest> shared;
  eng::SetShareHandler([&](const eng::ShareRequest& r) { shared.push_back(r); });
  eng::Share({dir / "shared img.png", "Check this out!", "I won a game in Ludo Quorvel!"});
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].file, dir / "shared img.png");
  EXPECT_EQ(shared[0].subject, "Check this out!");
  EXPECT_EQ(shared[0].text, "I won a game in Ludo Quorvel!");

  // With no handler set, the request goes to the log, and the count of one below shows that the
  // former handler is no longer called.
  eng::SetShareHandler({});
  LogCapture log;
  eng::Share({dir / "shared img.png", "Check this out!", "I won"});
  EXPECT_TRUE(log.AnyContains((dir / "shared img.png").string()));
  EXPECT_EQ(shared.size(), 1u);
}

TEST_F(PlatformTest, VibrateOnlyLogs) {
  LogCapture log;
  eng::Vibrate();
  EXPECT_EQ(log.Count("vibrate"), 1);
}

TEST_F(PlatformTest, NowLocalFormatsTheLocalTime) {
  const std::time_t now = std::time(nullptr);
  // tm_year counts from 1900, so 2030 is stored as 130; hence the 1900 added below.
  std::tm local{};
  localtime_r(&now, &local);
  const std::string year = eng::NowLocal("%Y");
  // Around New Year the clock may tick between the two readings.
  EXPECT_TRUE(year == std::to_string(local.tm_year + 1900) ||
              year == std::to_string(local.tm_year + 1901))
      << year;
  EXPECT_EQ(eng::NowLocal(""), "");
  EXPECT_EQ(eng::NowLocal(nullptr), "");
  std::string longFormat;
  for (int i = 0; i < 100; ++i) longFormat += "%Y-";
  // Each "%Y-" becomes five characters, such as "2030-", so 100 of them make 500. The result must
  // come back whole, however long the format grows here.
  EXPECT_EQ(eng::NowLocal(longFormat.c_str()).size(), 500u);
}

}  // namespace

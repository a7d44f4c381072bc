// The picture cache against a small HTTP server on loopback: a picture is downloaded once and
// then read from the cache folder, the cache file is named by the whole address, the folder
// stays under its limit, and images that went away or addresses that fail leave nothing wrong.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/PictureLoader.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Object.h"
#include "engine/net/NetLoop.h"
#include "engine/ui/Image.h"
#include "services/ApplicationManager.h"
#include "tests/engine/HttpTestServer.h"

namespace fs = std::filesystem;
using eng::testing::Answer;
using eng::testing::Seen;
using eng::testing::TestHttpServer;

namespace {

// A red 1x1 and a blue 2x1 picture.
const std::string kOneByOne(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99"
    "\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);
// The length is given because the data contains zero bytes, at which a plain C string would end.
// The width of 2 is what tells this picture from the other in the tests.
const std::string kTwoByOne(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\xf4\x22\x7f\x8a\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63\x60\x60\xf8\xff\x1f\x84\x01\x0d\xfb\x03\xfd\x87"
    "\x5e\xd5\x87\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    71);

// Gives each test its own engine, cache folder and HTTP server. The server picks its answer by
// path, so a test chooses the outcome by the address it asks for, and its list of seen requests
// shows what was really downloaded.
class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders. Removing the folder first makes the cache start empty even if an earlier run left
    // one.
    dir_ = fs::temp_directory_path() /
           ("ludo-pictures-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    ::setenv("LUDO_CACHE_DIR", dir_.c_str(), 1);
    // The limit is static and one test lowers it, so it is restored in TearDown.
    savedLimit_ = ApplicationManager::CacheLimitBytes;
    server = std::make_unique<TestHttpServer>(eng::net::NetLoop::Of(engine).context(), [](const Seen& s) {
      // Only the prefix is matched, so /a/1.png and /a/2.png return the same bytes but are
      // different addresses to the cache.
      if (s.target.rfind("/a/", 0) == 0) return Answer{200, {}, kOneByOne, "", false};
      if (s.target.rfind("/b/", 0) == 0) return Answer{200, {}, kTwoByOne, "", false};
      if (s.target == "/text") return Answer{200, {}, "not a picture", "", false};
      if (s.target == "/huge.png") {
        // A header claiming 50000 x 50000 pixels (10 GB decoded) in a few bytes.
        std::string b = kOneByOne;
        // In a PNG, 8 bytes of signature, 4 of chunk length and 4 of chunk type come before the
        // width and height, so these 8 bytes from offset 16 replace both; 0xC350 is 50000.
        b.replace(16, 8, std::string("\x00\x00\xc3\x50\x00\x00\xc3\x50", 8));
        return Answer{200, {}, b, "", false};
      }
      return Answer{404, {}, "no such picture", "", false};
    });
  }
  void TearDown() override {
    // The server works on the engine's network context, so it has to go while the engine still
    // exists.
    server.reset();
    ApplicationManager::CacheLimitBytes = savedLimit_;
    ::unsetenv("LUDO_CACHE_DIR");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  eng::Image& NewImage(const std::string& name) { return engine.CreateObject(name).AddComponent<eng::Image>(); }
  // Frames until `done`, or a bound; then a few more, so nothing late is missed.
  template <class F>
  void RunUntil(F done) {
    // The bound is five seconds of real time, since downloads depend on the real clock. Reaching
    // it reports nothing by itself; the assertions after the call have to catch a condition that
    // never came true.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) Frame();
    for (int i = 0; i < 5; ++i) Frame();
  }
  void Frame() {
    engine.Step(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  size_t CacheFiles() const {
    size_t n = 0;
    // With an error code, a folder that does not exist yet gives an empty iteration and a count of
    // 0 instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ApplicationManager::CachePath, ec))
      if (e.is_regular_file()) ++n;
    return n;
  }

  eng::Engine engine;
  // Declared after the engine so that it is also destroyed before it.
  std::unique_ptr<TestHttpServer> server;

 private:
  fs::path dir_;
  std::uintmax_t savedLimit_ = 0;
};

}  // namespace

TEST_F(PictureCacheTest, AnAddressShownTwiceIsDownloadedOnceThenReadFromTheCache) {
  eng::Image& first = NewImage("first");
  eng::Image& second = NewImage("second");
  const std::string url = server->Url("/a/pic.png");
  ApplicationManager::GetImageFromURL(url, &first);
  ApplicationManager::GetImageFromURL(url, &second);  // asked while the first is on its way
  RunUntil([&] { return first.sprite && second.sprite; });
  ASSERT_TRUE(first.sprite && second.sprite);
  EXPECT_EQ(first.sprite->width(), 1);
  // Two images were filled by one request, so the second call joined the download already running.
  EXPECT_EQ(server->seen.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(ApplicationManager::CachePath / ApplicationManager::GetFileName(url)));

  eng::Image& third = NewImage("third");
  ApplicationManager::GetImageFromURL(url, &third);  // from the folder, at once
  // No frame runs between the call and this check, so the sprite has to be set inside the call
  // itself.
  ASSERT_TRUE(third.sprite);
  EXPECT_EQ(third.sprite->width(), 1);
  EXPECT_EQ(server->seen.size(), 1u);
}

TEST_F(PictureCacheTest, AddressesEndingInTheSameFileNameKeepTheirOwnPictures) {
  eng::Image& a = NewImage("a");
  eng::Image& b = NewImage("b");
  ApplicationManager::GetImageFromURL(server->Url("/a/avatar.png"), &a);
  ApplicationManager::GetImageFromURL(server->Url("/b/avatar.png"), &b);
  RunUntil([&] { return a.sprite && b.sprite; });
  ASSERT_TRUE(a.sprite && b.sprite);
  // The widths differ, 1 and 2, so a picture stored under the shared name avatar.png would show up
  // in the wrong image.
  EXPECT_EQ(a.sprite->width(), 1);
  EXPECT_EQ(b.sprite->width(), 2);
  EXPECT_EQ(CacheFiles(), 2u);
  EXPECT_NE(ApplicationManager::GetFileName("http://x/a/avatar.png"), ApplicationManager::GetFileName("http://x/b/avatar.png"));
}

TEST_F(PictureCacheTest, NoAddressCanNameAFileOutsideTheCacheFolder) {
  for (const std::string url : {"http://127.0.0.1:1/../../etc/passwd", "http://h/x/..%2F..%2Fboot", "/", "a/b\\c"}) {
    const std::string name = ApplicationManager::GetFileName(url);
    // The name is always 64 lowercase hexadecimal digits here, so no slash, backslash or dot from
    // the address reaches the file path, not even for an address that is only "/".
    EXPECT_EQ(name.size(), 64u) << url;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << url;
  }
}

TEST_F(PictureCacheTest, AnEmptyAddressShowsNoAvatarAtOnce) {
  eng::Image& image = NewImage("image");
  ApplicationManager::GetImageFromURL("", &image);
  // Checked without running a frame: the placeholder is set during the call and nothing is
  // requested.
  ASSERT_TRUE(image.sprite);
  EXPECT_EQ(image.sprite->name(), "no_avatar");
  EXPECT_TRUE(server->seen.empty());
}

TEST_F(PictureCacheTest, AFailedAddressKeepsTheImageAndAnAnswerThatIsNoPictureShowsNoAvatar) {
  eng::Image& failed = NewImage("failed");
  auto before = eng::Texture::Solid("before", eng::Color::White());
  // A known sprite is set beforehand so that "left unchanged" can be told from "never set".
  failed.sprite = before;
  eng::Image& text = NewImage("text");
  ApplicationManager::GetImageFromURL(server->Url("/missing.png"), &failed);
  ApplicationManager::GetImageFromURL(server->Url("/text"), &text);
  // The failed image never changes, so its end cannot be waited for directly. The wait is for both
  // requests to reach the server, and the extra frames in RunUntil let the 404 answer arrive.
  RunUntil([&] { return server->seen.size() == 2 && text.sprite; });
  EXPECT_EQ(failed.sprite, before);
  ASSERT_TRUE(text.sprite);
  EXPECT_EQ(text.sprite->name(), "no_avatar");
  EXPECT_EQ(CacheFiles(), 0u);  // neither an error page nor a non-picture is kept
}

TEST_F(PictureCacheTest, APictureClaimingAHugeSizeIsNeverDecodedNorKept) {
  eng::Image& image = NewImage("image");
  ApplicationManager::GetImageFromURL(server->Url("/huge.png"), &image);
  // The body is only 70 bytes, so its length gives no warning; the size claimed in the header has
  // to be what turns it down.
  RunUntil([&] { return bool(image.sprite); });
  ASSERT_TRUE(image.sprite);
  EXPECT_EQ(image.sprite->name(), "no_avatar");
  EXPECT_EQ(CacheFiles(), 0u);
}

TEST_F(PictureCacheTest, AnImageGoneBeforeItsPictureCameIsSkipped) {
  eng::Image& gone = NewImage("gone");
  eng::Image& stays = NewImage("stays");
  ApplicationManager::GetImageFromURL(server->Url("/a/one.png"), &gone);
  ApplicationManager::GetImageFromURL(server->Url("/a/one.png"), &stays);
  // Both images wait for the same address when one is destroyed, so the finished download must
  // pass over it and still fill the other. The reference is not used after this.
  gone.object().Destroy();
  RunUntil([&] { return bool(stays.sprite); });
  ASSERT_TRUE(stays.sprite);
}

TEST_F(PictureCacheTest, TheFolderIsKeptUnderItsLimitDroppingTheLeastRecentlyUsed) {
  // The pictures served are 70, 70 and 71 bytes. The first two make 140 and fit; the third makes
  // 211, and dropping one of 70 leaves 141.
  ApplicationManager::CacheLimitBytes = 150;  // room for two of the test pictures, not three
  eng::Image& first = NewImage("first");
  ApplicationManager::GetImageFromURL(server->Url("/a/1.png"), &first);
  RunUntil([&] { return bool(first.sprite); });
  const fs::path oldest = ApplicationManager::CachePath / ApplicationManager::GetFileName(server->Url("/a/1.png"));
  // Files written moments apart may be hard to order by time, so the first is set back an hour to
  // make it clearly the oldest.
  fs::last_write_time(oldest, fs::file_time_type::clock::now() - std::chrono::hours(1));
  eng::Image& second = NewImage("second");
  ApplicationManager::GetImageFromURL(server->Url("/a/2.png"), &second);
  RunUntil([&] { return bool(second.sprite); });
  eng::Image& third = NewImage("third");
  ApplicationManager::GetImageFromURL(server->Url("/b/3.png"), &third);
  RunUntil([&] { return bool(third.sprite); });
  EXPECT_EQ(CacheFiles(), 2u);
  EXPECT_FALSE(fs::exists(oldest));
}

TEST_F(PictureCacheTest, InstalledItServesTheGamesPictureRequests) {
  ApplicationManager::Install();
  eng::Image& image = NewImage("image");
  PictureLoader::Load(server->Url("/b/flag.png"), &image);
  RunUntil([&] { return bool(image.sprite); });
  ASSERT_TRUE(image.sprite);
  EXPECT_EQ(image.sprite->width(), 2);
  // The handler is not tied to this fixture, so it is removed before later tests can reach it.
  PictureLoader::SetHandler(nullptr);
}

/*
 * Exercises the preference store from outside: values go in through one store, and a second store
 * opened on the same path shows what reached the disk. A store reads its file when built, gathers
 * changes in memory, and writes them after a delay, on Flush or when it is destroyed, so scopes
 * and temporaries decide when the file is current. The later tests count writes and fsyncs, block
 * the temporary file to force a failure, and kill a child process in the middle of writing. The
 * tests of the global store share process-wide state and point it elsewhere before they end.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "tests/engine/PlatformTestSupport.h"

// POSIX leaves this declaration to the program; the crash test hands it to execve so that the
// child gets the variable set for it.
extern char** environ;

namespace {

using eng::PrefStore;
using eng::testing::LogCapture;
using eng::testing::ReadBytes;
using eng::testing::TempFolder;
using eng::testing::WriteBytes;
using namespace std::chrono_literals;

// Polls `done` for up to ten seconds: the writer works on its own clock.
bool Eventually(const std::function<bool()>& done) {
  // The steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look, so a condition that came true during the final sleep still counts.
  return done();
}

// Changes the delay alone; the other options keep their defaults.
PrefStore::Options WriteDelay(std::chrono::milliseconds delay) {
  PrefStore::Options o;
  o.writeDelay = delay;
  return o;
}

// GoogleTest builds a new fixture for each test, so tests share no folder. `file` is computed from
// `dir`, which therefore has to be declared first.
class PrefStoreTest : public ::testing::Test {
 protected:
  TempFolder dir;
  std::filesystem::path file = dir / "prefs.json";
};

// There is no Flush here: the values reach the file because the first store is destroyed at the
// end of the inner scope, before the second one reads it.
TEST_F(PrefStoreTest, ValuesSurviveReopeningTheFile) {
  {
    PrefStore prefs(file);
    EXPECT_TRUE(prefs.LoadedCleanly());  // a missing file is simply empty
    prefs.SetString("UserName", "someone@example.com");
    prefs.SetString("Hindi", "कोई खिलाड़ी नहीं मिला");
    prefs.SetString("Turn", R"({"Dice":6,"Pins":["a\"b"]})");
    prefs.SetString("Empty", "");
    prefs.SetInt("SoundOn", 0);
    prefs.SetInt("Min", std::numeric_limits<int>::min());
    prefs.SetInt("Max", std::numeric_limits<int>::max());
  }
  PrefStore again(file);
  EXPECT_TRUE(again.LoadedCleanly());
  EXPECT_EQ(again.GetString("UserName"), "someone@example.com");
  EXPECT_EQ(again.GetString("Hindi"), "कोई खिलाड़ी नहीं मिला");
  EXPECT_EQ(again.GetString("Turn"), R"({"Dice":6,"Pins":["a\"b"]})");
  // An empty string is a stored value. GetString would return "" for an absent key too, so HasKey
  // is what tells them apart.
  EXPECT_TRUE(again.HasKey("Empty"));
  // The default differs from the stored 0, so a lost value would show up as 1.
  EXPECT_EQ(again.GetInt("SoundOn", 1), 0);
  EXPECT_EQ(again.GetInt("Min"), std::numeric_limits<int>::min());
  EXPECT_EQ(again.GetInt("Max"), std::numeric_limits<int>::max());
}

TEST_F(PrefStoreTest, AbsentKeysAndTypeMismatchesReadAsDefaults) {
  PrefStore prefs(file);
  prefs.SetString("name", "x");
  prefs.SetInt("count", 3);
  EXPECT_EQ(prefs.GetString("missing"), "");
  EXPECT_EQ(prefs.GetInt("missing"), 0);
  EXPECT_EQ(prefs.GetString("missing", "def"), "def");
  EXPECT_EQ(prefs.GetInt("missing", 7), 7);
  // The key exists but holds the other type: the caller's default comes back, with no conversion
  // and no error.
  EXPECT_EQ(prefs.GetInt("name", 5), 5);
  EXPECT_EQ(prefs.GetString("count", "d"), "d");
}

TEST_F(PrefStoreTest, SettingTheOtherTypeReplacesTheValue) {
  PrefStore prefs(file);
  prefs.SetString("k", "text");
  prefs.SetInt("k", 4);
  // A key holds one type at a time. If the old string stayed beside the new int, it would be
  // returned here, and again after reloading.
  EXPECT_EQ(prefs.GetString("k", "gone"), "gone");
  EXPECT_EQ(prefs.GetInt("k"), 4);
  ASSERT_TRUE(prefs.Flush());
  // The first store is still open, so the Flush above is what makes the file current for this one.
  PrefStore again(file);
  EXPECT_EQ(again.GetInt("k"), 4);
  EXPECT_EQ(again.GetString("k", "gone"), "gone");
}

TEST_F(PrefStoreTest, DeleteKeyAndDeleteAllPersist) {
  {
    PrefStore prefs(file);
    prefs.SetString("LogoutMessage", "bye");
    prefs.SetInt("Players", 4);
    prefs.SetString("keep", "me");
    EXPECT_TRUE(prefs.HasKey("LogoutMessage"));
    EXPECT_TRUE(prefs.HasKey("Players"));
    prefs.DeleteKey("LogoutMessage");
    prefs.DeleteKey("Players");
    // Deleting an absent key is allowed and leaves the others as they are.
    prefs.DeleteKey("never-there");
    EXPECT_FALSE(prefs.HasKey("LogoutMessage"));
    EXPECT_FALSE(prefs.HasKey("Players"));
  }
  {
    PrefStore prefs(file);
    EXPECT_FALSE(prefs.HasKey("LogoutMessage"));
    EXPECT_FALSE(prefs.HasKey("Players"));
    EXPECT_EQ(prefs.GetString("keep"), "me");
    prefs.SetString("__engine_key", "stays");
    prefs.SetInt("__engine_int", 1);
    // Both keys with the __engine_ prefix must outlast this call, while the ordinary key "keep"
    // goes.
    prefs.DeleteAll();
    EXPECT_FALSE(prefs.HasKey("keep"));
  }
  PrefStore after(file);
  EXPECT_FALSE(after.HasKey("keep"));
  EXPECT_EQ(after.GetString("__engine_key"), "stays") << "engine keys survive DeleteAll";
  EXPECT_EQ(after.GetInt("__engine_int"), 1);
}

TEST_F(PrefStoreTest, WritesLeaveOnlyTheFileReadableByItsOwner) {
  PrefStore prefs(file);
  for (int i = 0; i < 20; ++i) prefs.SetInt("n" + std::to_string(i), i);
  prefs.DeleteKey("n3");
  ASSERT_TRUE(prefs.Flush());
  // The exact listing also proves that no temporary file stays behind after a write.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"prefs.json"});
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The documented format, readable by anyone debugging a device.
  const auto root = nlohmann::json::parse(ReadBytes(file));
  EXPECT_EQ(root["ints"]["n19"], 19);
  EXPECT_FALSE(root["ints"].contains("n3"));
  // The member is written as an object even though no string was set.
  EXPECT_TRUE(root["strings"].is_object());
}

TEST_F(PrefStoreTest, CreatesMissingParentFolders) {
  const auto nested = dir / "a" / "b" / "prefs.json";
  // The temporary store dies at the end of this statement and writes its file then, so the next
  // line can already read it.
  PrefStore(nested).SetString("k", "v");
  EXPECT_EQ(PrefStore(nested).GetString("k"), "v");
}

TEST_F(PrefStoreTest, InvalidUtf8IsStoredAsTheSameTextEveryTime) {
  PrefStore prefs(file);
  // The literal is split because a hex escape takes as many hex digits as follow: the "e" of "end"
  // would otherwise become part of \xfe.
  prefs.SetString("bad", std::string("ok\xff\xfe") + "end");
  // Taken before anything is written. Comparing it with the reloaded value shows that memory and
  // file hold the same text, so a restart does not change what callers read.
  const std::string now = prefs.GetString("bad");
  EXPECT_NE(now.find("ok"), std::string::npos);
  EXPECT_NE(now.find("end"), std::string::npos);
  ASSERT_TRUE(prefs.Flush());
  EXPECT_EQ(PrefStore(file).GetString("bad"), now);
}

// Contents a damaged or foreign file may hold.
const std::vector<std::pair<const char*, std::string>> kBadFiles = {
    {"truncated", R"({"strings":{"UserName":"a@b)"},
    {"empty", ""},
    {"garbage", std::string("\x00\x01\xff garbage", 11)},
    {"array", "[1,2,3]"},
    {"bare string", R"("prefs")"},
    {"strings not an object", R"({"strings":["a"]})"},
    {"string value is a number", R"({"strings":{"a":1}})"},
    {"int value is text", R"({"ints":{"a":"1"}})"},
    {"int value is fractional", R"({"ints":{"a":1.5}})"},
    {"int value too large", R"({"ints":{"a":99999999999}})"},
    {"int value is a bool", R"({"ints":{"a":true}})"},
    {"unknown member", R"({"strings":{},"floats":{"a":1.0}})"},
};

TEST_F(PrefStoreTest, UnusableFileIsMovedAsideAndTheStoreStartsEmpty) {
  for (const auto& [what, bytes] : kBadFiles) {
    SCOPED_TRACE(what);
    TempFolder caseDir;
    const auto bad = caseDir / "prefs.json";
    WriteBytes(bad, bytes);

    std::string error;
    // Checked before a store is opened, because opening one moves the bad file away.
    EXPECT_FALSE(eng::ValidatePrefsFile(bad, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadBytes(bad), bytes) << "validation must not touch the file";

    // The capture has to exist before the store, whose constructor reads the file and logs the
    // warning.
    LogCapture log;
    PrefStore prefs(bad);
    EXPECT_FALSE(prefs.LoadedCleanly());
    EXPECT_TRUE(log.AnyContains("[warning]"));
    const auto aside = prefs.MovedAsideTo();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(aside.parent_path(), caseDir.path());
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(aside.filename().string().rfind("prefs.json.corrupt-", 0), 0u) << aside;
    EXPECT_EQ(ReadBytes(aside), bytes);
    EXPECT_FALSE(std::filesystem::exists(bad));
    // Several bad files contain the key "a" and the truncated one "UserName": nothing may be
    // salvaged from a file that was rejected.
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_EQ(prefs.GetString("UserName"), "");

    prefs.SetString("fresh", "start");
    ASSERT_TRUE(prefs.Flush());
    // The error text is optional; null is accepted for it.
    EXPECT_TRUE(eng::ValidatePrefsFile(bad, nullptr));
    PrefStore reopened(bad);
    EXPECT_TRUE(reopened.LoadedCleanly());
    EXPECT_EQ(reopened.GetString("fresh"), "start");
    EXPECT_EQ(ReadBytes(aside), bytes) << "the damaged copy is kept as it was";
  }
}

TEST_F(PrefStoreTest, ASecondDamagedFileNeverOverwritesTheFirst) {
  WriteBytes(file, "first{");
  // Building the temporary store already moves the file, which frees the path for the second
  // damaged one.
  const auto firstAside = PrefStore(file).MovedAsideTo();
  WriteBytes(file, "second{");
  const auto secondAside = PrefStore(file).MovedAsideTo();
  ASSERT_FALSE(firstAside.empty());
  ASSERT_FALSE(secondAside.empty());
  // The two moves can follow within moments of each other, so the names must differ even then.
  EXPECT_NE(firstAside, secondAside);
  EXPECT_EQ(ReadBytes(firstAside), "first{");
  EXPECT_EQ(ReadBytes(secondAside), "second{");
}

TEST_F(PrefStoreTest, ValidateAcceptsMissingAndWellFormedFiles) {
  std::string error;
  // A missing file counts as valid, and asking must not create it.
  EXPECT_TRUE(eng::ValidatePrefsFile(file, &error));
  EXPECT_FALSE(std::filesystem::exists(file));
  WriteBytes(file, R"({"strings":{"a":"b"},"ints":{"c":-4}})");
  EXPECT_TRUE(eng::ValidatePrefsFile(file, &error));
  // Both members may be left out.
  WriteBytes(file, "{}");
  EXPECT_TRUE(eng::ValidatePrefsFile(file, &error));
  EXPECT_FALSE(eng::ValidatePrefsFile(dir.path(), &error)) << "a folder is no preference file";
}

TEST_F(PrefStoreTest, HandWrittenFileIsRead) {
  // The same key under both types is accepted in a file, although setting a value through the
  // store would leave just one.
  WriteBytes(file, R"({"strings":{"languageindex":"x","a":"b"},"ints":{"languageindex":1}})");
  PrefStore prefs(file);
  EXPECT_TRUE(prefs.LoadedCleanly());
  EXPECT_EQ(prefs.GetString("a"), "b");
  EXPECT_EQ(prefs.GetInt("languageindex"), 1);
}

TEST_F(PrefStoreTest, GlobalStoreFollowsSetPrefsFileAndKeepsReferencesValid) {
  eng::SetPrefsFile(file);
  PrefStore& global = eng::Prefs();
  global.SetString("where", "first");
  const auto other = dir / "other.json";
  eng::SetPrefsFile(other);
  // The store is reopened in place, so a reference taken before the switch now reads and writes
  // the new file.
  EXPECT_EQ(&global, &eng::Prefs());
  EXPECT_EQ(global.File(), other);
  EXPECT_FALSE(global.HasKey("where"));
  global.SetString("where", "second");
  ASSERT_TRUE(global.Flush());
  EXPECT_EQ(PrefStore(file).GetString("where"), "first") << "reopening wrote the first file";
  EXPECT_EQ(PrefStore(other).GetString("where"), "second");
  eng::SetPrefsFile(dir / "unused.json");  // leave nothing pointing at files of this test
}

// ---------------------------------------------------------------- writing behind

TEST_F(PrefStoreTest, ChangesWaitForTheirDelayAndGoOutTogetherInOneWrite) {
  PrefStore prefs(file, WriteDelay(300ms));
  // Fifty changes of one key inside the delay; only the last value, 49, is expected in the file.
  for (int i = 0; i < 50; ++i) prefs.SetInt("n", i);
  prefs.SetString("UserName", "a@b.c");
  EXPECT_EQ(prefs.WriteCount(), 0u) << "nothing is written at the moment of the change";
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(Eventually([&] { return prefs.WriteCount() == 1; })) << "written without a Flush";
  // Longer than the 300 ms delay, so a second write still waiting would have happened by now.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(prefs.WriteCount(), 1u) << "one write for all the changes of the delay";
  EXPECT_EQ(PrefStore(file).GetInt("n"), 49);
  EXPECT_EQ(PrefStore(file).GetString("UserName"), "a@b.c");
  // Setting what is already stored is no change.
  prefs.SetInt("n", 49);
  prefs.SetString("UserName", "a@b.c");
  prefs.DeleteKey("never-there");
  // With nothing to write, Flush succeeds and the count stays at 1.
  EXPECT_TRUE(prefs.Flush());
  EXPECT_EQ(prefs.WriteCount(), 1u);
}

// The fsyncs are counted, and those on the store's own thread apart: a store without a writer
// thread makes them all there, one with a writer none.
TEST_F(PrefStoreTest, WritesAndTheirFsyncsAreCountedByTheThreadTheyRanOn) {
  for (const bool writerThread : {true, false}) {
    SCOPED_TRACE(writerThread ? "writer thread" : "no writer thread");
    TempFolder caseDir;
    // An hour keeps the timed write out of the way, so the Flush below causes the one write
    // counted.
    PrefStore::Options o = WriteDelay(1h);
    o.writerThread = writerThread;
    PrefStore prefs(caseDir / "prefs.json", o);
    prefs.SetString("k", "v");
    ASSERT_TRUE(prefs.Flush());
    EXPECT_EQ(prefs.WriteCount(), 1u);
    EXPECT_EQ(prefs.FsyncCount(), 2u) << "the file and its folder";
    // Flush is called from the test's thread in both cases; with a writer thread it waits while
    // the fsyncs run over there.
    EXPECT_EQ(prefs.MainThreadFsyncCount(), writerThread ? 0u : 2u);
    EXPECT_EQ(PrefStore(caseDir / "prefs.json").GetString("k"), "v");
  }
}

TEST_F(PrefStoreTest, AChangeMadeWithTheNextWriteWaitsForOneAndFlushAndTheEndTakeIt) {
  {
    PrefStore prefs(file, WriteDelay(20ms));
    prefs.SetString("Turn", R"({"turn":1})", PrefStore::kWriteWithNext);
    prefs.DeleteKey("Turn", PrefStore::kWriteWithNext);
    prefs.SetString("Turn", R"({"turn":2})", PrefStore::kWriteWithNext);
    // Ten times the 20 ms delay: a change that scheduled its own write would have been written.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(prefs.WriteCount(), 0u) << "no write of its own";
    // An ordinary change starts the delay, and its write carries the waiting "Turn" along.
    prefs.SetInt("SoundOn", 1);
    ASSERT_TRUE(Eventually([&] { return prefs.WriteCount() == 1; }));
    EXPECT_EQ(PrefStore(file).GetString("Turn"), R"({"turn":2})") << "it went out with the other change";

    prefs.SetString("Turn", R"({"turn":3})", PrefStore::kWriteWithNext);
    ASSERT_TRUE(prefs.Flush());
    EXPECT_EQ(PrefStore(file).GetString("Turn"), R"({"turn":3})");
    prefs.SetString("Turn", R"({"turn":4})", PrefStore::kWriteWithNext);
  }
  EXPECT_EQ(PrefStore(file).GetString("Turn"), R"({"turn":4})") << "the end of the store wrote it";
}

// The moments after which the app may be ended without a word, or is ending: what was stored
// is in the file when the engine's call returns, long before the write delay.
TEST_F(PrefStoreTest, TheEngineWritesTheGamesStoreWhenTheAppLosesFocusIsPausedOrShutsDown) {
  struct Case {
    const char* what;
    // Takes the owning pointer by reference so that the shutdown case can destroy the engine
    // itself.
    std::function<void(std::unique_ptr<eng::Engine>&)> moment;
  };
  const std::vector<Case> cases = {
      {"focus lost", [](auto& e) { e->SendApplicationFocus(false); }},
      {"paused", [](auto& e) { e->SendApplicationPause(true); }},
      {"shut down", [](auto& e) { e.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder caseDir;
    eng::SetPrefsFile(caseDir / "prefs.json");
    auto engine = std::make_unique<eng::Engine>();
    eng::Prefs().SetString("LogoutMessage", c.what);
    const auto before = eng::Prefs().WriteCount();
    c.moment(engine);
    EXPECT_EQ(eng::Prefs().WriteCount(), before + 1);
    EXPECT_EQ(PrefStore(caseDir / "prefs.json").GetString("LogoutMessage"), c.what);
    EXPECT_EQ(eng::Prefs().MainThreadFsyncCount(), 0u);
  }
  // Coming back writes nothing.
  eng::Engine engine;
  const auto before = eng::Prefs().WriteCount();
  engine.SendApplicationFocus(true);
  engine.SendApplicationPause(false);
  EXPECT_EQ(eng::Prefs().WriteCount(), before);
  eng::SetPrefsFile(dir / "unused.json");
}

// A write that fails is said in the log without the values and tried again later by itself.
TEST_F(PrefStoreTest, AFailedWriteIsLoggedWithoutItsValuesAndTriedAgain) {
  // A folder where the temporary file goes: opening it for writing fails, even for root.
  const auto blocker = dir / "prefs.json.tmp";
  std::filesystem::create_directory(blocker);
  // With the write delay at an hour, a write that follows the failure can only come from the 50 ms
  // retry.
  PrefStore::Options o = WriteDelay(1h);
  o.retryDelay = 50ms;
  PrefStore prefs(file, o);
  std::vector<std::string> lines;
  eng::log::SetCapture(&lines);
  prefs.SetString("DeviceToken", "token-s3cret");
  EXPECT_FALSE(prefs.Flush());
  // Detached before the lines are read, since retries go on in the background and may log again.
  eng::log::SetCapture(nullptr);
  // At least one, because retries may have failed as well by now.
  EXPECT_GE(prefs.FailedWriteCount(), 1u);
  EXPECT_EQ(prefs.WriteCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(file));
  bool said = false;
  for (const auto& line : lines) {
    said = said || (line.rfind("[error] cannot save preferences", 0) == 0);
    EXPECT_EQ(line.find("token-s3cret"), std::string::npos) << line;
  }
  EXPECT_TRUE(said);

  std::filesystem::remove(blocker);
  ASSERT_TRUE(Eventually([&] { return prefs.WriteCount() == 1; })) << "the retry needs no new change";
  EXPECT_EQ(PrefStore(file).GetString("DeviceToken"), "token-s3cret");
  EXPECT_TRUE(prefs.Flush());
}

// ---------------------------------------------------------------- a crash in the middle

// Run as a child of CrashTest below (LUDO_PREFS_CRASH_FILE set): writes without a pause until
// it is killed. Each change is one value that says which change it was in every one of its
// parts, large enough that the kill often lands inside a write.
TEST(PrefStoreCrashChild, WritesUntilKilled) {
  const char* path = std::getenv("LUDO_PREFS_CRASH_FILE");
  if (!path) GTEST_SKIP() << "runs only as the crash test's child";
  // Without a delay, writing begins as soon as something changes.
  PrefStore prefs(path, WriteDelay(0ms));
  for (int i = 0;; ++i) {
    std::string value;
    for (int part = 0; part < 20000; ++part) value += std::to_string(i) + ",";
    prefs.SetString("value", value);
    prefs.SetInt("counter", i);
    // Changes 0, 7, 14 and so on wait for their write; the rest leave it to the background, so
    // kills can meet both ways of writing.
    if (i % 7 == 0) prefs.Flush();
  }
}

TEST_F(PrefStoreTest, AKilledProcessLeavesTheOldOrTheNewFileNeverPartOfOne) {
  // On Linux this path leads to the running test binary, so the child is the same program limited
  // to one test.
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=PrefStoreCrashChild.WritesUntilKilled"};
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which must stay unchanged until the last exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  eng::testing::ScopedEnv child("LUDO_PREFS_CRASH_FILE", file.string());
  int lastSeen = -1;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // fork and exec, not posix_spawn: the thread sanitizer follows a fork, not a child that
    // shares this process's memory until it execs.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Between fork and exec the child makes only system calls: another thread of the parent may
    // have held a lock, such as the allocator's, when the process was copied.
    if (pid == 0) {
      const int devNull = open("/dev/null", O_WRONLY);  // the child's test report is not ours
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
      execve(argv[0], argv.data(), environ);
      // Reached only if exec failed. It skips the exit handlers and buffered output copied from
      // the parent, and the WIFSIGNALED check then reports the round.
      _exit(127);
    }
    // Killed at a different moment of its writing each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + 23 * round));
    // The waits run from 60 ms in round 0 to 313 ms in round 11. This succeeds even if the child
    // has already ended, as it has not been waited for yet.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

    std::string why;
    // Validated before a store opens it, because opening would move a damaged file aside.
    ASSERT_TRUE(eng::ValidatePrefsFile(file, &why)) << why;
    PrefStore after(file, WriteDelay(1h));
    ASSERT_TRUE(after.LoadedCleanly());
    const std::string value = after.GetString("value");
    if (value.empty()) continue;  // killed before its first write: no file, or the last round's
    // The change number: a value "12,12,12,..." gives "12", and 20000 repeats of it must match the
    // whole. A mix of two changes would differ somewhere.
    const std::string first = value.substr(0, value.find(','));
    std::string expected;
    for (int part = 0; part < 20000; ++part) expected += first + ",";
    ASSERT_EQ(value, expected) << "every part of the value comes from the same change";
    lastSeen = std::stoi(first);
  }
  // Changes count from 0, so the initial -1 means that no round found a value to check.
  EXPECT_GE(lastSeen, 0) << "no round got as far as a write";
}

}  // namespace

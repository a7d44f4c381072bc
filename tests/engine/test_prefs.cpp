/*
 * Checks a preference store that keeps string and int values in one JSON file. The fixture gives
 * each test a fresh temporary folder and a path in it where no file exists yet. A test writes
 * through one PrefStore, or puts raw bytes at the path, and can then open another store on the
 * same path, so that what it reads comes from disk and not from memory. A damaged file has to be
 * set aside whole while the store starts empty. The last test covers the shared store, which
 * SetPrefsFile points at another file in place.
 */
#include <sys/stat.h>

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Prefs.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

using eng::PrefStore;
using eng::testing::LogCapture;
using eng::testing::ReadBytes;
using eng::testing::TempFolder;
using eng::testing::WriteBytes;

class PrefStoreTest : public ::testing::Test {
 protected:
  TempFolder dir;
  // Built from dir, so dir must stay declared above it: members are initialised in the order of
  // their declaration.
  std::filesystem::path file = dir / "prefs.json";
};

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
  // GetString gives "" for an absent key as well, so only HasKey can tell a stored empty string
  // from none.
  EXPECT_TRUE(again.HasKey("Empty"));
  // The default of 1 differs from the stored 0; with a default of 0 a lost value would pass
  // unnoticed.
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
  // of "x" or 3.
  EXPECT_EQ(prefs.GetInt("name", 5), 5);
  EXPECT_EQ(prefs.GetString("count", "d"), "d");
}

TEST_F(PrefStoreTest, SettingTheOtherTypeReplacesTheValue) {
  PrefStore prefs(file);
  prefs.SetString("k", "text");
  prefs.SetInt("k", 4);
  EXPECT_EQ(prefs.GetString("k", "gone"), "gone");
  EXPECT_EQ(prefs.GetInt("k"), 4);
  // Opened while the first store is still alive, so the last SetInt must have reached the file
  // without waiting for a destructor.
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
    // Deleting a key that was never set has to pass quietly and leave the others in place.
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
    // DeleteAll takes ordinary keys such as keep but spares the two that start with __engine_, one
    // of each type.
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
  // Lists the folder after 21 changes, so a helper file left behind by a write would show up as a
  // second entry.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"prefs.json"});
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The documented format, readable by anyone debugging a device.
  const auto root = nlohmann::json::parse(ReadBytes(file));
  EXPECT_EQ(root["ints"]["n19"], 19);
  EXPECT_FALSE(root["ints"].contains("n3"));
  // No string was stored here, yet the member must be present as an empty object.
  EXPECT_TRUE(root["strings"].is_object());
}

TEST_F(PrefStoreTest, CreatesMissingParentFolders) {
  const auto nested = dir / "a" / "b" / "prefs.json";
  PrefStore(nested).SetString("k", "v");
  EXPECT_EQ(PrefStore(nested).GetString("k"), "v");
}

TEST_F(PrefStoreTest, InvalidUtf8IsStoredAsTheSameTextEveryTime) {
  PrefStore prefs(file);
  // The literal is split because a hex escape takes every hex digit that follows: joined, \xfe
  // would swallow the e of end.
  prefs.SetString("bad", std::string("ok\xff\xfe") + "end");
  const std::string now = prefs.GetString("bad");
  EXPECT_NE(now.find("ok"), std::string::npos);
  EXPECT_NE(now.find("end"), std::string::npos);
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
    // A folder for each case keeps the copies set aside by earlier cases out of this one.
    TempFolder caseDir;
    const auto bad = caseDir / "prefs.json";
    WriteBytes(bad, bytes);

    std::string error;
    EXPECT_FALSE(eng::ValidatePrefsFile(bad, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadBytes(bad), bytes) << "validation must not touch the file";

    LogCapture log;
    PrefStore prefs(bad);
    EXPECT_FALSE(prefs.LoadedCleanly());
    EXPECT_TRUE(log.AnyContains("[warning]"));
    const auto aside = prefs.MovedAsideTo();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(aside.parent_path(), caseDir.path());
    // rfind from position 0 can match only at the start, which makes this a starts-with test.
    EXPECT_EQ(aside.filename().string().rfind("prefs.json.corrupt-", 0), 0u) << aside;
    EXPECT_EQ(ReadBytes(aside), bytes);
    EXPECT_FALSE(std::filesystem::exists(bad));
    // Nothing of a bad file may be loaded in part: several cases hold a key a, the truncated one a
    // UserName.
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_EQ(prefs.GetString("UserName"), "");

    prefs.SetString("fresh", "start");
    EXPECT_TRUE(eng::ValidatePrefsFile(bad, nullptr));
    PrefStore reopened(bad);
    EXPECT_TRUE(reopened.LoadedCleanly());
    EXPECT_EQ(reopened.GetString("fresh"), "start");
    EXPECT_EQ(ReadBytes(aside), bytes) << "the damaged copy is kept as it was";
  }
}

TEST_F(PrefStoreTest, ASecondDamagedFileNeverOverwritesTheFirst) {
  WriteBytes(file, "first{");
  // The store is a temporary, so the path is copied out before it goes. The damaged file has been
  // moved away by then, which leaves the name free for the second one.
  const auto firstAside = PrefStore(file).MovedAsideTo();
  WriteBytes(file, "second{");
  const auto secondAside = PrefStore(file).MovedAsideTo();
  ASSERT_FALSE(firstAside.empty());
  ASSERT_FALSE(secondAside.empty());
  EXPECT_NE(firstAside, secondAside);
  EXPECT_EQ(ReadBytes(firstAside), "first{");
  EXPECT_EQ(ReadBytes(secondAside), "second{");
}

TEST_F(PrefStoreTest, ValidateAcceptsMissingAndWellFormedFiles) {
  std::string error;
  EXPECT_TRUE(eng::ValidatePrefsFile(file, &error));
  EXPECT_FALSE(std::filesystem::exists(file));
  WriteBytes(file, R"({"strings":{"a":"b"},"ints":{"c":-4}})");
  EXPECT_TRUE(eng::ValidatePrefsFile(file, &error));
  WriteBytes(file, "{}");
  EXPECT_TRUE(eng::ValidatePrefsFile(file, &error));
  EXPECT_FALSE(eng::ValidatePrefsFile(dir.path(), &error)) << "a folder is no preference file";
}

TEST_F(PrefStoreTest, HandWrittenFileIsRead) {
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
  // Code may keep the reference from Prefs() across a change of file, so the object must be
  // refilled and not replaced.
  EXPECT_EQ(&global, &eng::Prefs());
  EXPECT_EQ(global.File(), other);
  EXPECT_FALSE(global.HasKey("where"));
  global.SetString("where", "second");
  EXPECT_EQ(PrefStore(file).GetString("where"), "first");
  EXPECT_EQ(PrefStore(other).GetString("where"), "second");
  eng::SetPrefsFile(dir / "unused.json");  // leave nothing pointing at files of this test
}

}  // namespace

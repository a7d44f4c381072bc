// The diagnostics log: the line it builds, the platform log and the file in the data folder,
// the file's cap with its one rotated file, and the secrets it never writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "scenes/VLog.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

using eng::testing::ScopedEnv;
using eng::testing::TempFolder;

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class VLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VLog::Clock = [] {
      std::tm t{};
      t.tm_hour = 14;
      t.tm_min = 3;
      t.tm_sec = 9;
      return t;
    };
  }
  void TearDown() override {
    VLog::Clock = nullptr;
    VLog::MaxFileBytes = VLog::kDefaultMaxFileBytes;
  }
  TempFolder temp_;
  ScopedEnv data_{"LUDO_DATA_DIR", temp_.path().string()};
};

TEST_F(VLogTest, ALineIsEachMessageWithAnArrowThenTheTimeInThePlatformLogAndTheFile) {
  const struct {
    std::vector<std::string> messages;
    std::string line;
  } cases[] = {
      {{}, "14:03:09"},
      {{"first"}, "first -> 14:03:09"},
      {{"first", "second"}, "first -> second -> 14:03:09"},
      {{"", "x"}, " -> x -> 14:03:09"},
  };
  std::string file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> captured;
    eng::log::SetCapture(&captured);
    VLog::d(c.messages);
    eng::log::SetCapture(nullptr);
    EXPECT_EQ(captured, std::vector<std::string>{"[debug] Morvane: " + c.line});
    file += c.line + "\n\n\n";
  }
  VLog::DroidLog({"same"});
  file += "same -> 14:03:09\n\n\n";
  EXPECT_EQ(VLog::LogFilePath(), temp_ / "logfile.txt");
  EXPECT_EQ(Read(VLog::LogFilePath()), file);

  VLog::clearLogFile();
  EXPECT_FALSE(std::filesystem::exists(VLog::LogFilePath()));
  VLog::clearLogFile();  // nothing to delete is no failure
  VLog::writeLog("created again");
  EXPECT_EQ(Read(VLog::LogFilePath()), "created again\n\n\n");
}

TEST_F(VLogTest, PasswordsAreMaskedAsTheWebRpcClientMasksThemAndPlainTextOnesWithheld) {
  const struct {
    const char* message;
    const char* written;
  } cases[] = {
      {R"({"Method":"login","Data":{"Email":"a@b.c","Password":"hunter2"}})",
       R"({"Method":"login","Data":{"Email":"a@b.c","Password":"********"}})"},
      {R"(Send: {"newPassword":"p1","currentPassword":"p0"} done)",
       R"(Send: {"newPassword":"********","currentPassword":"********"} done)"},
      // An answer inside an answer, as the room service forwards them.
      {R"({"jsondata":"{\"password\":\"x\"}"})", R"({"jsondata":"{\"password\":\"********\"}"})"},
      {"login with password=hunter2", "********"},
      {"retry: Password: 'hunter2'", "********"},
      {R"(bad json {"password": "hunter2" )", "********"},
      {"the password was changed", "the password was changed"},
      {R"({"Email":"a@b.c"})", R"({"Email":"a@b.c"})"},
      {"plain words", "plain words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(VLog::Masked(c.message), c.written);
  }
  VLog::d({"start", cases[0].message});
  VLog::writeLog(cases[3].message);
  const std::string file = Read(VLog::LogFilePath());
  EXPECT_EQ(file, std::string("start -> ") + cases[0].written + " -> 14:03:09\n\n\n********\n\n\n");
  EXPECT_EQ(file.find("hunter2"), std::string::npos);
}

TEST_F(VLogTest, TheFileStaysUnderItsCapWithOneRotatedFile) {
  VLog::MaxFileBytes = 100;
  // Each entry takes 43 bytes with its line breaks: two fit, a third does not.
  for (char c : std::string("abcdefg")) {
    VLog::writeLog(std::string(40, c));
    EXPECT_LE(std::filesystem::file_size(VLog::LogFilePath()), 100u);
  }
  // a b | c d | e f | g: the newest entry alone, the pair before it in the rotated file.
  EXPECT_EQ(Read(VLog::LogFilePath()), std::string(40, 'g') + "\n\n\n");
  EXPECT_EQ(Read(VLog::RotatedLogFilePath()), std::string(40, 'e') + "\n\n\n" + std::string(40, 'f') + "\n\n\n");
  EXPECT_EQ(TempFolder::EntriesOf(temp_.path()), (std::vector<std::string>{"logfile.txt", "logfile.txt.1"}));

  // One entry longer than the cap is cut to it, never in the middle of a character.
  // (A Devanagari letter takes 3 bytes: the one that would end at byte 101 is left out whole.)
  VLog::writeLog(std::string(98, 'x') + "हिन्दी");
  EXPECT_EQ(Read(VLog::LogFilePath()), std::string(98, 'x'));
  EXPECT_EQ(Read(VLog::RotatedLogFilePath()), std::string(40, 'g') + "\n\n\n");

  VLog::clearLogFile();
  EXPECT_TRUE(TempFolder::EntriesOf(temp_.path()).empty());
}

}  // namespace

// The program's command line as a user types it: options that cannot go together are refused
// before anything starts, with exit code 2 and a message that names the problem.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/board/TempPrefs.h"

namespace {

struct Outcome {
  int code = -1;
  std::string errors;  // what the program wrote to standard error
};

// Standard error into the pipe, standard output away; no display, so nothing opens a window,
// and the data and cache folders of a throwaway folder, so no run touches the user's.
Outcome RunLudo(const std::string& args) {
  const TempPrefs folder("ludo-command-line");
  const std::string cmd = "env -u DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LUDO_DATA_DIR=" +
                          folder.dir().string() + " LUDO_CACHE_DIR=" + folder.dir().string() + " " +
                          std::string(LUDO_BINARY_DIR) + "/ludo " + args + " 2>&1 >/dev/null";
  Outcome out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.errors.append(buf.data(), n);
  const int rc = ::pclose(p);
  out.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(CommandLine, OptionsThatDoNotGoTogetherAreRefusedWithTheReason) {
  struct Case {
    const char* args;
    const char* says;
  };
  const Case cases[] = {
      {"--team-up --players 2", "--team-up needs four players"},
      {"--players 3 --team-up", "--team-up needs four players"},
      {"--seconds 5", "--seconds needs --headless"},
      {"--headless --screenshot /tmp/never-written.png", "headless draws nothing"},
      {"--headless --seconds -3", "0 to 86400, not -3"},
      {"--headless --seconds", "--seconds takes a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = RunLudo(c.args);
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.errors.find(c.says), std::string::npos) << o.errors;
    EXPECT_NE(o.errors.find("usage: ludo"), std::string::npos) << o.errors;
  }
}

TEST(CommandLine, TheSameOptionsInTheirRightCompanyRun) {
  for (const char* args : {"--headless --team-up --seconds 0", "--headless --team-up --players 4 --seconds 1",
                           "--headless --players 2 --seconds 0", "--help"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(RunLudo(args).code, 0);
  }
}

// With no scene named the player starts at the splash; --scene and a chosen match still go
// where they say. With no server to reach, the splash says so once its time limit has passed
// (headless, the limit passes on the virtual clock). The log goes to standard error.
TEST(CommandLine, TheRunStartsAtTheSplashUnlessASceneOrAMatchIsChosen) {
  struct Case {
    const char* args;
    const char* says;
  };
  // Port 9 on loopback: nothing listens, so no other server on the machine is asked.
  const Case cases[] = {
      {"--headless --seconds 0 --server ws://127.0.0.1:9", "scene 'Splash' loaded"},
      {"--headless --seconds 0 --scene Splash --server ws://127.0.0.1:9", "scene 'Splash' loaded"},
      {"--headless --seconds 0 --scene Menu --server ws://127.0.0.1:9", "scene 'Menu' loaded"},
      {"--headless --seconds 0 --players 2", "scene 'GamePlay' loaded"},
      {"--headless --seconds 11 --server ws://127.0.0.1:9", "no answer from the servers within 10 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = RunLudo(c.args);
    EXPECT_EQ(o.code, 0) << o.errors;
    EXPECT_NE(o.errors.find(c.says), std::string::npos) << o.errors;
  }
}

}  // namespace

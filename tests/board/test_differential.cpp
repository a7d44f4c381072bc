// The pure match state of rules/ against the game's own match engine: ludo-diff plays offline
// matches on both with the same draws and choices (every seat count, variant, team-up, computer
// and person seats) and compares them after every roll. A few hundred matches here; the tool
// runs ten thousand by default.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

struct DiffRun {
  int code = -1;
  std::string out;
};

DiffRun Diff(const std::string& args) {
  const fs::path bin = fs::path(LUDO_BINARY_DIR) / "ludo-diff";
  DiffRun r;
  if (!fs::exists(bin)) {
    ADD_FAILURE() << bin << " is not built";
    return r;
  }
  FILE* p = ::popen((bin.string() + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  const int rc = ::pclose(p);
  r.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

TEST(Differential, PureStateAgreesWithTheMatchEngine) {
  // Six rounds of the 36 set-ups, on two seeds.
  for (const char* args : {"--matches 216 --seed 7", "--matches 72 --from 500 --seed 8"}) {
    const DiffRun r = Diff(args);
    EXPECT_EQ(r.code, 0) << "ludo-diff " << args << "\n" << r.out;
    EXPECT_NE(r.out.find("disagreed: 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("first disagreement"), std::string::npos) << r.out;
  }
}

TEST(Differential, AWrongDrawIsCaught) {
  // One wrong draw per match for the pure state: nearly every match must be reported, with the
  // roll that differs.
  const DiffRun r = Diff("--matches 36 --perturb");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("first disagreement: match "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("disagreed: 0\n"), std::string::npos) << r.out;
}

TEST(Differential, BadArgumentsAreRefused) {
  for (const char* args : {"--matches 0", "--matches x", "--from -1", "--seed", "--seed -3", "--fast"})
    EXPECT_EQ(Diff(args).code, 2) << "ludo-diff " << args;
}

}  // namespace

// The load generator's match mode against a server it starts itself: guest players at tables of
// two and of four play whole matches of the match logic, every answer agreeing with the rules.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace servertest {
namespace {

struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs build/ludo-load with `args` to its end; it stops by itself, so a run that is still going
// after a minute has hung and is killed.
Outcome RunLoad(const std::vector<std::string>& args) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string program = std::string(LUDO_BINARY_DIR) + "/ludo-load";
  std::vector<std::string> argStore = args;
  std::vector<char*> argv{program.data()};
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The spawned server takes its settings from the generator alone, not from this environment.
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("LUDO_SERVER_", 0) != 0) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  Outcome outcome;
  if (rc != 0) {
    close(pipeEnds[0]);
    throw std::runtime_error("cannot start " + program);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{pipeEnds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    outcome.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// The number after `label` in the generator's report, -1 when the line is missing.
long Figure(const std::string& output, const std::string& label) {
  std::smatch found;
  if (!std::regex_search(output, found, std::regex(label + "([0-9]+)"))) return -1;
  return std::stol(found[1].str());
}

TEST(LoadMatches, PlayersAtTablesOfTwoAndFourFinishMatchesThatAgreeWithTheRules) {
  for (const char* seats : {"2", "4"}) {
    SCOPED_TRACE(std::string("tables of ") + seats);
    // No pauses: the server answers as fast as it can, so matches finish within the run (long
    // enough for a four-seat match under a sanitizer on a busy machine).
    const Outcome run = RunLoad({"--matches", "--spawn", std::string(LUDO_BINARY_DIR) + "/ludo-server", "--connections",
                                 "8", "--seats", seats, "--duration", "8", "--pause-ms", "1", "--hop-ms", "0", "--threads", "2"});
    // A clean run: nobody failed to connect, no request was refused, no answer went against the
    // rules, and at least one match reached its result.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Figure(run.output, "ludo-load: "), 8) << run.output;
    EXPECT_GE(Figure(run.output, "matches finished: "), 1) << run.output;
    EXPECT_NE(run.output.find("0 warnings, 0 turns ran out, 0 matches without a result, 0 answers against the rules"),
              std::string::npos)
        << run.output;
  }
}

TEST(LoadMatches, RefusesTablesItCannotFill) {
  struct Case {
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {{"--matches", "--connections", "7", "--seats", "2"}},  // one player would wait alone
      {{"--matches", "--connections", "9", "--seats", "3"}},  // tables of two or four only
      {{"--matches", "--pause-ms", "-1"}},
  };
  for (const Case& c : cases) {
    const Outcome run = RunLoad(c.args);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << run.output;
  }
}

TEST(LoadMatches, HelpIsAnAnswerNotAnError) {
  for (const char* flag : {"--help", "-h"}) {
    const Outcome run = RunLoad({flag});
    EXPECT_EQ(run.exitCode, 0) << flag << ": " << run.output;
    EXPECT_NE(run.output.find("usage: ludo-load"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace servertest

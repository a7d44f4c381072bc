// Whole online matches between the built programs: a ludo-server with its own data folder and
// short match settings, accounts opened through `ludo-server admin`, and headless `ludo
// --autoplay` clients that sign in, find the match through the menu and play it to the results.
// Afterwards every account's gold is what the prize table says, to the unit.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/MatchEvents.h"
#include "tests/engine/PlatformTestSupport.h"
#include "tests/online/ProcessTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How the event dispatcher logs a received event, up to its content.
std::string Received(protocol::match::Code code) {
  return "Responsecode is :: " + std::to_string(static_cast<int>(code)) + " ";
}

using eng::testing::TempFolder;

using proctest::Child;
using proctest::ReadFile;

class AutoplayProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A client slowed by a busy machine may let a turn run out: the server plays it, and the
    // high missed-turn limit keeps that seat in the match so its prize is still the table's.
    std::ofstream(folder_ / "server.json") << R"({
      "listen_address": "127.0.0.1", "port": 0, "threads": 2, "log_level": "info",
      "data_dir": ")" << (folder_ / "data").string() << R"(",
      "match": {"turn_time_ms": 4000, "extra_time_ms": 0, "pause_ms": 0, "hop_time_ms": 1,
                "search_time_ms": 30000, "missed_turn_limit": 100}
    })";
  }

  std::string Server() const { return std::string(LUDO_BINARY_DIR) + "/ludo-server"; }

  // Opens an account through the operator command; its password goes on standard input.
  std::string OpenAccount(const std::string& name, int64_t gold) {
    const fs::path pw = folder_ / (name + ".pw");
    std::ofstream(pw) << "pw-" << name << "-secret\n";
    Child admin(Server(),
                {"--config", (folder_ / "server.json").string(), "admin", "account", "open", "--email",
                 name + "@example.org", "--gold", std::to_string(gold)},
                pw, folder_ / (name + ".id"), folder_ / (name + ".admin.err"), {});
    EXPECT_EQ(admin.Wait(Clock::now() + std::chrono::seconds(20)), 0) << admin.Errors();
    std::string id = admin.Out();
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
  }

  int64_t Gold(const std::string& userId) {
    Child show(Server(), {"--config", (folder_ / "server.json").string(), "admin", "account", "show", userId}, {},
               folder_ / "show.out", folder_ / "show.err", {});
    EXPECT_EQ(show.Wait(Clock::now() + std::chrono::seconds(20)), 0) << show.Errors();
    std::istringstream lines(show.Out());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("gold:", 0) == 0) return std::stoll(line.substr(5));
    ADD_FAILURE() << "no gold in: " << show.Out();
    return -1;
  }

  // `env`: settings given as the environment (LUDO_SERVER_...) over the file's.
  void StartServer(const std::vector<std::string>& env = {}) {
    server_ = std::make_unique<Child>(Server(), std::vector<std::string>{"--config", (folder_ / "server.json").string()},
                                      fs::path{}, folder_ / "server.out", folder_ / "server.err", env);
    ASSERT_TRUE(server_->WaitFor("listening on ws://", Clock::now() + std::chrono::seconds(20))) << server_->Errors();
    const std::string line = server_->Out();
    const std::string prefix = "ludo-server listening on ";
    const auto at = line.find(prefix) + prefix.size();
    url_ = line.substr(at, line.find("/ws", at) - at);
  }

  std::unique_ptr<Child> Client(const std::string& name, const std::string& match, const std::string& run = "") {
    const fs::path home = folder_ / ("home-" + name);
    fs::create_directories(home);
    return std::make_unique<Child>(
        std::string(LUDO_BINARY_DIR) + "/ludo",
        std::vector<std::string>{"--headless", "--server", url_, "--autoplay", match, "--email", name + "@example.org",
                                 "--password-file", (folder_ / (name + ".pw")).string(), "--seconds", "140",
                                 "--tap-delay-ms", "0", "--time-scale", "8"},
        fs::path{}, folder_ / (name + run + ".out"), folder_ / (name + run + ".err"),
        std::vector<std::string>{"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                 "XDG_CACHE_HOME=" + (home / "cache").string(), "SDL_AUDIODRIVER=dummy",
                                 "LUDO_NO_KEYRING=1"});
  }

  TempFolder folder_;
  std::unique_ptr<Child> server_;
  std::string url_;
};

// The one result line of a client that played to the end.
nlohmann::ordered_json ResultOf(Child& c) {
  const std::string out = c.Out();
  auto j = nlohmann::ordered_json::parse(out.substr(0, out.find('\n')), nullptr, false);
  EXPECT_TRUE(j.is_object()) << out << c.ErrorsTail();
  return j;
}

TEST_F(AutoplayProcessTest, TwoClientsPlayAWholeOneOnOneAndTheGoldFollowsThePrizeTable) {
  const std::string ann = OpenAccount("ann", 1000);
  const std::string bob = OpenAccount("bob", 1000);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  auto first = Client("ann", "one_on_one:Classic:100");
  // The second looks once the first has made the room, so both do not make one each.
  ASSERT_TRUE(first->WaitFor("room service: created", deadline, true)) << first->ErrorsTail();
  auto second = Client("bob", "one_on_one:Classic:100");
  ASSERT_EQ(first->Wait(deadline), 0) << first->ErrorsTail();
  ASSERT_EQ(second->Wait(deadline), 0) << second->ErrorsTail();

  const auto a = ResultOf(*first), b = ResultOf(*second);
  // Both saw the same results, in rank order: the winner's prize is the pot less the fee.
  EXPECT_EQ(a["result"], b["result"]);
  ASSERT_EQ(a["result"].size(), 2u) << a.dump();
  const auto& top = a["result"][0];
  const auto& last = a["result"][1];
  EXPECT_EQ(top["Rank"], 1);
  EXPECT_EQ(top["Amount"], "180");
  EXPECT_EQ(top["IsWinner"], true);
  EXPECT_EQ(last["Rank"], 2);
  EXPECT_EQ(last["Amount"], "0");
  const std::string winner = top["UserId"];
  ASSERT_TRUE(winner == ann || winner == bob) << winner;
  const std::map<std::string, int64_t> expected{{winner, 1080}, {winner == ann ? bob : ann, 900}};
  EXPECT_EQ(a["gold"], expected.at(ann));
  EXPECT_EQ(b["gold"], expected.at(bob));
  EXPECT_EQ(Gold(ann), expected.at(ann));
  EXPECT_EQ(Gold(bob), expected.at(bob));

  // The preference file is written behind: a few writes for the sign-in, the match (a turn
  // announcement stored every turn) and the results together, and no fsync on the main thread.
  for (const auto& [name, result, client] : {std::tuple{"ann", &a, first.get()}, std::tuple{"bob", &b, second.get()}}) {
    SCOPED_TRACE(name);
    const auto& prefs = (*result)["prefs"];
    ASSERT_TRUE(prefs.is_object()) << result->dump();
    EXPECT_LE(prefs["writes"].get<int>(), 5) << prefs.dump();
    EXPECT_LE(prefs["matchWrites"].get<int>(), prefs["writes"].get<int>());
    EXPECT_GT(prefs["fsyncs"].get<int>(), 0);
    EXPECT_EQ(prefs["mainThreadFsyncs"], 0);
    // The last turn announcement waits for the next write; the end of the program made it.
    const std::string log = client->Errors();
    const std::string mark = "Responsecode is :: 4 , data is : ";
    const auto at = log.rfind(mark);
    ASSERT_NE(at, std::string::npos);
    const auto from = at + mark.size();
    const std::string lastTurn = log.substr(from, log.find(", senderID is", from) - from);
    const auto stored = nlohmann::json::parse(
        ReadFile(folder_ / ("home-" + std::string(name)) / "data" / "ludo-quorvel" / "prefs.json"), nullptr, false);
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["strings"].value("Turn", ""), lastTurn);
  }
}

TEST_F(AutoplayProcessTest, FourClientsPlayAFourPlayerMatchToTheLastPlace) {
  const std::vector<std::string> names{"ann", "bob", "cid", "dee"};
  std::map<std::string, std::string> ids;
  for (const auto& n : names) ids[n] = OpenAccount(n, 1000);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const auto deadline = Clock::now() + std::chrono::seconds(150);
  std::vector<std::unique_ptr<Child>> clients;
  clients.push_back(Client(names[0], "four_player:Classic:200"));
  ASSERT_TRUE(clients[0]->WaitFor("room service: created", deadline, true)) << clients[0]->ErrorsTail();
  for (size_t i = 1; i < names.size(); ++i) clients.push_back(Client(names[i], "four_player:Classic:200"));
  for (size_t i = 0; i < clients.size(); ++i) {
    if (clients[i]->Wait(deadline) == 0) continue;
    // Every client's and the server's last lines: a stuck match shows on whichever side stopped.
    std::string tails;
    for (size_t j = 0; j < clients.size(); ++j) tails += "--- " + names[j] + "\n" + clients[j]->ErrorsTail() + "\n";
    FAIL() << names[i] << " did not finish\n" << tails << "--- server\n" << server_->ErrorsTail();
  }

  // Pot 800, fee 80; the places get 60, 30 and 10 percent of the pot.
  const std::vector<int64_t> prizes{432, 216, 72, 0};
  const auto first = ResultOf(*clients[0]);
  ASSERT_EQ(first["result"].size(), 4u) << first.dump();
  std::map<std::string, int64_t> expected;
  for (size_t r = 0; r < 4; ++r) {
    const auto& entry = first["result"][r];
    EXPECT_EQ(entry["Rank"], int(r + 1)) << entry.dump();
    EXPECT_EQ(entry["Amount"], std::to_string(prizes[r])) << entry.dump();
    expected[entry["UserId"].get<std::string>()] = 1000 - 200 + prizes[r];
  }
  ASSERT_EQ(expected.size(), 4u);
  for (size_t i = 0; i < names.size(); ++i) {
    const auto result = ResultOf(*clients[i]);
    EXPECT_EQ(result["result"], first["result"]) << names[i];
    EXPECT_EQ(result["gold"], expected.at(ids[names[i]])) << names[i];
    EXPECT_EQ(Gold(ids[names[i]]), expected.at(ids[names[i]])) << names[i];
  }
}

// Ann and Bob in a one-on-one; Bob's program is killed once the match has begun and its first
// moves were made.
class AutoplayKillTest : public AutoplayProcessTest {
 protected:
  void StartAndKillBob() {
    ann_ = OpenAccount("ann", 1000);
    bob_ = OpenAccount("bob", 1000);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    annClient_ = Client("ann", "one_on_one:Classic:100");
    ASSERT_TRUE(annClient_->WaitFor("room service: created", deadline_, true)) << annClient_->ErrorsTail();
    auto bob = Client("bob", "one_on_one:Classic:100");
    // Its own choices have reached the board: it is in the middle of the match.
    ASSERT_TRUE(bob->WaitFor("autoplay: dice", deadline_, true)) << bob->ErrorsTail();
    bob->Kill();
  }
  const Clock::time_point deadline_ = Clock::now() + std::chrono::seconds(120);
  std::string ann_, bob_;
  std::unique_ptr<Child> annClient_;
};

TEST_F(AutoplayKillTest, AClientStartedAgainRejoinsItsMatchWithThePinsWhereTheServerHasThem) {
  ASSERT_NO_FATAL_FAILURE(StartAndKillBob());
  auto again = Client("bob", "one_on_one:Classic:100", "-again");
  ASSERT_EQ(again->Wait(deadline_), 0) << again->ErrorsTail();
  ASSERT_EQ(annClient_->Wait(deadline_), 0) << annClient_->ErrorsTail();
  const std::string log = again->Errors();
  // The backend named the room it still holds a seat in, and it came back as the same player.
  EXPECT_NE(log.find("(rejoinRoom)"), std::string::npos) << again->ErrorsTail();
  // The server re-sent where the pins stand; every move chosen from that board was accepted.
  EXPECT_NE(log.find(Received(protocol::match::UPDATED_PLAYER_DATA)), std::string::npos) << again->ErrorsTail();
  EXPECT_EQ(log.find("that move is not allowed"), std::string::npos) << again->ErrorsTail();
  const auto a = ResultOf(*annClient_), b = ResultOf(*again);
  EXPECT_EQ(a["result"], b["result"]);
  ASSERT_EQ(a["result"].size(), 2u);
  const std::string winner = a["result"][0]["UserId"];
  const std::map<std::string, int64_t> expected{{winner, 1080}, {winner == ann_ ? bob_ : ann_, 900}};
  EXPECT_EQ(Gold(ann_), expected.at(ann_));
  EXPECT_EQ(Gold(bob_), expected.at(bob_));
}

// A vanished client is away, not idle: each of its turns runs its time and is then played by the
// server (announced to the others as DESTROY_PIN), none counts as a missed turn, and at the away
// limit its seat goes: Ann wins the pot and Bob loses his stake.
TEST_F(AutoplayKillTest, AClientThatNeverComesBackIsRemovedAtTheAwayLimitAndTheOtherWins) {
  ASSERT_NO_FATAL_FAILURE(StartAndKillBob());
  ASSERT_EQ(annClient_->Wait(deadline_), 0) << annClient_->ErrorsTail();
  const auto a = ResultOf(*annClient_);
  ASSERT_EQ(a["result"].size(), 2u) << a.dump();
  const std::string log = annClient_->Errors();
  EXPECT_NE(log.find(Received(protocol::match::DESTROY_PIN)), std::string::npos) << annClient_->ErrorsTail();
  EXPECT_NE(log.find(Received(protocol::match::LEAVE_PLAYER) + ", data is : {\"UserId\":\"" + bob_ + "\",\"BgCount\":6"),
            std::string::npos)
      << annClient_->ErrorsTail();
  // Bob's turns were never missed ones.
  EXPECT_EQ(log.find("\"UserId\":\"" + bob_ + "\",\"TurnSkip\":1"), std::string::npos);
  EXPECT_EQ(a["result"][0]["UserId"], ann_);
  EXPECT_EQ(a["result"][0]["Amount"], "180");
  EXPECT_EQ(a["result"][1]["IsLeftRoom"], true);
  EXPECT_EQ(a["gold"], 1080);
  EXPECT_EQ(Gold(ann_), 1080);
  EXPECT_EQ(Gold(bob_), 900);
}

// Ann and Bob in a one-on-one when their server goes away in the middle of it, stopped with
// SIGTERM or killed, and is started again on the same port with the same session secret: the
// new process has no rooms. Each player looks for the match again and is shown in the menu why
// it ended.
class AutoplayRestartTest : public AutoplayProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(AutoplayRestartTest, BothPlayersEndInTheMenuWithTheNoticeOfTheirEndedMatch) {
  const int signal = GetParam();
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  OpenAccount("ann", 1000);
  OpenAccount("bob", 1000);
  std::vector<std::string> env{"LUDO_SERVER_SESSION_SECRET=process-restart-test-secret-0123456789abcdef"};
  ASSERT_NO_FATAL_FAILURE(StartServer(env));
  const std::string url = url_;
  auto ann = Client("ann", "one_on_one:Classic:100");
  ASSERT_TRUE(ann->WaitFor("room service: created", deadline, true)) << ann->ErrorsTail();
  auto bob = Client("bob", "one_on_one:Classic:100");
  ASSERT_TRUE(bob->WaitFor("autoplay: dice", deadline, true)) << bob->ErrorsTail();

  server_->Signal(signal);
  ASSERT_NE(server_->Wait(deadline), -1) << "the server did not end";
  env.push_back("LUDO_SERVER_PORT=" + url.substr(url.rfind(':') + 1));
  ASSERT_NO_FATAL_FAILURE(StartServer(env));
  ASSERT_EQ(url_, url) << "the same port";

  // Only a stopping server can say so; a killed one is just gone.
  const std::string notice = signal == SIGTERM ? "match_ended_server_restart" : "match_not_resumed";
  for (Child* c : {ann.get(), bob.get()}) {
    EXPECT_TRUE(c->WaitFor("menu: notice '" + notice + "' shown", deadline, true)) << c->ErrorsTail();
    const std::string log = c->Errors();
    EXPECT_NE(log.find("rejoinRoom failed"), std::string::npos) << c->ErrorsTail();
    EXPECT_EQ(log.find("the session token was refused"), std::string::npos) << "the same user came back";
  }
}

INSTANTIATE_TEST_SUITE_P(StoppedOrKilled, AutoplayRestartTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == SIGTERM ? "Sigterm" : "Sigkill");
                         });

}  // namespace

// The connection check against a small HTTP server on loopback: "good" once the reference page
// has come (or failed: the check measures the connection), "slow" when its time limit runs out
// first, one outcome per check, and a newer check replaces an older one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/net/NetLoop.h"
#include "engine/net/NetworkReachability.h"
#include "services/InternetChecker.h"
#include "tests/engine/HttpTestServer.h"

using eng::testing::Always;
using eng::testing::Answer;
using eng::testing::TestHttpServer;

namespace {

class InternetCheckerTest : public ::testing::Test {
 protected:
  // The address and the time limit are static members shared by every test in the process, so they
  // are saved here and put back in TearDown.
  void SetUp() override {
    savedUrl_ = InternetChecker::ReferencePageUrl;
    savedLimit_ = InternetChecker::SlowAfterSeconds;
    checker = &engine.CreateObject("InternetChecker").AddComponent<InternetChecker>();
    engine.Step(1.0f / 60);
  }
  void TearDown() override {
    InternetChecker::ReferencePageUrl = savedUrl_;
    InternetChecker::SlowAfterSeconds = savedLimit_;
    eng::net::SetReachabilityProbe(nullptr);
  }
  void Check() {
    checker->CheckConnectionSpeed([this](std::string t) { good.push_back(std::move(t)); },
                                  [this](std::string t) { slow.push_back(std::move(t)); });
  }
  // Steps until the first outcome, or for 400 frames, about 6.7 seconds of engine time. The 20
  // frames after that give a second outcome, which would be wrong, time to show up.
  void Run(int frames = 400) {
    for (int i = 0; i < frames && good.size() + slow.size() == 0; ++i) Frame();
    for (int i = 0; i < 20; ++i) Frame();
  }
  void Frame() {
    // Engine time moves 1/60 second per frame, while the sleep gives the loopback traffic real
    // time to move. A limit in engine time can therefore run out in much less real time.
    engine.Step(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  eng::Engine engine;
  InternetChecker* checker = nullptr;
  std::vector<std::string> good, slow;

 private:
  std::string savedUrl_;
  double savedLimit_ = 0;
};

}  // namespace

TEST_F(InternetCheckerTest, APageThatComesInTimeIsAGoodConnectionWhateverItsStatus) {
  for (int status : {200, 404}) {
    TestHttpServer server(eng::net::NetLoop::Of(engine).context(), Always({status, {}, "page", "", false}));
    InternetChecker::ReferencePageUrl = server.Url("/");
    // Run stops as soon as either list has an entry, so results left from the first status would
    // end the second round before its page came.
    good.clear();
    slow.clear();
    Check();
    Run();
    EXPECT_EQ(good, (std::vector<std::string>{"Connection Speed Good!"})) << status;
    EXPECT_TRUE(slow.empty()) << status;
  }
}

TEST_F(InternetCheckerTest, APageStillComingWhenTheLimitRunsOutIsASlowConnection) {
  // The answer is a status line without the blank line that ends HTTP headers, so the response
  // stays incomplete and only the time limit can decide.
  TestHttpServer server(eng::net::NetLoop::Of(engine).context(), Always({200, {}, "", "HTTP/1.1 200 OK\r\n", true}));
  InternetChecker::ReferencePageUrl = server.Url("/");
  InternetChecker::SlowAfterSeconds = 1.0;  // sixty frames of the virtual clock
  Check();
  Run();
  EXPECT_TRUE(good.empty());
  EXPECT_EQ(slow, (std::vector<std::string>{"Connection Speed Slow!"}));
}

TEST_F(InternetCheckerTest, ANewerCheckReplacesTheOneRunning) {
  TestHttpServer held(eng::net::NetLoop::Of(engine).context(), Always({200, {}, "", "HTTP/1.1 200 OK\r\n", true}));
  TestHttpServer quick(eng::net::NetLoop::Of(engine).context(), Always({200, {}, "page", "", false}));
  InternetChecker::ReferencePageUrl = held.Url("/");
  InternetChecker::SlowAfterSeconds = 1.0;
  Check();
  // Five frames put the first check under way but far from its limit of sixty.
  for (int i = 0; i < 5; ++i) Frame();
  InternetChecker::ReferencePageUrl = quick.Url("/");
  Check();
  // Run would not do here: it stops about 20 frames after the quick page's result, possibly before
  // frame 60, where the replaced check would still report "slow" if it were alive.
  for (int i = 0; i < 200; ++i) Frame();  // past the first check's limit too
  EXPECT_EQ(good, (std::vector<std::string>{"Connection Speed Good!"}));
  EXPECT_TRUE(slow.empty());
}

TEST_F(InternetCheckerTest, TheNetworkCheckFollowsTheDevicesReachability) {
  eng::net::SetReachabilityProbe([] { return eng::net::Reachability::NotReachable; });
  EXPECT_FALSE(InternetChecker::CheckInternet());
  eng::net::SetReachabilityProbe([] { return eng::net::Reachability::ViaLocalAreaNetwork; });
  EXPECT_TRUE(InternetChecker::CheckInternet());
}

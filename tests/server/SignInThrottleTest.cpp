// Failed sign-ins slow further attempts per account and per address, doubling to a ceiling,
// fading after a quiet window; a success clears the account only; memory stays bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server/auth/SignInThrottle.h"

using server::SignInThrottle;
using std::chrono::milliseconds;

namespace {

SignInThrottle::Settings Small() {
  SignInThrottle::Settings s;
  s.freeFailures = 3;
  s.firstWait = milliseconds(1000);
  s.longestWait = milliseconds(8000);
  s.forgetAfter = milliseconds(60000);
  s.maxEntries = 100;
  return s;
}

const SignInThrottle::Clock::time_point t0{};

}  // namespace

TEST(SignInThrottle, FailuresPastTheFreeOnesWaitLongerEachTimeUpToTheCeiling) {
  SignInThrottle throttle(Small());
  auto now = t0;
  std::vector<long long> waits;
  for (int i = 0; i < 8; ++i) {
    now += throttle.Wait("asha@example.com", "10.0.0.1", now);  // the caller waits as told
    throttle.Failed("asha@example.com", "10.0.0.1", now);
    waits.push_back(throttle.Wait("asha@example.com", "10.0.0.1", now).count());
  }
  EXPECT_EQ(waits, (std::vector<long long>{0, 0, 0, 1000, 2000, 4000, 8000, 8000}));
}

TEST(SignInThrottle, AnAttemptWhileWaitingIsNotCountedAgain) {
  SignInThrottle throttle(Small());
  for (int i = 0; i < 4; ++i) throttle.Failed("a", "ip", t0);
  EXPECT_EQ(throttle.Wait("a", "ip", t0).count(), 1000);
  EXPECT_EQ(throttle.Wait("a", "ip", t0 + milliseconds(400)).count(), 600);  // asking is free
  EXPECT_EQ(throttle.Wait("a", "ip", t0 + milliseconds(1000)).count(), 0);
}

TEST(SignInThrottle, OneAddressGuessingManyAccountsStaysSlowedAndASuccessClearsOnlyTheAccount) {
  SignInThrottle throttle(Small());
  for (int i = 0; i < 4; ++i) throttle.Failed("user" + std::to_string(i) + "@example.com", "10.0.0.9", t0);
  EXPECT_EQ(throttle.Wait("fresh@example.com", "10.0.0.9", t0).count(), 1000);  // the address
  EXPECT_EQ(throttle.Wait("fresh@example.com", "10.0.0.10", t0).count(), 0);    // elsewhere: fine

  for (int i = 0; i < 4; ++i) throttle.Failed("ravi@example.com", "10.0.0.20", t0);
  EXPECT_EQ(throttle.Wait("ravi@example.com", "10.0.0.21", t0).count(), 1000);  // the account
  throttle.Succeeded("ravi@example.com");
  EXPECT_EQ(throttle.Wait("ravi@example.com", "10.0.0.21", t0).count(), 0);
  EXPECT_EQ(throttle.Wait("x@example.com", "10.0.0.20", t0).count(), 1000);  // its address still counts
}

TEST(SignInThrottle, CountsFadeAfterAQuietWindowAndMemoryStaysBounded) {
  SignInThrottle throttle(Small());
  for (int i = 0; i < 4; ++i) throttle.Failed("a", "ip", t0);
  EXPECT_EQ(throttle.Wait("a", "ip", t0 + milliseconds(60000)).count(), 0);
  throttle.Failed("a", "ip", t0 + milliseconds(60000));  // counting starts over
  EXPECT_EQ(throttle.Wait("a", "ip", t0 + milliseconds(60000)).count(), 0);

  for (int i = 0; i < 1000; ++i) throttle.Failed("user" + std::to_string(i), "addr" + std::to_string(i), t0);
  EXPECT_LE(throttle.Entries(), 100u);
}

// Sign-ins read the clock before they take their turn at the throttle, so one that read it a
// moment before another may come second. Nothing failed: neither waits.
TEST(SignInThrottle, AnAttemptThatReadTheClockAMomentEarlierIsNotMadeToWait) {
  SignInThrottle throttle(Small());
  auto later = throttle.Reserve("dee@example.com", {"127.0.0.1", "phone-d", false}, t0 + milliseconds(5));
  ASSERT_TRUE(later.Granted());
  auto earlier = throttle.Reserve("cid@example.com", {"127.0.0.1", "phone-c", false}, t0);
  EXPECT_TRUE(earlier.Granted()) << earlier.wait.count() << " ms";
  EXPECT_EQ(throttle.Wait("cid@example.com", "127.0.0.1", t0).count(), 0);
}

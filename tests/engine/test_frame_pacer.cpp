// The frame pacer on a clock of the test's own: how long it sleeps after a frame, never how
// long a real sleep takes.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/FramePacer.h"

namespace eng {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

struct FakeTime {
  Clock::time_point now{};
  std::vector<Clock::duration> sleeps;
  FramePacer Pacer() {
    return FramePacer([this] { return now; }, [this](Clock::duration d) {
      sleeps.push_back(d);
      now += d;
    });
  }
};

TEST(FramePacer, AFrameTimeIsJustUnderTheRefreshPeriod) {
  struct Case {
    double rate;
    Clock::duration expected;
  };
  const Case cases[] = {
      {60, 16'166'667ns},   // 1/60 s less half a millisecond
      {0, 16'166'667ns},    // no rate reported: 60 per second
      {-5, 16'166'667ns},
      {144, 6'444'444ns},
      {2000, 450'000ns},    // a tenth of the period at very high rates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_NEAR(double(FramePacer::FrameTime(c.rate).count()), double(c.expected.count()), 1000.0);
  }
}

TEST(FramePacer, AQuickFrameSleepsOutItsTimeAndASlowOneDoesNot) {
  FakeTime t;
  FramePacer pacer = t.Pacer();
  const Clock::duration frame = FramePacer::FrameTime(60);
  t.now += 2ms;  // drawn in 2 ms, presenting returned at once
  pacer.EndFrame(60);
  ASSERT_EQ(t.sleeps.size(), 1u);
  EXPECT_EQ(t.sleeps[0], frame - 2ms);

  t.now += frame + 1ms;  // presenting waited for the display, or the frame was slow
  pacer.EndFrame(60);
  EXPECT_EQ(t.sleeps.size(), 1u);

  t.now += 5ms;  // the next frame counts from the end of the slow one, not from a missed deadline
  pacer.EndFrame(0);
  ASSERT_EQ(t.sleeps.size(), 2u);
  EXPECT_EQ(t.sleeps[1], frame - 5ms);
}

}  // namespace
}  // namespace eng

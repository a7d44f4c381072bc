/*
 * Steps a real engine by hand and checks where tweens leave an object's transform, how often their
 * callbacks fire and which handles still play. The fixture supplies a fresh engine with one
 * object, and tweens advance only as Step or Advance passes time. Durations are overshot where
 * just the end state matters and hit exactly where the finishing frame is under test. The easing
 * curves are checked without an engine.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/Engine.h"
#include "engine/Tween.h"

using namespace eng;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class TweenTest : public ::testing::Test {
 protected:
  // Must stay declared before tw and o, whose initialisers use it.
  Engine e;
  Tweens& tw = Tweens::Of(e);
  Object& o = e.CreateObject("o");
};

TEST_F(TweenTest, MoveLocalLandsExactlyOnTheTargetAndCallsBackOnce) {
  o.transform.localPosition = {1, 1, 1};
  int done = 0;
  const Vec3 to{0.3f, -2.7f, 5.1f};
  auto h = tw.MoveLocal(o, to, 0.5f, Ease::OutQuad);
  tw.OnComplete(h, [&] { ++done; });
  e.Step(kFrame);
  const Vec3 mid = o.transform.localPosition;
  EXPECT_NE(mid, (Vec3{1, 1, 1}));
  EXPECT_NE(mid, to);
  e.Advance(0.6, kFrame);
  EXPECT_EQ(o.transform.localPosition, to);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(tw.IsPlaying(h));
  EXPECT_EQ(tw.Count(), 0u);
}

TEST_F(TweenTest, EndsOnTheFrameItsTimeIsUpNotBefore) {
  int done = 0;
  tw.OnComplete(tw.ScaleTo(o, {2, 2, 2}, 0.5f), [&] { ++done; });
  // 0.125 is exact in binary, so three steps reach 0.375 and the fourth reaches 0.5 with no
  // rounding to shift the last frame.
  e.Advance(0.5 - 0.125, 0.125f);
  EXPECT_EQ(done, 0);
  e.Step(0.125f);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(o.transform.localScale, (Vec3{2, 2, 2}));
}

TEST_F(TweenTest, PunchScaleSwingsAndReturnsToTheOriginalScale) {
  o.transform.localScale = {1.5f, 1.5f, 1};
  tw.PunchScale(o, {0.3f, 0.3f, 0}, 0.4f, 6, 0.5f);
  float maxX = 0, minX = 10;
  // Twenty frames cover about 0.33 s of the 0.4 s punch, so the extremes are sampled while it
  // still swings.
  for (int i = 0; i < 20; ++i) {
    e.Step(kFrame);
    maxX = std::max(maxX, o.transform.localScale.x);
    minX = std::min(minX, o.transform.localScale.x);
  }
  EXPECT_GT(maxX, 1.6f);
  EXPECT_LT(minX, 1.5f) << "the swings go back past the original";
  EXPECT_GT(minX, 1.5f - 0.3f * 0.5f - 1e-4f) << "shortened by the elasticity";
  e.Advance(0.2, kFrame);
  EXPECT_EQ(o.transform.localScale, (Vec3{1.5f, 1.5f, 1}));
}

TEST_F(TweenTest, ARepeatedPunchDoesNotDrift) {
  // Each punch gets about 0.05 s of its 0.3 s, so the next one starts on a scale that is off rest.
  // Taking that scale as the original would leave an offset at the end.
  for (int i = 0; i < 5; ++i) {
    tw.PunchScale(o, {0.4f, 0.4f, 0.4f}, 0.3f);
    e.Advance(0.05, kFrame);  // cut short by the next one
  }
  e.Advance(0.5, kFrame);
  EXPECT_EQ(o.transform.localScale, Vec3::One());
}

TEST_F(TweenTest, KilledWithTheObjectSilently) {
  Object& child = o.CreateChild("child");
  int done = 0, applied = 0;
  tw.OnComplete(tw.MoveLocal(child, {5, 0, 0}, 0.5f), [&] { ++done; });
  tw.OnComplete(tw.ValueTo(o, 0, 1, 0.5f, [&](float) { ++applied; }), [&] { ++done; });
  e.Step(kFrame);
  const int appliedBefore = applied;
  o.Destroy();
  e.Advance(1.0, kFrame);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(applied, appliedBefore);
  EXPECT_EQ(tw.Count(), 0u);
}

TEST_F(TweenTest, KillStopsWhereItIsOrCompletes) {
  o.transform.localPosition = {0, 0, 0};
  int done = 0;
  auto h = tw.MoveLocal(o, {10, 0, 0}, 1.0f, Ease::Linear);
  tw.OnComplete(h, [&] { ++done; });
  e.Advance(0.5, kFrame);
  tw.Kill(h);
  const Vec3 at = o.transform.localPosition;
  e.Advance(1.0, kFrame);
  EXPECT_EQ(o.transform.localPosition, at);
  EXPECT_EQ(done, 0);

  auto r = tw.RotateTo(o, {0, 90, 0}, 1.0f);
  tw.OnComplete(r, [&] { ++done; });
  e.Step(kFrame);
  // With true the tween is finished rather than dropped: the rotation jumps to its target and the
  // callback takes done from 0 to 1.
  tw.KillAll(o, true);
  EXPECT_EQ(o.transform.localEulerAngles, (Vec3{0, 90, 0}));
  EXPECT_EQ(done, 1);
}

TEST_F(TweenTest, UnscaledTweensRunWhileTimeIsStoppedAndDelaysWait) {
  e.time().timeScale = 0;
  std::vector<float> seen;
  auto scaled = tw.ValueTo(0, 1, 0.2f, [&](float) {});
  auto real = tw.ValueTo(0, 1, 0.2f, [&](float v) { seen.push_back(v); });
  tw.SetUnscaled(real);
  e.Advance(0.5, kFrame);
  EXPECT_TRUE(tw.IsPlaying(scaled));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0f);
  EXPECT_FALSE(tw.IsPlaying(real));

  e.time().timeScale = 1;
  o.transform.localPosition = {};
  auto delayed = tw.MoveLocal(o, {1, 0, 0}, 0.1f);
  // A 0.3 s delay plus 0.1 s of movement ends at 0.4 s: still waiting at 0.25, over by 0.55.
  tw.SetDelay(delayed, 0.3f);
  e.Advance(0.25, kFrame);
  EXPECT_EQ(o.transform.localPosition, (Vec3{}));
  e.Advance(0.3, kFrame);
  EXPECT_EQ(o.transform.localPosition, (Vec3{1, 0, 0}));
}

TEST_F(TweenTest, CompletionMayStartTheNextTween) {
  // The callback adds a tween while another is being completed, so the update has to cope with new
  // tweens at that point.
  tw.OnComplete(tw.MoveLocal(o, {1, 0, 0}, 0.1f), [&] { tw.MoveLocal(o, {2, 0, 0}, 0.1f); });
  e.Advance(0.5, kFrame);
  EXPECT_EQ(o.transform.localPosition, (Vec3{2, 0, 0}));
}

TEST(Ease, EveryCurveStartsAtZeroAndEndsAtOne) {
  for (Ease ease : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::OutBack,
                    Ease::OutElastic, Ease::OutBounce}) {
    EXPECT_NEAR(EaseValue(ease, 0), 0, 1e-5) << int(ease);
    EXPECT_NEAR(EaseValue(ease, 1), 1, 1e-5) << int(ease);
  }
  EXPECT_GT(EaseValue(Ease::OutBack, 0.7f), 1) << "overshoots";
  EXPECT_FLOAT_EQ(EaseValue(Ease::InOutQuad, 0.5f), 0.5f);
}

}  // namespace

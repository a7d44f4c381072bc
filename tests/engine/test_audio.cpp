/*
 * Checks sound playback and sample generation, running playback on SDL's dummy driver so that no
 * sound hardware is needed. The playback tests share two pieces of global state, the device behind
 * AudioDevice::Get() and the list of played clip names, so their fixture resets both around each
 * test. That list records Play calls, while IsPlaying reports a live sound, and several tests tell
 * the two apart. The clip and synthesis tests open no device and measure the samples directly.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Audio.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

using eng::AudioClip;
using eng::AudioDevice;
using eng::AudioPlayer;
using eng::testing::LogCapture;
using eng::testing::ScopedEnv;

int Peak(const std::vector<int16_t>& s) {
  int peak = 0;
  // Widened to int before abs, so that -32768 counts as 32768, which int16_t cannot hold.
  for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
  return peak;
}

int ZeroCrossings(const std::vector<int16_t>& s, size_t from, size_t to) {
  int n = 0;
  // Zero counts as positive, so a wave touching zero between two positive samples adds nothing.
  // Starting at from + 1 keeps s[i - 1] inside the range.
  for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
  return n;
}

// Members are built before SetUp and destroyed after TearDown, so the driver variable is set for
// the whole time the device is open.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eng::ClearPlayedClipNames();
    ASSERT_TRUE(AudioDevice::Get().Open());
  }
  void TearDown() override {
    AudioDevice::Get().Close();
    eng::ClearPlayedClipNames();
  }

  // Never audible, whoever runs the tests.
  ScopedEnv driver{"SDL_AUDIODRIVER", "dummy"};
  std::shared_ptr<AudioClip> tone =
      AudioClip::FromSamples(eng::SynthTone(440.0f, 2.0f, 0.5f), 44100, "dice");
};

TEST_F(AudioTest, PlayingRecordsTheClipAndRunsUntilStopped) {
  EXPECT_TRUE(AudioDevice::Get().IsOpen());
  AudioPlayer player;
  player.SetClip(tone);
  EXPECT_FALSE(player.IsPlaying());
  player.Play();
  EXPECT_TRUE(player.IsPlaying());
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
  player.SetLoop(true);
  player.Play();
  EXPECT_TRUE(player.IsPlaying());
  // Stop leaves the list alone, so the two Play calls leave two entries.
  EXPECT_EQ(eng::PlayedClipNames(), (std::vector<std::string>{"dice", "dice"}));
}

TEST_F(AudioTest, PlayersOfOneClipAreIndependent) {
  AudioPlayer a;
  AudioPlayer b;
  a.SetClip(tone);
  b.SetClip(tone);
  a.Play();
  b.Play();
  EXPECT_TRUE(a.IsPlaying());
  EXPECT_TRUE(b.IsPlaying());
  a.Stop();
  EXPECT_FALSE(a.IsPlaying());
  EXPECT_TRUE(b.IsPlaying());
  {
    AudioPlayer gone;
    gone.SetClip(tone);
    gone.Play();
    EXPECT_TRUE(gone.IsPlaying());
  }
  EXPECT_TRUE(b.IsPlaying()) << "a destroyed player stops only its own sound";
  b.SetClip(AudioClip::FromSamples(eng::SynthTone(880.0f, 0.1f, 0.5f), 44100, "click"));
  EXPECT_FALSE(b.IsPlaying()) << "a new clip stops the old sound";
}

TEST_F(AudioTest, VolumeIsClamped) {
  AudioPlayer p;
  EXPECT_FLOAT_EQ(p.Volume(), 1.0f);
  struct Case {
    float in, out;
  };
  // Values outside 0 to 1 go to the nearer end; NaN has no nearer end and must become silence.
  for (Case c : {Case{0.25f, 0.25f}, Case{2.0f, 1.0f}, Case{-1.0f, 0.0f},
                 Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    p.SetVolume(c.in);
    EXPECT_FLOAT_EQ(p.Volume(), c.out) << c.in;
  }
  p.SetClip(tone);
  p.Play();
  p.SetVolume(0.5f);
  EXPECT_TRUE(p.IsPlaying());
}

TEST_F(AudioTest, WithoutADeviceEverythingIsSilentButRecorded) {
  AudioDevice::Get().Close();
  EXPECT_FALSE(AudioDevice::Get().IsOpen());
  AudioPlayer player;
  player.SetClip(tone);
  player.Play();
  EXPECT_FALSE(player.IsPlaying());
  player.Stop();
  EXPECT_EQ(eng::PlayedClipNames(), std::vector<std::string>{"dice"});

  // The clip converts itself again for a reopened device.
  ASSERT_TRUE(AudioDevice::Get().Open());
  player.Play();
  EXPECT_TRUE(player.IsPlaying());
}

TEST_F(AudioTest, ASoundOfAClosedDeviceIsNotTakenForPlaying) {
  AudioPlayer player;
  player.SetClip(tone);
  player.Play();
  // The player is not told to stop, so it still remembers a sound that ended with the old device.
  AudioDevice::Get().Close();
  ASSERT_TRUE(AudioDevice::Get().Open());
  EXPECT_FALSE(player.IsPlaying());
  AudioPlayer other;
  other.SetClip(tone);
  other.Play();
  EXPECT_TRUE(other.IsPlaying());
  player.Stop();
  EXPECT_TRUE(other.IsPlaying()) << "a stale player must not stop a channel it no longer owns";
}

TEST_F(AudioTest, PlayWithoutClipOrWithEmptyClipIsHarmless) {
  LogCapture log;
  AudioPlayer player;
  player.Play();
  EXPECT_TRUE(eng::PlayedClipNames().empty());
  EXPECT_TRUE(log.AnyContains("[warning]"));
  // Unlike a missing clip, an empty one has a name to record, though there is nothing to play.
  player.SetClip(AudioClip::FromSamples({}, 44100, "empty"));
  player.Play();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(eng::PlayedClipNames(), std::vector<std::string>{"empty"});
}

TEST(AudioClipTest, KeepsSamplesAndRefusesImpossibleRates) {
  auto clip = AudioClip::FromSamples(std::vector<int16_t>(22050, 1), 22050, "half");
  EXPECT_EQ(clip->Name(), "half");
  EXPECT_EQ(clip->SampleRate(), 22050);
  EXPECT_FLOAT_EQ(clip->Seconds(), 1.0f);
  EXPECT_EQ(AudioClip::FromSamples({1, 2}, 0)->SampleRate(), 44100);
  EXPECT_EQ(AudioClip::FromSamples({1, 2}, -5)->SampleRate(), 44100);
}

TEST(SynthToneTest, HasTheLengthLoudnessAndQuietEnds) {
  const auto s = eng::SynthTone(440.0f, 0.5f, 0.6f, 44100);
  ASSERT_EQ(s.size(), 22050u);
  // The bounds are 19661 and 18021: the peak may pass 0.6 of full scale by rounding only, yet must
  // come close to it.
  EXPECT_LE(Peak(s), int(0.6 * 32767) + 1);
  EXPECT_GT(Peak(s), int(0.55 * 32767));
  EXPECT_EQ(s.front(), 0);
  EXPECT_LE(std::abs(int(s.back())), 1);
  // 440 Hz: about 880 sign changes a second.
  EXPECT_NEAR(ZeroCrossings(s, 0, s.size()), 440, 6);
}

TEST(SynthToneTest, GlideRaisesThePitch) {
  const auto s = eng::SynthTone(300.0f, 1.0f, 0.5f, 44100, 1200.0f, 0.001f, 0.001f);
  const size_t tenth = s.size() / 10;
  const int early = ZeroCrossings(s, 0, tenth);
  const int late = ZeroCrossings(s, s.size() - tenth, s.size());
  // The pitch rises fourfold in all, but each tenth averages part of the glide. A steady rise
  // gives about 345 Hz and 1155 Hz, or 69 and 231 crossings, hence a factor of 3 and not 4.
  EXPECT_GT(late, 3 * early);
}

TEST(SynthToneTest, WaveformsStayWithinTheVolume) {
  for (auto w : {eng::Waveform::kSine, eng::Waveform::kTriangle, eng::Waveform::kSquare}) {
    const auto s = eng::SynthTone(220.0f, 0.2f, 0.8f, 44100, 0.0f, 0.01f, 0.05f, w);
    EXPECT_LE(Peak(s), int(0.8 * 32767) + 1);
    EXPECT_GT(Peak(s), int(0.7 * 32767));
  }
}

TEST(SynthToneTest, ClampsNonsenseArguments) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(eng::SynthTone(440.0f, -1.0f, 0.5f).empty());
  EXPECT_TRUE(eng::SynthTone(440.0f, nan, 0.5f).empty());
  EXPECT_EQ(eng::SynthTone(440.0f, 1e9f, 0.5f, 8000).size(), 30u * 8000u);
  EXPECT_EQ(Peak(eng::SynthTone(440.0f, 0.1f, nan)), 0);
  // Peak would return 32768 for a sample of -32768, so this also demands a symmetric limit.
  EXPECT_LE(Peak(eng::SynthTone(440.0f, 0.1f, 7.0f)), 32767);
  EXPECT_EQ(eng::SynthTone(1e9f, 0.1f, 0.5f, 1).size(), 800u) << "rate clamped to 8000";
}

TEST(SynthToneTest, MixSamplesExtendsAndSaturates) {
  std::vector<int16_t> into = {30000, -30000, 5};
  // 30000 + 10000 stops at 32767 instead of wrapping, and the fourth sample, past the old end, is
  // appended.
  eng::MixSamples(into, {10000, -10000, 1, 7}, 0);
  EXPECT_EQ(into, (std::vector<int16_t>{32767, -32768, 6, 7}));
  // Offset 6 lies beyond the four samples, so indices 4 and 5 are filled with zeros before 100 *
  // 0.5 = 50 lands.
  eng::MixSamples(into, {100}, 6, 0.5f);
  EXPECT_EQ(into, (std::vector<int16_t>{32767, -32768, 6, 7, 0, 0, 50}));
  // Offset plus length would wrap round to 0 here; the mix must leave the vector's size alone.
  eng::MixSamples(into, {1}, std::numeric_limits<size_t>::max());
  EXPECT_EQ(into.size(), 7u);
  EXPECT_EQ(eng::Silence(0.5f, 8000).size(), 4000u);
}

}  // namespace

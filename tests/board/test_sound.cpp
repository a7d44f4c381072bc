// The sound manager on a real engine (headless, dummy audio driver) and the synthesized clips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/GameSoundManger.h"
#include "board/SoundClips.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "tests/board/TempPrefs.h"

namespace {

// Checks the sound manager inside a running engine, then the generated clips as raw samples. The
// fixture's tests get the manager through Ensure, change the "SoundOn" pref or the scene, step a
// frame and read back the source volumes, because the manager applies a change on a frame and not
// at the moment of the write. The last test needs no engine and measures length, loudness and
// edges of each clip. The order of these names is shared: Sources(), SoundClips::All() and the
// limits table are all compared with it by index.
const std::vector<std::string> kSourceNames = {
    "SoundButtonClick", "SoundBgMusic", "SoundGameStart", "WinnerScreen", "PinMove",
    "DiceRoll",         "StopPoint",    "WinBox",         "BiteSound",    "Got6OnDice"};

class SoundManager : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<eng::Engine>();
    // The scenes hold a single bare object because the tests need only their names: the music is
    // expected at 0.5 in "Menu" and at 0 in "GamePlay".
    engine_->scenes().Register("Menu", [](eng::Engine& e) { e.CreateObject("MenuCanvas"); });
    engine_->scenes().Register("GamePlay", [](eng::Engine& e) { e.CreateObject("Board"); });
    // A scene that brings its own sound manager, as a scene saved with one would.
    engine_->scenes().Register("WithManager", [](eng::Engine& e) {
      e.CreateObject("SceneSoundManager").AddComponent<GameSoundManger>();
    });
    engine_->scenes().LoadScene("Menu");
  }
  void TearDown() override {
    // The engine goes here, while prefs_ still exists. A test that has already reset it loses
    // nothing, since resetting an empty unique_ptr does nothing.
    engine_.reset();
  }
  void Frame() { engine_->Step(1 / 60.f); }
  // Loads and then steps one frame, so the volumes read afterwards are those the manager set for
  // the new scene.
  void Load(const std::string& scene) {
    engine_->scenes().LoadScene(scene);
    Frame();
  }
  // Volumes of the ten sources in declaration order.
  static std::vector<float> Volumes(GameSoundManger& m) {
    std::vector<float> v;
    for (auto* s : m.Sources()) v.push_back(s->Volume());
    return v;
  }
  // Index 1 is "SoundBgMusic" in the shared order, so Expected(0.5f, 1.0f) is 1, 0.5 and then
  // eight more ones.
  static std::vector<float> Expected(float music, float others) {
    std::vector<float> v(10, others);
    v[1] = music;
    return v;
  }
  // Looks under both roots because Ensure puts its manager under the persistent root, while one
  // brought by a scene sits under the scene root. Searching only one of them would miss a
  // duplicate.
  static size_t Managers(eng::Engine& e) {
    std::vector<GameSoundManger*> found;
    e.SceneRoot().GetComponentsInChildren(found, true);
    e.PersistentRoot().GetComponentsInChildren(found, true);
    return found.size();
  }

  TempPrefs prefs_{"ludo-sound"};  // before the engine: made before it, removed after it
  std::unique_ptr<eng::Engine> engine_;
};

TEST_F(SoundManager, EnsureMakesOnePersistentManagerWhoseSourcesCarryTheirClips) {
  GameSoundManger& m = GameSoundManger::Ensure(*engine_);
  // Instance() already finds the manager before any frame has run, whereas the instance field
  // stays null until the Frame() below lets it start.
  EXPECT_EQ(GameSoundManger::Instance(), &m);
  EXPECT_EQ(GameSoundManger::instance, nullptr) << "instance is set when the manager starts";
  EXPECT_EQ(&GameSoundManger::Ensure(*engine_), &m);
  EXPECT_EQ(m.object().name, "GameSoundManger");
  EXPECT_EQ(m.object().Parent(), &engine_->PersistentRoot());
  Frame();
  EXPECT_EQ(GameSoundManger::instance, &m);
  EXPECT_EQ(Managers(*engine_), 1u);

  auto sources = m.Sources();
  for (size_t i = 0; i < sources.size(); ++i) {
    ASSERT_NE(sources[i]->Clip(), nullptr) << kSourceNames[i];
    EXPECT_EQ(sources[i]->Clip()->Name(), kSourceNames[i]);
    EXPECT_EQ(sources[i]->Clip(), SoundClips::Named(kSourceNames[i])) << "clips are shared";
    EXPECT_EQ(sources[i]->Loop(), i == 1) << kSourceNames[i] << ": only the music loops";
  }
}

TEST_F(SoundManager, FreshInstallHasSoundOnWithMusicHalfInMenuAndMutedInPlayScene) {
  // The test is about a missing key, not a stored 0, so it must begin with prefs that never held
  // the setting.
  ASSERT_FALSE(eng::Prefs().HasKey("SoundOn"));
  GameSoundManger& m = GameSoundManger::Ensure(*engine_);
  Frame();
  EXPECT_TRUE(GameSoundManger::SoundIsOn());
  EXPECT_EQ(Volumes(m), Expected(0.5f, 1.0f));
  // The reference m stays valid across these loads because the manager hangs under the persistent
  // root, not in the scene being replaced.
  Load("GamePlay");
  Frame();
  EXPECT_EQ(Volumes(m), Expected(0.0f, 1.0f));
  Load("Menu");
  EXPECT_EQ(Volumes(m), Expected(0.5f, 1.0f));
}

TEST_F(SoundManager, SwitchingSoundOffSilencesAllTenOnTheNextFrameAndOnRestores) {
  struct Case {
    const char* scene;
    float musicWhenOn;
  };
  GameSoundManger& m = GameSoundManger::Ensure(*engine_);
  // Each pass ends with the pref back at 0, so the second scene also starts with sound on.
  for (const Case& c : {Case{"Menu", 0.5f}, Case{"GamePlay", 0.0f}}) {
    SCOPED_TRACE(c.scene);
    Load(c.scene);
    eng::Prefs().SetInt("SoundOn", 1);  // inverted: 1 means the user switched sound off
    Frame();
    EXPECT_FALSE(GameSoundManger::SoundIsOn());
    EXPECT_EQ(Volumes(m), Expected(0.0f, 0.0f));
    eng::Prefs().SetInt("SoundOn", 0);
    Frame();
    EXPECT_EQ(Volumes(m), Expected(c.musicWhenOn, 1.0f));
  }
  // Any value but 0 means off.
  eng::Prefs().SetInt("SoundOn", 7);
  Frame();
  // The last scene loaded is "GamePlay", where the music is at 0 anyway; the other nine sources
  // are what show that 7 means off.
  EXPECT_EQ(Volumes(m), Expected(0.0f, 0.0f));
}

TEST_F(SoundManager, ASecondManagerRemovesItselfAndTheFirstSurvivesSceneLoads) {
  GameSoundManger& first = GameSoundManger::Ensure(*engine_);
  Frame();

  // Created in the running scene: it removes its object at once and never starts.
  eng::Object& extra = engine_->CreateObject("LateManager");
  extra.AddComponent<GameSoundManger>();
  EXPECT_TRUE(extra.IsDestroyPending());
  // Destruction is only pending until a frame runs, which is why extra could still be read above
  // and the lookup by name comes after this step.
  Frame();
  EXPECT_EQ(engine_->FindObject("LateManager"), nullptr);

  // Brought by a loaded scene.
  Load("WithManager");
  Frame();
  EXPECT_EQ(engine_->FindObject("SceneSoundManager"), nullptr);
  EXPECT_EQ(GameSoundManger::instance, &first);
  EXPECT_EQ(GameSoundManger::Instance(), &first);

  Load("Menu");
  EXPECT_EQ(Managers(*engine_), 1u);
  EXPECT_EQ(engine_->FindObject("GameSoundManger"), &first.object());
  EXPECT_EQ(GameSoundManger::instance, &first);
  EXPECT_EQ(Volumes(first), Expected(0.5f, 1.0f)) << "the survivor still applies the setting";
}

TEST_F(SoundManager, DestroyedManagerClearsBothReferences) {
  GameSoundManger::Ensure(*engine_);
  Frame();
  ASSERT_NE(GameSoundManger::instance, nullptr);
  // Destroying the engine takes the persistent root and the manager with it. Both static lookups
  // must then give null, or the next test's Ensure could meet a dead manager.
  engine_.reset();
  EXPECT_EQ(GameSoundManger::instance, nullptr);
  EXPECT_EQ(GameSoundManger::Instance(), nullptr);
}

TEST_F(SoundManager, PlaysAreRecordedButSoundOffKeepsThemSilent) {
  GameSoundManger& m = GameSoundManger::Ensure(*engine_);
  // The list of played names is shared by the whole process, so it is emptied before the first
  // frame to leave only what the manager's start adds.
  eng::ClearPlayedClipNames();
  Frame();
  // The looping music starts by itself with the manager.
  EXPECT_EQ(eng::PlayedClipNames(), std::vector<std::string>{"SoundBgMusic"});
  // Without an open device nothing is really heard, so checks that a source is playing or audible
  // run only when there is one. The recorded names and the checks for silence hold either way.
  const bool device = eng::AudioDevice::Get().IsOpen();

  eng::ClearPlayedClipNames();
  m.PlayButtonClick();
  m.BiteSound.Play();
  EXPECT_EQ(eng::PlayedClipNames(), (std::vector<std::string>{"SoundButtonClick", "BiteSound"}));
  if (device) {
    EXPECT_TRUE(m.BiteSound.IsAudible());
  }

  eng::Prefs().SetInt("SoundOn", 1);
  Frame();
  EXPECT_FALSE(m.BiteSound.IsAudible()) << "a sound already playing is silenced too";
  eng::ClearPlayedClipNames();
  m.PlayButtonClick();
  m.PinMove.Play();
  EXPECT_EQ(eng::PlayedClipNames(), (std::vector<std::string>{"SoundButtonClick", "PinMove"}));
  for (auto* s : m.Sources()) {
    EXPECT_FALSE(s->IsAudible()) << s->Clip()->Name();
    EXPECT_EQ(s->Volume(), 0.0f);
  }
  EXPECT_FALSE(m.SoundButtonClick.IsPlaying()) << "a one-shot asked to play at volume 0 is halted";
  if (device) {
    EXPECT_TRUE(m.SoundBgMusic.IsPlaying()) << "the music keeps its place, muted";
  }

  // Switching back on must not bring the muted click back half-way; the music is heard again.
  eng::Prefs().SetInt("SoundOn", 0);
  Frame();
  EXPECT_FALSE(m.SoundButtonClick.IsPlaying());
  if (device) {
    EXPECT_TRUE(m.SoundBgMusic.IsAudible());
  }
}

// ------------------------------------------------------------------------------------------

TEST(SoundClipsTest, TenDistinctClipsWithinTheirLengthsNeverClippingAndEndingInSilence) {
  struct Limits {
    const char* name;
    float minSeconds, maxSeconds;
  };
  // Rows follow the order of SoundClips::All(), as the loop below pairs them by index; the size
  // check of 10 comes first so that all[i] stays in range.
  const Limits table[] = {
      {"SoundButtonClick", 0.03f, 0.1f}, {"SoundBgMusic", 4.0f, 8.0f},
      {"SoundGameStart", 0.3f, 0.6f},    {"WinnerScreen", 0.3f, 0.6f},
      {"PinMove", 0.04f, 0.08f},         {"DiceRoll", 0.35f, 0.6f},
      {"StopPoint", 0.15f, 0.6f},        {"WinBox", 0.3f, 0.6f},
      {"BiteSound", 0.2f, 0.6f},         {"Got6OnDice", 0.2f, 0.6f},
  };
  const auto& all = SoundClips::All();
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(&SoundClips::All(), &all);
  EXPECT_EQ(SoundClips::All()[0], all[0]) << "made once and cached";
  EXPECT_EQ(SoundClips::Named("NoSuchSound"), nullptr);

  for (size_t i = 0; i < std::size(table); ++i) {
    const Limits& l = table[i];
    SCOPED_TRACE(l.name);
    ASSERT_EQ(all[i]->Name(), l.name);
    ASSERT_EQ(all[i]->Name(), kSourceNames[i]);
    const auto& s = all[i]->Samples();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(all[i]->SampleRate(), SoundClips::kSampleRate);
    EXPECT_GE(all[i]->Seconds(), l.minSeconds);
    EXPECT_LE(all[i]->Seconds(), l.maxSeconds);

    int peak = 0;
    // Widening to int before abs lets -32768 become 32768, so a sample stuck at either end of the
    // 16-bit range fails the limit below.
    for (int16_t x : s) peak = std::max(peak, std::abs(int(x)));
    EXPECT_LT(peak, 32767) << "saturated";
    EXPECT_GT(peak, 1500) << "too quiet to hear";
    if (std::string(l.name) == "SoundBgMusic") {
      EXPECT_LT(peak, 16384) << "the music stays soft";
    }

    // Starts and ends at silence: no click when it starts, stops or loops.
    const size_t edge = size_t(0.005f * float(all[i]->SampleRate()));
    int tail = 0;
    for (size_t k = s.size() - edge; k < s.size(); ++k) tail = std::max(tail, std::abs(int(s[k])));
    // One percent of 32768 is 327.68, hence 328.
    EXPECT_LT(tail, 328) << "the last 5 ms must be under 1% of full scale";
    EXPECT_LE(std::abs(int(s.back())), 1);
    EXPECT_LE(std::abs(int(s.front())), 1);

    // Comparing only with earlier clips covers each pair once, 45 for ten clips.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(s, all[j]->Samples()) << "same as " << all[j]->Name();
  }
}

}  // namespace

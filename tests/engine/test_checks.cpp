// The engine's checks of what it assumes: a failed ENG_ASSERT stops a test build with the place
// and the message, and the engine's entry points refuse a call from a thread other than the one
// the engine was made on.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/MainThread.h"
#include "engine/Prefs.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Text.h"

namespace {

using eng::Engine;

#if LUDO_CHECKS

class EngineChecks : public ::testing::Test {
 protected:
  // A death test re-runs the test in a fresh process: with threads about, that is the safe way.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EngineChecks, AFailedCheckStopsWithItsPlaceAndMessageAndAPassedOneIsEvaluatedOnce) {
  int evaluated = 0;
  EXPECT_TRUE(ENG_ASSERT(++evaluated == 1, "counted once"));
  EXPECT_EQ(evaluated, 1);
  const void* controller = nullptr;
  EXPECT_DEATH(ENG_ASSERT(controller, "the play scene has a controller"),
               "check failed at .*test_checks\\.cpp:[0-9]+: the play scene has a controller \\(controller\\)");
}

class Idle : public eng::Behaviour {};

// Each entry point, called from a thread of its own while the engine runs on this one.
TEST_F(EngineChecks, EngineEntryPointsCalledFromAnotherThreadAreCaught) {
  // Never written (every call below stops before it changes anything), so no folder is made: a
  // death test's child would leave it behind.
  const auto prefsFile = std::filesystem::temp_directory_path() / "ludo-checks-never-written" / "prefs.json";
  struct Case {
    const char* name;  // as the check names it
    std::function<void(Engine&, Idle&, eng::PrefStore&)> call;
  };
  const std::vector<Case> cases = {
      {"Engine::CreateObject", [](Engine& e, Idle&, eng::PrefStore&) { e.CreateObject("late"); }},
      {"Engine::Step", [](Engine& e, Idle&, eng::PrefStore&) { e.Step(0.01f); }},
      {"SceneManager::LoadScene", [](Engine& e, Idle&, eng::PrefStore&) { e.scenes().LoadScene("Menu"); }},
      {"Object::SetActive", [](Engine&, Idle& b, eng::PrefStore&) { b.object().SetActive(false); }},
      {"Object::Destroy", [](Engine&, Idle& b, eng::PrefStore&) { b.object().Destroy(); }},
      {"Object::AddComponent", [](Engine&, Idle& b, eng::PrefStore&) { b.object().AddComponent<Idle>(); }},
      {"Invoke", [](Engine&, Idle& b, eng::PrefStore&) { b.Invoke("later", [] {}, 1.0f); }},
      {"starting a sequence", [](Engine&, Idle& b, eng::PrefStore&) { b.StartSequence(eng::Sequence()); }},
      {"Text::SetText", [](Engine&, Idle& b, eng::PrefStore&) { b.object().GetComponent<eng::Text>()->SetText("x"); }},
      {"PrefStore::SetString", [](Engine&, Idle&, eng::PrefStore& p) { p.SetString("k", "v"); }},
      {"PrefStore::GetInt", [](Engine&, Idle&, eng::PrefStore& p) { (void)p.GetInt("k"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine;
    engine.scenes().Register("Menu", [](Engine&) {});
    eng::Object& o = engine.CreateObject("panel");
    o.AddComponent<eng::Text>();
    Idle& idle = o.AddComponent<Idle>();
    eng::PrefStore prefs(prefsFile);
    // On the engine's own thread every one of them is fine.
    EXPECT_TRUE(eng::OnMainThread());
    EXPECT_DEATH(std::thread([&] { c.call(engine, idle, prefs); }).join(),
                 std::string(c.name) + " runs on the main thread");
  }
}

// A scene built wrong is caught where it shows, instead of a control that silently does nothing.
TEST_F(EngineChecks, ADropdownOutsideAnyCanvasIsCaughtWhenItOpens) {
  Engine engine;
  eng::Object& o = engine.CreateObject("Language");
  auto& dropdown = o.AddComponent<eng::Dropdown>();
  dropdown.SetOptions({"English", "Hindi"});
  engine.Step(0.01f);
  EXPECT_DEATH(dropdown.Show(), "a dropdown is built under a canvas");
}

#endif  // LUDO_CHECKS

}  // namespace

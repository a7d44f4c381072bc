// A hook that throws is logged and counted, and the frame goes on: the other behaviours of the
// same pass still run, and a throwing sequence step ends that sequence only.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/FatalGuard.h"
#include "engine/ui/Button.h"

using namespace eng;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Throws from the hooks named in `throwIn`, and notes every hook it gets in `got` (which
// outlives it: OnDestroy is among the hooks).
class Thrower : public Behaviour {
 public:
  explicit Thrower(std::vector<std::string>& log, std::vector<std::string> throwIn = {})
      : got(log), throwIn_(std::move(throwIn)) {}
  void Awake() override { Hit("Awake"); }
  void OnEnable() override { Hit("OnEnable"); }
  void Start() override { Hit("Start"); }
  void FixedUpdate() override { Hit("FixedUpdate"); }
  void Update() override { Hit("Update"); }
  void LateUpdate() override { Hit("LateUpdate"); }
  void OnDisable() override { Hit("OnDisable"); }
  void OnDestroy() override { Hit("OnDestroy"); }
  void OnApplicationFocus(bool) override { Hit("OnApplicationFocus"); }
  void OnApplicationPause(bool) override { Hit("OnApplicationPause"); }
  std::vector<std::string>& got;

 private:
  // Notes the hook before throwing, so a call that fails is recorded just like one that finishes.
  // That is what lets the tests compare the number of recorded calls with the number of counted
  // failures.
  void Hit(const std::string& hook) {
    got.push_back(hook);
    for (const auto& t : throwIn_)
      if (t == hook) throw std::runtime_error(hook + " failed");
  }
  std::vector<std::string> throwIn_;
};

size_t Times(const std::vector<std::string>& v, const std::string& s) {
  return size_t(std::count(v.begin(), v.end(), s));
}

TEST(HookFailures, EachThrowingHookIsCountedAndTheNextBehaviourInThePassStillRuns) {
  // The Awake and OnEnable cases have an empty drive: adding the component and the first step
  // already bring those hooks about. FixedUpdate gets a step of 0.05 s, three times kFrame, to
  // give fixed steps time to come due.
  const struct {
    Hook hook;
    const char* name;
    std::function<void(Engine&, Object&)> drive;  // makes the engine call the hook once or more
  } cases[] = {
      {Hook::Awake, "Awake", [](Engine&, Object&) {}},
      {Hook::OnEnable, "OnEnable", [](Engine&, Object&) {}},
      {Hook::Start, "Start", [](Engine& e, Object&) { e.Step(kFrame); }},
      {Hook::FixedUpdate, "FixedUpdate", [](Engine& e, Object&) { e.Step(0.05f); }},
      {Hook::Update, "Update", [](Engine& e, Object&) { e.Advance(3 * kFrame, kFrame); }},
      {Hook::LateUpdate, "LateUpdate", [](Engine& e, Object&) { e.Step(kFrame); }},
      {Hook::OnDisable, "OnDisable", [](Engine&, Object& o) { o.SetActive(false); }},
      {Hook::OnDestroy, "OnDestroy", [](Engine& e, Object& o) { e.DestroyImmediate(o); }},
      {Hook::OnApplicationFocus, "OnApplicationFocus", [](Engine& e, Object&) { e.SendApplicationFocus(false); }},
      {Hook::OnApplicationPause, "OnApplicationPause", [](Engine& e, Object&) { e.SendApplicationPause(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the engine and so destroyed after it. The behaviours hold references to
    // these vectors and may still write to them from OnDestroy while the engine is torn down.
    std::vector<std::string> a, b, c2;
    Engine e;
    Object& first = e.CreateObject("first");
    Object& second = e.CreateObject("second");
    first.AddComponent<Thrower>(a, std::vector<std::string>{c.name});
    // On the same object too: the next behaviour of a throwing object still gets its turn.
    first.AddComponent<Thrower>(c2);
    second.AddComponent<Thrower>(b);
    // Brings both objects into normal running before the drive. For hooks such as Start the throw
    // may already happen here, which is why the calls are counted afterwards and not assumed.
    e.Step(kFrame);
    c.drive(e, first);
    c.drive(e, second);
    // The expected number is taken from the record, since it differs by hook. Update, for example,
    // runs once in the step above and three times in each of the two Advance calls, seven in all,
    // while other hooks may run only once per object.
    const size_t times = Times(a, c.name);
    EXPECT_GE(times, 1u);
    EXPECT_EQ(e.hookFailures().Count(c.hook), times);
    // The total matches the count for this one hook, so no failure was booked under another hook
    // as well.
    EXPECT_EQ(e.hookFailures().Total(), times);
    EXPECT_EQ(Times(b, c.name), times);
    EXPECT_EQ(Times(c2, c.name), times);
  }
}

TEST(HookFailures, AThrowingUpdateIsCalledAgainNextFrame) {
  std::vector<std::string> a;
  Engine e;
  e.CreateObject("a").AddComponent<Thrower>(a, std::vector<std::string>{"Update"});
  e.Advance(5 * kFrame, kFrame);
  EXPECT_EQ(Times(a, "Update"), 5u);
  EXPECT_EQ(Times(a, "LateUpdate"), 5u) << "the rest of the frame went on";
  EXPECT_EQ(e.hookFailures().Count(Hook::Update), 5u);
}

class Runner : public Behaviour {};

// A coroutine that keeps `got` by reference, so the vector must live until the sequence has ended.
// It checks failAt before noting the step: with 2 it notes 0 and 1 and then throws, leaving two
// entries, and with -1 it runs all four steps.
Sequence Steps(std::vector<int>& got, int failAt) {
  for (int i = 0; i < 4; ++i) {
    if (i == failAt) throw std::runtime_error("step failed");
    got.push_back(i);
    co_await NextFrame();
  }
}

TEST(HookFailures, AThrowingSequenceStepEndsThatSequenceOnly) {
  // With 0 the sequence throws before its first co_await, so it has never been suspended; with 2
  // it throws after being resumed. Both ways must end in the same report.
  for (int failAt : {0, 2}) {
    SCOPED_TRACE(failAt);
    Engine e;
    auto& r = e.CreateObject("r").AddComponent<Runner>();
    std::vector<int> failing, other, sameOwner;
    auto& q = e.CreateObject("q").AddComponent<Runner>();
    SequenceHandle h = r.StartSequence(Steps(failing, failAt));
    // The two healthy sequences cover both kinds of neighbour: one on another object, and one on
    // the same behaviour as the failing sequence, started after it.
    q.StartSequence(Steps(other, -1));
    r.StartSequence(Steps(sameOwner, -1));
    // Ten frames are more than four steps need, so every sequence is over before the vectors they
    // refer to go out of scope.
    e.Advance(10 * kFrame, kFrame);
    EXPECT_TRUE(h.done());
    EXPECT_EQ(failing.size(), size_t(failAt));
    EXPECT_EQ(other, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(sameOwner, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(e.hookFailures().Count(Hook::SequenceStep), 1u);
  }
}

TEST(HookFailures, DelayedCallsAndListenersThatThrowAreCounted) {
  Engine e;
  auto& r = e.CreateObject("r").AddComponent<Runner>();
  int once = 0, repeats = 0, after = 0;
  r.Invoke("once", [&] { ++once; throw std::runtime_error("once"); }, 0.1f);
  r.InvokeRepeating("again", [&] { ++repeats; throw std::runtime_error("again"); }, 0.1f, 0.1f);
  r.Invoke("after", [&] { ++after; }, 0.1f);
  // Seven steps of 0.05 s. The repeating call falls due at about 0.1, 0.2 and 0.3 s and throws
  // each time; with the single call that makes the four failures expected below.
  e.Advance(0.35, 0.05f);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(repeats, 3) << "a repeating call stays scheduled";
  EXPECT_EQ(after, 1) << "the calls after a throwing one still run";
  EXPECT_EQ(e.hookFailures().Count(Hook::TimedCall), 4u);

  auto& button = e.CreateObject("button").AddComponent<Button>();
  int second = 0;
  button.onClick.AddListener([] { throw std::runtime_error("listener"); });
  button.onClick.AddListener([&] { ++second; });
  button.OnClick();
  EXPECT_EQ(second, 1);
  EXPECT_EQ(e.hookFailures().Count(Hook::Listener), 1u);
}

TEST(HookFailures, AHookThatDestroysItsOwnObjectAndThrowsIsStillReported) {
  std::vector<std::string> after;
  Engine e;
  // The exception leaves Update after the object has been destroyed, so the report cannot count on
  // the object still being there.
  struct SelfDestroyer : Behaviour {
    void Update() override {
      engine().DestroyImmediate(object());
      throw std::runtime_error("after destroying myself");
    }
  };
  e.CreateObject("s").AddComponent<SelfDestroyer>();
  e.CreateObject("after").AddComponent<Thrower>(after);
  // The first object is gone after its first Update, hence one failure in three frames. The object
  // after it must miss none of its three, not even in the frame where its neighbour vanished.
  e.Advance(3 * kFrame, kFrame);
  EXPECT_EQ(e.hookFailures().Count(Hook::Update), 1u);
  EXPECT_EQ(Times(after, "Update"), 3u);
}

// The object is built directly and belongs to no engine. Asking for the engine throws, while
// scheduling fails softly: the call is not kept, the sequence handle is invalid and not even the
// sequence's first step runs.
TEST(Engines, ABehaviourOutsideAnyEngineFailsCleanly) {
  Object loose("loose");
  auto& r = loose.AddComponent<Runner>();
  EXPECT_THROW(r.engine(), std::logic_error);
  r.Invoke("x", [] {}, 1.0f);  // logged, not scheduled
  EXPECT_FALSE(r.IsInvoking("x"));
  r.CancelInvoke();
  std::vector<int> got;
  EXPECT_FALSE(r.StartSequence(Steps(got, -1)).valid());
  EXPECT_TRUE(got.empty());
}

}  // namespace

namespace {

// The lambdas that only throw need the explicit int return type, as it would otherwise be deduced
// as void. Throwing 7 covers what a handler for std::exception alone would let through: there is
// no message to print, but the line and the status 1 stay the same.
TEST(Programs, AnExceptionEscapingMainIsOneLineOnStderrAndAFailingStatus) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunMain("prog", []() -> int { throw std::runtime_error("disk full"); }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: fatal: disk full\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunMain("prog", []() -> int { throw 7; }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: fatal: an exception that is not a std::exception\n");
  EXPECT_EQ(RunMain("prog", [] { return 3; }), 3) << "a status of its own passes through";
}

}  // namespace

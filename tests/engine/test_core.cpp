// What the game relies on from the frame loop: when hooks, sequences and delayed calls run,
// when destruction and scene loads take effect, and what Instantiate copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"

using namespace eng;

namespace {

using Log = std::vector<std::string>;

// Records every hook of its object, prefixed by the object's name.
class Recorder : public Cloneable<Recorder, Behaviour> {
 public:
  explicit Recorder(Log* log) : log_(log) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override {
    Note("Update");
    if (onUpdate) onUpdate(*this);
  }
  void LateUpdate() override {
    Note("LateUpdate");
    if (onLateUpdate) onLateUpdate(*this);
  }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }

  std::function<void(Recorder&)> onUpdate, onLateUpdate;
  void Note(const std::string& what) { log_->push_back(object().name + "." + what); }

 private:
  Log* log_;
};

class RecordingBackend : public Backend {
 public:
  explicit RecordingBackend(Log* log) : log_(log) {}
  void Render(Engine&) override { log_->push_back("render"); }
  Vec2 ScreenSize() const override { return {1280, 720}; }
  bool IsHeadless() const override { return true; }

 private:
  Log* log_;
};

// A behaviour that only starts sequences.
class Runner : public Behaviour {};

constexpr float kFrame = 1.0f / 60.0f;

size_t Count(const Log& log, const std::string& entry) {
  return size_t(std::count(log.begin(), log.end(), entry));
}

// --- sequences ---

Sequence Note(Log& log, std::string first, std::string second, WaitAwaiter wait) {
  log.push_back(first);
  co_await wait;
  log.push_back(second);
}

TEST(Sequences, FirstStepRunsInsideStartSequence) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  auto& r = e.CreateObject("o").AddComponent<Runner>();
  r.StartSequence(Note(log, "first", "second", NextFrame()));
  EXPECT_EQ(log, Log{"first"});
}

TEST(Sequences, SecondsResumeOnTheFirstFrameAtOrAfterTheDelay) {
  Engine e;
  e.Advance(1.0, 0.125f);  // the clock is not at zero when the wait begins
  Log log;
  auto& r = e.CreateObject("o").AddComponent<Runner>();
  double resumedAt = -1;
  auto seq = [&]() -> Sequence {
    co_await Seconds(0.5);
    resumedAt = e.time().time;
  };
  r.StartSequence(seq());
  for (int i = 0; i < 3; ++i) e.Step(0.125f);
  EXPECT_LT(resumedAt, 0) << "resumed before 0.5 s had passed";
  e.Step(0.125f);
  EXPECT_DOUBLE_EQ(resumedAt, 1.5);

  // With frames that do not divide the delay: the first frame past it.
  resumedAt = -1;
  const double start = e.time().time;
  r.StartSequence(seq());
  while (resumedAt < 0) e.Step(0.2f);
  EXPECT_GE(resumedAt - start, 0.5 - 1e-6);
  EXPECT_LT(resumedAt - start, 0.5 + 0.2);
}

TEST(Sequences, TimeScaleZeroFreezesSecondsButNotRealSeconds) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  auto& r = e.CreateObject("o").AddComponent<Runner>();
  r.StartSequence(Note(log, "scaled start", "scaled done", Seconds(0.5)));
  r.StartSequence(Note(log, "real start", "real done", RealSeconds(0.5)));
  e.time().timeScale = 0;
  e.Advance(2.0, kFrame);
  EXPECT_EQ(Count(log, "real done"), 1u);
  EXPECT_EQ(Count(log, "scaled done"), 0u);
  e.time().timeScale = 1;
  e.Advance(0.6, kFrame);
  EXPECT_EQ(Count(log, "scaled done"), 1u);
}

TEST(Sequences, NextFrameResumesInTheNextFrameEvenWhenStartedInUpdate) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  auto& rec = e.CreateObject("o").AddComponent<Recorder>(&log);
  Log seqLog;
  rec.onUpdate = [&](Recorder& self) {
    if (e.time().frameCount == 1) self.StartSequence(Note(seqLog, "a", "b", NextFrame()));
  };
  e.Step(kFrame);
  EXPECT_EQ(seqLog, Log{"a"});
  e.Step(kFrame);
  EXPECT_EQ(seqLog, (Log{"a", "b"}));
}

TEST(Sequences, EndOfFrameResumesAfterRenderInTheSameFrame) {
  Log log;
  Engine e(std::make_unique<RecordingBackend>(&log));
  auto& rec = e.CreateObject("o").AddComponent<Recorder>(&log);
  rec.onUpdate = [&](Recorder& self) {
    if (e.time().frameCount == 2) self.StartSequence(Note(log, "seq.start", "seq.eof", EndOfFrame()));
  };
  e.Step(kFrame);
  log.clear();
  e.Step(kFrame);
  EXPECT_EQ(log, (Log{"o.Update", "seq.start", "o.LateUpdate", "render", "seq.eof"}));
}

Sequence Child(Log& log, bool wait) {
  log.push_back("child 1");
  if (wait) co_await NextFrame();
  log.push_back("child 2");
}

Sequence Parent(Log& log, bool wait) {
  log.push_back("parent 1");
  co_await Child(log, wait);
  log.push_back("parent 2");
}

TEST(Sequences, NestedChildRunsToItsEndBeforeTheParentGoesOn) {
  Engine e;
  auto& r = e.CreateObject("o").AddComponent<Runner>();
  Log log;
  r.StartSequence(Parent(log, false));
  EXPECT_EQ(log, (Log{"parent 1", "child 1", "child 2", "parent 2"})) << "a child without waits";

  log.clear();
  auto h = r.StartSequence(Parent(log, true));
  EXPECT_EQ(log, (Log{"parent 1", "child 1"}));
  e.Advance(0.1, kFrame);
  EXPECT_EQ(log, (Log{"parent 1", "child 1", "child 2", "parent 2"}));
  EXPECT_TRUE(h.done());
}

TEST(Sequences, StopWhenTheObjectIsDeactivatedOrDestroyedAndStayStopped) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  Object& a = e.CreateObject("a");
  Object& child = a.CreateChild("child");
  auto& ra = child.AddComponent<Runner>();
  auto ha = ra.StartSequence(Note(log, "a start", "a done", Seconds(0.1)));
  Object& b = e.CreateObject("b");
  auto& rb = b.AddComponent<Runner>();
  auto hb = rb.StartSequence(Note(log, "b start", "b done", Seconds(0.1)));

  a.SetActive(false);  // the parent: the child's sequence stops too
  b.Destroy();
  e.Step(kFrame);
  a.SetActive(true);
  e.Advance(0.5, kFrame);
  EXPECT_EQ(Count(log, "a done"), 0u);
  EXPECT_EQ(Count(log, "b done"), 0u);
  EXPECT_TRUE(ha.done());
  EXPECT_TRUE(hb.done());
  EXPECT_EQ(e.scheduler().RunningCount(), 0u);

  // An inactive object starts no sequence.
  a.SetActive(false);
  EXPECT_FALSE(ra.StartSequence(Note(log, "x", "y", NextFrame())).valid());
  EXPECT_EQ(Count(log, "x"), 0u);
}

// --- destruction ---

TEST(Destroy, TakesEffectAtTheEndOfTheFrame) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  auto& victim = e.CreateObject("victim").AddComponent<Recorder>(&log);
  auto& watcher = e.CreateObject("watcher").AddComponent<Recorder>(&log);
  Object* seenInLateUpdate = nullptr;
  victim.onUpdate = [&](Recorder& self) {
    if (e.time().frameCount == 2) self.object().Destroy();
  };
  watcher.onLateUpdate = [&](Recorder&) {
    if (e.time().frameCount == 2) seenInLateUpdate = e.FindObject("victim");
  };
  e.Step(kFrame);
  e.Step(kFrame);
  EXPECT_NE(seenInLateUpdate, nullptr);
  EXPECT_EQ(e.FindObject("victim"), nullptr);
  EXPECT_EQ(Count(log, "victim.OnDisable"), 1u);
  EXPECT_EQ(Count(log, "victim.OnDestroy"), 1u);
  auto dis = std::find(log.begin(), log.end(), "victim.OnDisable");
  auto des = std::find(log.begin(), log.end(), "victim.OnDestroy");
  EXPECT_LT(dis, des);
  // Its hooks ran in that frame's LateUpdate too, and never again.
  EXPECT_EQ(Count(log, "victim.LateUpdate"), 2u);
  e.Step(kFrame);
  EXPECT_EQ(Count(log, "victim.Update"), 2u);
}

TEST(Destroy, TwiceOrWithItsParentCallsOnDestroyOnce) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  Object& parent = e.CreateObject("parent");
  Object& child = parent.CreateChild("child");
  child.AddComponent<Recorder>(&log);
  child.Destroy();
  child.Destroy();
  parent.Destroy();
  e.Step(kFrame);
  EXPECT_EQ(Count(log, "child.OnDestroy"), 1u);
  EXPECT_EQ(e.FindObject("parent"), nullptr);
}

// --- delayed calls ---

TEST(Invoke, FiresOnceAfterTheDelay) {
  Engine e;
  auto& r = e.CreateObject("o").AddComponent<Runner>();
  std::vector<double> at;
  r.Invoke("once", [&] { at.push_back(e.time().time); }, 0.5f);
  e.Advance(2.0, 0.125f);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_DOUBLE_EQ(at[0], 0.5);
  EXPECT_FALSE(r.IsInvoking("once"));
}

TEST(Invoke, RepeatingFiresAtDelayThenEachIntervalUntilCancelled) {
  Engine e;
  auto& r = e.CreateObject("o").AddComponent<Runner>();
  std::vector<double> at;
  r.InvokeRepeating("tick", [&] { at.push_back(e.time().time); }, 0.25f, 0.5f);
  e.Advance(1.5, 0.125f);
  EXPECT_EQ(at, (std::vector<double>{0.25, 0.75, 1.25}));
  EXPECT_TRUE(r.IsInvoking("tick"));
  r.CancelInvoke("tick");
  e.Advance(2.0, 0.125f);
  EXPECT_EQ(at.size(), 3u);
  EXPECT_FALSE(r.IsInvoking("tick"));
}

TEST(Invoke, CancelledWithTheObject) {
  Engine e;
  Object& o = e.CreateObject("o");
  auto& r = o.AddComponent<Runner>();
  int fired = 0;
  r.Invoke("later", [&] { ++fired; }, 0.5f);
  o.Destroy();
  e.Advance(1.0, kFrame);
  EXPECT_EQ(fired, 0);
}

// --- lifecycle order ---

TEST(Lifecycle, StartRunsOnceBeforeTheFirstUpdate) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  e.CreateObject("o").AddComponent<Recorder>(&log);
  e.Step(kFrame);
  e.Step(kFrame);
  EXPECT_EQ(log, (Log{"o.Awake", "o.OnEnable", "o.Start", "o.Update", "o.LateUpdate", "o.Update",
                      "o.LateUpdate"}));
}

TEST(Lifecycle, ObjectCreatedInactiveWakesWhenActivated) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  Object& o = e.CreateObject("o");
  o.SetActive(false);
  o.AddComponent<Recorder>(&log);
  e.Step(kFrame);
  EXPECT_TRUE(log.empty());
  o.SetActive(true);
  EXPECT_EQ(log, (Log{"o.Awake", "o.OnEnable"}));
  e.Step(kFrame);
  EXPECT_EQ(log, (Log{"o.Awake", "o.OnEnable", "o.Start", "o.Update", "o.LateUpdate"}));
  o.SetActive(false);
  o.SetActive(true);
  e.Step(kFrame);
  EXPECT_EQ(Count(log, "o.Awake"), 1u);
  EXPECT_EQ(Count(log, "o.Start"), 1u);
  EXPECT_EQ(Count(log, "o.OnEnable"), 2u);
  EXPECT_EQ(Count(log, "o.OnDisable"), 1u);
}

// --- Instantiate ---

class Pointing : public Cloneable<Pointing, Component> {
 public:
  Object* target = nullptr;
  Component* part = nullptr;
  void Remap(const RefMap& map) override {
    target = Remapped(target, map);
    part = Remapped(part, map);
  }
};
class PartA : public Cloneable<PartA, Component> {};
class PartB : public Cloneable<PartB, Component> {};

TEST(Instantiate, DeepCopiesInOrderAndPointsReferencesAtTheCopies) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  Object& tmpl = e.CreateObject("tmpl");
  tmpl.transform.localPosition = {1, 2, 3};
  for (const char* n : {"a", "b", "c"}) tmpl.CreateChild(n);
  Object& deep = tmpl.Child(1)->CreateChild("deep");
  tmpl.Child(2)->SetActive(false);
  deep.AddComponent<PartA>();
  auto& secondPart = deep.AddComponent<PartB>();
  auto& p = tmpl.AddComponent<Pointing>();
  p.target = &deep;
  p.part = &secondPart;  // the second of two components that share a base
  Object outside("outside");
  auto& q = tmpl.Child(0)->AddComponent<Pointing>();
  q.target = &outside;  // outside the copied tree: stays as it is
  tmpl.AddComponent<Recorder>(&log);

  Object& parent = e.CreateObject("parent");
  Object& copy = e.Instantiate(tmpl, parent);
  ASSERT_EQ(copy.ChildCount(), 3u);
  EXPECT_EQ(copy.Child(0)->name, "a");
  EXPECT_EQ(copy.Child(1)->name, "b");
  EXPECT_EQ(copy.Child(2)->name, "c");
  EXPECT_FALSE(copy.Child(2)->ActiveSelf());
  EXPECT_EQ(copy.transform.localPosition, (Vec3{1, 2, 3}));
  EXPECT_EQ(copy.Parent(), &parent);

  Object* copiedDeep = copy.Find("b/deep");
  ASSERT_NE(copiedDeep, nullptr);
  EXPECT_NE(copiedDeep, &deep);
  auto* cp = copy.GetComponent<Pointing>();
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(cp->target, copiedDeep);
  EXPECT_EQ(cp->part, copiedDeep->GetComponent<PartB>());
  EXPECT_EQ(copy.Child(0)->GetComponent<Pointing>()->target, &outside);
  // The copy's behaviours are live: awake and enabled at once.
  EXPECT_EQ(Count(log, "tmpl.Awake"), 2u);
}

// --- scenes ---

TEST(Scenes, LoadKeepsPersistentObjectsAndDestroysTheRest) {
  Log log;  // outlives the engine, whose end calls OnDestroy
  Engine e;
  int built = 0;
  e.scenes().Register("One", [&](Engine& en) { en.CreateObject("one").AddComponent<Recorder>(&log); });
  e.scenes().Register("Two", [&](Engine& en) {
    ++built;
    en.CreateObject("two");
  });
  e.scenes().LoadScene("One");
  Object& keep = e.CreateObject("keep");
  keep.AddComponent<Recorder>(&log);
  e.DontDestroyOnLoad(keep);
  e.Step(kFrame);
  e.scenes().LoadScene("Two");
  EXPECT_EQ(built, 1);
  EXPECT_EQ(e.FindObject("one"), nullptr);
  EXPECT_EQ(e.FindObject("keep"), &keep);
  EXPECT_NE(e.FindObject("two"), nullptr);
  EXPECT_EQ(Count(log, "one.OnDestroy"), 1u);
  EXPECT_EQ(Count(log, "keep.OnDestroy"), 0u);
  EXPECT_EQ(e.scenes().ActiveName(), "Two");
}

TEST(Scenes, LoadFromUpdateHappensAtTheEndOfTheFrame) {
  Log log;
  Engine e(std::make_unique<RecordingBackend>(&log));
  e.scenes().Register("Next", [&](Engine& en) {
    log.push_back("build Next");
    en.CreateObject("next");
  });
  auto& rec = e.CreateObject("old").AddComponent<Recorder>(&log);
  rec.onUpdate = [&](Recorder&) {
    if (e.time().frameCount == 2) e.scenes().LoadScene("Next");
  };
  e.Step(kFrame);
  log.clear();
  e.Step(kFrame);
  EXPECT_EQ(log, (Log{"old.Update", "old.LateUpdate", "render", "old.OnDisable", "old.OnDestroy",
                      "build Next"}));
  EXPECT_NE(e.FindObject("next"), nullptr);
}

}  // namespace

// A behaviour destroyed with a delayed call pending leaves nothing behind that a later
// destruction could trip over.
namespace {
class PendingCall : public eng::Behaviour {
 public:
  void Start() override { Invoke("later", [] {}, 5.0f); }
};
}  // namespace

TEST(SchedulerLifetime, CancelledCallsForgetTheirDestroyedOwner) {
  eng::Engine e;
  eng::Object& a = e.CreateObject("A");
  a.AddComponent<PendingCall>();
  eng::Object& b = e.CreateObject("B");
  b.AddComponent<PendingCall>();
  e.Step(1 / 60.f);
  e.DestroyImmediate(a);
  e.DestroyImmediate(b);  // walks the pending calls again: must not touch A's behaviour
  e.Advance(6);
  SUCCEED();
}

namespace {
struct Shape : Component {};
struct Square : Shape {};
struct Label : Component {};
struct Knob : Behaviour {};
}  // namespace

// Look-ups remember per type what they learned; asking again, in another order and on other
// objects, must keep giving the answers of a real type check.
TEST(Components, LookUpsByExactAndBaseTypeStayRightWhenRepeated) {
  Engine e;
  Object& a = e.CreateObject("a");
  Object& b = e.CreateObject("b");
  Label& label = a.AddComponent<Label>();
  Square& square = a.AddComponent<Square>();
  Shape& shape = b.AddComponent<Shape>();
  Knob& knob = b.AddComponent<Knob>();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(a.GetComponent<Label>(), &label);
    EXPECT_EQ(a.GetComponent<Shape>(), &square);
    EXPECT_EQ(a.GetComponent<Square>(), &square);
    EXPECT_EQ(a.GetComponent<Behaviour>(), nullptr);
    EXPECT_EQ(b.GetComponent<Square>(), nullptr);
    EXPECT_EQ(b.GetComponent<Shape>(), &shape);
    EXPECT_EQ(b.GetComponent<Behaviour>(), &knob);
    EXPECT_EQ(b.GetComponent<Label>(), nullptr);
  }
  std::vector<Shape*> shapes;
  e.SceneRoot().GetComponentsInChildren<Shape>(shapes);
  EXPECT_EQ(shapes, (std::vector<Shape*>{&square, &shape}));

  // An answer "none" must not outlive the component added after it.
  EXPECT_EQ(b.GetComponent<Square>(), nullptr);
  Square& late = b.AddComponent<Square>();
  EXPECT_EQ(b.GetComponent<Square>(), &late);
  EXPECT_EQ(b.GetComponent<Shape>(), &shape);  // still the first Shape in order
}

// World positions are carried through the chain of local matrices; they must agree with the
// full world matrix, and setting one must land the object there under rotated, scaled parents.
TEST(Transforms, WorldPositionsAgreeWithTheWorldMatrixAndRoundTrip) {
  Engine e;
  Object& board = e.CreateObject("board");
  board.transform = {{1, 2, 3}, {0, -90, 0}, {0.25f, 0.25f, 0.25f}};
  Object& cell = board.CreateChild("cell");
  cell.transform = {{4, 0.5f, -2}, {30, 10, 45}, {2, 1, 3}};
  Object& pin = cell.CreateChild("pin");
  pin.transform.localPosition = {0.3f, 1, -0.7f};

  const Vec3 viaMatrix = cell.WorldMatrix().TransformPoint(pin.transform.localPosition);
  const Vec3 got = pin.WorldPosition();
  EXPECT_NEAR(got.x, viaMatrix.x, 1e-4f);
  EXPECT_NEAR(got.y, viaMatrix.y, 1e-4f);
  EXPECT_NEAR(got.z, viaMatrix.z, 1e-4f);

  const Vec3 target{-5, 7, 2.5f};
  pin.SetWorldPosition(target);
  const Vec3 back = pin.WorldPosition();
  EXPECT_NEAR(back.x, target.x, 1e-4f);
  EXPECT_NEAR(back.y, target.y, 1e-4f);
  EXPECT_NEAR(back.z, target.z, 1e-4f);

  // A parent flattened to nothing has no inverse: the point is kept as given, as before.
  cell.transform.localScale = {0, 1, 1};
  pin.SetWorldPosition(target);
  const Vec3 kept = pin.transform.localPosition;
  EXPECT_TRUE(std::isfinite(kept.x) && std::isfinite(kept.y) && std::isfinite(kept.z));
}

// Activity changes only walk the parts of a tree that hold behaviours; moving, copying and
// destroying parts must keep that bookkeeping right, or a behaviour would miss its OnEnable.
TEST(Lifecycle, BehavioursMovedCopiedOrAddedLateStillFollowTheirObjectsActivity) {
  Log log;  // outlives the engine, whose end still reports to it
  Engine e;
  Object& shelf = e.CreateObject("shelf");
  Object& box = e.CreateObject("box");
  Object& plain = box.CreateChild("plain");  // no behaviour anywhere below at first
  Object& late = plain.CreateChild("late");
  late.AddComponent<Recorder>(&log);
  Object& moved = shelf.CreateChild("moved");
  moved.AddComponent<Recorder>(&log);
  moved.SetParent(plain);
  Object& copy = e.Instantiate(moved, shelf);
  copy.name = "copy";
  e.Step(0.016f);
  log.clear();

  box.SetActive(false);
  shelf.SetActive(false);
  EXPECT_EQ(log, (Log{"late.OnDisable", "moved.OnDisable", "copy.OnDisable"}));
  log.clear();
  box.SetActive(true);
  EXPECT_EQ(log, (Log{"late.OnEnable", "moved.OnEnable"}));

  // Taken out of the box, the behaviour no longer follows it; the box follows nothing more.
  e.DestroyImmediate(late);
  moved.SetParent(shelf);
  log.clear();
  box.SetActive(false);
  EXPECT_TRUE(log.empty());
  shelf.SetActive(true);  // moved is now the shelf's last child
  EXPECT_EQ(log, (Log{"copy.OnEnable", "moved.OnEnable"}));
}

// References held across frames: they read as none once their object is gone (also when a new
// object has taken its slot), follow Instantiate into the copy, and never answer for another
// engine's objects. Waits are measured on the clock of the engine the sequence runs on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Ref.h"

using namespace eng;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct Part : Cloneable<Part, Component> {};

// Holds references the way game behaviours hold their scene references.
class Holder : public Cloneable<Holder, Behaviour> {
 public:
  Ref<Object> target;
  Ref<Part> part;
  std::vector<Ref<Object>> list;
  void Remap(const RefMap& map) override {
    target = Remapped(target, map);
    part = Remapped(part, map);
    for (auto& r : list) r = Remapped(r, map);
  }
};

TEST(Refs, ReadAsNoneOnceTheObjectIsDestroyedEvenWhenItsSlotIsTakenAgain) {
  Engine e;
  Object& popup = e.CreateObject("popup");
  Part& part = popup.AddComponent<Part>();
  Ref<Object> ref = &popup;
  Ref<Part> partRef = &part;
  Ref<Component> asBase = partRef;
  EXPECT_TRUE(ref);
  EXPECT_EQ(ref, &popup);
  EXPECT_EQ(ref.get(), &popup);
  EXPECT_EQ(&*ref, &popup);
  EXPECT_EQ(ref->name, "popup");
  EXPECT_EQ(partRef, &part);
  EXPECT_EQ(asBase.get(), &part);

  popup.Destroy();
  EXPECT_TRUE(ref) << "destruction waits for the end of the frame";
  e.Step(kFrame);
  EXPECT_FALSE(ref);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_EQ(partRef, nullptr) << "a component goes with its object";
  EXPECT_EQ(asBase, nullptr);
  EXPECT_THROW(ref->SetActive(true), std::logic_error);
  EXPECT_THROW(*partRef, std::logic_error);

  // A new object may take the freed slot, and even the same address: the old reference
  // still reads as none, the new one as the new object.
  Object& next = e.CreateObject("next");
  Ref<Object> nextRef = &next;
  EXPECT_EQ(nextRef.id().index, ref.id().index) << "the freed slot is taken first";
  EXPECT_NE(nextRef.id().generation, ref.id().generation);
  EXPECT_FALSE(ref);
  EXPECT_TRUE(nextRef);

  Object& child = next.CreateChild("child");
  Ref<Object> childRef = &child;
  e.DestroyImmediate(next);
  EXPECT_FALSE(nextRef);
  EXPECT_FALSE(childRef) << "children go with their parent";
}

TEST(Refs, NullAndComparisons) {
  Ref<Object> none;
  Ref<Object> alsoNone = nullptr;
  EXPECT_FALSE(none);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(none, alsoNone);
  EXPECT_THROW(none->name, std::logic_error);
  Object a("a"), b("b");
  Ref<Object> ra = &a;
  EXPECT_EQ(ra, &a);
  EXPECT_NE(ra, &b);
  EXPECT_NE(ra, nullptr);
  EXPECT_EQ(ra, Ref<Object>(&a));
  ra.reset();
  EXPECT_EQ(ra, nullptr);
  // A component not on any object has nothing to tell its life by: it reads as none.
  Part loose;
  EXPECT_EQ(Ref<Part>(&loose), nullptr);
}

TEST(Refs, InstantiatePointsACopysReferencesIntoTheCopy) {
  Engine e;
  Object& tmpl = e.CreateObject("tmpl");
  Object& inner = tmpl.CreateChild("inner");
  Part& innerPart = inner.AddComponent<Part>();
  Object& outside = e.CreateObject("outside");
  Object& gone = e.CreateObject("gone");
  auto& h = tmpl.AddComponent<Holder>();
  h.target = &inner;
  h.part = &innerPart;
  h.list = {&inner, &outside, &gone};
  e.DestroyImmediate(gone);

  Object& copy = e.Instantiate(tmpl, e.SceneRoot());
  auto* ch = copy.GetComponent<Holder>();
  ASSERT_NE(ch, nullptr);
  Object* copiedInner = copy.Find("inner");
  ASSERT_NE(copiedInner, nullptr);
  EXPECT_EQ(ch->target, copiedInner);
  EXPECT_EQ(ch->part, copiedInner->GetComponent<Part>());
  ASSERT_EQ(ch->list.size(), 3u);
  EXPECT_EQ(ch->list[0], copiedInner);
  EXPECT_EQ(ch->list[1], &outside) << "outside the copied tree: stays as it is";
  EXPECT_EQ(ch->list[2], nullptr) << "gone before the copy: none in the copy too";

  // The copy's references live with the copy's objects, not the template's.
  e.DestroyImmediate(inner);
  EXPECT_EQ(h.target, nullptr);
  EXPECT_EQ(ch->target, copiedInner);
  e.DestroyImmediate(copy);
  EXPECT_EQ(h.list[1], &outside);
}

TEST(Refs, TwoEnginesNeverAnswerForEachOthersObjects) {
  auto first = std::make_unique<Engine>();
  Engine second;
  Object& a = first->CreateObject("a");
  Ref<Object> ra = &a;
  Object& b = second.CreateObject("b");
  Ref<Object> rb = &b;
  EXPECT_NE(ra.id(), rb.id());
  first.reset();  // the first engine and all its objects go
  EXPECT_FALSE(ra);
  EXPECT_EQ(rb, &b);
  Object& c = second.CreateObject("c");  // may take a's slot
  EXPECT_FALSE(ra);
  EXPECT_EQ(Ref<Object>(&c), &c);
}

// --- the clock of waits ---

class Runner : public Behaviour {};

Sequence WaitThenNote(std::vector<double>& at, const Engine& e, double seconds, bool real) {
  if (real)
    co_await RealSeconds(seconds);
  else
    co_await Seconds(seconds);
  at.push_back(real ? e.time().unscaledTime : e.time().time);
}

TEST(Sequences, EachWaitsOnTheClockOfItsOwnEngine) {
  for (bool real : {false, true}) {
    SCOPED_TRACE(real ? "RealSeconds" : "Seconds");
    Engine fast, slow;
    fast.Advance(10.0, 0.5f);  // the fast engine is ten seconds ahead
    std::vector<double> fastAt, slowAt;
    auto& rs = slow.CreateObject("s").AddComponent<Runner>();
    auto& rf = fast.CreateObject("f").AddComponent<Runner>();
    // Started in this order, the slow engine's sequence is not the last scheduler to run, and
    // each engine's frames interleave with the other's.
    rs.StartSequence(WaitThenNote(slowAt, slow, 1.0, real));
    rf.StartSequence(WaitThenNote(fastAt, fast, 1.0, real));
    for (int i = 0; i < 120 && (fastAt.empty() || slowAt.empty()); ++i) {
      fast.Step(0.1f);
      slow.Step(0.1f);
    }
    ASSERT_EQ(fastAt.size(), 1u);
    ASSERT_EQ(slowAt.size(), 1u);
    EXPECT_NEAR(fastAt[0], 11.0, 0.11);
    EXPECT_NEAR(slowAt[0], 1.0, 0.11);
  }
}

}  // namespace

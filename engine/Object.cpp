/*
 * Keeps a tree of owned objects consistent while children and components are added, moved or
 * switched on and off. Structural edits update the count of behaviours held by an object and its
 * ancestors, and activity changes use that count to skip subtrees with nothing to notify. The
 * engine is found by walking up to the root, so the same edits work outside an engine, just
 * without registration or refresh. World positions are worked out on demand from cached local
 * matrices.
 */
#include "engine/Object.h"

#include <algorithm>

#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThread.h"

namespace eng {

Object::Object(std::string n) : name(std::move(n)), id_(ObjectTable::Process().Acquire()) {}

Object::~Object() {
  // Children first, then components, so a component's destructor still sees its object.
  children_.clear();
  components_.clear();
  // Only now do references read as none: a component's destructor may still reach a sibling
  // through one (a toggle leaving its group on the same object).
  ObjectTable::Process().Release(id_);
}

Object& Object::CreateChild(std::string childName) {
  auto child = std::make_unique<Object>(std::move(childName));
  Object& ref = *child;
  child->parent_ = this;
  children_.push_back(std::move(child));
  return ref;
}

int Object::SiblingIndex() const {
  if (!parent_) return 0;
  for (size_t i = 0; i < parent_->children_.size(); ++i)
    if (parent_->children_[i].get() == this) return int(i);
  return 0;
}

void Object::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& v = parent_->children_;
  // The index is the final position, because the object is taken out before it is put back: in A B
  // C D, moving A to 2 leaves B C D, then gives B C A D. Out-of-range values are clamped to the
  // ends.
  const int from = SiblingIndex();
  index = std::clamp(index, 0, int(v.size()) - 1);
  if (from == index) return;
  auto self = std::move(v[size_t(from)]);
  v.erase(v.begin() + from);
  v.insert(v.begin() + index, std::move(self));
}

void Object::PushComponent(std::unique_ptr<Component> c) {
  // Cached answers include "none found", which the new component may make untrue, so all of them
  // are dropped.
  for (Lookup& l : lookups_) l = {};
  if (components_.empty()) components_.reserve(4);  // one allocation for the usual few
  // The size before the push is the new component's index, which keeps this table aligned with
  // components_.
  if (components_.size() < kInlineTypes) componentTypes_[components_.size()] = &typeid(*c);
  components_.push_back(std::move(c));
}

void Object::AddBehavioursBelow(long delta) {
  if (delta == 0) return;
  for (Object* o = this; o; o = o->parent_) o->behavioursBelow_ = size_t(long(o->behavioursBelow_) + delta);
}

std::unique_ptr<Object> Object::Detach() {
  if (!parent_) return nullptr;
  // The ancestors' counts must drop while parent_ still leads to them. The subtree keeps its own
  // count, which SetParent then adds to the new ancestors.
  parent_->AddBehavioursBelow(-long(behavioursBelow_));
  auto& v = parent_->children_;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].get() == this) {
      auto self = std::move(v[i]);
      v.erase(v.begin() + long(i));
      parent_ = nullptr;
      return self;
    }
  ENG_ASSERT(false, "an object is among its parent's children");
  return nullptr;
}

void Object::SetParent(Object& newParent, int index) {
  if (newParent.IsUnder(this)) {
    log::Error("SetParent refused: '" + newParent.name + "' is inside '" + name + "'");
    return;
  }
  if (!parent_) {
    log::Error("SetParent refused: '" + name + "' has no owner to take it from");
    return;
  }
  // Both answers come from walking the parent chain, so they are taken before Detach cuts it.
  const bool wasActive = ActiveInHierarchy();
  Engine* oldEngine = engine();
  auto self = Detach();
  if (!ENG_ASSERT(self, "an object with a parent can be taken from it")) return;
  auto& v = newParent.children_;
  // The index refers to the list after removal. With A B C under the same parent, moving A to 3
  // finds only two children left and appends it, as a negative index does.
  const long at = (index < 0 || size_t(index) > v.size()) ? long(v.size()) : long(index);
  self->parent_ = &newParent;
  newParent.AddBehavioursBelow(long(self->behavioursBelow_));
  v.insert(v.begin() + at, std::move(self));
  Engine* e = engine();
  // A subtree entering an engine may hold behaviours that were attached without one. Inactive ones
  // are registered too, and the refresh here replaces the notification below.
  if (e && !oldEngine) {
    std::vector<Behaviour*> bs;
    GetComponentsInChildren<Behaviour>(bs, true);
    for (auto* b : bs)
      if (!b->registered_) e->Register(*b);
    e->RefreshSubtree(*this);
    return;
  }
  NotifyActiveChanged(wasActive);
}

Object* Object::Find(std::string_view path) const {
  const Object* cur = this;
  // The first child with a matching name is followed, with no backtracking: if two children are
  // called "a" and only the second holds "b", "a/b" finds nothing. An empty path gives null, and a
  // trailing slash is ignored.
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const Object* next = nullptr;
    for (auto& c : cur->children_)
      if (c->name == part) {
        next = c.get();
        break;
      }
    if (!next) return nullptr;
    cur = next;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return cur == this ? nullptr : const_cast<Object*>(cur);
}

Object* Object::FindDeep(std::string_view objName) {
  if (name == objName) return this;
  for (auto& c : children_)
    if (auto f = c->FindDeep(objName)) return f;
  return nullptr;
}

Object* Object::FindWithTag(std::string_view objTag) {
  if (tag == objTag) return this;
  for (auto& c : children_)
    if (auto f = c->FindWithTag(objTag)) return f;
  return nullptr;
}

bool Object::IsUnder(const Object* ancestor) const {
  for (const Object* o = this; o; o = o->parent_)
    if (o == ancestor) return true;
  return false;
}

bool Object::ActiveInHierarchy() const {
  for (const Object* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

void Object::SetActive(bool on) {
  ENG_ASSERT_MAIN_THREAD("Object::SetActive");
  if (active_ == on) return;
  const bool was = ActiveInHierarchy();
  active_ = on;
  NotifyActiveChanged(was);
}

void Object::NotifyActiveChanged(bool wasActive) {
  if (behavioursBelow_ == 0) return;  // nothing below to tell, and only behaviours own sequences
  Engine* e = engine();
  if (!e) return;
  const bool now = ActiveInHierarchy();
  // Under an inactive ancestor the object's own flag can change without altering its effective
  // state, so nothing is told.
  if (now == wasActive) return;
  if (!now) e->scheduler().StopUnder(this);
  e->RefreshSubtree(*this);
}

void Object::Attach(std::unique_ptr<Component> c) {
  ENG_ASSERT_MAIN_THREAD("Object::AddComponent");
  c->object_ = this;
  Component* raw = c.get();
  PushComponent(std::move(c));
  // Outside an engine a behaviour is only counted here; SetParent registers it once its subtree
  // moves into one.
  if (IsA<Behaviour>(*raw)) {
    AddBehavioursBelow(1);
    auto* b = static_cast<Behaviour*>(raw);
    if (Engine* e = engine()) {
      e->Register(*b);
      e->RefreshBehaviour(*b);
    }
  }
}

const Mat4& Object::LocalMatrix() const {
  const Transform& t = transform;
  const Transform& c = cachedFor_;
  // The transform is a public field written directly, so a change is detected by comparing values.
  if (!(t.localPosition == c.localPosition && t.localEulerAngles == c.localEulerAngles &&
        t.localScale == c.localScale)) {
    cachedLocal_ = Mat4::TRS(t.localPosition, t.localEulerAngles, t.localScale);
    cachedFor_ = t;
  }
  return cachedLocal_;
}

Mat4 Object::WorldMatrix() const {
  return parent_ ? parent_->WorldMatrix() * LocalMatrix() : LocalMatrix();
}

// Positions are what moving pins ask for every frame: a point carried up (or down) the chain of
// local matrices costs a fraction of multiplying the matrices out and inverting the product.
Vec3 Object::WorldPosition() const {
  // The object's own rotation and scale do not move its origin, so the walk starts from its local
  // position in the parent's space.
  Vec3 p = transform.localPosition;
  for (const Object* a = parent_; a; a = a->parent_) p = a->LocalMatrix().TransformPoint(p);
  return p;
}

void Object::SetWorldPosition(Vec3 world) {
  Vec3 p = world;
  constexpr int kMaxDepth = 64;
  const Object* chain[kMaxDepth];
  int n = 0;
  for (const Object* a = parent_; a; a = a->parent_) {
    if (n == kMaxDepth) return SetWorldPositionByInverse(world);
    // Stored nearest parent first, so the loop below runs backwards, from the root down to the
    // parent.
    chain[n++] = a;
  }
  // A local matrix is translation * rotation * axis scale: its inverse takes off the
  // translation, then each column's direction and length.
  for (int i = n - 1; i >= 0; --i) {
    const Mat4& m = chain[i]->LocalMatrix();
    const Vec3 d{p.x - m.at(0, 3), p.y - m.at(1, 3), p.z - m.at(2, 3)};
    float q[3];
    for (int c = 0; c < 3; ++c) {
      const Vec3 col{m.at(0, c), m.at(1, c), m.at(2, c)};
      const float len2 = col.x * col.x + col.y * col.y + col.z * col.z;
      if (!(len2 > 1e-12f)) return SetWorldPositionByInverse(world);  // a flattened ancestor
      // The columns are perpendicular, so each coordinate is solved separately. With a parent at x
      // = 10 and scale 2, world x = 14 gives d.x = 4, column length squared 4 and q[0] = 2 * 4 / 4
      // = 2.
      q[c] = (col.x * d.x + col.y * d.y + col.z * d.z) / len2;
    }
    p = {q[0], q[1], q[2]};
  }
  transform.localPosition = p;
}

void Object::SetWorldPositionByInverse(Vec3 p) {
  transform.localPosition = parent_ ? parent_->WorldMatrix().Inverse().TransformPoint(p) : p;
}

void Object::Destroy() {
  ENG_ASSERT_MAIN_THREAD("Object::Destroy");
  // A repeated call must not queue the same object twice.
  if (destroyPending_) return;
  Engine* e = engine();
  destroyPending_ = true;
  if (e) e->destroyQueue_.push_back(this);
}

Engine* Object::engine() const {
  const Object* o = this;
  while (o->parent_) o = o->parent_;
  return o->engine_;
}

}  // namespace eng

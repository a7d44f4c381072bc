// Objects make up a scene: a name, a tag, an active flag, a parent, children in order, a
// local transform and components. An object owns its children and its components.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/ObjectTable.h"
#include "engine/TypeMatch.h"

namespace eng {

class Engine;

struct Transform {
  Vec3 localPosition;
  Vec3 localEulerAngles;  // degrees
  Vec3 localScale = Vec3::One();
};

class Object {
 public:
  explicit Object(std::string name = "Object");
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  std::string name;
  std::string tag = "Untagged";
  Transform transform;

  // --- hierarchy; child order is meaningful ---
  Object* Parent() const { return parent_; }
  size_t ChildCount() const { return children_.size(); }
  Object* Child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  Object& CreateChild(std::string childName);
  // Moves this object under `newParent` (as its last child, or at `index`).
  void SetParent(Object& newParent, int index = -1);
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling() { SetSiblingIndex(int(parent_ ? parent_->children_.size() : 0) - 1); }
  // A direct child by name, or a path of names "a/b/c".
  Object* Find(std::string_view path) const;
  // The first object of this subtree (itself included) with the name, depth first.
  Object* FindDeep(std::string_view objName);
  Object* FindWithTag(std::string_view objTag);
  bool IsUnder(const Object* ancestor) const;  // true for the object itself too

  // --- activity ---
  bool ActiveSelf() const { return active_; }
  bool ActiveInHierarchy() const;
  void SetActive(bool on);

  // --- components ---
  template <class T, class... A>
  T& AddComponent(A&&... args) {
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    // Game code asks the same objects for the same few types over and over (a pin for its
    // handler, its collider, its animator); components are only ever added, so an answer stays
    // true until the next one is.
    const void* key = &lookupKey<T>;
    for (const Lookup& l : lookups_)
      if (l.key == key) return static_cast<T*>(l.found);
    Component* found = nullptr;
    for (size_t i = 0; i < components_.size(); ++i)
      if (IsA<T>(*components_[i], TypeOf(i))) {
        found = components_[i].get();
        break;
      }
    lookups_[nextLookup_] = {key, found};
    nextLookup_ = (nextLookup_ + 1) % kLookups;
    return static_cast<T*>(found);
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if constexpr (std::is_base_of_v<Behaviour, T>)
      if (behavioursBelow_ == 0) return nullptr;
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (auto p = GetComponent<T>()) return p;
    for (auto& ch : children_)
      if (auto p = ch->GetComponentInChildren<T>(includeInactive)) return p;
    return nullptr;
  }
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
    if constexpr (std::is_base_of_v<Behaviour, T>)
      if (behavioursBelow_ == 0) return;
    if (!includeInactive && !ActiveInHierarchy()) return;
    for (size_t i = 0; i < components_.size(); ++i)
      if (IsA<T>(*components_[i], TypeOf(i))) out.push_back(static_cast<T*>(components_[i].get()));
    for (auto& ch : children_) ch->GetComponentsInChildren<T>(out, includeInactive);
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // --- transform in world space ---
  const Mat4& LocalMatrix() const;
  Mat4 WorldMatrix() const;
  Vec3 WorldPosition() const;
  void SetWorldPosition(Vec3 p);

  // --- life ---
  // Destruction happens at the end of the frame; until then the object stays in place.
  void Destroy();
  bool IsDestroyPending() const { return destroyPending_; }
  Engine* engine() const;
  // Names this object for as long as it lives; references (Ref) keep it to tell when it is gone.
  ObjectId id() const { return id_; }

 private:
  friend class Engine;
  void Attach(std::unique_ptr<Component> c);
  std::unique_ptr<Object> Detach();
  void NotifyActiveChanged(bool wasActive);
  void SetWorldPositionByInverse(Vec3 p);
  // Behaviours on this object and everything under it: activity changes walk only the parts of
  // a subtree that hold any (most of the board is meshes without behaviours).
  void AddBehavioursBelow(long delta);
  size_t behavioursBelow_ = 0;

  ObjectId id_;
  Object* parent_ = nullptr;
  Engine* engine_ = nullptr;  // set on the engine's roots only
  // The local matrix of the transform it was made from: most objects never move, and the
  // trigonometry of a rotation is the cost of a matrix.
  mutable Transform cachedFor_{{1e30f, 0, 0}, {}, {}};
  mutable Mat4 cachedLocal_;
  bool active_ = true;
  bool destroyPending_ = false;
  std::vector<std::unique_ptr<Object>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  // typeid of the first components, kept inline (objects rarely have more); beyond them the
  // component itself is asked.
  static constexpr size_t kInlineTypes = 6;
  const std::type_info* componentTypes_[kInlineTypes] = {};
  const std::type_info* TypeOf(size_t i) const {
    return i < kInlineTypes ? componentTypes_[i] : &typeid(*components_[i]);
  }
  template <class T>
  static constexpr char lookupKey = 0;  // its address names T
  struct Lookup {
    const void* key = nullptr;
    Component* found = nullptr;
  };
  static constexpr size_t kLookups = 4;
  mutable Lookup lookups_[kLookups];
  mutable unsigned char nextLookup_ = 0;
  void PushComponent(std::unique_ptr<Component> c);
};

template <class T>
T* Component::Remapped(T* p, const RefMap& map) {
  if (!p) return p;
  if constexpr (std::is_base_of_v<Object, T>) {
    auto it = map.find(p);
    return it == map.end() ? p : static_cast<T*>(it->second);
  } else {
    // A component: find the copy of its object and the component in the same place there.
    // Matching by dynamic type and rank, not by T: a T* may point at the second of two
    // components that both derive from T (an Image and a Text are both Graphics).
    auto it = map.find(&p->object());
    if (it == map.end()) return p;
    const Component* orig = p;
    const std::type_info& type = typeid(*orig);
    size_t rank = 0;
    for (auto& c : p->object().Components()) {
      if (c.get() == orig) break;
      if (typeid(*c) == type) ++rank;
    }
    for (auto& c : it->second->Components())
      if (typeid(*c) == type && rank-- == 0) return dynamic_cast<T*>(c.get());
    return p;
  }
}

}  // namespace eng

// A reference to an object or to a component that reads as none once the object is gone.
//
//   eng::Ref<eng::Object> popup = &canvas.CreateChild("Popup");
//   eng::Ref<eng::Text> label = &popup->AddComponent<eng::Text>();
//   if (popup) popup->SetActive(false);   // false after the popup was destroyed
//
// It holds the pointer and the id of the object (for a component, of the object it sits on:
// components are only ever added, never taken off, so they live exactly as long as their
// object). Every use checks the id against the process's object table; nothing is allocated.
// `->` and `*` on a reference to a gone object throw, so a hook that forgets to check fails
// with a log line instead of reading freed memory.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <type_traits>

#include "engine/ObjectTable.h"

namespace eng {

class Object;

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) : ptr_(p), id_(p ? IdOf(*p) : ObjectId{}) {}
  template <class U>
    requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>)
  Ref(const Ref<U>& o) noexcept : ptr_(o.Unchecked()), id_(o.id()) {}

  // The object or component, or null once the object is gone.
  T* get() const noexcept { return ObjectTable::Process().Alive(id_) ? ptr_ : nullptr; }
  T* operator->() const { return Checked(); }
  T& operator*() const { return *Checked(); }
  explicit operator bool() const noexcept { return get() != nullptr; }
  void reset() noexcept { *this = Ref(); }

  ObjectId id() const noexcept { return id_; }
  // The pointer as it was given, alive or not: for copying between reference types only.
  T* Unchecked() const noexcept { return ptr_; }

  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const T* p) noexcept { return a.get() == p; }
  // As a.get() == b.get(), with fewer look-ups (pins are grouped by the cell they stand on):
  // an id names one object for ever, so references with different ids are equal only when
  // both are gone.
  friend bool operator==(const Ref& a, const Ref& b) noexcept {
    const ObjectTable& table = ObjectTable::Process();
    if (a.id_ == b.id_) return a.ptr_ == b.ptr_ || !table.Alive(a.id_);
    return !table.Alive(a.id_) && !table.Alive(b.id_);
  }

 private:
  template <class U>
  static ObjectId IdOf(const U& p) {
    if constexpr (std::is_base_of_v<Object, U>)
      return p.id();
    else
      return p.HasObject() ? p.object().id() : ObjectId{};
  }
  T* Checked() const {
    if (T* p = get()) return p;
    Gone(ptr_ != nullptr);
  }
  // Out of line and marked cold: the check in every `->` stays a compare and a branch.
  [[noreturn, gnu::cold, gnu::noinline]] static void Gone(bool hadObject) {
    throw std::logic_error(hadObject ? "reference to a destroyed object" : "reference to no object");
  }

  T* ptr_ = nullptr;
  ObjectId id_;
};

}  // namespace eng

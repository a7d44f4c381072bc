// Whether a component is a T, answered from what was learned the first time this dynamic type
// was asked about. A failing dynamic_cast walks the class hierarchy and compares type names as
// strings; component look-ups run many times a frame over objects whose types never change, so
// the answer per (dynamic type, T) is remembered instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace eng {

namespace detail {
struct TypeMemo {
  static constexpr size_t kSlots = 256;  // far more component types than the game has
  const std::type_info* keys[kSlots] = {};
  bool isA[kSlots] = {};
};
}  // namespace detail

// `t` is typeid(obj), passed in by callers that keep it beside the object: reading it from the
// object itself would touch the object's memory just to learn its type.
template <class T, class Base>
bool IsA(const Base& obj, const std::type_info* t) {
  // One table per T and thread; a type_info object stands for exactly one type, so a pointer
  // match is an answer (one type seen through two type_info objects only costs a second entry).
  static thread_local detail::TypeMemo memo;
  size_t h = (reinterpret_cast<uintptr_t>(t) >> 4) & (detail::TypeMemo::kSlots - 1);
  for (size_t i = 0; i < detail::TypeMemo::kSlots; ++i) {
    if (memo.keys[h] == t) return memo.isA[h];
    if (!memo.keys[h]) {
      const bool yes = dynamic_cast<const T*>(&obj) != nullptr;
      memo.keys[h] = t;
      memo.isA[h] = yes;
      return yes;
    }
    h = (h + 1) & (detail::TypeMemo::kSlots - 1);
  }
  return dynamic_cast<const T*>(&obj) != nullptr;
}

template <class T, class Base>
bool IsA(const Base& obj) {
  return IsA<T>(obj, &typeid(obj));
}

}  // namespace eng

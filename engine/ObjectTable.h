// Ids for objects: a slot and the generation it had when the object took it. A slot's
// generation moves on when its object is destroyed, so an id read later no longer matches and
// says "gone", even after a new object has taken the same slot. References held across frames
// (Ref) check this before they hand out a pointer.
//
// One table serves the whole process: an id then names one object of one engine for ever,
// and two engines side by side (tests run several) can never answer for each other's objects.
// The generations sit in one fixed array that never moves, so a look-up is one load and takes
// no lock (the array is reserved, not used: the system hands out memory for the pages only once
// slots in them are taken). Taking and giving back a slot is serialised, since objects may be
// made on more than one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace eng {

struct ObjectId {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0: no object
  bool operator==(const ObjectId&) const = default;
};

class ObjectTable {
 public:
  constexpr ObjectTable() = default;
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  // A fresh id for a new object; with every slot taken, the none id (and a log line).
  ObjectId Acquire();
  // The object is gone: its id stops matching and the slot can be taken again.
  void Release(ObjectId id);

  bool Alive(ObjectId id) const noexcept {
    return id.generation != 0 && generations_[id.index].load(std::memory_order_relaxed) == id.generation;
  }

  size_t SlotsInUse() const;

  // The table of this process.
  static ObjectTable& Process() noexcept { return process_; }

 private:
  static constexpr uint32_t kMaxSlots = 1u << 22;  // four million objects alive at once

  // Built before any other static and torn down after them, so objects living in statics
  // still find it in their destructors.
  static constinit ObjectTable process_;

  mutable std::mutex mutex_;
  std::vector<uint32_t> free_;  // slots given back, the last one first
  uint32_t used_ = 0;           // slots ever handed out
  size_t inUse_ = 0;
  std::atomic<uint32_t> generations_[kMaxSlots] = {};
};

}  // namespace eng
